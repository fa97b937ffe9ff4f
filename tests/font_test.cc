// The Type 1 reader: the model of a font made here, refusals, the clear-text
// ItalicAngle, and every corpus font against its maker's AFM.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "afm_reader.h"
#include "font/type1_font.h"
#include "font/clear_text.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

std::string FontError(const std::vector<std::uint8_t>& bytes) {
  try {
    LoadType1Font(bytes);
  } catch (const kelmetra::FontError& error) {
    return error.what();
  }
  return "";
}

TEST(Type1FontTest, ModelOfABuiltFontInPfbAndPfa) {
  for (bool pfa : {false, true}) {
    SCOPED_TRACE(pfa ? "PFA" : "PFB");
    Type1Source source;
    source.pfa = pfa;
    source.italic_angle = "-9.46";
    const Type1Font font = LoadType1Font(BuildType1(source));
    EXPECT_EQ(font.FontName, "Tiny-Regular");
    EXPECT_EQ(font.FullName, "Tiny Regular");
    EXPECT_EQ(font.FamilyName, "Tiny");
    EXPECT_EQ(font.Weight, "Regular");
    EXPECT_EQ(font.Version, "001.000");
    EXPECT_EQ(font.Notice, "Made for the tests");
    EXPECT_EQ(font.ItalicAngle, -9.46);
    EXPECT_FALSE(font.IsFixedPitch);
    EXPECT_EQ(font.UnderlinePosition, -100);
    EXPECT_EQ(font.UnderlineThickness, 50);
    EXPECT_EQ(font.FontBBox, (GlyphBox{0, -10, 600, 710}));
    EXPECT_FALSE(font.StandardEncoded);

    ASSERT_EQ(font.glyphs.size(), 5u);
    struct Expected {
      std::string_view name;
      std::int32_t advance;
      GlyphBox box;
      bool outline;
    };
    // O's curves peak at 500.75 and 199.25, while their control points
    // reach 551 and 149: the exact box, rounded outward.
    const Expected expected[] = {{".notdef", 500, {}, false},
                                 {"space", 250, {}, false},
                                 {"A", 500, {10, 0, 490, 700}, true},
                                 {"O", 600, {100, 199, 500, 501}, true},
                                 {"tilde", 333, {50, -10, 250, 10}, true}};
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(font.Name(static_cast<std::uint32_t>(i)), expected[i].name);
      EXPECT_EQ(font.glyphs[i].advance, expected[i].advance);
      EXPECT_EQ(font.glyphs[i].box, expected[i].box);
      EXPECT_EQ(font.glyphs[i].has_outline, expected[i].outline);
      EXPECT_EQ(font.Find(expected[i].name), i);
    }
    EXPECT_EQ(font.Find("B"), Type1Font::kNoGlyph);

    std::map<int, std::string_view> encoded;
    for (int code = 0; code < 256; ++code) {
      if (font.encoding[code] != Type1Font::kNoGlyph)
        encoded[code] = font.Name(font.encoding[code]);
    }
    EXPECT_EQ(encoded,
              (std::map<int, std::string_view>{{32, "space"}, {65, "A"}, {66, "A"}, {79, "O"}}));
  }
}

TEST(Type1FontTest, StandardEncodingAndOtherUnitsPerEm) {
  Type1Source source;
  source.standard_encoding = true;
  // Twice the usual units: every number halves on the way to 1000 per em.
  source.font_matrix = "0.0005 0 0 0.0005 0 0";
  source.font_bbox = "0 -20 1200 1420";
  source.underline_position = -200;
  source.underline_thickness = 100;
  source.fixed_pitch = true;
  source.italic_angle = "-12";
  const Type1Font font = LoadType1Font(BuildType1(source));
  EXPECT_TRUE(font.StandardEncoded);
  EXPECT_TRUE(font.IsFixedPitch);
  EXPECT_EQ(font.ItalicAngle, -12);
  EXPECT_EQ(font.UnderlinePosition, -100);
  EXPECT_EQ(font.UnderlineThickness, 50);
  EXPECT_EQ(font.FontBBox, (GlyphBox{0, -10, 600, 710}));
  EXPECT_EQ(font.glyphs[2].advance, 250);
  EXPECT_EQ(font.glyphs[2].box, (GlyphBox{5, 0, 245, 350}));
  // StandardEncoding names space, A, O and tilde (126 and 196).
  EXPECT_EQ(font.encoding[32], 1u);
  EXPECT_EQ(font.encoding[65], 2u);
  EXPECT_EQ(font.encoding[66], Type1Font::kNoGlyph);
  EXPECT_EQ(font.encoding[79], 3u);
  EXPECT_EQ(font.encoding[196], 4u);
  EXPECT_EQ(font.encoding[0], Type1Font::kNoGlyph);
}

