// The OpenType font: the container and each rule of the tables, on small
// fixtures with a stand-in for the CFF glyphs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cff/cff_strings.h"
#include "cff_stand_in.h"
#include "core/errors.h"
#include "glyphs/encodings.h"
#include "opentype/glyph_unicode.h"
#include "opentype/opentype_font.h"
#include "opentype/sfnt.h"
#include "opentype/table_layouts.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ------------------------------------------------------------ reading back

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const std::vector<std::uint8_t>> owner;  // keeps `bytes` alive
  std::uint32_t U8(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
  std::uint32_t U16(std::size_t at) const { return U8(at) << 8 | U8(at + 1); }
  std::int32_t S16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
  std::uint32_t U32(std::size_t at) const { return U16(at) << 16 | U16(at + 2); }
  // A field of a fixed layout, unsigned; Signed for a 16-bit signed one.
  std::uint64_t Get(std::span<const TableField> layout, std::string_view name) const {
    const std::size_t at = FieldOffset(layout, name);
    std::uint64_t value = 0;
    for (const TableField& field : layout) {
      if (field.name != name) continue;
      for (std::size_t i = 0; i < field.size; ++i) value = value << 8 | U8(at + i);
    }
    return value;
  }
  std::int32_t Signed(std::span<const TableField> layout, std::string_view name) const {
    return static_cast<std::int16_t>(Get(layout, name));
  }
  std::string Tag(std::size_t at) const {
    return {static_cast<char>(U8(at)), static_cast<char>(U8(at + 1)), static_cast<char>(U8(at + 2)),
            static_cast<char>(U8(at + 3))};
  }
};

// The tables of a font, each holding a copy of the whole file.
std::map<std::string, Reader> Tables(const std::vector<std::uint8_t>& bytes) {
  auto font = std::make_shared<const std::vector<std::uint8_t>>(bytes);
  const Reader file{*font, font};
  std::map<std::string, Reader> tables;
  for (std::uint32_t i = 0; i < file.U16(4); ++i) {
    const std::size_t record = 12 + 16 * i;
    tables[file.Tag(record)] =
        Reader{std::span(*font).subspan(file.U32(record + 8), file.U32(record + 12)), font};
  }
  return tables;
}

// The name records: (platform, encoding, id) -> text, UTF-16 read as the
// code units below 256 it holds.
std::map<std::tuple<int, int, int>, std::string> NameRecords(const Reader& name) {
  std::map<std::tuple<int, int, int>, std::string> records;
  const std::size_t storage = name.U16(4);
  for (std::uint32_t i = 0; i < name.U16(2); ++i) {
    const std::size_t at = 6 + 12 * i;
    const int platform = static_cast<int>(name.U16(at));
    std::string text;
    const std::size_t start = storage + name.U16(at + 10);
    const std::size_t length = name.U16(at + 8);
    for (std::size_t c = 0; c < length; c += platform == 3 ? 2 : 1) {
      text.push_back(static_cast<char>(platform == 3 ? name.U16(start + c) : name.U8(start + c)));
    }
    records[{platform, static_cast<int>(name.U16(at + 2)), static_cast<int>(name.U16(at + 6))}] =
        text;
  }
  return records;
}

// ------------------------------------------------------------ making fonts

struct Made {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> cff;  // WriteCffTable's bytes of the same font
  std::vector<Warning> warnings;
  std::string error;
};

Made Make(const PfmFont& pfm, const Type1Source& source, OpenTypeOptions options = {},
          const std::function<void(CffFont&)>& change = {}) {
  const std::vector<std::uint8_t> pfm_bytes = Build(pfm);
  PfmImage image;
  EXPECT_TRUE(image.Assign(pfm_bytes.data(), pfm_bytes.size()));
  const Type1Font font = LoadType1Font(BuildType1(source));
  CffFont cff = StandInCffFont(font);
  if (change) change(cff);
  if (options.pfm_file_name.empty()) options.pfm_file_name = "tiny.pfm";
  if (options.font_file_name.empty()) options.font_file_name = "tiny.pfb";
  Made made;
  try {
    OpenTypeFont otf = MakeOpenTypeFont(image, font, cff, CffTable(cff), options);
    made.bytes.assign(otf.bytes.begin(), otf.bytes.end());
    made.cff = WriteCffTable(cff);
    made.warnings = std::move(otf.warnings);
  } catch (const RunError& error) {
    made.error = error.what();
    for (const std::string& reason : error.reasons()) made.error += reason;
  }
  return made;
}

PfmFont TinyPfm() {
  PfmFont pfm;
  pfm.driver_info = "Tiny-Regular";
  pfm.face = "Tiny";
  pfm.ascent = 750;
  pfm.pix_height = 1000;
  pfm.first_char = 32;
  pfm.last_char = 90;
  pfm.widths = std::vector<std::uint16_t>(59, 500);
  return pfm;
}

// ------------------------------------------------------------ the container

