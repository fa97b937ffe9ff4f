// Glyph names to code points.
#include "opentype/glyph_unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kelmetra {
namespace {

struct ListEntry {
  std::string_view name;
  std::uint32_t code_point;
};

constexpr ListEntry kGlyphList[] = {
#include "opentype/agl_list.inc"
};

// Upper-case hexadecimal digits only, as the list's rules require.
std::optional<std::uint32_t> Hex(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

bool Scalar(std::uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

}  // namespace

std::optional<char32_t> GlyphNameCodePoint(std::string_view name) {
  if (name.empty() || name.find_first_of("._") != std::string_view::npos) return std::nullopt;
  const auto* found = std::lower_bound(
      std::begin(kGlyphList), std::end(kGlyphList), name,
      [](const ListEntry& entry, std::string_view key) { return entry.name < key; });
  if (found != std::end(kGlyphList) && found->name == name) return found->code_point;
  std::optional<std::uint32_t> value;
  if (name.size() == 7 && name.starts_with("uni")) {
    value = Hex(name.substr(3));
  } else if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    value = Hex(name.substr(1));
  }
  if (!value || !Scalar(*value)) return std::nullopt;
  return static_cast<char32_t>(*value);
}

}  // namespace kelmetra
