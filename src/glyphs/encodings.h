// Glyph names of character codes under a font's character set, and the
// reverse look-up in the PostScript StandardEncoding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelmetra {

using EncodingVector = std::array<std::string_view, 256>;

extern const EncodingVector AnsiEncoding;      // dfCharset 0
extern const EncodingVector SymbolEncoding;    // dfCharset 2
extern const EncodingVector OemEncoding;       // dfCharset 255
extern const EncodingVector StandardEncoding;  // searched by StandardCode

// PostScript's, for the fonts whose Encoding names it.
extern const EncodingVector ISOLatin1Encoding;
// Windows-1252 as Windows has defined it since Windows 98: the ANSI vector
// with Euro (128), circumflex (136), Zcaron (142), tilde (152), zcaron (158)
// and Ydieresis (159), and nothing at 157. The complete AFM's codes of
// character set 0.
extern const EncodingVector Windows1252Encoding;

// The names a font's glyph for a Windows-1252 code may go by, the preferred
// first. The no-break space (160, U+00A0) and the soft hyphen (173, U+00AD)
// are glyphs of their own where the font has one by a usual name, else
// space and hyphen, as fonts without them show them; every other code has
// its one name of Windows1252Encoding (".notdef" where it has none).
std::span<const std::string_view> Windows1252GlyphNames(std::uint8_t code);

// The glyph name of `code` under `charset`; ".notdef" for any charset other
// than 0, 2 and 255.
std::string_view GlyphName(std::uint8_t code, std::uint8_t charset);

// The code of `name` in StandardEncoding, 0 when it has none (".notdef"
// included).
std::uint8_t StandardCode(std::string_view name);

// StandardCode(GlyphName(code, charset)), from a precomputed table: the hot
// path of the character metrics and the kerning pairs.
std::uint8_t AfmCode(std::uint8_t code, std::uint8_t charset);

}  // namespace kelmetra