TEST(OpenTypeTest, TablesSortedAlignedAndSummed) {
  PfmFont pfm = TinyPfm();
  pfm.pairs = {{{'A', 'O', -50}}};
  const Made made = Make(pfm, Type1Source{});
  ASSERT_EQ(made.error, "");
  const Reader file{made.bytes, nullptr};
  EXPECT_EQ(file.Tag(0), "OTTO");
  std::vector<std::string> tags;
  for (std::uint32_t i = 0; i < file.U16(4); ++i) {
    const std::size_t record = 12 + 16 * i;
    tags.push_back(file.Tag(record));
    const std::uint32_t offset = file.U32(record + 8);
    EXPECT_EQ(offset % 4, 0u) << tags.back();
    std::vector<std::uint8_t> table(made.bytes.begin() + offset,
                                    made.bytes.begin() + offset + file.U32(record + 12));
    // head's checksum is taken with its adjustment at 0.
    if (tags.back() == "head") std::fill(table.begin() + 8, table.begin() + 12, 0);
    EXPECT_EQ(TableChecksum(table), file.U32(record + 4)) << tags.back();
  }
  EXPECT_THAT(tags, ElementsAre("CFF ", "GPOS", "OS/2", "cmap", "head", "hhea", "hmtx", "kern",
                                "maxp", "name", "post"));
  EXPECT_EQ(made.bytes.size() % 4, 0u);
  EXPECT_EQ(TableChecksum(made.bytes), 0xB1B0AFBAu);
  EXPECT_EQ(file.U16(6), 128u);  // searchRange of 11 tables
  EXPECT_EQ(file.U16(8), 3u);
  EXPECT_EQ(file.U16(10), 48u);
  // Written in place, the CFF is the table writer's on its own.
  const auto tables = Tables(made.bytes);  // the readers own the bytes they show
  const std::span<const std::uint8_t> cff = tables.at("CFF ").bytes;
  EXPECT_EQ(std::vector<std::uint8_t>(cff.begin(), cff.end()), made.cff);
}

// The checksum as the format defines it, word by word, against the one the
// writer takes eight bytes at a time: every length of a short table, and
// long runs of 0xFF, where the writer's partial sums are fullest.
TEST(OpenTypeTest, ChecksumsOfEveryLength) {
  auto words = [](std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
      std::uint32_t word = 0;
      for (std::size_t i = at; i < at + 4; ++i) word = word << 8 | (i < bytes.size() ? bytes[i] : 0);
      sum += word;
    }
    return sum;
  };
  std::vector<std::uint8_t> mixed(100);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (std::size_t size = 0; size <= mixed.size(); ++size) {
    const std::span<const std::uint8_t> bytes = std::span(mixed).first(size);
    EXPECT_EQ(TableChecksum(bytes), words(bytes)) << size;
  }
  for (std::size_t size : {2039u, 2040u, 2041u, 2048u, 4083u, 100003u}) {
    const std::vector<std::uint8_t> full(size, 0xFF);
    EXPECT_EQ(TableChecksum(full), words(full)) << size;
  }
}

// ------------------------------------------------------------ names and styles

std::map<std::string, Reader> MadeTables(const Made& made) {
  EXPECT_EQ(made.error, "");
  return Tables(made.bytes);
}

TEST(OpenTypeTest, NamesFromThePfmAndTheFont) {
  PfmFont pfm = TinyPfm();
  pfm.face = "Tiny Menu";
  OpenTypeOptions options;
  options.pfm_file_name = "fonts/tiny.pfm";
  options.font_file_name = "C:\\psfonts\\tiny.pfb";
  const Made made = Make(pfm, Type1Source{}, options);
  const auto names = NameRecords(MadeTables(made).at("name"));
  const std::map<int, std::string> want = {
      {0, "Made for the tests"},
      {1, "Tiny Menu"},
      {2, "Regular"},
      {3, "001.000;NONE;Tiny-Regular"},
      {4, "Tiny Regular"},
      {5, "Version 001.000"},
      {6, "Tiny-Regular"},
      {10, "Made by Kelmetra from tiny.pfm and tiny.pfb"},
      {16, "Tiny"},  // the Type 1 family differs from the menu's
      {17, "Regular"}};
  for (int platform : {1, 3}) {
    std::map<int, std::string> got;
    for (const auto& [key, text] : names) {
      if (std::get<0>(key) == platform) got[std::get<2>(key)] = text;
    }
    EXPECT_EQ(got, want) << "platform " << platform;
  }
  EXPECT_TRUE(names.contains({3, 1, 1}));
  EXPECT_TRUE(IsKelmetraOpenType(made.bytes));
}

// ID 2, fsSelection, macStyle and usWeightClass from dfWeight and dfItalic,
// bold as ATM 1.15 took it; IDs 16 and 17 only where the Type 1 names
// differ.
TEST(OpenTypeTest, StyleLinks) {
  const struct {
    std::uint16_t weight;
    std::uint8_t italic;
    std::string full_name, weight_name;
    std::string style;
    std::uint32_t selection, mac_style, weight_class;
    std::string family16, style17;  // empty: no IDs 16 and 17
  } cases[] = {
      {400, 0, "Tiny", "Regular", "Regular", 0x40, 0, 400, "", ""},
      {500, 0, "Tiny Medium", "Medium", "Regular", 0x40, 0, 500, "Tiny", "Medium"},
      {501, 0, "Tiny Demi", "Demi", "Bold", 0x20, 1, 501, "Tiny", "Demi"},
      {700, 1, "Tiny Bold Italic", "Bold", "Bold Italic", 0x21, 3, 700, "", ""},
      {999, 0, "Tiny Black", "Black", "Bold", 0x20, 1, 999, "Tiny", "Black"},
      {1000, 1, "Tiny Ultra", "Ultra", "Italic", 0x01, 2, 1000, "Tiny", "Ultra"},
      {1200, 0, "Other", "Heavy", "Regular", 0x40, 0, 1000, "Tiny", "Heavy"},
      {0, 1, "Other", "", "Italic", 0x01, 2, 400, "", ""},
      {400, 1, "Other", "Light", "Italic", 0x01, 2, 400, "Tiny", "Light Italic"},
  };
  for (const auto& c : cases) {
    PfmFont pfm = TinyPfm();
    pfm.weight = c.weight;
    pfm.italic = c.italic;
    Type1Source source;
    source.full_name = c.full_name;
    source.weight = c.weight_name;
    const auto tables = MadeTables(Make(pfm, source));
    const auto names = NameRecords(tables.at("name"));
    const std::string what = std::to_string(c.weight) + " " + c.full_name;
    EXPECT_EQ(names.at({3, 1, 2}), c.style) << what;
    EXPECT_EQ(tables.at("OS/2").Get(kOs2Layout, "fsSelection"), c.selection) << what;
    EXPECT_EQ(tables.at("head").Get(kHeadLayout, "macStyle"), c.mac_style) << what;
    EXPECT_EQ(tables.at("OS/2").Get(kOs2Layout, "usWeightClass"), c.weight_class) << what;
    EXPECT_EQ(names.contains({3, 1, 16}) ? names.at({3, 1, 16}) : "", c.family16) << what;
    EXPECT_EQ(names.contains({3, 1, 17}) ? names.at({3, 1, 17}) : "", c.style17) << what;
  }
}

