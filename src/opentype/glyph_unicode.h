// Which code point a glyph name stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelmetra {

// The one code point a glyph name gives by the Adobe Glyph List's rules:
// a name of the list, uniXXXX or uXXXX to uXXXXXX (upper-case hexadecimal,
// no surrogate). A name with a suffix (a.sc) or of several components (f_f,
// uni00660066) gives none, as does every other name.
std::optional<char32_t> GlyphNameCodePoint(std::string_view name);
// The same for a name that a CFF table gives `sid` (cff/cff_table.h): a
// predefined string's from a table made at compile time.
std::optional<char32_t> GlyphNameCodePoint(std::string_view name, std::uint32_t sid);

}  // namespace kelmetra
