// Scans of a Type 1 font's clear text (before eexec; for a PFB its first
// segment), for values that FreeType does not report exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelmetra {

// The exact /ItalicAngle of the font's clear text (before eexec; for a PFB
// its first segment), when there is one.
std::optional<double> ClearTextItalicAngle(std::span<const std::uint8_t> bytes);

// The text of a PostScript string as the font holds it between its
// parentheses: escapes such as \( \) \\ \n and \ddd become the bytes they
// stand for, and a backslash before a line end joins the lines.
std::string PostScriptStringText(std::string_view raw);

}  // namespace kelmetra