TEST(OpenTypeTest, WidthClassFromTheWidthWords) {
  const struct {
    std::string full_name, font_name, face;
    std::uint32_t width;
  } cases[] = {
      {"Tiny Regular", "Tiny-Regular", "Tiny", 5},
      {"Tiny Regular Condensed", "Tiny-Regular", "Tiny", 3},
      {"Tiny", "Tiny-ReguCond", "Tiny", 3},        // a word inside the FontName
      {"Tiny", "Tiny-Regular", "Tiny Narrow", 3},  // and in dfFace
      {"Tiny Ultra Condensed", "Tiny-Regular", "Tiny", 1},
      {"Tiny ExtraCompressed", "Tiny-Regular", "Tiny", 2},
      {"Tiny Semi-Condensed", "Tiny-Regular", "Tiny", 4},
      {"Tiny SemiExpanded", "Tiny-Regular", "Tiny", 6},
      {"Tiny Extended", "Tiny-Regular", "Tiny", 7},
      {"Tiny Extra Expanded", "Tiny-Regular", "Tiny", 8},
      {"Tiny UltraExpanded", "Tiny-Regular", "Tiny", 9},
      {"Tiny Second", "Tiny-Regular", "Tiny", 5},  // "cond" inside a word is no width
  };
  for (const auto& c : cases) {
    PfmFont pfm = TinyPfm();
    pfm.face = c.face;
    pfm.driver_info = c.font_name;
    Type1Source source;
    source.full_name = c.full_name;
    source.font_name = c.font_name;
    EXPECT_EQ(MadeTables(Make(pfm, source)).at("OS/2").Get(kOs2Layout, "usWidthClass"), c.width)
        << c.full_name;
  }
}

// ------------------------------------------------------------ line spacing

// GDI's tmAscent, tmDescent and tmExternalLeading come from the win values
// and the hhea line gap; the typo values keep the em inside the line.
TEST(OpenTypeTest, LineSpacingAsWindowsHadIt) {
  const struct {
    int em;
    std::uint16_t ascent, pix_height, external;
    std::int32_t win_ascent, win_descent, line_gap, typo_ascender, typo_descender, typo_gap;
  } cases[] = {
      {1000, 800, 1100, 50, 800, 300, 50, 700, -300, 150},
      {1000, 729, 1000, 0, 729, 271, 0, 729, -271, 0},
      {1000, 900, 800, 0, 900, 0, 0, 1100, 0, -200},  // dfPixHeight short of the ascent
      {2048, 800, 1100, 50, 1638, 614, 102, 1434, -614, 307},
  };
  for (const auto& c : cases) {
    PfmFont pfm = TinyPfm();
    pfm.ascent = c.ascent;
    pfm.pix_height = c.pix_height;
    pfm.external_leading = c.external;
    pfm.avg_width = 400;
    const auto tables = MadeTables(Make(pfm, Type1Source{}, {}, [&](CffFont& cff) {
      cff.FontMatrix[0] = cff.FontMatrix[3] = 1.0 / c.em;
    }));
    const Reader& os2 = tables.at("OS/2");
    const Reader& hhea = tables.at("hhea");
    const std::string what = std::to_string(c.ascent) + "/" + std::to_string(c.pix_height);
    EXPECT_EQ(tables.at("head").Get(kHeadLayout, "unitsPerEm"), static_cast<std::uint32_t>(c.em))
        << what;
    EXPECT_EQ(static_cast<std::int32_t>(os2.Get(kOs2Layout, "usWinAscent")), c.win_ascent) << what;
    EXPECT_EQ(static_cast<std::int32_t>(os2.Get(kOs2Layout, "usWinDescent")), c.win_descent)
        << what;
    EXPECT_EQ(hhea.Signed(kHheaLayout, "ascender"), c.win_ascent) << what;
    EXPECT_EQ(hhea.Signed(kHheaLayout, "descender"), -c.win_descent) << what;
    EXPECT_EQ(hhea.Signed(kHheaLayout, "lineGap"), c.line_gap) << what;
    EXPECT_EQ(os2.Signed(kOs2Layout, "sTypoAscender"), c.typo_ascender) << what;
    EXPECT_EQ(os2.Signed(kOs2Layout, "sTypoDescender"), c.typo_descender) << what;
    EXPECT_EQ(os2.Signed(kOs2Layout, "sTypoLineGap"), c.typo_gap) << what;
    EXPECT_EQ(os2.Get(kOs2Layout, "fsSelection") & 0x80, 0u) << "USE_TYPO_METRICS";
    EXPECT_EQ(os2.Signed(kOs2Layout, "xAvgCharWidth"), c.em == 1000 ? 400 : 819) << what;
  }
}

