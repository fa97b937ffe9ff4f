// The complete AFM from a PFM and its Type 1 font: whole files, the kerning
// through each character set, refusals, and the corpus against the makers'
// AFM files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "afm_check.h"
#include "afm_reader.h"
#include "complete/complete_afm.h"
#include "core/errors.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct Result {
  std::string afm;
  std::string error;
};

Result Complete(const std::vector<std::uint8_t>& pfm, const std::vector<std::uint8_t>& font_bytes,
                std::string_view pfm_name = "tiny.pfm", std::string_view font_name = "tiny.pfb") {
  PfmImage image;
  EXPECT_TRUE(image.Assign(pfm.data(), pfm.size()));
  const Type1Font font = LoadType1Font(font_bytes);
  Sink out;
  Result result;
  try {
    WriteCompleteAfm(image, font, pfm_name, font_name, out);
    EXPECT_EQ(AfmStructureProblem(out.contents()), "") << out.contents();
  } catch (const FatalError& error) {
    result.error = error.what();
    EXPECT_EQ(out.contents(), "") << "written before the refusal";
  }
  result.afm = out.contents();
  return result;
}

// The PFM of the test font: ANSI, with pairs of which one names a glyph the
// font lacks, and one track.
PfmFont TinyPfm() {
  PfmFont pfm;
  pfm.driver_info = "Tiny-Regular";
  pfm.first_char = 32;
  pfm.last_char = 90;
  pfm.widths = std::vector<std::uint16_t>(59, 500);
  pfm.pairs = {{{'A', 'O', -50}, {'O', 'A', -40}, {'A', 'B', -30}, {' ', 'A', 0}}};
  pfm.tracks = {{{-1, 6, -10, 72, -20}}};
  return pfm;
}

TEST(CompleteAfmTest, WholeFile) {
  Type1Source source;
  source.italic_angle = "-9.46";
  source.notice = "Made\tfor the tests";  // a tab must not split the line
  Result result = Complete(Build(TinyPfm()), BuildType1(source));
  ASSERT_EQ(result.error, "");
  ExpectGolden(result.afm, "complete_tiny.txt");
}

