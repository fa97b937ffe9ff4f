// The OpenType writer: every table but `CFF `, from the PFM, the Type 1
// font and its CFF glyphs.
#include "opentype/opentype_font.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "complete/complete_afm.h"
#include "core/errors.h"
#include "core/fields.h"
#include "core/readers.h"
#include "glyphs/encodings.h"
#include "glyphs/name_hash.h"
#include "opentype/glyph_unicode.h"
#include "opentype/sfnt.h"
#include "walk/header.h"

namespace kelmetra {
namespace {

constexpr std::uint16_t kAscent = OffsetOf(kPfmHeader, "dfAscent");
constexpr std::uint16_t kExternalLeading = OffsetOf(kPfmHeader, "dfExternalLeading");
constexpr std::uint16_t kPixHeight = OffsetOf(kPfmHeader, "dfPixHeight");
constexpr std::uint16_t kAvgWidth = OffsetOf(kPfmHeader, "dfAvgWidth");
constexpr std::uint16_t kSubScript = OffsetOf(kExtTextMetric, "etmSubScript");
constexpr std::uint16_t kSuperScript = OffsetOf(kExtTextMetric, "etmSuperScript");
constexpr std::uint16_t kSubScriptSize = OffsetOf(kExtTextMetric, "etmSubScriptSize");
constexpr std::uint16_t kSuperScriptSize = OffsetOf(kExtTextMetric, "etmSuperScriptSize");
constexpr std::uint16_t kStrikeOutOffset = OffsetOf(kExtTextMetric, "etmStrikeOutOffset");
constexpr std::uint16_t kStrikeOutThickness = OffsetOf(kExtTextMetric, "etmStrikeOutThickness");

// Seconds from 1904, where OpenType's dates start, to 1970.
constexpr std::int64_t kMacEpoch = 2082844800;

// The kern table's one subtable has a 16-bit length: 14 + 6 bytes a pair.
constexpr std::size_t kKernTablePairs = 10920;

// ---------------------------------------------------------------- text

// PFM strings are in the Windows code page of their time and Type 1 strings
// in Latin-1, apart from newer fonts that write UTF-8: UTF-8 where the bytes
// are valid UTF-8 with a sequence beyond ASCII, else Windows-1252 (whose
// undefined bytes read as Latin-1). Control bytes become blanks.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool DecodeUtf8(std::string_view bytes, std::u32string& text) {
  bool beyond_ascii = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    int length = lead < 0x80                   ? 1
                 : lead >= 0xC2 && lead < 0xE0 ? 2
                 : lead >= 0xE0 && lead < 0xF0 ? 3
                 : lead >= 0xF0 && lead < 0xF5 ? 4
                                               : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > bytes.size()) return false;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return false;
    beyond_ascii |= length > 1;
    text.push_back(value);
    at += static_cast<std::size_t>(length);
  }
  return beyond_ascii;
}

std::u32string Decode(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  // ASCII reads the same either way: one pass.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
    for (char c : bytes) text.push_back(c < 0x20 || c == 0x7F ? U' ' : static_cast<char32_t>(c));
    return text;
  }
  if (!DecodeUtf8(bytes, text)) {
    text.clear();
    for (char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      text.push_back(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
    }
  }
  for (char32_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '-')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '-')) text.remove_suffix(1);
  return std::string(text);
}

// ---------------------------------------------------------------- names

std::string StyleOf(bool bold, bool italic) {
  if (bold) return italic ? "Bold Italic" : "Bold";
  return italic ? "Italic" : "Regular";
}

bool Bold(const PfmImage& image) { return AtmBold(image.U16(header::dfWeight)); }
bool Italic(const PfmImage& image) { return image.U8(header::dfItalic) != 0; }

std::string Face(const PfmImage& image) { return CStringAt(image, image.U16(header::dfFace)); }

// What the font takes from a PFM's header and EXTTEXTMETRIC, at 1000 per
// em (the EXTTEXTMETRIC's values 0 where there is none), or what the Type 1
// font alone gives in their place.
struct WindowsValues {
  std::string face;  // dfFace
  std::uint16_t weight = 0;
  bool italic = false;
  std::uint8_t charset = 0;
  std::uint8_t pitch_and_family = 0;
  std::int16_t avg_width = 0;
  std::int16_t sub_script = 0, super_script = 0, sub_script_size = 0, super_script_size = 0,
               strike_out_offset = 0, strike_out_thickness = 0;
};

// The style within the Type 1 family: FullName less the family, else the
// Weight with Italic for an italic font.
std::string TypographicStyle(const Type1Font& font, bool italic) {
  const std::string_view full = font.FullName;
  if (!font.FamilyName.empty() && full.starts_with(font.FamilyName)) {
    std::string rest = Trim(full.substr(font.FamilyName.size()));
    if (!rest.empty()) return rest;
  }
  std::string style = font.Weight;
  if (style.empty() || style == "Regular" || style == "Normal" || style == "Roman") {
    return italic ? "Italic" : "Regular";
  }
  return italic ? style + " Italic" : style;
}

struct NameRecord {
  std::uint16_t id;
  std::u32string text;
};

std::string VersionText(const Type1Font& font) {
  return font.Version.empty() ? "001.000" : font.Version;
}

// The leading number of the version, "001.002" as 1.002.
double VersionNumber(std::string_view version) {
  std::size_t at = 0;
  while (at < version.size() && version[at] == ' ') ++at;
  double number = 0, scale = 0;
  bool digits = false;
  for (; at < version.size(); ++at) {
    const char c = version[at];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0) {
        number = number * 10 + (c - '0');
      } else {
        number += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
    if (number > 32767) return 1;
  }
  return digits ? number : 1;
}

std::vector<NameRecord> Names(const WindowsValues& w, const Type1Font& font,
                              const OpenTypeOptions& options) {
  const FamilySlot slot{w.face, StyleOf(AtmBold(w.weight), w.italic), ""};
  const std::string family = options.family.empty() ? slot.family : options.family;
  std::string full = font.FullName;
  if (full.empty()) full = slot.style == "Regular" ? family : family + " " + slot.style;
  const std::string typographic_family = font.FamilyName.empty() ? slot.family : font.FamilyName;
  const std::string typographic_style = TypographicStyle(font, w.italic);
  const std::string version = VersionText(font);

  std::vector<NameRecord> names;
  auto add = [&](std::uint16_t id, std::string_view text) {
    if (!text.empty()) names.push_back({id, Decode(text)});
  };
  add(0, font.Notice);
  add(1, family);
  add(2, slot.style);
  add(3, version + ";NONE;" + font.FontName);
  add(4, full);
  add(5, "Version " + version);
  add(6, font.FontName);
  if (options.font_alone) {
    add(10, "Made by Kelmetra from " + std::string(LastComponent(options.font_file_name)));
  } else {
    add(10, "Made by Kelmetra from " +
                std::string(LastComponent(options.pfm_file_name.empty() ? "standard input"
                                                                        : options.pfm_file_name)) +
                " and " + std::string(LastComponent(options.font_file_name)));
  }
  if (typographic_family != family || typographic_style != slot.style) {
    add(16, typographic_family);
    add(17, typographic_style);
  }
  return names;
}

constexpr char16_t kMacRomanHigh[128] = {
#include "opentype/mac_roman.inc"
};

// The Mac OS Roman bytes of a text, when it has them all.
std::optional<std::string> MacRoman(const std::u32string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    const auto* found = std::find(std::begin(kMacRomanHigh), std::end(kMacRomanHigh), c);
    if (found == std::end(kMacRomanHigh)) return std::nullopt;
    bytes.push_back(static_cast<char>(0x80 + (found - std::begin(kMacRomanHigh))));
  }
  return bytes;
}