TEST(OpenTypeTest, GlyphsThatWindowsClipsAreCounted) {
  PfmFont pfm = TinyPfm();
  pfm.ascent = 650;  // A reaches 700
  pfm.pix_height = 1000;
  const Made made = Make(pfm, Type1Source{});
  ASSERT_EQ(made.warnings.size(), 1u);
  EXPECT_EQ(
      made.warnings[0].text,
      "1 glyphs reach above usWinAscent 650 or below usWinDescent 350 (the PFM's dfAscent and "
      "dfPixHeight), where Windows clips them: the PFM's line spacing is kept");
  EXPECT_EQ(Tables(made.bytes).at("OS/2").Get(kOs2Layout, "usWinAscent"), 650u);
}

// ------------------------------------------------------------ code page and family

TEST(OpenTypeTest, CodePageBitOfTheCharacterSet) {
  const struct {
    std::uint8_t charset;
    int bit;  // -1: none
  } cases[] = {{0, 0},    {238, 1}, {204, 2},  {161, 3},  {162, 4},  {177, 5},  {178, 6},
               {186, 7},  {163, 8}, {222, 16}, {128, 17}, {134, 18}, {129, 19}, {136, 20},
               {130, 21}, {77, 29}, {2, 31},   {255, 63}, {200, 31}, {201, -1}};
  for (const auto& c : cases) {
    PfmFont pfm = TinyPfm();
    pfm.charset = c.charset;
    const Reader os2 = MadeTables(Make(pfm, Type1Source{})).at("OS/2");
    const std::uint64_t pages = static_cast<std::uint64_t>(os2.Get(kOs2Layout, "ulCodePageRange2"))
                                    << 32 |
                                os2.Get(kOs2Layout, "ulCodePageRange1");
    EXPECT_EQ(pages, c.bit < 0 ? 0 : std::uint64_t{1} << c.bit) << int{c.charset};
  }
}

TEST(OpenTypeTest, PanoseFromTheFamily) {
  const struct {
    std::uint8_t pitch_and_family;
    std::uint8_t charset;
    bool fixed;
    std::array<std::uint32_t, 4> panose;  // kind, serif, weight, proportion
    std::int32_t family_class;
  } cases[] = {
      {0x11, 0, false, {2, 2, 5, 0}, 0},       // Roman: cove serifs
      {0x21, 0, false, {2, 11, 5, 0}, 0x800},  // Swiss: normal sans
      {0x31, 0, false, {2, 0, 5, 9}, 0},       // Modern: monospaced
      {0x41, 0, false, {3, 0, 5, 0}, 0xA00},   // Script
      {0x51, 0, false, {4, 0, 5, 0}, 0x900},   // Decorative
      {0x01, 0, false, {0, 0, 0, 0}, 0},       // don't care
      {0x20, 0, false, {2, 11, 5, 9}, 0x800},  // fixed pitch in the PFM
      {0x21, 0, true, {2, 11, 5, 9}, 0x800},   // or in the font
      {0x11, 2, false, {5, 0, 0, 0}, 0xC00},   // a symbol font
  };
  for (const auto& c : cases) {
    PfmFont pfm = TinyPfm();
    pfm.pitch_and_family = c.pitch_and_family;
    pfm.charset = c.charset;
    Type1Source source;
    source.fixed_pitch = c.fixed;
    const Reader os2 = MadeTables(Make(pfm, source)).at("OS/2");
    constexpr std::size_t kPanose = FieldOffset(kOs2Layout, "panose");
    EXPECT_EQ((std::array{os2.U8(kPanose), os2.U8(kPanose + 1), os2.U8(kPanose + 2),
                          os2.U8(kPanose + 3)}),
              c.panose)
        << std::hex << int{c.pitch_and_family};
    EXPECT_EQ(os2.Signed(kOs2Layout, "sFamilyClass"), c.family_class)
        << std::hex << int{c.pitch_and_family};
  }
}

// ------------------------------------------------------------ cmap

TEST(OpenTypeTest, CodePointsOfGlyphNames) {
  const struct {
    std::string_view name;
    std::optional<char32_t> code;
  } cases[] = {
      {"A", 0x41},
      {"Adieresis", 0xC4},
      {"afii10017", 0x410},
      {"uni00E9", 0xE9},
      {"uni00e9", {}},
      {"uniD800", {}},
      {"uni00410042", {}},
      {"u1F600", 0x1F600},
      {"u10FFFF", 0x10FFFF},
      {"u110000", {}},
      {"u12", {}},
      {"uniABCF", 0xABCF},
      {"uni0@41", {}},
      {"uni00:1", {}},
      {"uni00G1", {}},
      {"u0041/", {}},
      {"a.sc", {}},
      {"A.alt", {}},
      {"f_f", {}},
      {".notdef", {}},
      {"cmr10-glyph", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlyphNameCodePoint(c.name), c.code) << c.name;
    // A SID past the predefined strings: the name is looked at.
    EXPECT_EQ(GlyphNameCodePoint(c.name, kCffStandardStringCount + 7), c.code) << c.name;
  }
  // A predefined string's SID gives what its name does.
  for (std::uint32_t sid = 0; sid < kCffStandardStringCount; ++sid) {
    const std::string_view name = CffStandardString(static_cast<std::uint16_t>(sid));
    EXPECT_EQ(GlyphNameCodePoint(name, sid), GlyphNameCodePoint(name)) << name;
  }
}