TEST(CompleteAfmTest, KerningCodesThroughEachCharacterSet) {
  // The built-in encoding has A at 65 and 66, O at 79; the ANSI and OEM
  // vectors name B at 66, which the font lacks.
  struct Case {
    std::uint8_t charset;
    std::string_view kpx;
    std::string_view missing;
  };
  const Case cases[] = {
      {0, "KPX A O -50\r\n", "Comment 1 kerning pairs"},
      {255, "KPX A O -50\r\n", "Comment 1 kerning pairs"},
      {2, "KPX A O -50\r\nKPX A O -30\r\n", ""},
      {128, "KPX A O -50\r\nKPX A O -30\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset));
    PfmFont pfm = TinyPfm();
    pfm.charset = c.charset;
    pfm.pairs = {{{'A', 'O', -50}, {'B', 'O', -30}}};
    pfm.tracks.reset();
    Result result = Complete(Build(pfm), BuildType1({}));
    ASSERT_EQ(result.error, "");
    const std::size_t start = result.afm.find("StartKernPairs");
    ASSERT_NE(start, std::string::npos);
    const std::size_t first = result.afm.find("\r\n", start) + 2;
    EXPECT_EQ(result.afm.substr(first, result.afm.find("EndKernPairs") - first), c.kpx);
    if (c.missing.empty()) {
      EXPECT_THAT(result.afm, Not(HasSubstr("kerning pairs of the PFM")));
    } else {
      EXPECT_THAT(result.afm, HasSubstr(c.missing));
    }
  }
}

TEST(CompleteAfmTest, PostScriptFontWhateverTheDeviceSays) {
  // The AMS files name their device "Postscript"; the default mode then looks
  // for dfCharOffset entries and finds none that make sense.
  PfmFont pfm = TinyPfm();
  pfm.device = "Postscript";
  Result result = Complete(Build(pfm), BuildType1({}));
  EXPECT_EQ(result.error, "");
  EXPECT_THAT(result.afm, HasSubstr("\r\nKPX A O -50\r\n"));
}

TEST(CompleteAfmTest, NoKerningNoHeights) {
  PfmFont pfm = TinyPfm();
  pfm.pairs.reset();
  pfm.tracks.reset();
  pfm.metrics.reset();
  Result result = Complete(Build(pfm), BuildType1({}));
  ASSERT_EQ(result.error, "");
  EXPECT_THAT(result.afm, Not(HasSubstr("KernData")));
  EXPECT_THAT(result.afm, Not(HasSubstr("CapHeight")));
  EXPECT_THAT(result.afm, HasSubstr("EndCharMetrics\r\nEndFontMetrics\r\n"));
}

TEST(CompleteAfmTest, RefusalsComeBeforeAnyOutput) {
  PfmFont wrong_name = TinyPfm();
  wrong_name.driver_info = "Tiny-Bold";
  PfmFont wrong_size = TinyPfm();
  wrong_size.size = 20000;
  PfmFont pairs_only = TinyPfm();
  pairs_only.metrics.reset();
  pairs_only.tracks.reset();
  PfmFont tracks_only = TinyPfm();
  tracks_only.metrics.reset();
  tracks_only.pairs.reset();
  std::vector<std::uint8_t> wild_driver_info = Build(TinyPfm());
  Put32(wild_driver_info, 117 + 22, 60000);
  const std::pair<std::vector<std::uint8_t>, std::string_view> cases[] = {
      {Build(wrong_name),
       "tiny.pfm holds the metrics of Tiny-Bold, but tiny.pfb is the font "
       "Tiny-Regular"},
      {Build(wrong_size), "tiny.pfm is not a valid PFM file."},
      {wild_driver_info, "tiny.pfm is not a valid PFM file."},
      {{}, "tiny.pfm is not a valid PFM file."},
      {Build(pairs_only), "dfPairKernTable specified, but no etmFields.etmKernPairs present"},
      {Build(tracks_only), "dfTrackKernTable specified, but no etmFields.etmKernTracks present"},
  };
  for (const auto& [pfm, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(Complete(pfm, BuildType1({})).error, message);
  }
  // An empty name in the PFM matches any font.
  PfmFont no_name = TinyPfm();
  no_name.driver_info = "";
  EXPECT_EQ(Complete(Build(no_name), BuildType1({})).error, "");
}

// The corpus: every font of urw/ and ams-cm/ with its PFM and its maker's AFM.
struct Tally {
  long fonts = 0, glyphs = 0, same_box = 0, vendor_pairs = 0;
};

void CompareDirectory(const fs::path& dir, Tally& tally) {
  for (const fs::path& pfb : FilesIn(dir, ".pfb")) {
    fs::path pfm = pfb, vendor = pfb;
    pfm.replace_extension(".pfm");
    vendor.replace_extension(".afm");
    if (!fs::exists(pfm) || !fs::exists(vendor)) continue;
    SCOPED_TRACE(pfb.string());
    const std::string pfm_text = ReadFile(pfm.string()), font_text = ReadFile(pfb.string());
    Result result = Complete({pfm_text.begin(), pfm_text.end()},
                             {font_text.begin(), font_text.end()}, pfm.string(), pfb.string());
    ASSERT_EQ(result.error, "");
    ++tally.fonts;
    const AfmText ours = ReadAfm(result.afm), theirs = ReadAfm(ReadFile(vendor.string()));
    const auto our_names = ours.ByName();
    for (const auto& [name, lines] : theirs.ByName()) {
      if (name == ".notdef") continue;  // never written
      SCOPED_TRACE(name);
      auto found = our_names.find(name);
      ASSERT_NE(found, our_names.end());
      const AfmCharacter& first = found->second.front();
      for (const AfmCharacter& glyph : lines) {
        bool code_found = false;
        for (const AfmCharacter& line : found->second) code_found |= line.code == glyph.code;
        EXPECT_TRUE(code_found) << "code " << glyph.code;
        EXPECT_EQ(first.width, glyph.width);
      }
      ++tally.glyphs;
      if (first.box == lines.front().box) ++tally.same_box;
    }
    const auto our_pairs = ours.PairAmounts();
    for (const auto& [pair, amount] : theirs.PairAmounts()) {
      SCOPED_TRACE(pair.first + " " + pair.second);
      auto at = our_pairs.find(pair);
      ASSERT_NE(at, our_pairs.end());
      EXPECT_EQ(at->second, amount);
      ++tally.vendor_pairs;
    }
  }
}

TEST(CompleteAfmCorpusTest, AmsFontsAgreeWithTheirAfmFiles) {
  const fs::path dir = CorpusDir() / "ams-cm";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  Tally tally;
  CompareDirectory(dir, tally);
  std::cout << "AMS: " << tally.fonts << " fonts, boxes " << tally.same_box << " of "
            << tally.glyphs << ", vendor pairs " << tally.vendor_pairs << " all present\n";
  EXPECT_EQ(tally.fonts, 75);
  EXPECT_GE(tally.same_box * 1000, tally.glyphs * 999);
}

TEST(CompleteAfmCorpusTest, UrwFontsAgreeWithTheirAfmFiles) {
  const fs::path dir = CorpusDir() / "urw";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  Tally tally;
  CompareDirectory(dir, tally);
  // Their boxes are the control points', so about 1% differ.
  std::cout << "URW: " << tally.fonts << " fonts, boxes " << tally.same_box << " of "
            << tally.glyphs << ", vendor pairs " << tally.vendor_pairs << " all present\n";
  EXPECT_GE(tally.same_box * 100, tally.glyphs * 95);
}

}  // namespace
}  // namespace kelmetra::testing