void NameTable(TableBytes& out, const std::vector<NameRecord>& names, bool symbol) {
  struct Entry {
    std::uint16_t platform, encoding, language, id;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Entry> entries;
  entries.reserve(2 * names.size());
  for (const NameRecord& name : names) {
    if (std::optional<std::string> mac = MacRoman(name.text)) {
      entries.push_back({1, 0, 0, name.id, std::vector<std::uint8_t>(mac->begin(), mac->end())});
    }
  }
  for (const NameRecord& name : names) {
    Entry entry{3, static_cast<std::uint16_t>(symbol ? 0 : 1), 0x0409, name.id, {}};
    entry.bytes.reserve(2 * name.text.size());
    for (char32_t c : name.text) {
      auto unit = [&](std::uint32_t u) {
        entry.bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        entry.bytes.push_back(static_cast<std::uint8_t>(u));
      };
      if (c > 0xFFFF) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    }
    entries.push_back(std::move(entry));
  }
  std::size_t storage = 0;
  for (const Entry& entry : entries) storage += entry.bytes.size();
  if (storage > 0xFFFF) {
    throw FatalError("", {"the font's names take " + std::to_string(storage) +
                          " bytes, past the 65535 that a name table holds"});
  }
  out.U16(0);
  out.U16(static_cast<std::uint32_t>(entries.size()));
  out.U16(static_cast<std::uint32_t>(6 + 12 * entries.size()));
  std::uint32_t offset = 0;
  for (const Entry& entry : entries) {
    out.U16(entry.platform);
    out.U16(entry.encoding);
    out.U16(entry.language);
    out.U16(entry.id);
    out.U16(static_cast<std::uint32_t>(entry.bytes.size()));
    out.U16(offset);
    offset += static_cast<std::uint32_t>(entry.bytes.size());
  }
  for (const Entry& entry : entries) out.Bytes(entry.bytes);
}

// ---------------------------------------------------------------- metrics

// A value of the PFM, at 1000 units per em, in the font's units.
struct Scale {
  int em = 1000;
  std::int32_t operator()(std::int32_t value) const {
    if (em == 1000) return value;
    return static_cast<std::int32_t>(std::floor(value * (em / 1000.0) + 0.5));
  }
};

// floor and ceil to whole units, without the library call std::floor
// takes here: they are asked five times a glyph. Past the 32-bit range as
// the library has it.
std::int32_t FloorUnits(double value) {
  if (!(std::fabs(value) < 0x1p31)) return static_cast<std::int32_t>(std::floor(value));
  const auto truncated = static_cast<std::int32_t>(value);
  return truncated > value ? truncated - 1 : truncated;
}

std::int32_t CeilUnits(double value) {
  if (!(std::fabs(value) < 0x1p31)) return static_cast<std::int32_t>(std::ceil(value));
  const auto truncated = static_cast<std::int32_t>(value);
  return truncated < value ? truncated + 1 : truncated;
}

std::int32_t RoundHalfUp(double value) {
  return FloorUnits(value + 0.5);
}

int UnitsPerEm(const CffFont& cff) {
  const double scale = cff.FontMatrix[0];
  const double em = scale > 0 ? 1 / scale : 0;
  if (!(em >= 16 && em <= 16384)) {
    throw FatalError("", {"the FontMatrix scale " + std::to_string(scale) +
                          " gives no units per em that OpenType allows (16 to 16384)"});
  }
  return static_cast<int>(std::lround(em));
}

struct GlyphMetrics {
  std::int32_t advance = 0;
  std::int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  bool outline = false;
};

struct Box {
  std::int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// What the head and hhea tables say of all the glyphs: the box of every
// outline (all zero without one), which holds the least left side bearing
// and the greatest extent, the widest advance and the least right side
// bearing.
struct GlyphSummary {
  Box box;
  std::int32_t advance_max = 0, min_rsb = 0;
};

// Each glyph's metrics, and their summary in the same pass.
std::vector<GlyphMetrics> MetricsOf(const CffFont& cff, GlyphSummary& summary) {
  std::vector<GlyphMetrics> metrics(cff.glyphs.size());
  GlyphMetrics* m = metrics.data();
  Box box;
  std::int32_t advance_max = 0, min_rsb = 0;
  bool any = false;
  for (const CffGlyph& glyph : cff.glyphs) {
    m->advance = std::clamp(RoundHalfUp(glyph.width), 0, 0xFFFF);
    advance_max = std::max(advance_max, m->advance);
    if (glyph.has_outline) {
      m->outline = true;
      m->x_min = FloorUnits(glyph.x_min);
      m->y_min = FloorUnits(glyph.y_min);
      m->x_max = CeilUnits(glyph.x_max);
      m->y_max = CeilUnits(glyph.y_max);
      const std::int32_t rsb = m->advance - m->x_max;
      if (!any) {
        box = {m->x_min, m->y_min, m->x_max, m->y_max};
        min_rsb = rsb;
        any = true;
      } else {
        box = {std::min(box.x_min, m->x_min), std::min(box.y_min, m->y_min),
               std::max(box.x_max, m->x_max), std::max(box.y_max, m->y_max)};
        min_rsb = std::min(min_rsb, rsb);
      }
    }
    ++m;
  }
  summary = {box, advance_max, min_rsb};
  return metrics;
}

// The line spacing Windows had: GDI's tmAscent and tmDescent are the win
// values, tmExternalLeading the hhea line gap beyond them, so all three are
// the PFM's; tmInternalLeading is then dfPixHeight less the em.
struct LineSpacing {
  std::int32_t win_ascent, win_descent, external_leading;
  std::int32_t typo_ascender, typo_descender, typo_line_gap;
};


LineSpacing LineSpacingOf(const PfmImage& image, const Scale& scale) {
  const std::int32_t ascent = image.U16(kAscent);
  const std::int32_t pix_height = image.U16(kPixHeight);
  const std::int32_t external = image.U16(kExternalLeading);
  const std::int32_t descent = std::max(pix_height - ascent, 0);
  const std::int32_t internal = pix_height - 1000;
  return {scale(ascent),   scale(descent),
          scale(external), scale(ascent - internal),
          -scale(descent), scale(internal + external)};
}

// Without a PFM the font's box is the line: its top the ascent, its bottom
// the descent, no gap. A font with no FontBBox has its glyphs' box instead.
LineSpacing FontAloneSpacing(const Type1Font& font, const Scale& scale, const Box& glyphs) {
  const GlyphBox& box = font.FontBBox;
  std::int32_t ascent = scale(box.top), descent = -scale(box.bottom);
  if (box.top <= box.bottom) {
    ascent = glyphs.y_max;
    descent = -glyphs.y_min;
  }
  ascent = std::max(ascent, 0);
  descent = std::max(descent, 0);
  return {ascent, descent, 0, ascent, -descent, 0};
}

// usWidthClass from the words of a name: "Condensed", "ReguCond", "Extra
// Expanded".
int WidthClass(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  char previous = 0;
  for (char c : name) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool letter = upper || (c >= 'a' && c <= 'z');
    if (!letter || (upper && previous >= 'a' && previous <= 'z')) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    }
    if (letter) word.push_back(static_cast<char>(upper ? c - 'A' + 'a' : c));
    previous = c;
  }
  if (!word.empty()) words.push_back(word);
  static constexpr std::pair<std::string_view, int> kWidths[] = {
      {"ultracondensed", 1}, {"extracondensed", 2}, {"extracompressed", 2},
      {"condensed", 3},      {"compressed", 3},     {"narrow", 3},
      {"cond", 3},           {"semicondensed", 4},  {"semiexpanded", 6},
      {"expanded", 7},       {"extended", 7},       {"wide", 7},
      {"extraexpanded", 8},  {"ultraexpanded", 9}};
  auto lookup = [](std::string_view key) {
    for (const auto& [text, width] : kWidths) {
      if (text == key) return width;
    }
    return 0;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i + 1 < words.size()) {
      if (int width = lookup(words[i] + words[i + 1])) return width;
    }
    if (int width = lookup(words[i])) return width;
  }
  return 0;
}

// One bit of ulCodePageRange for each character set Windows knows, so that
// GDI's tmCharSet is the PFM's.
struct CodePage {
  std::uint8_t charset;
  int bit;
};
// 200 (NoTranslate, the font's own encoding) is no character set of
// Windows; its fonts are reached by code as symbol fonts are, and take the
// symbol bit that their cmap implies.
constexpr CodePage kCodePages[] = {{0, 0},    {238, 1},  {204, 2},  {161, 3},  {162, 4},
                                   {177, 5},  {178, 6},  {186, 7},  {163, 8},  {222, 16},
                                   {128, 17}, {134, 18}, {129, 19}, {136, 20}, {130, 21},
                                   {77, 29},  {2, 31},   {200, 31}, {255, 63}};

