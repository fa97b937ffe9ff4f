// A CffFont and its table made from a loaded Type 1 font without its
// outlines: every glyph an empty charstring, with the reader's widths and
// boxes. Enough for the tables around the CFF to be read and checked.
#pragma once

#include <cstdint>
#include <vector>

#include "cff/cff_font.h"
#include "font/type1_font.h"

namespace kelmetra::testing {

CffFont StandInCffFont(const Type1Font& font);
std::vector<std::uint8_t> StandInCffTable(const CffFont& font);

}  // namespace kelmetra::testing