// The glyph of a code point in the (platform, encoding) subtable, which must
// be format 4; 0 for none.
std::uint32_t CmapGlyph(const Reader& cmap, int platform, int encoding, std::uint32_t code) {
  for (std::uint32_t i = 0; i < cmap.U16(2); ++i) {
    const std::size_t record = 4 + 8 * i;
    if (cmap.U16(record) != static_cast<std::uint32_t>(platform) ||
        cmap.U16(record + 2) != static_cast<std::uint32_t>(encoding))
      continue;
    const std::size_t at = cmap.U32(record + 4);
    EXPECT_EQ(cmap.U16(at), 4u);
    const std::uint32_t segments = cmap.U16(at + 6) / 2;
    const std::size_t ends = at + 14, starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
    for (std::uint32_t s = 0; s < segments; ++s) {
      if (code > cmap.U16(ends + 2 * s) || code < cmap.U16(starts + 2 * s)) continue;
      const std::uint32_t range = cmap.U16(ranges + 2 * s);
      if (range == 0) return (code + cmap.U16(deltas + 2 * s)) & 0xFFFF;
      return cmap.U16(ranges + 2 * s + range + 2 * (code - cmap.U16(starts + 2 * s)));
    }
    return 0;
  }
  ADD_FAILURE() << "no subtable " << platform << "," << encoding;
  return 0;
}

// Glyph indices of the stand-in CFF: .notdef, then the font's order.
Type1Source CmapSource() {
  Type1Source source;
  source.glyphs = {
      {".notdef", "0 500 hsbw endchar"}, {"uni0041", "0 510 hsbw endchar"},  // 1
      {"A", "0 520 hsbw endchar"},                                           // 2
      {"space", "0 250 hsbw endchar"},                                       // 3
      {"hyphen", "0 333 hsbw endchar"},                                      // 4
      {"a.sc", "0 400 hsbw endchar"},                                        // 5
      {"u1D400", "0 700 hsbw endchar"},                                      // 6
      {"Omega", "0 700 hsbw endchar"},                                       // 7
      {"uni2126", "0 700 hsbw endchar"},                                     // 8
  };
  source.encoding = {{32, "space"}, {45, "hyphen"}, {65, "uni0041"}, {97, "a.sc"}};
  return source;
}

TEST(OpenTypeTest, UnicodeFromTheNames) {
  const auto tables = MadeTables(Make(TinyPfm(), CmapSource()));
  const Reader& cmap = tables.at("cmap");
  const struct {
    std::uint32_t code, glyph;
  } cases[] = {
      {0x41, 2},                          // A and uni0041: the one Windows-1252 reaches at 65
      {0x20, 3}, {0xA0, 3},               // U+00A0 and U+00AD as the complete AFM's 160 and 173
      {0x2D, 4}, {0xAD, 4}, {0x2126, 7},  // Omega and uni2126: neither reached, so the first
      {0x61, 0},                          // a.sc has no code point
  };
  for (const auto& c : cases)
    EXPECT_EQ(CmapGlyph(cmap, 3, 1, c.code), c.glyph) << std::hex << c.code;
  // Beyond U+FFFF: a (3,10) subtable as well, which this test reads raw.
  ASSERT_EQ(cmap.U16(2), 2u);
  EXPECT_EQ(cmap.U16(12), 3u);
  EXPECT_EQ(cmap.U16(14), 10u);
  const std::size_t format12 = cmap.U32(16);
  EXPECT_EQ(cmap.U16(format12), 12u);
  bool found = false;
  for (std::uint32_t g = 0; g < cmap.U32(format12 + 12); ++g) {
    const std::size_t group = format12 + 16 + 12 * g;
    if (cmap.U32(group) <= 0x1D400 && cmap.U32(group + 4) >= 0x1D400) {
      found = cmap.U32(group + 8) + (0x1D400 - cmap.U32(group)) == 6;
    }
  }
  EXPECT_TRUE(found);
  const Reader& os2 = tables.at("OS/2");
  EXPECT_EQ(os2.Get(kOs2Layout, "ulUnicodeRange1") & 0x3, 0x3u);  // Basic Latin, Latin-1
  EXPECT_EQ(os2.Get(kOs2Layout, "ulUnicodeRange2") & (1u << 25),
            1u << 25);  // bit 57, beyond the BMP
  EXPECT_EQ(os2.Get(kOs2Layout, "usFirstCharIndex"), 0x20u);
  EXPECT_EQ(os2.Get(kOs2Layout, "usLastCharIndex"), 0xFFFFu);
}

// A symbol font is reached by its codes at U+F000, and its Windows names
// take the symbol encoding as well.
TEST(OpenTypeTest, SymbolFontByItsCodes) {
  // The symbol character set, and NoTranslate, whose fonts Windows also
  // reached through their own encoding.
  for (std::uint8_t charset : {std::uint8_t{2}, std::uint8_t{200}}) {
    PfmFont pfm = TinyPfm();
    pfm.charset = charset;
    const auto tables = MadeTables(Make(pfm, CmapSource()));
    const Reader& cmap = tables.at("cmap");
    ASSERT_EQ(cmap.U16(2), 1u);
    EXPECT_EQ(CmapGlyph(cmap, 3, 0, 0xF041), 1u);  // code 65 is uni0041 in the font's encoding
    EXPECT_EQ(CmapGlyph(cmap, 3, 0, 0xF061), 5u);
    EXPECT_EQ(CmapGlyph(cmap, 3, 0, 0x41), 0u);
    const auto names = NameRecords(tables.at("name"));
    EXPECT_TRUE(names.contains({3, 0, 1}));
    EXPECT_FALSE(names.contains({3, 1, 1}));
    EXPECT_EQ(tables.at("OS/2").Get(kOs2Layout, "ulCodePageRange1"), 1u << 31);
    EXPECT_EQ(tables.at("OS/2").Get(kOs2Layout, "ulCodePageRange2"), 0u);

    Type1Source standard = CmapSource();
    standard.standard_encoding = true;  // the StandardEncoding is no symbol font's
    EXPECT_EQ(MadeTables(Make(pfm, standard)).at("cmap").U16(6), 1u) << int{charset};
  }
}