// A font Windows reached by its own codes: the symbol character set, or
// NoTranslate, with a built-in encoding of its own.
bool IsSymbolFont(std::uint8_t charset, const Type1Font& font) {
  return (charset == 2 || charset == 200) && !font.StandardEncoded;
}

struct UnicodeRange {
  int bit;
  char32_t first, last;
};
constexpr UnicodeRange kUnicodeRanges[] = {
#include "opentype/unicode_ranges.inc"
};
// The same by first code point, so that one walk along the cmap finds them.
constexpr auto kRangesByFirst = [] {
  std::array<UnicodeRange, std::size(kUnicodeRanges)> ranges{};
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::size_t at = i;
    for (; at > 0 && ranges[at - 1].first > kUnicodeRanges[i].first; --at)
      ranges[at] = ranges[at - 1];
    ranges[at] = kUnicodeRanges[i];
  }
  return ranges;
}();

// ---------------------------------------------------------------- cmap

// Code point -> glyph, by code point, each code point once.
struct CodeGlyph {
  std::uint32_t code;
  std::uint16_t glyph;
};
using CodeMap = std::vector<CodeGlyph>;

void PutFormat4(TableBytes& out, const CodeMap& map) {
  // A run of consecutive code points, map[begin] on; by a delta when their
  // glyphs are consecutive too.
  struct Segment {
    std::uint32_t first, last;
    std::size_t begin;
    bool delta;
  };
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < map.size() && map[i].code <= 0xFFFF; ++i) {
    const CodeGlyph& entry = map[i];
    if (!segments.empty() && segments.back().last + 1 == entry.code) {
      Segment& segment = segments.back();
      segment.last = entry.code;
      if (entry.glyph != std::size_t{map[segment.begin].glyph} + (i - segment.begin))
        segment.delta = false;
    } else {
      segments.push_back({entry.code, entry.code, i, true});
    }
  }
  auto first_glyph = [&](const Segment& segment) -> std::uint32_t {
    return segment.begin < map.size() ? map[segment.begin].glyph : 0;
  };
  // The last segment maps 0xFFFF to .notdef by a delta of 1.
  if (segments.empty() || segments.back().last != 0xFFFF) {
    segments.push_back({0xFFFF, 0xFFFF, map.size(), true});
  }
  const auto count = static_cast<std::uint32_t>(segments.size());
  const std::size_t start = out.size();
  out.U16(4);
  out.U16(0);  // the length, below
  out.U16(0);
  out.U16(count * 2);
  SearchFields(out, count, 2);
  for (const Segment& segment : segments) out.U16(segment.last);
  out.U16(0);
  for (const Segment& segment : segments) out.U16(segment.first);
  for (const Segment& segment : segments) {
    const std::uint32_t glyph = first_glyph(segment);
    const std::uint32_t delta =
        segment.first == 0xFFFF && glyph == 0 ? 1 : glyph - segment.first;
    out.U16(segment.delta ? delta & 0xFFFF : 0);
  }
  std::size_t used = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Segment& segment = segments[i];
    if (segment.delta) {
      out.U16(0);
    } else {
      out.U16(static_cast<std::uint32_t>(2 * (count - i) + 2 * used));
      used += segment.last - segment.first + 1;
    }
  }
  for (const Segment& segment : segments) {
    if (!segment.delta) {
      for (std::size_t i = 0; i <= segment.last - segment.first; ++i)
        out.U16(map[segment.begin + i].glyph);
    }
  }
  const std::size_t length = out.size() - start;
  if (length > 0xFFFF) {
    throw FatalError("", {"the code points of the font's glyph names need a cmap subtable of " +
                          std::to_string(length) + " bytes, past the 65535 of format 4"});
  }
  out.PatchU16(start + 2, static_cast<std::uint32_t>(length));
}

void PutFormat12(TableBytes& out, const CodeMap& map) {
  struct Group {
    std::uint32_t first, last, glyph;
  };
  std::vector<Group> groups;
  for (const auto& [code, glyph] : map) {
    if (!groups.empty() && groups.back().last + 1 == code &&
        groups.back().glyph + (code - groups.back().first) == glyph) {
      groups.back().last = code;
    } else {
      groups.push_back({code, code, glyph});
    }
  }
  out.U16(12);
  out.U16(0);
  out.U32(static_cast<std::uint32_t>(16 + 12 * groups.size()));
  out.U32(0);
  out.U32(static_cast<std::uint32_t>(groups.size()));
  for (const Group& group : groups) {
    out.U32(group.first);
    out.U32(group.last);
    out.U32(group.glyph);
  }
}

void CmapTable(TableBytes& out, const CodeMap& map, bool symbol) {
  const bool beyond = !map.empty() && map.back().code > 0xFFFF;
  const std::size_t start = out.size();
  out.U16(0);
  out.U16(beyond ? 2 : 1);
  const std::size_t records = out.size();
  out.U16(3);
  out.U16(symbol ? 0 : 1);
  out.U32(0);
  if (beyond) {
    out.U16(3);
    out.U16(10);
    out.U32(0);
  }
  out.PatchU32(records + 4, static_cast<std::uint32_t>(out.size() - start));
  PutFormat4(out, map);
  if (beyond) {
    while ((out.size() - start) % 4 != 0) out.U8(0);
    out.PatchU32(records + 12, static_cast<std::uint32_t>(out.size() - start));
    PutFormat12(out, map);
  }
}

// ---------------------------------------------------------------- kerning

struct GlyphPair {
  std::uint16_t first, second;
  std::int16_t amount;
  std::uint32_t Key() const { return std::uint32_t{first} << 16 | second; }
};

// Pairs placed by first glyph, `end` holding where each glyph's end, put in
// order of second glyph: each glyph's pairs, few and mostly in order
// already, by insertion (a sort where they are many).
void SortEachFirstGlyph(std::vector<GlyphPair>& sorted, const std::vector<std::uint32_t>& end) {
  auto by_second = [](const GlyphPair& x, const GlyphPair& y) { return x.second < y.second; };
  std::size_t begin = 0;
  for (std::size_t glyph = 0; glyph < end.size() && begin < sorted.size(); ++glyph) {
    GlyphPair* const first = sorted.data() + begin;
    GlyphPair* const last = sorted.data() + end[glyph];
    begin = end[glyph];
    if (last - first > 64) {
      std::sort(first, last, by_second);
      continue;
    }
    for (GlyphPair* at = first + 1; at < last; ++at) {
      const GlyphPair pair = *at;
      GlyphPair* to = at;
      for (; to > first && pair.second < to[-1].second; --to) *to = to[-1];
      *to = pair;
    }
  }
}

// By first glyph, then second: the order of both tables, in which each pair
// is there once. The pairs come in the PFM's order, by code, which the glyph
// order of most fonts largely follows: one counting pass places them by
// first glyph, and each glyph's pairs are then put in order.
void SortPairs(std::vector<GlyphPair>& pairs, std::size_t glyph_count) {
  std::vector<std::uint32_t> end(glyph_count + 1);
  for (const GlyphPair& pair : pairs) ++end[pair.first + 1];
  for (std::size_t glyph = 1; glyph <= glyph_count; ++glyph) end[glyph] += end[glyph - 1];
  std::vector<GlyphPair> sorted(pairs.size());
  for (const GlyphPair& pair : pairs) sorted[end[pair.first]++] = pair;
  SortEachFirstGlyph(sorted, end);
  pairs.swap(sorted);
}

void KernTable(TableBytes& out, std::span<const GlyphPair> sorted) {
  out.U16(0);
  out.U16(1);
  out.U16(0);
  out.U16(static_cast<std::uint32_t>(14 + 6 * sorted.size()));
  out.U16(0x0001);  // horizontal kerning, format 0
  out.U16(static_cast<std::uint32_t>(sorted.size()));
  SearchFields(out, static_cast<std::uint32_t>(sorted.size()), 6);
  std::uint8_t* at = out.Room(6 * sorted.size());
  for (const GlyphPair& pair : sorted) {
    at = PutU16(at, pair.first);
    at = PutU16(at, pair.second);
    at = PutU16(at, static_cast<std::uint16_t>(pair.amount));
  }
}