TEST(Type1FontTest, RefusesWhatIsNotAType1Font) {
  std::mt19937 random(12);
  std::vector<std::uint8_t> noise(4096);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> truncated = BuildType1({});
  truncated.resize(truncated.size() / 2);
  const std::pair<std::string_view, std::vector<std::uint8_t>> cases[] = {
      {"empty", {}},
      {"TrueType", TrueTypeLikeBytes()},
      {"random bytes", noise},
      {"PostScript text", Text("%!PS-Adobe-3.0\n/Times-Roman findfont 12 scalefont setfont\n")},
      {"half a font", truncated},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    const std::string message = FontError(bytes);
    EXPECT_NE(message, "");
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
  EXPECT_EQ(FontError({}), "not a Type 1 font (empty file)");
  EXPECT_EQ(FontError(TrueTypeLikeBytes()), "not a Type 1 font");
}

TEST(ClearTextTest, ItalicAngleToken) {
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"/ItalicAngle -9.46 def", -9.46},
      {"/ItalicAngle\t-12 def", -12},
      {"/ItalicAngle 0 def", 0},
      {"/ItalicAngle +5.5 def", 5.5},
      {"/ItalicAngle-11.5 def", std::nullopt},  // one name: '-' does not delimit
      {"/ItalicAngleX 3 def /ItalicAngle 4 def", 4},
      {"/ItalicAngle /x def /ItalicAngle 7 def", 7},
      {"/ItalicAngle", std::nullopt},
      {"/ItalicAngle -9.4x def", std::nullopt},
      {"/FontName /X def", std::nullopt},
      {"currentfile eexec /ItalicAngle 3 def", std::nullopt},  // past the clear text
  };
  for (const auto& [text, angle] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ClearTextItalicAngle(Text(text)), angle);
  }
  // A PFB: only its first segment counts.
  std::vector<std::uint8_t> pfb = {0x80, 0x01, 5, 0, 0, 0};
  for (char c : std::string_view("/Ital/ItalicAngle 2 def"))
    pfb.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(ClearTextItalicAngle(pfb), std::nullopt);
  Type1Source source;
  source.italic_angle = "-15.5";
  EXPECT_EQ(ClearTextItalicAngle(BuildType1(source)), -15.5);
}

// FreeType hands the strings over as the font writes them, escapes and all.
TEST(ClearTextTest, PostScriptStringEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Copyright \\050URW\\051++", "Copyright (URW)++"},
      {"a\\(b\\)c\\\\d", "a(b)c\\d"},
      {"tab\\there\\nline", "tab\there\nline"},
      {"\\0\\7\\101\\1010", std::string_view("\0\7A"
                                             "A0",
                                             5)},
      {"joined\\\nhere \\\r\nand here", "joinedhere and here"},
      {"\\q stays q, and a last \\", "q stays q, and a last \\"},
      {"(balanced) parens", "(balanced) parens"},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(PostScriptStringText(raw), text) << raw;
  Type1Source source;
  source.notice = "Copyright \\050c\\051 1999";
  EXPECT_EQ(LoadType1Font(BuildType1(source)).Notice, "Copyright (c) 1999");
}

// The corpus: every PFB against the AFM its maker shipped beside it.
struct BoxTally {
  long same = 0;
  long total = 0;  // glyphs, each counted once however many codes it has
};

BoxTally CompareWithVendor(const fs::path& dir) {
  BoxTally tally;
  for (const fs::path& pfb : FilesIn(dir, ".pfb")) {
    fs::path afm = pfb;
    afm.replace_extension(".afm");
    if (!fs::exists(afm)) continue;
    SCOPED_TRACE(pfb.string());
    const std::string bytes = ReadFile(pfb.string());
    const Type1Font font =
        LoadType1Font({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    for (const auto& [name, lines] : ReadAfm(ReadFile(afm.string())).ByName()) {
      SCOPED_TRACE(name);
      const std::uint32_t glyph = font.Find(name);
      EXPECT_NE(glyph, Type1Font::kNoGlyph);
      if (glyph == Type1Font::kNoGlyph) continue;
      for (const AfmCharacter& vendor : lines) {
        EXPECT_EQ(font.glyphs[glyph].advance, vendor.width);
        if (vendor.code >= 0) {
          EXPECT_EQ(font.encoding[static_cast<std::size_t>(vendor.code)], glyph);
        }
      }
      ++tally.total;
      const GlyphBox& box = font.glyphs[glyph].box;
      if (AfmBox{box.left, box.bottom, box.right, box.top} == lines.front().box) ++tally.same;
    }
  }
  return tally;
}

TEST(Type1FontCorpusTest, AmsFontsAgreeWithTheirAfmFiles) {
  const fs::path dir = CorpusDir() / "ams-cm";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const BoxTally tally = CompareWithVendor(dir);
  std::cout << "AMS boxes equal to the vendor's: " << tally.same << " of " << tally.total << "\n";
  EXPECT_GT(tally.total, 9000);
  EXPECT_GE(tally.same * 1000, tally.total * 999);
}

TEST(Type1FontCorpusTest, UrwFontsAgreeWithTheirAfmFiles) {
  const fs::path dir = CorpusDir() / "urw";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const BoxTally tally = CompareWithVendor(dir);
  // These AFM files give control-point boxes, so about 1% differ.
  std::cout << "URW boxes equal to the vendor's: " << tally.same << " of " << tally.total << "\n";
  EXPECT_GT(tally.total, 10000);
  EXPECT_GE(tally.same * 100, tally.total * 95);
}

}  // namespace
}  // namespace kelmetra::testing
