// The complete AFM: glyph boxes, widths and names from the Type 1 font, the
// heights and the kerning from its PFM.
#pragma once

#include <string>
#include <string_view>

#include "core/image.h"
#include "core/sink.h"
#include "font/type1_font.h"

namespace kelmetra {

// Checks the PFM and that it belongs to the font, then writes the AFM 4.1
// text to `out`. Every check comes first: a FatalError carrying the message
// leaves `out` untouched. The names are those shown in the Comment lines and
// in messages.
// The font name the PFM holds (dfDriverInfo), read as WriteCompleteAfm
// reads it; empty when there is none. The PFM need not be valid.
std::string PfmFontName(const PfmImage& image);

void WriteCompleteAfm(PfmImage& image, const Type1Font& font, std::string_view pfm_file_name,
                      std::string_view font_file_name, Sink& out);

}  // namespace kelmetra