// The pairs of one first glyph.
struct PairSet {
  std::uint16_t first;
  std::size_t begin, end;
};

// Pair adjustment subtables (format 1, an x advance on the first glyph),
// each kept within the 16-bit offsets of its pair sets: the sets each
// takes, and its size.
struct PairSubtable {
  std::size_t begin, end;
  std::size_t size;
};

std::vector<PairSubtable> PlanPairSubtables(const std::vector<PairSet>& sets) {
  std::vector<PairSubtable> subtables;
  for (std::size_t at = 0; at < sets.size();) {
    std::size_t size = 10 + 4, end = at;
    while (end < sets.size()) {
      const std::size_t more = 2 + 2 + 2 + 4 * (sets[end].end - sets[end].begin);
      if (end > at && size + more > 0xFFFF) break;
      size += more;
      ++end;
    }
    subtables.push_back({at, end, size});
    at = end;
  }
  return subtables;
}

void PutPairSubtable(TableBytes& out, std::span<const GlyphPair> sorted,
                     std::span<const PairSet> sets) {
  const auto count = static_cast<std::uint32_t>(sets.size());
  out.U16(1);
  out.U16(10 + 2 * count);  // the coverage
  out.U16(0x0004);          // XAdvance
  out.U16(0);
  out.U16(count);
  std::uint32_t offset = 10 + 2 * count + 4 + 2 * count;
  // The offsets, the coverage and the sets, written in place.
  std::uint8_t* at = out.Room(2 * count + 4 + 2 * count);
  for (const PairSet& set : sets) {
    at = PutU16(at, offset);
    offset += static_cast<std::uint32_t>(2 + 4 * (set.end - set.begin));
  }
  at = PutU16(at, 1);
  at = PutU16(at, count);
  for (const PairSet& set : sets) at = PutU16(at, set.first);
  at = out.Room(offset - (10 + 2 * count + 4 + 2 * count));
  for (const PairSet& set : sets) {
    at = PutU16(at, static_cast<std::uint32_t>(set.end - set.begin));
    for (std::size_t p = set.begin; p < set.end; ++p) {
      at = PutU16(at, sorted[p].second);
      at = PutU16(at, static_cast<std::uint16_t>(sorted[p].amount));
    }
  }
}

// A `kern` feature for the default script and Latin, with one lookup of
// pair adjustments; Extension subtables once they pass 64 KiB together.
void GposTable(TableBytes& out, std::span<const GlyphPair> sorted) {
  std::vector<PairSet> sets;
  for (std::size_t begin = 0, end = 0; begin < sorted.size(); begin = end) {
    const std::uint16_t first = sorted[begin].first;
    for (end = begin + 1; end < sorted.size() && sorted[end].first == first;) ++end;
    sets.push_back({first, begin, end});
  }
  const std::vector<PairSubtable> subtables = PlanPairSubtables(sets);
  const std::size_t start = out.size();
  out.U16(1);
  out.U16(0);
  out.U16(10);  // ScriptList
  out.U16(0);   // FeatureList, LookupList: below
  out.U16(0);
  // ScriptList: DFLT and latn, each a default LangSys with feature 0.
  out.U16(2);
  out.Tag("DFLT");
  out.U16(14);
  out.Tag("latn");
  out.U16(14 + 12);
  for (int script = 0; script < 2; ++script) {
    out.U16(4);  // defaultLangSys
    out.U16(0);
    out.U16(0);       // lookupOrder
    out.U16(0xFFFF);  // no required feature
    out.U16(1);
    out.U16(0);
  }
  out.PatchU16(start + 6, static_cast<std::uint32_t>(out.size() - start));
  out.U16(1);
  out.Tag("kern");
  out.U16(8);
  out.U16(0);  // featureParams
  out.U16(1);
  out.U16(0);
  const std::size_t lookup_list = out.size();
  out.PatchU16(start + 8, static_cast<std::uint32_t>(lookup_list - start));
  out.U16(1);
  out.U16(4);
  const auto count = static_cast<std::uint32_t>(subtables.size());
  std::size_t total = 6 + 2 * count;
  for (const PairSubtable& subtable : subtables) total += subtable.size;
  const bool extension = total > 0xFFFF;
  out.U16(extension ? 9 : 2);
  out.U16(0);
  out.U16(count);
  const std::size_t lookup = lookup_list + 4;
  const std::size_t offsets = out.size();
  for (std::uint32_t i = 0; i < count; ++i) out.U16(0);
  auto put = [&](const PairSubtable& subtable) {
    PutPairSubtable(out, sorted,
                    std::span(sets).subspan(subtable.begin, subtable.end - subtable.begin));
  };
  if (extension) {
    const std::size_t first = out.size();
    for (std::uint32_t i = 0; i < count; ++i) {
      out.PatchU16(offsets + 2 * i, static_cast<std::uint32_t>(out.size() - lookup));
      out.U16(1);
      out.U16(2);
      out.U32(0);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t record = first + 8 * i;
      out.PatchU32(record + 4, static_cast<std::uint32_t>(out.size() - record));
      put(subtables[i]);
    }
  } else {
    for (std::uint32_t i = 0; i < count; ++i) {
      out.PatchU16(offsets + 2 * i, static_cast<std::uint32_t>(out.size() - lookup));
      put(subtables[i]);
    }
  }
}

// ---------------------------------------------------------------- the font

std::string Number(std::int64_t value) { return std::to_string(value); }

struct Build {
  Build(const WindowsValues& values, const Type1Font& type1, const CffFont& cff_font,
        const CffTable& table, const OpenTypeOptions& given, CompleteMetrics metrics)
      : w(values),
        font(type1),
        cff(cff_font),
        cff_table(table),
        options(given),
        complete(std::move(metrics)) {}

  const WindowsValues& w;
  const Type1Font& font;
  const CffFont& cff;
  const CffTable& cff_table;
  const OpenTypeOptions& options;
  CompleteMetrics complete;
  std::vector<Warning> warnings;

  Scale scale;
  std::vector<GlyphMetrics> glyphs;
  GlyphSummary summary;
  std::vector<std::uint16_t> from_type1;  // Type 1 glyph -> glyph, 0 for none
  bool same_glyphs = false;               // from_type1 maps each glyph to itself
  bool symbol = false;
  bool bold = false, italic = false;
  CodeMap cmap;
  std::vector<GlyphPair> pairs;
  bool pairs_sorted = false;  // pairs already in the tables' order

  void Warn(std::string text) {
    warnings.push_back(
        {options.font_alone ? options.font_file_name : options.pfm_file_name, std::move(text)});
  }
};

// Each Type 1 glyph's glyph here by name, the first of a name given twice:
// a table of the names, open addressing, at most half full. The CFF's names
// are all different (its table refuses a name given twice), so where both
// fonts have the same names in the same order, as one reading of a font
// gives them, each glyph is its own.
void MapGlyphs(Build& b) {
  const std::vector<CffGlyph>& glyphs = b.cff.glyphs;
  if (b.font.glyphs.size() == glyphs.size()) {
    std::uint32_t same = 0;
    while (same < glyphs.size() && SameName(b.font.Name(same), glyphs[same].name)) ++same;
    if (same == glyphs.size()) {
      b.from_type1.resize(glyphs.size());
      for (std::uint32_t i = 0; i < same; ++i) b.from_type1[i] = static_cast<std::uint16_t>(i);
      b.same_glyphs = true;
      return;
    }
  }
  constexpr std::uint16_t kEmpty = 0xFFFF;  // past the 65535 glyphs a font has
  std::size_t size = 16;
  while (size < 2 * glyphs.size()) size *= 2;
  const std::size_t mask = size - 1;
  std::vector<std::uint16_t> slots(size, kEmpty);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const std::string_view name(glyphs[i].name);
    for (std::size_t at = NameHash(name) & mask;; at = (at + 1) & mask) {
      if (slots[at] == kEmpty) {
        slots[at] = static_cast<std::uint16_t>(i);
        break;
      }
      if (SameName(glyphs[slots[at]].name, name)) break;
    }
  }
  b.from_type1.assign(b.font.glyphs.size(), 0);
  for (std::uint32_t i = 0; i < b.font.glyphs.size(); ++i) {
    const std::string_view name = b.font.Name(i);
    for (std::size_t at = NameHash(name) & mask;; at = (at + 1) & mask) {
      const std::uint16_t glyph = slots[at];
      if (glyph == kEmpty) break;
      if (SameName(glyphs[glyph].name, name)) {
        b.from_type1[i] = glyph;
        break;
      }
    }
  }
}

