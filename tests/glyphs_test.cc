// The encoding vectors, glyph naming by charset and the StandardEncoding
// look-ups.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "afm_reader.h"
#include "core/image.h"
#include "glyphs/encodings.h"
#include "test_support.h"

namespace kelmetra {
namespace {

// The name every vector holds at a code without a glyph. It is a string_view, so comparisons with
// it are by content, not by address.
constexpr std::string_view kNotdef = ".notdef";

struct NamedVector {
  const char* label;
  const EncodingVector* vector;
};
const NamedVector kVectors[] = {{"Ansi", &AnsiEncoding},
                                {"Symbol", &SymbolEncoding},
                                {"Oem", &OemEncoding},
                                {"Standard", &StandardEncoding}};

// Counts the codes that have a name, not the distinct names: a name held at two codes, as grave is
// at 0 and 96 in AnsiEncoding, counts twice.
std::size_t NamedCount(const EncodingVector& vector) {
  std::size_t count = 0;
  for (std::string_view name : vector) count += name != kNotdef;
  return count;
}

// The codes OemEncoding leaves unnamed although AnsiEncoding names them: 14 + 6 + 4 + 5 = 29. Code
// 136 is left out because AnsiEncoding has no name there either.
bool InOemGap(int code) {
  return code <= 13 || (code >= 130 && code <= 135) || (code >= 137 && code <= 140) ||
         (code >= 153 && code <= 157);
}

// The reference StandardCode is measured against.
std::uint8_t LinearStandardCode(std::string_view name) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code) {
    if (StandardEncoding[code] == name) return static_cast<std::uint8_t>(code);
  }
  // A name that is not found gives 0, and so does .notdef, which matches at code 0. No glyph's
  // code is confused with this, as StandardEncoding has no glyph at 0.
  return 0;
}

TEST(EncodingVectorsTest, NamedCodeCounts) {
  // Ansi: 0-13, 32-126, 130-140 but 136, 145-159 but 152, 158 and 159, 160-255.
  const std::size_t ansi = 14 + 95 + (11 - 1) + (15 - 3) + 96;
  // The sum for Ansi is 14 + 95 + 10 + 12 + 96 = 227, which leaves 227 - 29 = 198 for Oem.
  const struct {
    const EncodingVector* vector;
    std::size_t named;
  } cases[] = {{&AnsiEncoding, ansi},
               {&SymbolEncoding, 188},
               {&OemEncoding, ansi - 29},
               {&StandardEncoding, 149}};
  for (const auto& c : cases) EXPECT_EQ(NamedCount(*c.vector), c.named);
}

namespace fs = std::filesystem;

// The files of the corpus's URW fonts with `extension`.
std::vector<fs::path> UrwFiles(std::string_view extension) {
  return testing::FilesIn(testing::CorpusDir() / "urw", extension);
}

// The makers' AFM files record the vectors independently: every URW font
// in StandardEncoding, and the Symbol font, name their glyphs at the codes
// the vectors give, and at no other.
TEST(EncodingVectorsCorpusTest, StandardAndSymbolCodesAreTheMakersOwn) {
  const std::vector<fs::path> files = UrwFiles(".afm");
  // Without the corpus the test is skipped; going on would fail the font counts at the end.
  if (files.empty()) GTEST_SKIP() << "no URW fonts in " << testing::CorpusDir() / "urw";
  int standard = 0, symbol = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const testing::AfmText afm = testing::ReadAfm(testing::ReadFile(file.string()));
    const bool is_symbol = file.stem() == "usyr";
    // Fonts with an encoding of their own say nothing about StandardEncoding. Symbol is let
    // through whatever scheme it declares.
    if (!is_symbol && afm.values.at("EncodingScheme") != "AdobeStandardEncoding") continue;
    (is_symbol ? symbol : standard)++;
    EncodingVector theirs;
    // Codes the AFM file does not mention must read as unnamed, so that a name only our vector has
    // shows up as a difference.
    theirs.fill(kNotdef);
    for (const testing::AfmCharacter& c : afm.characters) {
      // AFM files give unencoded glyphs the code -1, which must not become an index.
      if (c.code >= 0 && c.code < 256) theirs[static_cast<std::size_t>(c.code)] = c.name;
    }
    // URW's Symbol has a Euro at 160, which the Windows Symbol set leaves unnamed.
    if (is_symbol) theirs[160] = kNotdef;
    const EncodingVector& ours = is_symbol ? SymbolEncoding : StandardEncoding;
    for (int code = 0; code < 256; ++code) EXPECT_EQ(ours[code], theirs[code]) << "code " << code;
  }
  // Exact counts keep the test from passing because the filter above dropped fonts unnoticed.
  EXPECT_EQ(standard, 33);
  EXPECT_EQ(symbol, 1);
}

