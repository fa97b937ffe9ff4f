// The complete AFM: glyph boxes, widths and names from the Type 1 font, the
// heights and the kerning from its PFM.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/image.h"
#include "core/sink.h"
#include "font/type1_font.h"

namespace kelmetra {

// The glyph each code of a PFM stands for in the font, Type1Font::kNoGlyph
// where it has none. Character set 0 is Windows-1252 in full (the ANSI
// vector with the six codes Windows 98 added), 160 and 173 by the names of
// Windows1252GlyphNames; every other character set,
// OEM's 255 included, is the font's built-in encoding, which is how the PFMs
// of real Type 1 fonts name their codes.
std::array<std::uint32_t, 256> PfmCodeGlyphs(const Type1Font& font, std::uint8_t charset);

// Checks the PFM and that it belongs to the font, then writes the AFM 4.1
// text to `out`. Every check comes first: a FatalError carrying the message
// leaves `out` untouched. The names are those shown in the Comment lines and
// in messages. Returns what was repaired on the way, each also a Comment of
// the AFM, in the order of those Comments.
std::vector<Warning> WriteCompleteAfm(PfmImage& image, const Type1Font& font,
                                      std::string_view pfm_file_name,
                                      std::string_view font_file_name, Sink& out);

// The complete AFM of a Type 1 font that has no PFM: the same glyph lines,
// names and box, the heights from the glyphs H, x, d and p, the font's
// ItalicAngle (0 when it is outside -90..90), no kerning, and Comments that
// say so. Cannot fail; returns the warnings, each also a Comment.
std::vector<Warning> WriteFontAloneAfm(const Type1Font& font, std::string_view font_file_name,
                                       Sink& out);

// What the complete AFM says that an OpenType font says as well, found as
// WriteCompleteAfm finds it (the same checks, the same FatalError): every
// pair of glyphs its KPX lines give, in the PFM's order, its CapHeight,
// XHeight and ItalicAngle, and the warnings it returns.
struct CompleteMetrics {
  struct Pair {
    std::uint32_t first;  // glyph indices of the font
    std::uint32_t second;
    std::int16_t amount;
  };
  std::vector<Pair> pairs;
  std::optional<std::int32_t> cap_height;
  std::optional<std::int32_t> x_height;
  std::optional<std::uint16_t> ext_metrics;  // where the EXTTEXTMETRIC is
  // PfmCodeGlyphs of the PFM's character set, when the kerning needed it.
  std::optional<std::array<std::uint32_t, 256>> code_glyphs;
  double italic_angle = 0;
  std::vector<Warning> warnings;
};
CompleteMetrics PlanCompleteMetrics(PfmImage& image, const Type1Font& font,
                                    std::string_view pfm_file_name,
                                    std::string_view font_file_name);
// The same for a font alone, as WriteFontAloneAfm finds them: no pairs, no
// EXTTEXTMETRIC, the heights of the glyphs H and x.
CompleteMetrics FontAloneMetrics(const Type1Font& font, std::string_view font_file_name);

// The ItalicAngle the complete AFM writes, and the warning that goes with
// it (empty when there is none): the font's within -90..90 degrees, else the
// PFM's etmSlant where it is within them, else 0. `image` is a PFM that
// CheckCompletePfm takes.
struct ItalicAngleChoice {
  double degrees = 0;
  std::string warning;
};
ItalicAngleChoice CompleteItalicAngle(const PfmImage& image, const Type1Font& font);
// The same for the font-alone outputs: the font's, else 0.
ItalicAngleChoice FontAloneItalicAngle(const Type1Font& font);

// The checks of the PFM alone that WriteCompleteAfm makes first, for a
// caller that must know before it looks for the font: the same FatalError.
void CheckCompletePfm(PfmImage& image, std::string_view pfm_file_name);

// The font name the PFM holds (dfDriverInfo), read as WriteCompleteAfm
// reads it; empty when there is none. The PFM need not be valid.
std::string PfmFontName(const PfmImage& image);

}  // namespace kelmetra