std::uint16_t GlyphOf(const Build& b, std::uint32_t type1_glyph) {
  return type1_glyph < b.from_type1.size() ? b.from_type1[type1_glyph] : 0;
}

// The code point Windows gives a code of Windows-1252; the five codes the
// code page leaves undefined keep their own value, as Windows converts them.
char32_t Windows1252CodePoint(std::uint8_t code) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : code;
}

// A font of character set 0 whose built-in encoding is its own and whose
// encoded glyphs mostly have names that give no code point (a1, a2, ...):
// Windows sent the code and the encoding chose the glyph, so the names
// would leave the font all but empty. Fewer than half named is the mark; a
// font such as Symbol names nearly all of its glyphs and keeps the names.
bool ReachedByCodePage(const Build& b) {
  if (b.w.charset != 0 || b.font.StandardEncoded) return false;
  std::array<std::uint32_t, 256> encoded;
  std::size_t count = 0;
  for (std::uint32_t glyph : b.font.encoding) {
    if (glyph != Type1Font::kNoGlyph && b.font.Name(glyph) != ".notdef") encoded[count++] = glyph;
  }
  std::sort(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(count));
  count = static_cast<std::size_t>(
      std::unique(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(count)) -
      encoded.begin());
  std::size_t named = 0;
  for (std::size_t i = 0; i < count; ++i)
    named += GlyphNameCodePoint(b.font.Name(encoded[i])) ? 1 : 0;
  return count != 0 && 2 * named < count;
}

// Code points (below 2^22) shifted past 16 bits of glyph, by code point and
// then glyph. They come in glyph order, so a large font's take a stable
// radix sort of the code points in two passes of 11 bits, where a
// comparison sort costs several times as much; a few, a comparison sort.
void SortByCodePoint(std::vector<std::uint64_t>& keys) {
  // The glyphs of many fonts are in code point order already.
  if (std::is_sorted(keys.begin(), keys.end())) return;
  if (keys.size() < 2048) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  std::vector<std::uint64_t> other(keys.size());
  for (int shift : {16, 27}) {
    std::array<std::uint32_t, 2049> start{};
    for (std::uint64_t key : keys) ++start[(key >> shift & 0x7FF) + 1];
    for (std::size_t digit = 1; digit < start.size(); ++digit) start[digit] += start[digit - 1];
    for (std::uint64_t key : keys) other[start[key >> shift & 0x7FF]++] = key;
    keys.swap(other);
  }
}

// Unicode from the glyph names; where two glyphs claim one code point, the
// one the PFM's character set reaches wins, then the first. Codes 160 and
// 173 as the complete AFM maps them. A symbol font is reached by its own
// codes at U+F000 instead, as Windows reached symbol Type 1 fonts; a font
// reached by the code page maps each code's Windows-1252 code point to the
// glyph its built-in encoding has there, and the names give only what is
// left free.
void MapCodePoints(Build& b) {
  CodeMap& cmap = b.cmap;
  if (b.symbol) {
    for (std::size_t code = 0; code < 256; ++code) {
      if (std::uint16_t glyph = GlyphOf(b, b.font.encoding[code]); glyph != 0) {
        cmap.push_back({0xF000 + static_cast<std::uint32_t>(code), glyph});
      }
    }
    return;
  }
  const bool by_code_page = ReachedByCodePage(b);
  CodeMap by_code;
  if (by_code_page) {
    for (std::size_t code = 0; code < 256; ++code) {
      if (std::uint16_t glyph = GlyphOf(b, b.font.encoding[code]); glyph != 0) {
        by_code.push_back({Windows1252CodePoint(static_cast<std::uint8_t>(code)), glyph});
      }
    }
    std::sort(by_code.begin(), by_code.end(),
              [](const CodeGlyph& x, const CodeGlyph& y) { return x.code < y.code; });
  }
  std::vector<std::uint8_t> reached(b.cff.glyphs.size());
  // The complete AFM's planning found them already, for the PFM's charset.
  const std::array<std::uint32_t, 256> reaching =
      b.complete.code_glyphs ? *b.complete.code_glyphs : PfmCodeGlyphs(b.font, b.w.charset);
  for (std::uint32_t glyph : reaching) {
    if (glyph != Type1Font::kNoGlyph) reached[GlyphOf(b, glyph)] = true;
  }
  // Code point and glyph, in the order of both.
  std::vector<std::uint64_t> named;
  named.reserve(b.cff.glyphs.size());
  const std::span<const std::uint32_t> sids = b.cff_table.GlyphSids();
  for (std::size_t i = 1; i < b.cff.glyphs.size(); ++i) {
    if (const std::optional<char32_t> code = GlyphNameCodePoint(b.cff.glyphs[i].name, sids[i]))
      named.push_back(std::uint64_t{*code} << 16 | i);
  }
  SortByCodePoint(named);
  // Each code point once: the code page's glyph; else, of the names that
  // give it, the first the character set reaches, or the first (always the
  // first where the code page reaches the font).
  // Written in place, at most one entry a key and a code, then trimmed;
  // room kept for codes 160 and 173.
  cmap.reserve(by_code.size() + named.size() + 2);
  cmap.resize(by_code.size() + named.size());
  CodeGlyph* out = cmap.data();
  const CodeGlyph* page = by_code.data();
  const CodeGlyph* const last_page = page + by_code.size();
  const std::uint64_t* const keys = named.data();
  const std::size_t count = named.size();
  for (std::size_t i = 0; i < count;) {
    const auto code = static_cast<std::uint32_t>(keys[i] >> 16);
    while (page != last_page && page->code < code) *out++ = *page++;
    std::size_t end = i + 1;
    while (end < count && static_cast<std::uint32_t>(keys[end] >> 16) == code) ++end;
    if (page != last_page && page->code == code) {
      *out++ = *page++;
    } else {
      auto glyph = static_cast<std::uint16_t>(keys[i]);
      for (std::size_t j = i; j < end && !by_code_page; ++j) {
        if (reached[static_cast<std::uint16_t>(keys[j])]) {
          glyph = static_cast<std::uint16_t>(keys[j]);
          break;
        }
      }
      *out++ = {code, glyph};
    }
    i = end;
  }
  out = std::copy(page, last_page, out);
  cmap.resize(static_cast<std::size_t>(out - cmap.data()));
  const std::array<std::uint32_t, 256> ansi =
      b.w.charset == 0 ? reaching : PfmCodeGlyphs(b.font, 0);
  for (std::uint8_t code : {std::uint8_t{160}, std::uint8_t{173}}) {
    const std::uint16_t glyph = GlyphOf(b, ansi[code]);
    if (glyph == 0) continue;
    const auto at = std::lower_bound(
        cmap.begin(), cmap.end(), code,
        [](const CodeGlyph& entry, std::uint32_t c) { return entry.code < c; });
    if (at == cmap.end() || at->code != code) {
      cmap.insert(at, {code, glyph});
    } else if (!by_code_page) {
      at->glyph = glyph;
    }
  }
}