// A font of character set 0 whose encoded glyphs are mostly named a1, a2:
// Windows reached them by code, so the cmap follows Windows-1252 through the
// font's own encoding. Glyph indices of the stand-in CFF in the comments.
Type1Source DingbatSource() {
  Type1Source source;
  source.glyphs = {
      {".notdef", "0 500 hsbw endchar"}, {"space", "0 250 hsbw endchar"},  // 1
      {"a1", "0 700 hsbw endchar"},                                        // 2
      {"a2", "0 700 hsbw endchar"},                                        // 3
      {"a3", "0 700 hsbw endchar"},                                        // 4
      {"A", "0 600 hsbw endchar"},                                         // 5
      {"Omega", "0 700 hsbw endchar"},                                     // 6
      {"a9", "0 700 hsbw endchar"},                                        // 7
      {"uni0043", "0 700 hsbw endchar"},                                   // 8
      {"C", "0 700 hsbw endchar"},                                         // 9
  };
  source.encoding = {{32, "space"}, {33, "a1"}, {0x80, "a2"}, {0x81, "a3"}, {66, "A"}};
  return source;
}

TEST(OpenTypeTest, UnnamedGlyphsByTheCodePage) {
  const auto tables = MadeTables(Make(TinyPfm(), DingbatSource()));
  const Reader& cmap = tables.at("cmap");
  ASSERT_EQ(cmap.U16(2), 1u);
  const struct {
    std::uint32_t code, glyph;
  } cases[] = {
      {0x20, 1},   {0x21, 2},  // each code's own value
      {0x20AC, 3}, {0x80, 0},  // 0x80 is the euro's code in Windows-1252
      {0x81, 4},               // undefined there: its own value, as Windows has it
      {0x42, 5},   {0x41, 5},  // A at its code, and at its name's where free
      {0x2126, 6},             // an unencoded glyph by its name
      {0x43, 8},               // the first name's, though the character set reaches C
      {0xA0, 1},               // 160 as the complete AFM maps it, being free
  };
  for (const auto& c : cases)
    EXPECT_EQ(CmapGlyph(cmap, 3, 1, c.code), c.glyph) << std::hex << c.code;
  EXPECT_EQ(NameRecords(tables.at("name")).count({3, 1, 1}), 1u);
  EXPECT_EQ(tables.at("OS/2").Get(kOs2Layout, "ulCodePageRange1"), 1u);  // still 1252

  // Only fewer than half of the encoded glyphs named, in character set 0
  // and the font's own encoding, turns the rule on; elsewhere code 33 has
  // what a1's name gives: nothing.
  const struct {
    std::string_view what;
    std::uint8_t charset;
    bool standard;
    std::string at_0xC9;
    std::uint32_t at_0x21;
  } gates[] = {
      {"2 of 6 named", 0, false, "a9", 2},
      {"3 of 6 named, half", 0, false, "Omega", 0},
      {"the StandardEncoding", 0, true, "a9", 0},
      {"OEM, no code page known", 255, false, "a9", 0},
  };
  for (const auto& g : gates) {
    PfmFont pfm = TinyPfm();
    pfm.charset = g.charset;
    Type1Source source = DingbatSource();
    source.encoding.push_back({0xC9, g.at_0xC9});
    source.standard_encoding = g.standard;
    EXPECT_EQ(CmapGlyph(MadeTables(Make(pfm, source)).at("cmap"), 3, 1, 0x21), g.at_0x21) << g.what;
  }
}

// ------------------------------------------------------------ kerning

std::vector<std::tuple<int, int, int>> KernPairs(const Reader& kern) {
  std::vector<std::tuple<int, int, int>> pairs;
  EXPECT_EQ(kern.U16(0), 0u);
  EXPECT_EQ(kern.U16(2), 1u);
  EXPECT_EQ(kern.U16(8), 1u);
  for (std::uint32_t i = 0; i < kern.U16(10); ++i) {
    const std::size_t at = 18 + 6 * i;
    pairs.emplace_back(kern.U16(at), kern.U16(at + 2), kern.S16(at + 4));
  }
  return pairs;
}

TEST(OpenTypeTest, KerningOfTheCompleteAfm) {
  PfmFont pfm = TinyPfm();
  // B is A again by the font's encoding; Z has no glyph; 0 is left out.
  pfm.pairs = {{{'O', 'A', -40}, {'A', 'O', -50}, {'A', ' ', 0}, {'Z', 'A', -10}, {'O', 'B', -30}}};
  const Made made = Make(pfm, Type1Source{});
  const auto tables = MadeTables(made);
  // .notdef 0, space 1, A 2, O 3, tilde 4.
  EXPECT_THAT(KernPairs(tables.at("kern")),
              ElementsAre(std::tuple(2, 3, -50), std::tuple(3, 2, -40)));
  ASSERT_EQ(made.warnings.size(), 1u);
  EXPECT_EQ(made.warnings[0].text,
            "1 kerning pairs of amount 0 are left out of the GPOS and kern tables");
  EXPECT_EQ(tables.at("OS/2").Get(kOs2Layout, "usMaxContext"), 2u);
  // Font units: 2048 to the em.
  const auto scaled = MadeTables(Make(pfm, Type1Source{}, {}, [](CffFont& cff) {
    cff.FontMatrix[0] = cff.FontMatrix[3] = 1.0 / 2048;
  }));
  EXPECT_THAT(KernPairs(scaled.at("kern")),
              ElementsAre(std::tuple(2, 3, -102), std::tuple(3, 2, -82)));
  // The CFF's own order, where it is not the font's: the glyphs by name.
  const auto swapped = MadeTables(Make(pfm, Type1Source{}, {}, [](CffFont& cff) {
    std::swap(cff.glyphs[2], cff.glyphs[3]);
  }));
  EXPECT_THAT(KernPairs(swapped.at("kern")),
              ElementsAre(std::tuple(2, 3, -40), std::tuple(3, 2, -50)));
  EXPECT_EQ(CmapGlyph(swapped.at("cmap"), 3, 1, 'A'), 3u);

  pfm.pairs.reset();
  const auto plain = MadeTables(Make(pfm, Type1Source{}));
  EXPECT_FALSE(plain.contains("GPOS"));
  EXPECT_FALSE(plain.contains("kern"));
}

