// The encoding vectors, glyph naming by charset and the StandardEncoding
// look-ups.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "glyphs/encodings.h"

namespace kelmetra {
namespace {

constexpr std::string_view kNotdef = ".notdef";

struct NamedVector {
  const char* label;
  const EncodingVector* vector;
};
const NamedVector kVectors[] = {{"Ansi", &AnsiEncoding},
                                {"Symbol", &SymbolEncoding},
                                {"Oem", &OemEncoding},
                                {"Standard", &StandardEncoding}};

std::size_t NamedCount(const EncodingVector& vector) {
  std::size_t count = 0;
  for (std::string_view name : vector) count += name != kNotdef;
  return count;
}

bool InOemGap(int code) {
  return code <= 13 || (code >= 130 && code <= 135) || (code >= 137 && code <= 140) ||
         (code >= 153 && code <= 157);
}

// The reference StandardCode is measured against.
std::uint8_t LinearStandardCode(std::string_view name) {
  for (int code = 0; code < 256; ++code) {
    if (StandardEncoding[code] == name) return static_cast<std::uint8_t>(code);
  }
  return 0;
}

TEST(EncodingVectorsTest, NamedCodeCounts) {
  // Ansi: 0-13, 32-126, 130-140 but 136, 145-159 but 152, 158 and 159, 160-255.
  const std::size_t ansi = 14 + 95 + (11 - 1) + (15 - 3) + 96;
  const struct {
    const EncodingVector* vector;
    std::size_t named;
  } cases[] = {{&AnsiEncoding, ansi},
               {&SymbolEncoding, 188},
               {&OemEncoding, ansi - 29},
               {&StandardEncoding, 149}};
  for (const auto& c : cases) EXPECT_EQ(NamedCount(*c.vector), c.named);
}

TEST(EncodingVectorsTest, NamesAreShortPlainTokens) {
  for (const NamedVector& v : kVectors) {
    for (int code = 0; code < 256; ++code) {
      std::string_view name = (*v.vector)[code];
      SCOPED_TRACE(std::string(v.label) + " " + std::to_string(code));
      EXPECT_GE(name.size(), 1u);
      EXPECT_LE(name.size(), 14u);
      for (char ch : name) EXPECT_TRUE(ch > ' ' && ch <= '~') << "byte " << int(ch);
    }
  }
}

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

TEST(AnsiEncodingTest, LettersAreSingleCharacters) {
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(AnsiEncoding[65 + i], std::string(1, char('A' + i)));
    EXPECT_EQ(AnsiEncoding[97 + i], std::string(1, char('a' + i)));
  }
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

TEST(StandardEncodingTest, NoNameButNotdefTwice) {
  std::set<std::string_view> seen;
  for (std::string_view name : StandardEncoding) {
    if (name == kNotdef) continue;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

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
  std::vector<std::string_view> names = {"", "Space", "Aacute", "space ", "spac", "zz", "A"};
  for (const NamedVector& v : kVectors)
    names.insert(names.end(), v.vector->begin(), v.vector->end());
  for (std::string_view name : names) {
    EXPECT_EQ(StandardCode(name), LinearStandardCode(name)) << "'" << name << "'";
  }
}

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