void PlanPairs(Build& b) {
  std::size_t zero = 0;
  b.pairs.reserve(b.complete.pairs.size());
  if (b.same_glyphs && b.scale.em == 1000 && b.complete.pairs.size() <= kKernTablePairs) {
    // Each glyph its own (.notdef first, as the CFF's table requires), the
    // complete AFM's pairs each there once, nothing to scale, and room for
    // all in the kern table: the pairs as they stand, placed in the tables'
    // order as they are taken.
    std::vector<std::uint32_t> end(b.cff.glyphs.size() + 1);
    for (const CompleteMetrics::Pair& pair : b.complete.pairs) {
      if (pair.amount != 0) ++end[pair.first + 1];
    }
    for (std::size_t glyph = 1; glyph < end.size(); ++glyph) end[glyph] += end[glyph - 1];
    b.pairs.resize(end.back());
    zero = b.complete.pairs.size() - b.pairs.size();
    for (const CompleteMetrics::Pair& pair : b.complete.pairs) {
      if (pair.amount == 0) continue;
      b.pairs[end[pair.first]++] = {static_cast<std::uint16_t>(pair.first),
                                    static_cast<std::uint16_t>(pair.second), pair.amount};
    }
    SortEachFirstGlyph(b.pairs, end);
    b.pairs_sorted = true;
  } else {
    // Two glyphs of one name are one glyph here: each pair once, the first.
    // The pairs seen, open addressing, at most half full; no pair of glyphs
    // below 65535 has the key of an empty slot. The complete AFM's pairs are
    // each there once already, so where every glyph is its own they need no
    // table.
    constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::size_t size = 16;
    int bits = 4;
    while (!b.same_glyphs && size < 2 * b.complete.pairs.size()) {
      size *= 2;
      ++bits;
    }
    std::vector<std::uint32_t> seen(b.same_glyphs ? 0 : size, kEmpty);
    auto first_time = [&](std::uint32_t key) {
      if (b.same_glyphs) return true;
      for (std::size_t at = (key * 0x9E3779B1u) >> (32 - bits);; at = (at + 1) & (size - 1)) {
        if (seen[at] == key) return false;
        if (seen[at] == kEmpty) {
          seen[at] = key;
          return true;
        }
      }
    };
    for (const CompleteMetrics::Pair& pair : b.complete.pairs) {
      const std::uint16_t first = GlyphOf(b, pair.first);
      const std::uint16_t second = GlyphOf(b, pair.second);
      if (first == 0 && b.font.Name(pair.first) != ".notdef") continue;
      if (second == 0 && b.font.Name(pair.second) != ".notdef") continue;
      if (!first_time(std::uint32_t{first} << 16 | second)) continue;
      const std::int32_t amount = b.scale(pair.amount);
      if (amount == 0) {
        ++zero;
        continue;
      }
      b.pairs.push_back(
          {first, second, static_cast<std::int16_t>(std::clamp(amount, -32768, 32767))});
    }
  }
  if (zero != 0) {
    b.Warn(Number(static_cast<std::int64_t>(zero)) +
           " kerning pairs of amount 0 are left out of the GPOS and kern tables");
  }
}

void HeadTable(TableBytes& out, const Build& b, const Box& box) {
  FixedTable<kHeadLayout> head(out);
  head.SetFixed("version", 1);
  head.SetFixed("fontRevision", VersionNumber(VersionText(b.font)));
  head.Set("magicNumber", 0x5F0F3CF5);  // checkSumAdjustment: SfntWriter's
  head.Set("flags", 0x0003);            // baseline at y 0, left side bearing at x 0
  head.Set("unitsPerEm", b.scale.em);
  head.Set("created", b.options.date + kMacEpoch);
  head.Set("modified", b.options.date + kMacEpoch);
  head.Set("xMin", box.x_min);
  head.Set("yMin", box.y_min);
  head.Set("xMax", box.x_max);
  head.Set("yMax", box.y_max);
  head.Set("macStyle", (b.bold ? 1 : 0) | (b.italic ? 2 : 0));
  head.Set("lowestRecPPEM", 3);
  head.Set("fontDirectionHint", 2);
}

std::uint32_t HMetricCount(const std::vector<GlyphMetrics>& glyphs) {
  std::size_t count = glyphs.size();
  while (count > 1 && glyphs[count - 1].advance == glyphs[count - 2].advance) --count;
  return static_cast<std::uint32_t>(count);
}

void HheaTable(TableBytes& out, const Build& b, const LineSpacing& spacing) {
  const GlyphSummary& summary = b.summary;
  const double angle = b.complete.italic_angle;
  FixedTable<kHheaLayout> hhea(out);
  hhea.SetFixed("version", 1);
  hhea.Set("ascender", spacing.win_ascent);
  hhea.Set("descender", -spacing.win_descent);
  hhea.Set("lineGap", spacing.external_leading);
  hhea.Set("advanceWidthMax", summary.advance_max);
  hhea.Set("minLeftSideBearing", summary.box.x_min);
  hhea.Set("minRightSideBearing", summary.min_rsb);
  hhea.Set("xMaxExtent", summary.box.x_max);
  if (angle == 0) {
    hhea.Set("caretSlopeRise", 1);
  } else {
    hhea.Set("caretSlopeRise", b.scale.em);
    hhea.Set("caretSlopeRun",
             RoundHalfUp(-std::tan(angle * 3.14159265358979323846 / 180) * b.scale.em));
  }
  hhea.Set("numberOfHMetrics", HMetricCount(b.glyphs));
}

void HmtxTable(TableBytes& out, const Build& b) {
  const std::uint32_t count = HMetricCount(b.glyphs);
  std::uint8_t* at = out.Room(2 * (std::size_t{count} + b.glyphs.size()));
  for (std::uint32_t i = 0; i < b.glyphs.size(); ++i) {
    if (i < count) at = PutU16(at, static_cast<std::uint32_t>(b.glyphs[i].advance));
    at = PutU16(at, static_cast<std::uint16_t>(b.glyphs[i].outline ? b.glyphs[i].x_min : 0));
  }
}

void MaxpTable(TableBytes& out, const Build& b) {
  FixedTable<kMaxpLayout> maxp(out);
  maxp.Set("version", 0x00005000);  // 0.5: the CFF holds the rest
  maxp.Set("numGlyphs", static_cast<std::int64_t>(b.glyphs.size()));
}

// The underline as OpenType places it: the top of the line, where Type 1
// gives its centre.
void PostTable(TableBytes& out, const Build& b) {
  FixedTable<kPostLayout> post(out);
  post.Set("version", 0x00030000);  // no glyph names: the CFF has them
  post.SetFixed("italicAngle", b.complete.italic_angle);
  post.Set("underlinePosition",
           RoundHalfUp(b.cff.UnderlinePosition + b.cff.UnderlineThickness / 2));
  post.Set("underlineThickness", RoundHalfUp(b.cff.UnderlineThickness));
  post.Set("isFixedPitch", b.cff.isFixedPitch ? 1 : 0);
}

// PANOSE and sFamilyClass from the family of dfPitchAndFamily, from which
// GDI's family of tmPitchAndFamily comes back.
struct Family {
  std::array<std::uint8_t, 10> panose{};
  std::int16_t family_class = 0;
};

Family FamilyOf(const Build& b) {
  Family family;
  const std::uint8_t stored = b.w.pitch_and_family;
  const bool fixed = (stored & 0x0F) == 0 || b.cff.isFixedPitch;
  auto& p = family.panose;
  switch (stored & 0xF0) {
    case 0x10:  // Roman
      p[0] = 2;
      p[1] = 2;
      break;
    case 0x20:  // Swiss
      p[0] = 2;
      p[1] = 11;
      family.family_class = 8 << 8;
      break;
    case 0x30:  // Modern
      p[0] = 2;
      p[3] = 9;
      break;
    case 0x40:  // Script
      p[0] = 3;
      family.family_class = 10 << 8;
      break;
    case 0x50:  // Decorative
      p[0] = 4;
      family.family_class = 9 << 8;
      break;
    default: break;
  }
  if (b.symbol) {
    p = {};
    p[0] = 5;
    family.family_class = 12 << 8;
  }
  if (p[0] == 2 || p[0] == 3 || p[0] == 4) {
    const std::uint16_t weight = b.w.weight;
    p[2] = static_cast<std::uint8_t>(std::clamp((weight + 50) / 100 + 1, 2, 11));
  }
  if (fixed && (p[0] == 2 || p[0] == 0)) {
    if (p[0] == 0) p[0] = 2;
    p[3] = 9;
  }
  return family;
}