// Many of the codes sit on either side of a range's edge, such as 13 and 14, 129 and 130, or 140
// and 141. The table also shows that names may repeat: ydieresis stands at both 157 and 255.
TEST(AnsiEncodingTest, StatedEntries) {
  const struct {
    int code;
    std::string_view name;
  } cases[] = {
      {0, "grave"},          {13, "dotlessi"},    {14, kNotdef},
      {31, kNotdef},         {39, "quotesingle"}, {96, "grave"},
      {127, kNotdef},        {129, kNotdef},      {130, "quotesinglbase"},
      {136, kNotdef},        {140, "OE"},         {141, kNotdef},
      {144, kNotdef},        {145, "quoteleft"},  {152, kNotdef},
      {153, "trademark"},    {157, "ydieresis"},  {158, kNotdef},
      {159, kNotdef},        {160, "space"},      {173, "hyphen"},
      {191, "questiondown"}, {215, "multiply"},   {247, "divide"},
      {255, "ydieresis"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiEncoding[c.code], c.name) << "code " << c.code;
}

// A Latin URW PFM gives each Windows code the width of the glyph its maker's
// AFM file names, so a name at the wrong code shows as a wrong width. Codes
// the PFM fills with its default character's width are passed over.
TEST(EncodingVectorsCorpusTest, AnsiNamesGiveTheMakersWidths) {
  const std::vector<fs::path> files = UrwFiles(".pfm");
  if (files.empty()) GTEST_SKIP() << "no URW fonts in " << testing::CorpusDir() / "urw";
  int fonts = 0, compared = 0;
  for (const fs::path& file : files) {
    // Symbol fonts that declare the ANSI character set.
    if (file.stem() == "usyr" || file.stem() == "uzdr") continue;
    SCOPED_TRACE(file.string());
    const std::string bytes = testing::ReadFile(file.string());
    PfmImage pfm;
    ASSERT_TRUE(pfm.Assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // dfCharset, dfFirstChar, dfLastChar, dfDefaultChar, dfExtentTable.
    ASSERT_EQ(pfm.U8(85), 0);
    const int first = pfm.U8(95), last = pfm.U8(96);
    // Only the low 16 bits of the field are used as the offset of the width table.
    const std::uint32_t widths = pfm.U32(117 + 6) & 0xFFFF;
    // The table holds two bytes per code and begins at `first`: with first = 32, code 65 is read
    // at widths + 66. The code must lie in first..last, since a smaller one would wrap to a huge
    // offset.
    auto width = [&](int code) {
      return pfm.U16(widths + 2 * static_cast<std::uint32_t>(code - first));
    };
    // The default character is stored relative to the first one, so a stored 128 with first = 32
    // means code 160.
    const int default_width = width(first + pfm.U8(97));
    fs::path afm = file;
    afm.replace_extension(".afm");
    const auto theirs = testing::ReadAfm(testing::ReadFile(afm.string())).ByName();
    ++fonts;
    for (int code = first; code <= last; ++code) {
      const std::string_view name = AnsiEncoding[code];
      // A real glyph that happens to be as wide as the default character is passed over too, so
      // `compared` can be lower than the number of named codes.
      if (name == kNotdef || width(code) == default_width) continue;
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(code));
      const auto found = theirs.find(std::string(name));
      // This has to be an ASSERT, because the next check dereferences the iterator.
      ASSERT_NE(found, theirs.end());
      EXPECT_EQ(width(code), found->second.front().width);
      ++compared;
    }
  }
  EXPECT_EQ(fonts, 33);
  // The loop skips codes freely, so this floor proves that it still compared something: over 33
  // fonts it asks for more than 150 codes each on average.
  EXPECT_GT(compared, 5000);
}

// Two tables written apart must agree on printable ASCII but for the quotes.
TEST(AnsiEncodingTest, PrintableAsciiMatchesStandardButTheQuotes) {
  for (int code = 32; code <= 126; ++code) {
    if (code == 39 || code == 96) continue;
    EXPECT_EQ(AnsiEncoding[code], StandardEncoding[code]) << "code " << code;
  }
  EXPECT_EQ(StandardEncoding[39], "quoteright");
  EXPECT_EQ(StandardEncoding[96], "quoteleft");
}

TEST(OemEncodingTest, DropsExactlyTheTwentyNineNamedCodes) {
  int gaps = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    if (InOemGap(code)) {
      ++gaps;
      // A gap must fall on a code Ansi names; otherwise nothing would be dropped there and the 29
      // would be overstated.
      EXPECT_NE(AnsiEncoding[code], kNotdef);
      EXPECT_EQ(OemEncoding[code], kNotdef);
    } else {
      EXPECT_EQ(OemEncoding[code], AnsiEncoding[code]);
    }
  }
  EXPECT_EQ(gaps, 29);
}

TEST(SymbolEncodingTest, UnnamedExactlyWhereStated) {
  for (int code = 0; code < 256; ++code) {
    // These are 32 + 34 + 1 + 1 = 68 codes, which leaves the 188 named ones that NamedCodeCounts
    // expects.
    bool unnamed = code <= 31 || (code >= 127 && code <= 160) || code == 240 || code == 255;
    EXPECT_EQ(SymbolEncoding[code] == kNotdef, unnamed) << "code " << code;
  }
  EXPECT_EQ(SymbolEncoding[32], "space");
  EXPECT_EQ(SymbolEncoding[65], "Alpha");
  EXPECT_EQ(SymbolEncoding[164], "fraction");
}