// The pairs of a GPOS table's one lookup of pair adjustments (format 1,
// an x advance on the first glyph), each subtable's coverage in glyph order.
std::vector<std::tuple<int, int, int>> GposPairs(const Reader& gpos) {
  std::vector<std::tuple<int, int, int>> pairs;
  const std::size_t lookup = gpos.U16(8) + gpos.U16(gpos.U16(8) + 2);
  EXPECT_EQ(gpos.U16(lookup), 2u);
  for (std::uint32_t i = 0; i < gpos.U16(lookup + 4); ++i) {
    const std::size_t at = lookup + gpos.U16(lookup + 6 + 2 * i);
    EXPECT_EQ(gpos.U16(at), 1u);
    EXPECT_EQ(gpos.U16(at + 4), 4u);
    const std::size_t coverage = at + gpos.U16(at + 2);
    const std::uint32_t sets = gpos.U16(at + 8);
    EXPECT_EQ(gpos.U16(coverage + 2), sets);
    for (std::uint32_t s = 0; s < sets; ++s) {
      const auto first = static_cast<int>(gpos.U16(coverage + 4 + 2 * s));
      const std::size_t set = at + gpos.U16(at + 10 + 2 * s);
      for (std::uint32_t p = 0; p < gpos.U16(set); ++p)
        pairs.emplace_back(first, gpos.U16(set + 2 + 4 * p), gpos.S16(set + 4 + 4 * p));
    }
  }
  return pairs;
}

// As many pairs as a PFM holds, between glyphs whose order is not their
// codes': both tables have every pair once, by glyph, with its amount. With
// fewer glyphs, each first glyph's pairs are fewer than the sort of many
// takes.
TEST(OpenTypeTest, KerningOfAFullPfmInBothTables) {
  for (const std::size_t count : {40, 80}) {
    SCOPED_TRACE(count);
    std::vector<std::uint8_t> codes;
    for (int code = 33; codes.size() < count; ++code)
      codes.push_back(static_cast<std::uint8_t>(code));
    Type1Source source;
    source.glyphs = {{".notdef", "0 500 hsbw endchar"}};
    source.encoding.clear();
    std::map<std::string, int> code_of;
    // The glyphs from the last code down.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
      const std::string name(Windows1252GlyphNames(*code).front());
      source.glyphs.push_back({name, "0 500 hsbw endchar"});
      source.encoding.emplace_back(*code, name);
      code_of[name] = *code;
    }
    auto amount = [](int first, int second) { return -(1 + (first * 31 + second) % 97); };
    PfmFont pfm = TinyPfm();
    pfm.last_char = 126;
    pfm.widths = std::vector<std::uint16_t>(95, 500);
    pfm.pairs.emplace();
    for (std::uint8_t first : codes) {
      for (std::uint8_t second : codes)
        pfm.pairs->push_back({first, second, static_cast<std::int16_t>(amount(first, second))});
    }
    const Made made = Make(pfm, source);
    ASSERT_EQ(made.error, "");
    const auto tables = MadeTables(made);
    const CffFont cff = StandInCffFont(LoadType1Font(BuildType1(source)));
    auto code = [&](int glyph) {
      return code_of.at(cff.glyphs.at(static_cast<std::size_t>(glyph)).name);
    };
    const auto gpos = GposPairs(tables.at("GPOS"));
    ASSERT_EQ(gpos.size(), codes.size() * codes.size());
    EXPECT_TRUE(std::adjacent_find(gpos.begin(), gpos.end(), std::greater_equal<>()) ==
                gpos.end());
    for (const auto& [first, second, value] : gpos)
      EXPECT_EQ(value, amount(code(first), code(second))) << first << " " << second;
    EXPECT_EQ(KernPairs(tables.at("kern")), gpos);
  }
}

// ------------------------------------------------------------ post, hmtx, head

TEST(OpenTypeTest, UnderlineAtTheTopOfTheLine) {
  const struct {
    double position, thickness;
    std::int32_t top, size;
  } cases[] = {
      {-100, 50, -75, 50}, {-100, 51, -74, 51}, {-41.5039, 29.7, -27, 30}, {-125, 0, -125, 0}};
  for (const auto& c : cases) {
    const Reader post = MadeTables(Make(TinyPfm(), Type1Source{}, {}, [&](CffFont& cff) {
                          cff.UnderlinePosition = c.position;
                          cff.UnderlineThickness = c.thickness;
                        })).at("post");
    EXPECT_EQ(post.Signed(kPostLayout, "underlinePosition"), c.top) << c.position;
    EXPECT_EQ(post.Signed(kPostLayout, "underlineThickness"), c.size) << c.position;
  }
}

