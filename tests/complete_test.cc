// The complete AFM from a PFM and its Type 1 font: whole files, the kerning
// through each character set, refusals, and the corpus against the makers'
// AFM files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "afm_check.h"
#include "afm_reader.h"
#include "complete/complete_afm.h"
#include "core/checks.h"
#include "core/errors.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// What one run leaves behind. After a refusal `error` holds the message, `warnings` stays empty,
// and `afm` is whatever had reached the sink, which Complete expects to be nothing.
struct Result {
  std::string afm;
  std::string error;
  std::vector<Warning> warnings;
};

// Runs WriteCompleteAfm in memory and checks what must hold for every output, so each test gets
// those checks without asking. The font is loaded outside the try block: a FatalError from
// LoadType1Font is not turned into `error` but leaves the helper, so tests of refusals need a font
// that loads.
Result Complete(const std::vector<std::uint8_t>& pfm, const std::vector<std::uint8_t>& font_bytes,
                std::string_view pfm_name = "tiny.pfm", std::string_view font_name = "tiny.pfb") {
  PfmImage image;
  // EXPECT and not ASSERT, since ASSERT can only stand in a function that returns void. The
  // refusal test passes an empty PFM too, so Assign has to accept zero bytes and leave the refusal
  // to WriteCompleteAfm.
  EXPECT_TRUE(image.Assign(pfm.data(), pfm.size()));
  const Type1Font font = LoadType1Font(font_bytes);
  Sink out;
  Result result;
  try {
    result.warnings = WriteCompleteAfm(image, font, pfm_name, font_name, out);
    EXPECT_EQ(AfmStructureProblem(out.contents()), "") << out.contents();
    for (char c : out.contents()) {
      // A byte of 0x80 or above fails whether char is signed (it is then negative) or not (it is
      // then past 0x7F). Tabs and DEL fail as well.
      EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n')
          << "not ASCII: " << out.contents();
    }
  } catch (const FatalError& error) {
    result.error = error.what();
    // A refusal has to come before the first byte, or the caller would be left with a truncated
    // AFM.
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
  // One width for each code from first_char to last_char: 90 - 32 + 1 = 59. A test that moves
  // last_char has to replace this vector too, as those do that go up to 255 and need 224.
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
  // Compares the whole text, so a change of any line, its order or its line end shows up here even
  // if no other test looks at that line.
  ExpectGolden(result.afm, "complete_tiny.txt");
}

// The KPX lines between StartKernPairs and EndKernPairs.
std::string KpxLines(const std::string& afm) {
  const std::size_t start = afm.find("StartKernPairs");
  // No kerning section gives the same "" as an empty one, so a test that expects no pairs can
  // compare with "" but needs a check of its own that the section is absent.
  if (start == std::string::npos) return "";
  // Skips the rest of the StartKernPairs line with its CR LF, so the count is not part of the
  // result. The lines returned keep their own CR LF, and expected strings must end with one.
  const std::size_t first = afm.find("\r\n", start) + 2;
  return afm.substr(first, afm.find("EndKernPairs") - first);
}

TEST(CompleteAfmTest, KerningCodesThroughEachCharacterSet) {
  // The built-in encoding has A at 65 and 66, O at 79; Windows-1252 names B
  // at 66, which the font lacks. Through the built-in encoding both pairs
  // name A O, which is written once.
  struct Case {
    std::uint8_t charset;
    std::string_view kpx;
    std::string_view missing;
  };
  const Case cases[] = {
      {0, "KPX A O -50\r\n",
       "Comment 1 kerning pairs of the PFM name codes that have no glyph in the font\r\n"},
      {255, "KPX A O -50\r\n", ""},
      {2, "KPX A O -50\r\n", ""},
      {128, "KPX A O -50\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset));
    PfmFont pfm = TinyPfm();
    pfm.charset = c.charset;
    // Through the built-in encoding the second pair becomes A O -30. That -50 is expected shows
    // that the first record of a pair of names wins. Through Windows-1252 the same record is
    // dropped for want of a B, and is counted in the Comment line.
    pfm.pairs = {{{'A', 'O', -50}, {'B', 'O', -30}}};
    pfm.tracks.reset();
    Result result = Complete(Build(pfm), BuildType1({}));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(KpxLines(result.afm), c.kpx);
    // The count has to be that of the lines written, 1, and not the 2 records of the PFM.
    EXPECT_THAT(result.afm, HasSubstr("StartKernPairs 1\r\n"));
    if (c.missing.empty()) {
      EXPECT_THAT(result.afm, Not(HasSubstr("kerning pairs of the PFM")));
    } else {
      EXPECT_THAT(result.afm, HasSubstr(c.missing));
    }
  }
}

// Windows-1252 as Windows 98 defined it for character set 0, the font's own
// encoding for every other.
TEST(CompleteAfmTest, CodeToGlyphMapping) {
  Type1Source source;
  for (std::string_view name : {"Euro", "circumflex", "Zcaron", "tilde", "zcaron", "Ydieresis",
                                "ydieresis", "quotesinglbase", "space"}) {
    // The glyphs are added without an entry in the font's encoding, so character set 0 can reach
    // them only by name.
    source.glyphs.push_back({std::string(name), "0 400 hsbw endchar"});
  }
  const Type1Font font = LoadType1Font(BuildType1(source));
  const auto ansi = PfmCodeGlyphs(font, 0);
  const std::pair<int, std::string_view> named[] = {
      {128, "Euro"},  {130, "quotesinglbase"}, {136, "circumflex"}, {142, "Zcaron"},
      {152, "tilde"}, {158, "zcaron"},         {159, "Ydieresis"},  {255, "ydieresis"},
      {32, "space"},  {160, "space"},          {65, "A"},           {79, "O"},
  };
  for (const auto& [code, name] : named) {
    // Stops before kNoGlyph is used to look up a name.
    ASSERT_NE(ansi[code], Type1Font::kNoGlyph) << code;
    EXPECT_EQ(font.Name(ansi[code]), name) << code;
  }
  // Two reasons for no glyph: Windows-1252 leaves 129, 141 and 157 undefined, while 66 (B) and
  // 0x93 (quotedblleft) are defined but the font has no such glyph.
  for (int code : {157, 129, 141, 66, 0x93}) EXPECT_EQ(ansi[code], Type1Font::kNoGlyph) << code;
  for (std::uint8_t charset : {2, 77, 128, 255}) {
    // The whole table is compared, so outside character set 0 nothing may be filled in, not even
    // space for code 160.
    EXPECT_EQ(PfmCodeGlyphs(font, charset), font.encoding) << static_cast<int>(charset);
  }
}

// Codes 160 and 173 are the no-break space and the soft hyphen where the font
// has them, by the first of their usual names it has; else space and hyphen.
TEST(CompleteAfmTest, NoBreakSpaceAndSoftHyphenCodes) {
  struct Case {
    std::vector<std::string_view> names;
    std::string_view at160;
    std::string_view at173;
  };
  // The fourth case has nbspace before uni00A0 in the font and still expects uni00A0: the order of
  // preference is that of the names, not of the glyphs. The fifth has a no-break space but neither
  // hyphen, so 160 is found and 173 is not.
  const Case cases[] = {
      {{"space", "hyphen"}, "space", "hyphen"},
      {{"space", "hyphen", "nbspace", "sfthyphen"}, "nbspace", "sfthyphen"},
      {{"space", "hyphen", "nonbreakingspace", "softhyphen"}, "nonbreakingspace", "softhyphen"},
      {{"nbspace", "uni00A0", "space", "softhyphen", "uni00AD"}, "uni00A0", "uni00AD"},
      {{"nbspace"}, "nbspace", ""},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    Type1Source source;
    // Replaces the default glyphs, so that space and hyphen are in the font only where the case
    // lists them.
    source.glyphs = {{".notdef", "0 500 hsbw endchar"}};
    for (std::string_view name : c.names)
      source.glyphs.push_back({std::string(name), "0 250 hsbw endchar"});
    const Type1Font font = LoadType1Font(BuildType1(source));
    const auto ansi = PfmCodeGlyphs(font, 0);
    // Turns kNoGlyph into an empty name, which is how the table above writes a code without a
    // glyph.
    auto name_at = [&](int code) {
      return ansi[code] == Type1Font::kNoGlyph ? std::string_view() : font.Name(ansi[code]);
    };
    EXPECT_EQ(name_at(160), c.at160) << ::testing::PrintToString(c.names);
    EXPECT_EQ(name_at(173), c.at173) << ::testing::PrintToString(c.names);
  }
}

// A font with a no-break space and a soft hyphen keeps the pairs of codes
// 160 and 173 beside those of space and hyphen; without them they are
// repeats of those pairs, written once.
TEST(CompleteAfmTest, NoBreakSpacePairsAreKept) {
  PfmFont pfm = TinyPfm();
  pfm.last_char = 255;
  pfm.widths = std::vector<std::uint16_t>(224, 500);
  // The code that may fall back comes first in each couple, so its amount is the one that stays
  // when both codes name one glyph: in the font without the extra glyphs A space keeps -20, not
  // -10, and hyphen O keeps -5, not -6.
  pfm.pairs = {{{'A', 160, -20}, {'A', ' ', -10}, {173, 'O', -5}, {'-', 'O', -6}}};
  pfm.tracks.reset();
  Type1Source with;
  with.glyphs.push_back({"nbspace", "0 250 hsbw endchar"});
  with.glyphs.push_back({"hyphen", "0 300 hsbw endchar"});
  with.glyphs.push_back({"sfthyphen", "0 300 hsbw endchar"});
  Type1Source without;
  without.glyphs.push_back({"hyphen", "0 300 hsbw endchar"});
  const struct {
    const Type1Source* font;
    std::string_view kpx;
  } cases[] = {
      {&with, "KPX A nbspace -20\r\nKPX A space -10\r\nKPX sfthyphen O -5\r\nKPX hyphen O -6\r\n"},
      {&without, "KPX A space -20\r\nKPX hyphen O -5\r\n"},
  };
  for (const auto& c : cases) {
    Result result = Complete(Build(pfm), BuildType1(*c.font));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(KpxLines(result.afm), c.kpx);
  }
}

// Where a table's records start, and the readings of a PAIRKERNTABLE that
// the complete AFM takes as plausible.
TEST(CompleteAfmTest, PlausibleReadingsOfAPairKernTable) {
  // The table at 0: a first word, then records of 4 bytes.
  struct Case {
    std::string_view what;
    std::vector<std::uint8_t> table;
    // The count handed to PlausiblePairRecords. It may disagree with the first word of the table,
    // which is what the cases are about.
    std::uint16_t pairs;  // etmKernPairs
    PairReading reading;
    TableRecords records;
  };
  const std::vector<std::uint8_t> two = {'A', 'V', 0xB0, 0xFF, 'V', 'A', 0xB0, 0xFF};  // -80
  // Puts `word` before the two records, low byte first. The high byte is inserted first because
  // the low byte then goes in front of it: 2 gives 02 00 'A' 'V' and so on, 10 bytes in all.
  auto counted = [&](std::uint16_t word) {
    std::vector<std::uint8_t> table = two;
    table.insert(table.begin(), static_cast<std::uint8_t>(word >> 8));
    table.insert(table.begin(), static_cast<std::uint8_t>(word));
    return table;
  };
  // With counted(2) and a count of 1, the record at 0 would be 02 00 'A' 'V', an amount of 0x5641
  // or 22081, so the table's own count is taken. With counted(9) and 3 neither fits in 10 bytes: 3
  // records at 0 need 12, and 9 records after the word need 38. A word of 0 is accepted when the
  // given count is 0 as well, but not as a replacement for another count. Amounts are plausible
  // from -999 to 999: E7 03 is 999, E8 03 is 1000.
  const Case cases[] = {
      {"records alone", two, 2, PairReading::kCounted, {0, 2, false}},
      {"a count word", counted(2), 2, PairReading::kCounted, {2, 2, true}},
      {"no pairs", counted(0), 0, PairReading::kCounted, {2, 0, true}},
      {"its own count", counted(2), 1, PairReading::kOwnCount, {2, 2, true}},
      {"raised past the file", counted(2), 5000, PairReading::kOwnCount, {2, 2, true}},
      {"a count of 0 is none", counted(0), 1, PairReading::kNone, {0, 0, false}},
      {"past the file either way", counted(9), 3, PairReading::kNone, {0, 0, false}},
      {"amount 999", {'A', 'V', 0xE7, 0x03}, 1, PairReading::kCounted, {0, 1, false}},
      {"amount -999", {'A', 'V', 0x19, 0xFC}, 1, PairReading::kCounted, {0, 1, false}},
      {"amount 1000", {'A', 'V', 0xE8, 0x03}, 1, PairReading::kNone, {0, 0, false}},
      {"amount -1000", {'A', 'V', 0x18, 0xFC, 0, 0, 0, 0}, 1, PairReading::kNone, {0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PfmImage image;
    ASSERT_TRUE(image.Assign(c.table.data(), c.table.size()));
    const PlausiblePairs found = PlausiblePairRecords(image, 0, c.pairs);
    EXPECT_EQ(found.reading, c.reading);
    EXPECT_EQ(found.records.first, c.records.first);
    EXPECT_EQ(found.records.count, c.records.count);
    EXPECT_EQ(found.records.count_word, c.records.count_word);
    // Every other mode reads the table as reading A does, plausible or not.
    const TableRecords today = PairRecords(image, 0, c.pairs);
    // The given count is kept even when it runs past the table, as 5000 does; the first word is
    // taken as a count only if it equals it.
    EXPECT_EQ(today.count, c.pairs);
    EXPECT_EQ(today.count_word, image.U16(0) == c.pairs);
  }
  // Tracks: a count word read signed.
  const std::vector<std::uint8_t> tracks = {0xFF, 0xFF, 1, 0};
  PfmImage image;
  ASSERT_TRUE(image.Assign(tracks.data(), tracks.size()));
  // The word at 0 is FF FF, which read signed is -1 and so does not equal 65535. The word at 2 is
  // 1 and does match, which puts the first record behind it, at 4.
  EXPECT_FALSE(TrackRecords(image, 0, 65535).count_word);
  EXPECT_TRUE(TrackRecords(image, 2, 1).count_word);
  EXPECT_EQ(TrackRecords(image, 2, 1).first, 4);
}

TEST(CompleteAfmTest, KerningTablesReadTwoBytesOffOrPastTheFile) {
  struct Case {
    std::string_view what;
    bool count_word;
    // Overrides etmKernPairs so that it can contradict the table; with nullopt the count is left
    // to the builder.
    std::optional<std::uint16_t> kern_pairs;
    std::vector<KernPairRecord> pairs;
    std::string_view kpx;
    std::string_view warning;
  };
  const std::vector<KernPairRecord> three = {{'A', 'O', -50}, {'O', 'A', -40}, {'A', ' ', 12}};
  // Where 20289 comes from: 'A' 'O' read as a little-endian word is 0x4F41. With a count word of 3
  // and an etmKernPairs of 2, the first record read at 0 is 03 00 'A' 'O', so 20289 is its amount.
  // Without a count word, the first record itself is read as a count, so 20289 is a number of
  // pairs.
  const Case cases[] = {
      {"plausible as it is", true, std::nullopt, three,
       "KPX A O -50\r\nKPX O A -40\r\nKPX A space 12\r\n", ""},
      {"the table's own count", true, 2, three, "KPX A O -50\r\nKPX O A -40\r\nKPX A space 12\r\n",
       "the PAIRKERNTABLE starts with its own count, 3, and the 2 pairs of etmKernPairs hold an "
       "amount of 20289: the 3 pairs after the count are read"},
      {"etmKernPairs raised past the table", true, 5000, three,
       "KPX A O -50\r\nKPX O A -40\r\nKPX A space 12\r\n",
       "the PAIRKERNTABLE starts with its own count, 3, and the 5000 pairs of etmKernPairs run "
       "past the end of the file ({size} bytes): the 3 pairs after the count are read"},
      {"past the file with no count", false, 5000, three, "",
       "no reading of the PAIRKERNTABLE gives plausible pairs (the 5000 pairs of etmKernPairs run "
       "past the end of the file ({size} bytes); the 20289 pairs its first word counts run past "
       "the "
       "end of the file ({size} bytes)): no kerning pairs are written"},
      {"an amount over an em",
       false,
       std::nullopt,
       {{'A', 'O', -50}, {'O', 'A', 1200}},
       "",
       "no reading of the PAIRKERNTABLE gives plausible pairs (the 2 pairs of etmKernPairs hold an "
       "amount of 1200; the 20289 pairs its first word counts run past the end of the file ({size} "
       "bytes)): no kerning pairs are written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PfmFont pfm = TinyPfm();
    pfm.tracks.reset();
    pfm.pairs = c.pairs;
    pfm.pair_count_word = c.count_word;
    pfm.metrics->kern_pairs = c.kern_pairs;
    const std::vector<std::uint8_t> bytes = Build(pfm);
    Result result = Complete(bytes, BuildType1({}));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(KpxLines(result.afm), c.kpx);
    std::string warning(c.warning);
    // The file size is known only after Build, so it is filled in here. The loop is needed because
    // a warning can name the size twice; 6 is the length of "{size}", and digits cannot bring the
    // placeholder back.
    for (std::size_t at; (at = warning.find("{size}")) != std::string::npos;) {
      warning.replace(at, 6, std::to_string(bytes.size()));
    }
    if (c.kpx.empty()) {
      // With the tracks removed and no pairs written, the whole KernData section has to go, not
      // just its lines.
      EXPECT_THAT(result.afm, Not(HasSubstr("KernData")));
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(result.warnings.empty());
    } else {
      ASSERT_EQ(result.warnings.size(), 1u);
      EXPECT_EQ(result.warnings[0].file, "tiny.pfm");
      EXPECT_EQ(result.warnings[0].text, warning);
      // A warning is both returned to the caller and written into the AFM as a Comment line of its
      // own, in the same words.
      EXPECT_THAT(result.afm, HasSubstr("\r\nComment " + warning + "\r\n"));
    }
  }
}

TEST(CompleteAfmTest, EachPairOfNamesOnce) {
  // Codes 32 and 160 both name space in a font without a no-break space;
  // the tables in no order, by first code, by second code, and one that
  // gives a pair of codes twice.
  const struct {
    std::vector<KernPairRecord> pairs;
    std::string_view kpx;
  } cases[] = {
      {{{'A', ' ', -20}, {'A', 160, -30}, {' ', 'A', 5}, {160, 'A', 6}, {'O', 'A', -40}},
       "KPX A space -20\r\nKPX space A 5\r\nKPX O A -40\r\n"},
      {{{' ', 'A', 5}, {'A', ' ', -20}, {'A', 160, -30}, {'O', 'A', -40}, {160, 'A', 6}},
       "KPX space A 5\r\nKPX A space -20\r\nKPX O A -40\r\n"},
      {{{'A', ' ', -20}, {' ', 'A', 5}, {'O', 'A', -40}, {160, 'A', 6}, {'A', 160, -30}},
       "KPX A space -20\r\nKPX space A 5\r\nKPX O A -40\r\n"},
      {{{'A', 'O', -20}, {'A', 'O', -30}, {'O', 'A', -40}},
       "KPX A O -20\r\nKPX O A -40\r\n"},
      {{{'A', 'O', -20}, {'O', 'A', -40}}, "KPX A O -20\r\nKPX O A -40\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kpx);
    PfmFont pfm = TinyPfm();
    pfm.first_char = 32;
    pfm.last_char = 255;
    pfm.widths = std::vector<std::uint16_t>(224, 500);
    pfm.tracks.reset();
    pfm.pairs = c.pairs;
    Result result = Complete(Build(pfm), BuildType1({}));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(KpxLines(result.afm), c.kpx);
    // Each expected line ends in one '\n', so this is the number of pairs left after the repeats
    // are dropped, which StartKernPairs has to state.
    const std::size_t lines = static_cast<std::size_t>(std::count(c.kpx.begin(), c.kpx.end(), '\n'));
    EXPECT_THAT(result.afm, HasSubstr("StartKernPairs " + std::to_string(lines) + "\r\n"));
  }
}

// A PFM height of 0, or every height without an EXTTEXTMETRIC: from the
// font's H, x, d and p, or no line when the font cannot give it.
TEST(CompleteAfmTest, HeightsTheFontCanGive) {
  Type1Source source;
  // The outlines are in relative steps from the baseline, so H reaches 690 and x 455. The p starts
  // at -205 and rises by 600 to 395; only its lower edge is used.
  source.glyphs.push_back(
      {"H", "0 600 hsbw 0 0 rmoveto 500 0 rlineto 0 690 rlineto closepath endchar"});
  source.glyphs.push_back(
      {"x", "0 500 hsbw 0 0 rmoveto 400 0 rlineto 0 455 rlineto closepath endchar"});
  source.glyphs.push_back(
      {"p", "0 500 hsbw 0 -205 rmoveto 400 0 rlineto 0 600 rlineto closepath endchar"});
  // Without an outline d has no top to measure, so Ascender is left out wherever the PFM does not
  // give it.
  source.glyphs.push_back({"d", "0 500 hsbw endchar"});  // no outline
  struct Case {
    std::string_view what;
    std::optional<ExtTextMetric> metrics;
    std::string_view lines;
  };
  ExtTextMetric zeros;
  zeros.cap_height = 0;
  zeros.x_height = 0;
  zeros.lower_case_ascent = 0;
  zeros.lower_case_descent = 0;
  // Each height falls back on its own: here two come from the PFM and XHeight from the font. The
  // PFM holds the descent as a positive 190, written as -190, while the -205 of p is a coordinate
  // that is negative already.
  ExtTextMetric some = zeros;
  some.cap_height = 710;
  some.lower_case_descent = 190;
  const Case cases[] = {
      {"the PFM's own", ExtTextMetric{},
       "CapHeight 700\r\nXHeight 500\r\nAscender 720\r\nDescender -210\r\n"},
      {"all zero", zeros, "CapHeight 690\r\nXHeight 455\r\nDescender -205\r\n"},
      {"some zero", some, "CapHeight 710\r\nXHeight 455\r\nDescender -190\r\n"},
      {"no EXTTEXTMETRIC", std::nullopt, "CapHeight 690\r\nXHeight 455\r\nDescender -205\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PfmFont pfm = TinyPfm();
    pfm.metrics = c.metrics;
    // Kerning tables without an EXTTEXTMETRIC are refused, so they have to go with it.
    if (!c.metrics) {
      pfm.pairs.reset();
      pfm.tracks.reset();
    }
    Result result = Complete(Build(pfm), BuildType1(source));
    ASSERT_EQ(result.error, "");
    // Cuts out everything between the FontBBox line and StartCharMetrics. The comparison is exact,
    // so a height that should be missing, or any other line in between, fails the case.
    const std::size_t start = result.afm.find("FontBBox");
    const std::size_t first = result.afm.find("\r\n", start) + 2;
    EXPECT_EQ(result.afm.substr(first, result.afm.find("StartCharMetrics") - first), c.lines);
  }
}

// Every text of the AFM in printable ASCII: fontTools reads it as ASCII.
TEST(CompleteAfmTest, TextInAscii) {
  Type1Source source;
  source.notice = "Copyright \\251 2010 \\256 Caf\\351\\177 \\t";
  source.full_name = "Tiny \\344";
  // The file names go through the same replacement as the font's texts: E9 becomes '?', AE becomes
  // (R), and the control byte 01 a blank.
  Result result = Complete(Build(TinyPfm()), BuildType1(source), "caf\xE9\xAE.pfm", "tiny\x01.pfb");
  ASSERT_EQ(result.error, "");
  EXPECT_THAT(result.afm, HasSubstr("\r\nNotice Copyright (c) 2010 (R) Caf??  \r\n"));
  EXPECT_THAT(result.afm, HasSubstr("\r\nFullName Tiny ?\r\n"));
  EXPECT_THAT(result.afm,
              HasSubstr("\r\nComment Metrics generated from the windows PFM file caf?(R).pfm\r\n"));
  EXPECT_THAT(result.afm, HasSubstr("\r\nComment and the Type 1 font file tiny .pfb\r\n"));
}

// A glyph whose name would break its C line is left out, and so are its
// pairs.
TEST(CompleteAfmTest, GlyphNamesThatCannotStandInAnAfmLine) {
  Type1Source source;
  source.glyphs.push_back({"semi;colon", "0 400 hsbw endchar"});
  source.glyphs.push_back({"bell\x07", "0 400 hsbw endchar"});
  source.glyphs.push_back({"caf\xE9", "0 400 hsbw endchar"});
  // Character set 2 uses this encoding, so codes B, C and D reach the three barred names. Of the
  // four pairs only A A has two usable names; D D has a barred name on both sides but counts as
  // one of the 3 pairs left out.
  source.encoding = {{65, "A"}, {66, "semi;colon"}, {67, "bell\x07"}, {68, "caf\xE9"}};
  PfmFont pfm = TinyPfm();
  pfm.charset = 2;
  pfm.tracks.reset();
  pfm.pairs = {{{'A', 'B', -10}, {'C', 'A', -20}, {'A', 'A', -30}, {'D', 'D', -5}}};
  Result result = Complete(Build(pfm), BuildType1(source), "tiny.pfm", "tiny.pfb");
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(KpxLines(result.afm), "KPX A A -30\r\n");
  // The warning goes into the AFM too, so it may only count the glyphs and not spell their names.
  EXPECT_THAT(result.afm, Not(HasSubstr("colon")));
  EXPECT_THAT(result.afm, Not(HasSubstr("bell")));
  EXPECT_THAT(result.afm, Not(HasSubstr("caf")));
  const std::string warning =
      "3 glyphs of the font have names that cannot stand in an AFM line (empty, or with a ';', a "
      "blank or a byte outside printable ASCII): they are left out, with 3 kerning pairs";
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0].file, "tiny.pfb");
  EXPECT_EQ(result.warnings[0].text, warning);
  EXPECT_THAT(result.afm, HasSubstr("\r\nComment " + warning + "\r\n"));
  EXPECT_THAT(result.afm, HasSubstr("StartCharMetrics 4\r\n"));
}

// Names of every length they are read at (a byte at a time, in halves, in
// words and past them), a byte that bars a name first, in the middle and
// last, and the printable bytes at the ends of the range.
TEST(CompleteAfmTest, EveryByteOfANameCounts) {
  // Sets, because the positions tried below coincide for short names and each name should be one
  // glyph. The barred names come to 180: 5 bytes times 1 position for length 1, 2 for length 2 and
  // 3 for each of the other 11 lengths.
  std::set<std::string> good, bad;
  for (const std::size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23}) {
    const std::string plain(length, 'k');
    std::string edges = plain;
    // '!' and '~' are the first and last printable bytes after the blank, so a range check that is
    // off by one would drop these names. For length 1 both assignments hit the same byte and the
    // name is "~".
    edges.front() = '!';
    edges.back() = '~';
    good.insert(edges);
    for (const char barred : {';', '\x01', '\x7F', '\x80', '\xFF'}) {
      for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
        std::string name = plain;
        name[at] = barred;
        bad.insert(name);
      }
    }
  }
  Type1Source source;
  for (const std::set<std::string>* names : {&good, &bad}) {
    for (const std::string& name : *names) source.glyphs.push_back({name, "0 400 hsbw endchar"});
  }
  PfmFont pfm = TinyPfm();
  pfm.tracks.reset();
  Result result = Complete(Build(pfm), BuildType1(source), "tiny.pfm", "tiny.pfb");
  ASSERT_EQ(result.error, "");
  // The separators on both sides matter: without them a short name such as "~" would be found
  // inside a longer one.
  for (const std::string& name : good) EXPECT_THAT(result.afm, HasSubstr(" ; N " + name + " ; "));
  ASSERT_EQ(result.warnings.size(), 1u);
  // The exact count shows that each barred name was caught at each length and position. One
  // missed, or one good name barred, would change it.
  EXPECT_THAT(result.warnings[0].text,
              StartsWith(std::to_string(bad.size()) + " glyphs of the font have names that "));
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

// An ItalicAngle no font can have falls back to the PFM's slant, with a
// warning; one within -90..90 is the font's, whatever the PFM says.
TEST(CompleteAfmTest, AWildItalicAngleFallsBackToThePfm) {
  const struct {
    std::string angle;
    std::optional<std::int16_t> slant;  // none: no EXTTEXTMETRIC
    std::string_view line;
    std::string_view warning;
  } cases[] = {
      {"-9.46", -120, "ItalicAngle -9.46", ""},
      {"-90", 0, "ItalicAngle -90", ""},
      {"1e+29", -120, "ItalicAngle -12",
       "the font's ItalicAngle 1e+29 is outside -90..90 degrees; the PFM's etmSlant -120, -12 "
       "degrees, is written"},
      {"16#FFFF", -95, "ItalicAngle -9.5",
       "the font's ItalicAngle 65535 is outside -90..90 degrees; the PFM's etmSlant -95, -9.5 "
       "degrees, is written"},
      {"-90.5", 0, "ItalicAngle 0",
       "the font's ItalicAngle -90.5 is outside -90..90 degrees; the PFM's etmSlant 0, 0 degrees, "
       "is written"},
      {"-1e+29", -1200, "ItalicAngle 0",
       "the font's ItalicAngle -1e+29 is outside -90..90 degrees; the PFM's etmSlant -1200 is as "
       "far out, and 0 is written"},
      {"1e+29", std::nullopt, "ItalicAngle 0",
       "the font's ItalicAngle 1e+29 is outside -90..90 degrees; the PFM has no EXTTEXTMETRIC, and "
       "0 is written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    PfmFont pfm = TinyPfm();
    if (c.slant) {
      pfm.metrics->slant = *c.slant;
    } else {
      // The kerning tables go too, because a PFM that has them without an EXTTEXTMETRIC is
      // refused.
      pfm.metrics.reset();
      pfm.pairs.reset();
      pfm.tracks.reset();
    }
    Type1Source source;
    source.italic_angle = c.angle;
    Result result = Complete(Build(pfm), BuildType1(source));
    ASSERT_EQ(result.error, "");
    // The line ends on both sides keep "ItalicAngle -9" from passing for "ItalicAngle -9.46".
    EXPECT_THAT(result.afm, HasSubstr("\r\n" + std::string(c.line) + "\r\n"));
    if (c.warning.empty()) {
      EXPECT_TRUE(result.warnings.empty());
    } else {
      ASSERT_EQ(result.warnings.size(), 1u);
      EXPECT_EQ(result.warnings[0].file, "tiny.pfb");
      EXPECT_EQ(result.warnings[0].text, c.warning);
      EXPECT_THAT(result.afm, HasSubstr("\r\nComment " + std::string(c.warning) + "\r\n"));
    }
  }
}

TEST(CompleteAfmTest, NoKerningNoHeights) {
  PfmFont pfm = TinyPfm();
  pfm.pairs.reset();
  pfm.tracks.reset();
  pfm.metrics.reset();
  Result result = Complete(Build(pfm), BuildType1({}));
  ASSERT_EQ(result.error, "");
  EXPECT_THAT(result.afm, Not(HasSubstr("KernData")));
  // Without an EXTTEXTMETRIC a CapHeight could still come from the font's H, so this also relies
  // on the default test font having none.
  EXPECT_THAT(result.afm, Not(HasSubstr("CapHeight")));
  EXPECT_THAT(result.afm, HasSubstr("EndCharMetrics\r\nEndFontMetrics\r\n"));
}

TEST(CompleteAfmTest, RefusalsComeBeforeAnyOutput) {
  // Each variant breaks one thing in a PFM that is otherwise accepted, so the message can only
  // come from that one thing. That nothing was written is checked inside Complete.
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
  // dfDriverInfo is 22 bytes into the extension that follows the 117-byte header. The offset is
  // overwritten in the finished file and points past its end, so the name of the font cannot be
  // read.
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
  // The check of the names is skipped and the files are accepted as a match; only a name that is
  // there and differs is refused.
  no_name.driver_info = "";
  EXPECT_EQ(Complete(Build(no_name), BuildType1({})).error, "");
}

// The corpus: every font of urw/ and ams-cm/ with its PFM and its maker's AFM.
struct Tally {
  // `glyphs` and `same_box` count names, not C lines, and leave out .notdef. `fonts` counts only
  // those that had all three files.
  long fonts = 0, glyphs = 0, same_box = 0, vendor_pairs = 0;
  std::map<std::string, long> pairs_by_font;  // the vendor's pairs, all found in ours
};

// The complete AFM of corpus font `stem` (dir/stem.pfm and dir/stem.pfb).
Result CompleteCorpusFont(const fs::path& stem) {
  // The full paths serve as the names too, so they are what appears in the AFM's comments and in
  // any warning.
  const std::string pfm = stem.string() + ".pfm", pfb = stem.string() + ".pfb";
  const std::string pfm_text = ReadFile(pfm), font_text = ReadFile(pfb);
  return Complete({pfm_text.begin(), pfm_text.end()}, {font_text.begin(), font_text.end()}, pfm,
                  pfb);
}

// Checks in one direction: all that the maker's AFM has must be in ours, while ours may hold more.
// Results are added to `tally` because a function with ASSERT has to return void. A failed ASSERT
// leaves only this function, so the caller goes on with the counts so far.
void CompareDirectory(const fs::path& dir, Tally& tally) {
  for (const fs::path& pfb : FilesIn(dir, ".pfb")) {
    fs::path pfm = pfb, vendor = pfb;
    pfm.replace_extension(".pfm");
    vendor.replace_extension(".afm");
    // Fonts without a PFM or a maker's AFM are passed over in silence, so the callers have to
    // check how many fonts were really compared.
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
      // A glyph encoded at several codes has several C lines. Each of the maker's codes must be on
      // one of our lines, in any order; the width is compared with our first line only.
      for (const AfmCharacter& glyph : lines) {
        bool code_found = false;
        for (const AfmCharacter& line : found->second) code_found |= line.code == glyph.code;
        EXPECT_TRUE(code_found) << "code " << glyph.code;
        EXPECT_EQ(first.width, glyph.width);
      }
      ++tally.glyphs;
      // Counted and not expected, since how many boxes may differ depends on the maker; each
      // caller sets its own limit.
      if (first.box == lines.front().box) ++tally.same_box;
    }
    const auto our_pairs = ours.PairAmounts();
    for (const auto& [pair, amount] : theirs.PairAmounts()) {
      SCOPED_TRACE(pair.first + " " + pair.second);
      auto at = our_pairs.find(pair);
      // ASSERT, because the next line reads through the iterator.
      ASSERT_NE(at, our_pairs.end());
      EXPECT_EQ(at->second, amount);
      ++tally.vendor_pairs;
      ++tally.pairs_by_font[pfb.stem().string()];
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
  // Guards against an incomplete folder: with no fonts compared, the check of the boxes would pass
  // as 0 of 0.
  EXPECT_EQ(tally.fonts, 75);
  // Their boxes are the outlines' exact ones, for every glyph.
  EXPECT_EQ(tally.same_box, tally.glyphs);
}

TEST(CompleteAfmCorpusTest, UrwFontsAgreeWithTheirAfmFiles) {
  const fs::path dir = CorpusDir() / "urw";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  Tally tally;
  CompareDirectory(dir, tally);
  // Their boxes are the control points', so about 1% differ.
  std::cout << "URW: " << tally.fonts << " fonts, boxes " << tally.same_box << " of "
            << tally.glyphs << ", vendor pairs " << tally.vendor_pairs << " all present\n";
  // At least 95%, in whole numbers without a division. Like any share it also holds for 0 of 0,
  // which the count of 33 fonts below rules out.
  EXPECT_GE(tally.same_box * 100, tally.glyphs * 95);
  // A font with no pairs at all never gets an entry in this map, so the loop cannot see it; the
  // size of the map does.
  for (const auto& [font, pairs] : tally.pairs_by_font) EXPECT_EQ(pairs, 998) << font;
  EXPECT_EQ(tally.pairs_by_font.size(), 33u);
}

// Curves that pass a unit line by a fraction: -284.0156 is below -284.
TEST(CompleteAfmCorpusTest, UrwBoxesOfCurvesPastAUnitLine) {
  const fs::path stem = fs::path(CorpusDir()) / "urw" / "uhvr8a";
  if (!fs::exists(stem.string() + ".pfb")) GTEST_SKIP() << "no corpus at " << stem;
  const auto ours = ReadAfm(CompleteCorpusFont(stem).afm).ByName();
  const auto theirs = ReadAfm(ReadFile(stem.string() + ".afm")).ByName();
  const char* const names[] = {"Gcommaaccent", "Kcommaaccent", "Lcommaaccent", "Ncommaaccent",
                               "Rcommaaccent", "Scommaaccent", "Tcommaaccent", "commaaccent",
                               "gcommaaccent", "kcommaaccent", "lcommaaccent", "ncommaaccent",
                               "rcommaaccent", "scommaaccent", "tcommaaccent"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Both maps are read with at(), which throws for a missing name; this turns that into a plain
    // failure.
    ASSERT_TRUE(ours.count(name) && theirs.count(name));
    EXPECT_EQ(ours.at(name).front().box, theirs.at(name).front().box);
  }
  // Fixed numbers beside the comparison with the maker's file. Edges go outward to whole units: a
  // curve down to -284.0156 needs a lower edge of -285, where rounding to the nearest would give
  // -284 and cut it off.
  EXPECT_EQ(ours.at("gcommaaccent").front().box, (AfmBox{29, -218, 489, 817}));
  EXPECT_EQ(ours.at("commaaccent").front().box, (AfmBox{116, -285, 216, -60}));
}

// cmmi10's PFM holds 0 for every height: they come from its H, x, d and p.
TEST(CompleteAfmCorpusTest, HeightsOfAPfmThatHoldsNone) {
  const fs::path stem = fs::path(CorpusDir()) / "ams-cm" / "cmmi10";
  if (!fs::exists(stem.string() + ".pfb")) GTEST_SKIP() << "no corpus at " << stem;
  const Result result = CompleteCorpusFont(stem);
  const AfmText afm = ReadAfm(result.afm);
  // Ties the height to its source: the top of the box of x, 442, is the XHeight expected next.
  EXPECT_EQ(afm.ByName().at("x").front().box, (AfmBox{29, -11, 527, 442}));
  EXPECT_EQ(afm.Number("XHeight"), 442);
  EXPECT_THAT(result.afm, HasSubstr("\r\nCapHeight 683\r\nXHeight 442\r\nAscender 694\r\n"
                                    "Descender -194\r\n"));
}

// One font of each kind the other folders lack.
TEST(CompleteAfmCorpusTest, TheFontsOfMore) {
  const fs::path dir = fs::path(CorpusDir()) / "more";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;

  // Character set 255 through the built-in encoding, which its program
  // computes; the kerning table starts with its own count.
  Result result = CompleteCorpusFont(dir / "cmcb10");
  AfmText afm = ReadAfm(result.afm);
  std::map<long, std::string> low;
  for (const AfmCharacter& line : afm.characters) {
    // The code must be 0 or more because -1 marks a glyph without a code. By the copying described
    // below, 25 comes from 188 (173 + 15), 29 from 192, 30 from 193 and 127 from 196.
    if ((line.code >= 0 && line.code <= 32) || line.code == 127) low[line.code] = line.name;
  }
  // 161-170 copied to 0-9, 173-195 to 10-32, 196 to 127; most are .notdef.
  EXPECT_EQ(
      low,
      (std::map<long, std::string>{
          {25, "afii61352"}, {29, "guillemotleft"}, {30, "guillemotright"}, {127, "afii10044"}}));
  // The same 230 three times, as lines read, as the count stated and as the table's own count in
  // the warning: no record was dropped or merged.
  EXPECT_EQ(afm.pairs.size(), 230u);
  EXPECT_EQ(afm.Number("StartKernPairs"), 230);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_THAT(result.warnings[0].text, HasSubstr("its own count, 230"));

  // Character set 255 kerned through the font's own encoding.
  result = CompleteCorpusFont(dir / "smfb10");
  afm = ReadAfm(result.afm);
  auto vendor = ReadAfm(ReadFile((dir / "smfb10.afm").string())).PairAmounts();
  EXPECT_EQ(afm.pairs.size(), 512u);
  // The opposite direction to CompareDirectory: each of our pairs must be the maker's, but the
  // maker's file may have more. The amounts may differ by one unit.
  for (const AfmKernPair& pair : afm.pairs) {
    SCOPED_TRACE(pair.first + " " + pair.second);
    auto at = vendor.find({pair.first, pair.second});
    ASSERT_NE(at, vendor.end());
    EXPECT_LE(std::abs(at->second - pair.amount), 1);
  }
  EXPECT_TRUE(result.warnings.empty());

  // Windows-1252 in full, code 160 its uni00A0, whose 49 pairs are those of
  // space; each pair of names once; a (c) in the Notice.
  result = CompleteCorpusFont(dir / "PTF55F");
  afm = ReadAfm(result.afm);
  vendor = ReadAfm(ReadFile((dir / "PTF55F.afm").string())).PairAmounts();
  long added = 0;
  // `once` finds repeated pairs, since insert reports false for one already there. `no_break`
  // holds the pairs of uni00A0 with that name changed to space, so that it can be compared
  // directly with `space`.
  std::set<std::pair<std::string, std::string>> once, no_break, space;
  for (const AfmKernPair& pair : afm.pairs) {
    for (const std::string& name : {pair.first, pair.second}) {
      // Counts the pairs that use the glyphs of codes 142, 158 and 159. A code table without these
      // three would lose them, and the other checks in this loop would not notice.
      added += name == "Zcaron" || name == "zcaron" || name == "Ydieresis";
    }
    auto as_space = [](const std::string& name) { return name == "uni00A0" ? "space" : name; };
    if (pair.first == "uni00A0" || pair.second == "uni00A0") {
      no_break.insert({as_space(pair.first), as_space(pair.second)});
    }
    if (pair.first == "space" || pair.second == "space") space.insert({pair.first, pair.second});
    EXPECT_EQ(vendor.at({pair.first, pair.second}), pair.amount)
        << pair.first << " " << pair.second;
    EXPECT_TRUE(once.insert({pair.first, pair.second}).second) << pair.first << " " << pair.second;
  }
  EXPECT_GT(added, 0);
  EXPECT_EQ(no_break.size(), 49u);
  EXPECT_EQ(no_break, space);
  EXPECT_THAT(result.afm, HasSubstr("\r\nNotice Copyright (c) 2010 ParaType Ltd."));

  result = CompleteCorpusFont(dir / "DejaVuSans");
  // The fraction is kept; a position rounded to whole units would read -42.
  EXPECT_THAT(result.afm, HasSubstr("\r\nUnderlinePosition -41.5039\r\n"));

  // A cubic whose peak FreeType's bbox routine misses: 427.5.
  afm = ReadAfm(CompleteCorpusFont(dir / "manfnt").afm);
  // The upper edge goes up from 427.5 to 428. A box that missed the peak of the curve would end
  // lower.
  EXPECT_EQ(afm.ByName().at("char11").front().box, (AfmBox{-81, -46, 637, 428}));
}

}  // namespace
}  // namespace kelmetra::testing