std::uint16_t WeightClass(const WindowsValues& w) {
  const std::uint16_t weight = w.weight;
  return weight == 0 ? 400 : std::min<std::uint16_t>(weight, 1000);
}

void Os2Table(TableBytes& out, const Build& b, const LineSpacing& spacing) {
  const Family family = FamilyOf(b);
  // The bit of each block that some code point of the cmap lies in.
  std::array<std::uint32_t, 4> unicode{};
  auto in = b.cmap.begin();  // the first code point at or past the range's first
  for (const UnicodeRange& range : kRangesByFirst) {
    while (in != b.cmap.end() && in->code < range.first) ++in;
    if (in != b.cmap.end() && in->code <= range.last)
      unicode[range.bit / 32] |= 1u << (range.bit % 32);
  }
  if (!b.cmap.empty() && b.cmap.back().code > 0xFFFF) unicode[1] |= 1u << (57 - 32);
  std::uint64_t code_pages = 0;
  for (const CodePage& page : kCodePages) {
    if (page.charset == b.w.charset) code_pages |= std::uint64_t{1} << page.bit;
  }
  int width = WidthClass(b.font.FullName);
  if (width == 0) width = WidthClass(b.font.FontName);
  if (width == 0) width = WidthClass(b.w.face);
  if (width == 0) width = 5;

  // Sub- and superscripts, and the strikeout, from the EXTTEXTMETRIC where
  // it gives them.
  auto etm = [&](std::int16_t value, std::int32_t fallback) -> std::int32_t {
    return b.scale(value != 0 ? value : fallback);
  };
  const std::int32_t sub_size = etm(b.w.sub_script_size, 650);
  const std::int32_t super_size = etm(b.w.super_script_size, 650);

  std::uint32_t selection = 0;
  if (b.italic) selection |= 0x0001;
  if (b.bold) selection |= 0x0020;
  if (!b.bold && !b.italic) selection |= 0x0040;  // REGULAR; USE_TYPO_METRICS stays clear

  FixedTable<kOs2Layout> os2(out);
  os2.Set("version", 4);
  os2.Set("xAvgCharWidth", b.scale(b.w.avg_width));
  os2.Set("usWeightClass", WeightClass(b.w));
  os2.Set("usWidthClass", width);
  os2.Set("fsType", b.options.fs_type);
  os2.Set("ySubscriptXSize", sub_size);
  os2.Set("ySubscriptYSize", sub_size);
  os2.Set("ySubscriptYOffset", std::abs(etm(b.w.sub_script, 75)));
  os2.Set("ySuperscriptXSize", super_size);
  os2.Set("ySuperscriptYSize", super_size);
  os2.Set("ySuperscriptYOffset", std::abs(etm(b.w.super_script, 350)));
  os2.Set("yStrikeoutSize", etm(b.w.strike_out_thickness, 50));
  os2.Set("yStrikeoutPosition", etm(b.w.strike_out_offset, 250));
  os2.Set("sFamilyClass", family.family_class);
  os2.SetBytes("panose", family.panose);
  os2.Set("ulUnicodeRange1", unicode[0]);
  os2.Set("ulUnicodeRange2", unicode[1]);
  os2.Set("ulUnicodeRange3", unicode[2]);
  os2.Set("ulUnicodeRange4", unicode[3]);
  os2.SetBytes("achVendID", std::array<std::uint8_t, 4>{'N', 'O', 'N', 'E'});
  os2.Set("fsSelection", selection);
  os2.Set("usFirstCharIndex",
          b.cmap.empty() ? 0 : std::min<std::uint32_t>(b.cmap.front().code, 0xFFFF));
  os2.Set("usLastCharIndex",
          b.cmap.empty() ? 0 : std::min<std::uint32_t>(b.cmap.back().code, 0xFFFF));
  os2.Set("sTypoAscender", spacing.typo_ascender);
  os2.Set("sTypoDescender", spacing.typo_descender);
  os2.Set("sTypoLineGap", spacing.typo_line_gap);
  os2.Set("usWinAscent", std::min(spacing.win_ascent, 0xFFFF));
  os2.Set("usWinDescent", std::min(spacing.win_descent, 0xFFFF));
  os2.Set("ulCodePageRange1", static_cast<std::uint32_t>(code_pages));
  os2.Set("ulCodePageRange2", static_cast<std::uint32_t>(code_pages >> 32));
  os2.Set("sxHeight", b.complete.x_height.value_or(0));
  os2.Set("sCapHeight", b.complete.cap_height.value_or(0));
  os2.Set("usBreakChar", 32);
  os2.Set("usMaxContext", b.pairs.empty() ? 0 : 2);  // a pair
}

void WarnClipped(Build& b, const LineSpacing& spacing) {
  std::size_t clipped = 0;
  for (const GlyphMetrics& g : b.glyphs) {
    if (g.outline && (g.y_max > spacing.win_ascent || g.y_min < -spacing.win_descent)) ++clipped;
  }
  if (clipped == 0) return;
  b.Warn(Number(static_cast<std::int64_t>(clipped)) + " glyphs reach above usWinAscent " +
         Number(spacing.win_ascent) + " or below usWinDescent " + Number(spacing.win_descent) +
         (b.options.font_alone
              ? " (the font's FontBBox), where Windows clips them: the box's line spacing is kept"
              : " (the PFM's dfAscent and dfPixHeight), where Windows clips them: the PFM's line "
                "spacing is kept"));
}

// The tables of either input, once `b` holds what the input gives.
OpenTypeFont Assemble(Build& b, const CffTable& cff_table,
                      const std::function<LineSpacing()>& line_spacing) {
  const CffFont& cff = b.cff;
  const OpenTypeOptions& options = b.options;
  if (cff.glyphs.empty() || cff.glyphs.size() > 0xFFFF) {
    throw FatalError("", {options.font_file_name + ": " + std::to_string(cff.glyphs.size()) +
                          " glyphs, where an OpenType font holds 1 to 65535"});
  }
  b.warnings = std::move(b.complete.warnings);
  for (const std::string& text : cff.warnings) b.warnings.push_back({options.font_file_name, text});
  b.scale.em = UnitsPerEm(cff);
  b.glyphs = MetricsOf(cff, b.summary);
  b.symbol = IsSymbolFont(b.w.charset, b.font);
  b.bold = AtmBold(b.w.weight);
  b.italic = b.w.italic;
  MapGlyphs(b);
  MapCodePoints(b);
  PlanPairs(b);
  const LineSpacing spacing = line_spacing();
  WarnClipped(b, spacing);

  std::vector<GlyphPair> kern_pairs;  // when the kern table cannot hold them all
  if (b.pairs.size() > kKernTablePairs) {
    b.Warn("the kern table holds at most " + Number(kKernTablePairs) + " pairs: the first " +
           Number(kKernTablePairs) + " of the " +
           Number(static_cast<std::int64_t>(b.pairs.size())) +
           " pairs are in it, and all of them in GPOS");
    kern_pairs.assign(b.pairs.begin(), b.pairs.begin() + kKernTablePairs);
    SortPairs(kern_pairs, cff.glyphs.size());
  }
  // From here on the pairs are in the tables' order.
  std::vector<GlyphPair>& sorted = b.pairs;
  if (!b.pairs_sorted) SortPairs(sorted, cff.glyphs.size());

  const std::vector<NameRecord> names = Names(b.w, b.font, options);
  // Room for the whole file at once: the small tables, the names in both
  // encodings, the cmap's subtables at their largest, the CFF, the hmtx,
  // and the GPOS and kern tables.
  std::size_t name_text = 0;
  for (const NameRecord& name : names) name_text += 3 * name.text.size() + 24;
  const std::size_t size = 12 + 16 * 11 + 54 + 36 + 6 + 96 + 32 + 6 + name_text + 64 +
                           20 * b.cmap.size() + cff_table.size() + 4 * b.glyphs.size() + 128 +
                           12 * b.pairs.size() + 64 * (b.pairs.size() / 1000 + 1);
  // Small tables first, so that the name table lies near the start of the
  // file (IsKelmetraOpenType reads no further).
  SfntWriter file(b.pairs.empty() ? 9 : 11, size, options.room);
  auto table = [&](std::string_view tag, auto&& write) {
    write(file.Begin(tag));
    file.End();
  };
  const Box& box = b.summary.box;
  table("head", [&](TableBytes& out) { HeadTable(out, b, box); });
  table("hhea", [&](TableBytes& out) { HheaTable(out, b, spacing); });
  table("maxp", [&](TableBytes& out) { MaxpTable(out, b); });
  table("OS/2", [&](TableBytes& out) { Os2Table(out, b, spacing); });
  table("name", [&](TableBytes& out) { NameTable(out, names, b.symbol); });
  table("cmap", [&](TableBytes& out) { CmapTable(out, b.cmap, b.symbol); });
  table("post", [&](TableBytes& out) { PostTable(out, b); });
  table("CFF ", [&](TableBytes& out) { cff_table.Put(out.Room(cff_table.size())); });
  table("hmtx", [&](TableBytes& out) { HmtxTable(out, b); });
  if (!b.pairs.empty()) {
    table("GPOS", [&](TableBytes& out) { GposTable(out, sorted); });
    table("kern",
          [&](TableBytes& out) { KernTable(out, kern_pairs.empty() ? sorted : kern_pairs); });
  }
  return {file.Finish(), std::move(b.warnings)};
}

