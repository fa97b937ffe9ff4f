// The CFF's predefined strings: glyph names and a few words that a font
// refers to by number instead of storing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelmetra {

inline constexpr std::size_t kCffStandardStringCount = 391;

// The predefined string of `sid`; empty past the last one.
std::string_view CffStandardString(std::uint16_t sid);

// The SID of a predefined string, none when `text` is not one of them.
std::optional<std::uint16_t> CffStandardSid(std::string_view text);
// The same, given NameHash(text) (glyphs/name_hash.h).
std::optional<std::uint16_t> CffStandardSid(std::string_view text, std::uint32_t hash);

}  // namespace kelmetra