TEST(OpenTypeTest, AdvancesAndSideBearingsOfTheCharstrings) {
  const auto tables = MadeTables(Make(TinyPfm(), Type1Source{}));
  const Reader& hmtx = tables.at("hmtx");
  // .notdef 500, space 250, A 500 from x 10, O 600 from 100, tilde 333 from 50.
  const std::uint32_t count = tables.at("hhea").Get(kHheaLayout, "numberOfHMetrics");
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(hmtx.U16(4), 250u);
  EXPECT_EQ(hmtx.U16(8), 500u);
  EXPECT_EQ(hmtx.S16(10), 10);
  EXPECT_EQ(hmtx.S16(14), 100);
  EXPECT_EQ(tables.at("maxp").Get(kMaxpLayout, "numGlyphs"), 5u);
}

TEST(OpenTypeTest, DatesAndRevision) {
  Type1Source source;
  source.version = "002.005";
  OpenTypeOptions options;
  const Reader fixed = MadeTables(Make(TinyPfm(), source, options)).at("head");
  EXPECT_EQ(fixed.Get(kHeadLayout, "fontRevision"), 0x00020148u);  // 2.005 as 16.16
  EXPECT_EQ(fixed.Get(kHeadLayout, "created"), 2082844800u + 946684800u);
  options.date = 1700000000;
  const Made dated = Make(TinyPfm(), source, options);
  EXPECT_EQ(Tables(dated.bytes).at("head").Get(kHeadLayout, "created"), 2082844800u + 1700000000u);
  EXPECT_EQ(Tables(dated.bytes).at("head").Get(kHeadLayout, "modified"), 2082844800u + 1700000000u);
  EXPECT_EQ(Make(TinyPfm(), source, options).bytes, dated.bytes);
}

// Memory handed over for the file, whatever it holds, gives the same bytes:
// a room the file fits in, one it outgrows, and an empty one.
TEST(OpenTypeTest, TheSameFileInTheRoomGiven) {
  PfmFont pfm = TinyPfm();
  pfm.pairs = {{{'A', 'O', -50}, {'O', 'A', -40}}};
  const Made plain = Make(pfm, Type1Source{});
  ASSERT_EQ(plain.error, "");
  for (const std::size_t size : {plain.bytes.size() + 100, plain.bytes.size(), std::size_t{40},
                                 std::size_t{0}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> room(size, 0xA5);
    OpenTypeOptions options;
    options.room = &room;
    EXPECT_EQ(Make(pfm, Type1Source{}, options).bytes, plain.bytes);
  }
}

TEST(OpenTypeTest, RefusedAsTheCompleteAfmIs) {
  PfmFont pfm = TinyPfm();
  pfm.driver_info = "Other-Font";
  const Made made = Make(pfm, Type1Source{});
  EXPECT_EQ(made.bytes.size(), 0u);
  EXPECT_EQ(made.error,
            "tiny.pfm holds the metrics of Other-Font, but tiny.pfb is the font Tiny-Regular");
}

TEST(OpenTypeTest, RecognisesItsOwnFonts) {
  const Made made = Make(TinyPfm(), Type1Source{});
  std::vector<std::uint8_t> bytes = made.bytes;
  EXPECT_TRUE(IsKelmetraOpenType(
      std::span(bytes).first(std::min(bytes.size(), kOpenTypeRecognitionBytes))));
  // Another maker's ID 10.
  const auto at =
      std::search(bytes.begin(), bytes.end(), std::begin("Kelmetra"), std::end("Kelmetra") - 1);
  ASSERT_NE(at, bytes.end());
  *at = 'k';
  const std::string wide = "\0K\0e\0l\0m\0e\0t\0r\0a"s;
  auto wide_at = std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end());
  ASSERT_NE(wide_at, bytes.end());
  wide_at[1] = 'k';
  EXPECT_FALSE(IsKelmetraOpenType(bytes));
  EXPECT_FALSE(IsKelmetraOpenType(std::span(made.bytes).first(40)));
  EXPECT_FALSE(IsKelmetraOpenType(BuildType1(Type1Source{})));
}

// Every table but the CFF of a small kerned font, as hexadecimal lines of
// 16 bytes under each tag, so that a change of any byte shows as a diff.
TEST(OpenTypeTest, TheTablesOfATinyFont) {
  PfmFont pfm = TinyPfm();
  pfm.pairs = {{{'A', 'O', -50}, {'O', 'A', -40}, {' ', 'A', -20}}};
  Type1Source source;
  source.notice = "Copyright \xA9 the tests";  // Latin-1: U+00A9, Mac Roman 0xA9
  const Made made = Make(pfm, source);
  ASSERT_EQ(made.error, "");
  std::string dump;
  for (const auto& [tag, table] : Tables(made.bytes)) {
    if (tag == "CFF ") continue;
    dump += tag + " (" + std::to_string(table.bytes.size()) + " bytes)\n";
    for (std::size_t at = 0; at < table.bytes.size(); at += 16) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      for (std::size_t i = at; i < std::min(at + 16, table.bytes.size()); ++i) {
        // head's checkSumAdjustment follows the CFF, which is not this test's.
        const bool adjustment = tag == "head" && i >= 8 && i < 12;
        dump += i == at ? "" : " ";
        dump += adjustment ? '.' : kHex[table.bytes[i] >> 4];
        dump += adjustment ? '.' : kHex[table.bytes[i] & 0xF];
      }
      dump += "\n";
    }
  }
  ExpectGolden(dump, "opentype_tiny.txt");
}

}  // namespace
}  // namespace kelmetra::testing
