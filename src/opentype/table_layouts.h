// The fixed layouts of the small OpenType tables, declared once: the writer
// sets their fields by name, and readers (the tests) find them the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelmetra {

// Describes each table as an ordered list of named field sizes, from which byte positions are
// worked out instead of being stored. A lookup walks the list from the front and adds up the sizes
// before the wanted name, so the order of entries is the order of bytes in the font. Each list is
// followed by a compile-time check of its total length.
struct TableField {
  std::string_view name;
  std::uint8_t size;  // bytes, big-endian; 10 for PANOSE, 4 for a tag
};

// Being consteval, this runs only during compilation, so the checks below cost nothing at run
// time.
consteval std::size_t LayoutSize(std::span<const TableField> layout) {
  std::size_t size = 0;
  for (const TableField& field : layout) size += field.size;
  return size;
}

// A misspelt name does not compile where the offset is a constant.
constexpr std::size_t FieldOffset(std::span<const TableField> layout, std::string_view name) {
  std::size_t offset = 0;
  for (const TableField& field : layout) {
    // Compared before its size is added, so the first field gives 0 and "flags" in kHeadLayout
    // gives 4 + 4 + 4 + 4 = 16.
    if (field.name == name) return offset;
    offset += field.size;
  }
  // In a run-time call this throws a const char*, which a handler for std::exception does not
  // catch.
  throw "no such field";
}

// Goes with FieldOffset to give a field's span: "panose" in kOs2Layout has offset 32 and size 10,
// so bytes 32 to 41.
constexpr std::uint8_t FieldSize(std::span<const TableField> layout, std::string_view name) {
  for (const TableField& field : layout) {
    if (field.name == name) return field.size;
  }
  throw "no such field";
}

inline constexpr std::array<TableField, 17> kHeadLayout = {{
    {"version", 4},
    {"fontRevision", 4},
    {"checkSumAdjustment", 4},
    {"magicNumber", 4},
    {"flags", 2},
    {"unitsPerEm", 2},
    {"created", 8},
    {"modified", 8},
    {"xMin", 2},
    {"yMin", 2},
    {"xMax", 2},
    {"yMax", 2},
    {"macStyle", 2},
    {"lowestRecPPEM", 2},
    {"fontDirectionHint", 2},
    {"indexToLocFormat", 2},
    {"glyphDataFormat", 2},
}};
// Catches a dropped field or a wrong size, but not two fields of equal size in swapped order.
static_assert(LayoutSize(kHeadLayout) == 54);

inline constexpr std::array<TableField, 14> kHheaLayout = {{
    {"version", 4},
    {"ascender", 2},
    {"descender", 2},
    {"lineGap", 2},
    {"advanceWidthMax", 2},
    {"minLeftSideBearing", 2},
    {"minRightSideBearing", 2},
    {"xMaxExtent", 2},
    {"caretSlopeRise", 2},
    {"caretSlopeRun", 2},
    {"caretOffset", 2},
    {"reserved", 8},
    {"metricDataFormat", 2},
    {"numberOfHMetrics", 2},
}};
// "reserved" stands for four 16-bit values in one entry, which puts numberOfHMetrics at 34.
static_assert(LayoutSize(kHheaLayout) == 36);

inline constexpr std::array<TableField, 2> kMaxpLayout = {{{"version", 4}, {"numGlyphs", 2}}};
// Six bytes is the short form of the table, used with CFF outlines; the TrueType form has further
// fields.
static_assert(LayoutSize(kMaxpLayout) == 6);

inline constexpr std::array<TableField, 9> kPostLayout = {{
    {"version", 4},
    {"italicAngle", 4},
    {"underlinePosition", 2},
    {"underlineThickness", 2},
    {"isFixedPitch", 4},
    {"minMemType42", 4},
    {"maxMemType42", 4},
    {"minMemType1", 4},
    {"maxMemType1", 4},
}};
// Covers the fixed header only; glyph names, in versions that have them, follow it.
static_assert(LayoutSize(kPostLayout) == 32);

// Version 4.
inline constexpr std::array<TableField, 37> kOs2Layout = {{
    {"version", 2},
    {"xAvgCharWidth", 2},
    {"usWeightClass", 2},
    {"usWidthClass", 2},
    {"fsType", 2},
    {"ySubscriptXSize", 2},
    {"ySubscriptYSize", 2},
    {"ySubscriptXOffset", 2},
    {"ySubscriptYOffset", 2},
    {"ySuperscriptXSize", 2},
    {"ySuperscriptYSize", 2},
    {"ySuperscriptXOffset", 2},
    {"ySuperscriptYOffset", 2},
    {"yStrikeoutSize", 2},
    {"yStrikeoutPosition", 2},
    {"sFamilyClass", 2},
    {"panose", 10},
    {"ulUnicodeRange1", 4},
    {"ulUnicodeRange2", 4},
    {"ulUnicodeRange3", 4},
    {"ulUnicodeRange4", 4},
    {"achVendID", 4},
    {"fsSelection", 2},
    {"usFirstCharIndex", 2},
    {"usLastCharIndex", 2},
    {"sTypoAscender", 2},
    {"sTypoDescender", 2},
    {"sTypoLineGap", 2},
    {"usWinAscent", 2},
    {"usWinDescent", 2},
    {"ulCodePageRange1", 4},
    {"ulCodePageRange2", 4},
    {"sxHeight", 2},
    {"sCapHeight", 2},
    {"usDefaultChar", 2},
    {"usBreakChar", 2},
    {"usMaxContext", 2},
}};
static_assert(LayoutSize(kOs2Layout) == 96);

}  // namespace kelmetra