// The weight of a Weight word, as the PFMs of such fonts give it.
std::uint16_t WeightOfWord(std::string_view word) {
  std::string key;
  for (char c : word) {
    if (c >= 'A' && c <= 'Z') key.push_back(static_cast<char>(c - 'A' + 'a'));
    if (c >= 'a' && c <= 'z') key.push_back(c);
  }
  static constexpr std::pair<std::string_view, std::uint16_t> kWeights[] = {
      {"thin", 100},      {"hairline", 100},  {"extralight", 200}, {"ultralight", 200},
      {"light", 300},     {"book", 400},      {"regular", 400},    {"normal", 400},
      {"roman", 400},     {"medium", 500},    {"demi", 600},       {"demibold", 600},
      {"semibold", 600},  {"bold", 700},      {"extrabold", 800},  {"ultrabold", 800},
      {"heavy", 800},     {"black", 900},     {"ultra", 900},      {"extrablack", 900},
      {"ultrablack", 900}};
  for (const auto& [name, weight] : kWeights) {
    if (key == name) return weight;
  }
  return key.find("bold") != std::string::npos ? 700 : 400;
}

// A font whose built-in encoding is its own and whose encoded glyphs are
// mostly not Windows-1252's names: Windows would have had it as a symbol font.
bool FontAloneSymbol(const Type1Font& font) {
  if (font.StandardEncoded) return false;
  std::unordered_set<std::string_view> ansi;
  for (int code = 0; code < 256; ++code) {
    for (std::string_view name : Windows1252GlyphNames(static_cast<std::uint8_t>(code)))
      ansi.insert(name);
  }
  std::set<std::uint32_t> encoded;
  for (std::uint32_t glyph : font.encoding) {
    if (glyph != Type1Font::kNoGlyph && font.Name(glyph) != ".notdef") encoded.insert(glyph);
  }
  std::size_t named = 0;
  for (std::uint32_t glyph : encoded) named += ansi.contains(font.Name(glyph)) ? 1 : 0;
  return !encoded.empty() && 2 * named < encoded.size();
}

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

WindowsValues FontAloneValues(const Type1Font& font) {
  WindowsValues w;
  w.face = !font.FamilyName.empty() ? font.FamilyName
           : !font.FullName.empty() ? font.FullName
                                    : font.FontName;
  w.weight = WeightOfWord(font.Weight);
  w.italic = font.ItalicAngle != 0 || Contains(font.FullName, "Italic") ||
             Contains(font.FullName, "Oblique");
  w.charset = FontAloneSymbol(font) ? 2 : 0;
  w.pitch_and_family = font.IsFixedPitch ? 0x00 : 0x01;  // family unknown
  // xAvgCharWidth as Windows takes it: the mean of the glyphs' advances
  // that are not zero.
  std::int64_t sum = 0, count = 0;
  for (const Type1Glyph& glyph : font.glyphs) {
    if (glyph.advance == 0) continue;
    sum += glyph.advance;
    ++count;
  }
  if (count != 0) {
    w.avg_width = static_cast<std::int16_t>(
        std::clamp<std::int64_t>((2 * sum + count) / (2 * count), -32768, 32767));
  }
  return w;
}

}  // namespace

FamilySlot OpenTypeSlot(const PfmImage& image) {
  return {Face(image), StyleOf(Bold(image), Italic(image)), PfmFontName(image)};
}

OpenTypeFont MakeOpenTypeFont(PfmImage& image, const Type1Font& font, const CffFont& cff,
                              const CffTable& cff_table, const OpenTypeOptions& options) {
  CompleteMetrics complete =
      PlanCompleteMetrics(image, font, options.pfm_file_name, options.font_file_name);
  WindowsValues w;
  w.face = Face(image);
  w.weight = image.U16(header::dfWeight);
  w.italic = Italic(image);
  w.charset = image.U8(header::dfCharset);
  w.pitch_and_family = image.U8(header::dfPitchAndFamily);
  w.avg_width = static_cast<std::int16_t>(image.U16(kAvgWidth));
  if (complete.ext_metrics) {
    auto etm = [&](std::uint16_t field) {
      return static_cast<std::int16_t>(MetricField(image, *complete.ext_metrics, field));
    };
    w.sub_script = etm(kSubScript);
    w.super_script = etm(kSuperScript);
    w.sub_script_size = etm(kSubScriptSize);
    w.super_script_size = etm(kSuperScriptSize);
    w.strike_out_offset = etm(kStrikeOutOffset);
    w.strike_out_thickness = etm(kStrikeOutThickness);
  }
  Build b(w, font, cff, cff_table, options, std::move(complete));
  return Assemble(b, cff_table, [&] { return LineSpacingOf(image, b.scale); });
}

OpenTypeFont MakeFontAloneOpenType(const Type1Font& font, const CffFont& cff,
                                   const CffTable& cff_table, OpenTypeOptions options) {
  options.font_alone = true;
  options.pfm_file_name.clear();
  const WindowsValues w = FontAloneValues(font);
  Build b(w, font, cff, cff_table, options, FontAloneMetrics(font, options.font_file_name));
  OpenTypeFont made = Assemble(b, cff_table, [&] {
    return FontAloneSpacing(font, b.scale, b.summary.box);
  });
  made.warnings.push_back(
      {options.font_file_name,
       "no PFM: the names, weight and style are the font's FontInfo, the line spacing its "
       "FontBBox, and there is no kerning; a PFM would have added the Windows names and style "
       "links, its line spacing and its kerning"});
  return made;
}

bool IsKelmetraOpenType(std::span<const std::uint8_t> head) {
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return at + 2 <= head.size() ? static_cast<std::uint32_t>(head[at] << 8 | head[at + 1]) : 0;
  };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (head.size() < 12 || u32(0) != 0x4F54544F) return false;  // OTTO
  const std::uint32_t tables = u16(4);
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
    if (u32(record) != 0x6E616D65) continue;  // name
    const std::size_t name = u32(record + 8);
    const std::uint32_t count = u16(name + 2);
    const std::size_t storage = name + u16(name + 4);
    static constexpr std::string_view kSign = "Made by Kelmetra from ";
    for (std::uint32_t n = 0; n < count; ++n) {
      const std::size_t at = name + 6 + 12 * static_cast<std::size_t>(n);
      if (at + 12 > head.size() || u16(at + 6) != 10) continue;
      const std::size_t text = storage + u16(at + 10);
      const std::uint32_t length = u16(at + 8);
      if (text + length > head.size()) continue;
      const bool wide = u16(at) == 3 || u16(at) == 0;
      const std::size_t step = wide ? 2 : 1;
      if (length < kSign.size() * step) continue;
      bool match = true;
      for (std::size_t c = 0; c < kSign.size() && match; ++c) {
        const std::size_t byte = text + c * step;
        match = (!wide || head[byte] == 0) && head[byte + step - 1] == kSign[c];
      }
      if (match) return true;
    }
  }
  return false;
}

}  // namespace kelmetra
