// A CffFont made from a loaded Type 1 font without its outlines: every
// glyph an empty charstring, with the reader's widths and boxes. Enough for
// the tables around the CFF to be made and checked on their own.
#pragma once

#include "cff/cff_font.h"
#include "font/type1_font.h"

namespace kelmetra::testing {

CffFont StandInCffFont(const Type1Font& font);

}  // namespace kelmetra::testing
