// Glyph names to code points.
#include "opentype/glyph_unicode.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>

#include "cff/cff_strings.h"
#include "glyphs/name_hash.h"

namespace kelmetra {
namespace {

struct ListEntry {
  std::string_view name;
  std::uint32_t code_point;
};

constexpr ListEntry kGlyphList[] = {
#include "opentype/agl_list.inc"
};

constexpr auto kListName = [](std::size_t i) { return kGlyphList[i].name; };
constexpr NameSlots<8192> kListSlots(std::size(kGlyphList), kListName);

// Each byte's value as an upper-case hexadecimal digit, 16 for none.
constexpr auto kHexDigit = [] {
  std::array<std::uint8_t, 256> digits{};
  for (std::size_t c = 0; c < digits.size(); ++c) {
    digits[c] = c >= '0' && c <= '9' ? static_cast<std::uint8_t>(c - '0')
                : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
                                       : 16;
  }
  return digits;
}();

// Upper-case hexadecimal digits only, as the list's rules require.
constexpr std::optional<std::uint32_t> Hex(std::string_view digits) {
  std::uint32_t value = 0, seen = 0;
  for (char c : digits) {
    const std::uint32_t digit = kHexDigit[static_cast<unsigned char>(c)];
    seen |= digit;
    value = value * 16 + digit;
  }
  // A byte that is no digit sets bit 4, which no digit has.
  if (seen & 16) return std::nullopt;
  return value;
}

// The number of a name of the form uniXXXX, or uXXXX to uXXXXXX.
constexpr std::optional<std::uint32_t> FormValue(std::string_view name) {
  if (name.size() == 7 && name.starts_with("uni")) return Hex(name.substr(3));
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') return Hex(name.substr(1));
  return std::nullopt;
}

// The list's names come first, but none has either form: a name of a form
// needs no look-up, which spares most names of a large font one.
static_assert([] {
  for (const ListEntry& entry : kGlyphList) {
    if (FormValue(entry.name)) return false;
  }
  return true;
}());

// Nor has any a suffix or components: a name with a '.' or a '_' is not
// found in it, and needs no test of its own.
static_assert([] {
  for (const ListEntry& entry : kGlyphList) {
    if (entry.name.find_first_of("._") != std::string_view::npos) return false;
  }
  return true;
}());

constexpr bool Scalar(std::uint32_t value) {
  return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

constexpr std::optional<char32_t> CodePointOf(std::string_view name) {
  if (const std::optional<std::uint32_t> value = FormValue(name)) {
    if (!Scalar(*value)) return std::nullopt;
    return static_cast<char32_t>(*value);
  }
  if (const std::uint16_t found = kListSlots.Find(name, kListName); found != kListSlots.kEmpty)
    return kGlyphList[found].code_point;
  return std::nullopt;
}

// The code point of each predefined CFF string, kNoCodePoint for none: the
// glyphs of most fonts go by those names, and their SIDs then need no
// look-up of the name.
constexpr char32_t kNoCodePoint = 0xFFFFFFFF;
constexpr auto kStandardCodePoints = [] {
  std::array<char32_t, kCffStandardStringCount> codes{};
  for (std::size_t sid = 0; sid < codes.size(); ++sid)
    codes[sid] = CodePointOf(kCffStandardStrings[sid]).value_or(kNoCodePoint);
  return codes;
}();

}  // namespace

std::optional<char32_t> GlyphNameCodePoint(std::string_view name) { return CodePointOf(name); }

std::optional<char32_t> GlyphNameCodePoint(std::string_view name, std::uint32_t sid) {
  if (sid >= kStandardCodePoints.size()) return CodePointOf(name);
  if (kStandardCodePoints[sid] == kNoCodePoint) return std::nullopt;
  return kStandardCodePoints[sid];
}

}  // namespace kelmetra
