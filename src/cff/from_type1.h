// A loaded Type 1 program as the CFF writer takes it.
#pragma once

#include "cff/cff_font.h"
#include "font/type1_font.h"

namespace kelmetra {

// Every glyph converted, the dictionaries carried over. A charstring that
// cannot be converted becomes an empty glyph (its width kept) with a warning
// that names it.
CffFont MakeCffFont(const Type1Program& program);

}  // namespace kelmetra