TEST(StandardEncodingTest, StatedEntries) {
  const struct {
    int code;
    std::string_view name;
  } cases[] = {{0, kNotdef},         {39, "quoteright"}, {96, "quoteleft"}, {164, "fraction"},
               {169, "quotesingle"}, {193, "grave"},     {245, "dotlessi"}, {251, "germandbls"}};
  for (const auto& c : cases) EXPECT_EQ(StandardEncoding[c.code], c.name) << "code " << c.code;
}

// Unique names let a name be turned back into a single code, which StandardCode relies on for an
// unambiguous answer.
TEST(StandardEncodingTest, NoNameButNotdefTwice) {
  std::set<std::string_view> seen;
  for (std::string_view name : StandardEncoding) {
    if (name == kNotdef) continue;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

// Charset 0 selects Ansi, 2 Symbol and 255 Oem; others give .notdef. Code 153 tells Ansi from Oem,
// being trademark in one and a gap in the other, while 146 is quoteright in both.
TEST(GlyphNameTest, PicksTheVectorOfTheCharset) {
  const struct {
    std::uint8_t code;
    std::uint8_t charset;
    std::string_view name;
  } cases[] = {
      {65, 0, "A"},     {65, 2, "Alpha"},      {65, 255, "A"},      {65, 128, kNotdef},
      {65, 1, kNotdef}, {153, 0, "trademark"}, {153, 255, kNotdef}, {146, 255, "quoteright"},
      {0, 0, "grave"},  {0, 255, kNotdef},     {240, 2, kNotdef},   {160, 2, kNotdef},
  };
  for (const auto& c : cases) {
    // The codes are cast to int for the message, as a std::uint8_t would print as a character.
    EXPECT_EQ(GlyphName(c.code, c.charset), c.name)
        << "code " << int(c.code) << " charset " << int(c.charset);
  }
}

TEST(GlyphNameTest, OtherCharsetsNameNothing) {
  for (int charset = 0; charset < 256; ++charset) {
    if (charset == 0 || charset == 2 || charset == 255) continue;
    for (int code = 0; code < 256; ++code) {
      ASSERT_EQ(GlyphName(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(charset)),
                kNotdef)
          << "code " << code << " charset " << charset;
    }
  }
}

// Names that StandardEncoding lacks give 0, and case matters: space is 32 but Space is 0.
TEST(StandardCodeTest, StatedCodes) {
  const struct {
    std::string_view name;
    std::uint8_t code;
  } cases[] = {{"space", 32},     {"quotesingle", 169}, {"grave", 193},
               {"dotlessi", 245}, {"germandbls", 251},  {"Aacute", 0},
               {"", 0},           {".notdef", 0},       {"Space", 0}};
  for (const auto& c : cases) EXPECT_EQ(StandardCode(c.name), c.code) << "'" << c.name << "'";
}

TEST(StandardCodeTest, AgreesWithLinearSearch) {
  // Near misses of a real name, one letter short or one blank too long, catch a look-up that
  // accepts a prefix. The four vectors then add names StandardEncoding has and names it lacks,
  // such as Alpha.
  std::vector<std::string_view> names = {"", "Space", "Aacute", "space ", "spac", "zz", "A"};
  for (const NamedVector& v : kVectors)
    names.insert(names.end(), v.vector->begin(), v.vector->end());
  for (std::string_view name : names) {
    EXPECT_EQ(StandardCode(name), LinearStandardCode(name)) << "'" << name << "'";
  }
}

// The code goes to a name by charset and from there to its StandardEncoding code. Under charset 0,
// 39 is quotesingle, hence 169, and 146 is quoteright, hence 39. Under charset 2, 65 is Alpha,
// which StandardEncoding lacks, hence 0.
TEST(AfmCodeTest, StatedCodes) {
  const struct {
    std::uint8_t code;
    std::uint8_t charset;
    std::uint8_t afm;
  } cases[] = {{39, 0, 169}, {146, 0, 39},  {160, 0, 32}, {173, 0, 45},
               {65, 2, 0},   {164, 2, 164}, {200, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(AfmCode(c.code, c.charset), c.afm)
        << "code " << int(c.code) << " charset " << int(c.charset);
  }
}

TEST(AfmCodeTest, EqualsStandardCodeOfGlyphName) {
  // Three charsets have a vector and three do not; for the latter GlyphName gives .notdef, so both
  // sides must be 0.
  for (std::uint8_t charset : {0, 1, 2, 128, 200, 255}) {
    for (int code = 0; code < 256; ++code) {
      auto c = static_cast<std::uint8_t>(code);
      ASSERT_EQ(AfmCode(c, charset), StandardCode(GlyphName(c, charset)))
          << "code " << code << " charset " << int(charset);
    }
  }
}

}  // namespace
}  // namespace kelmetra
