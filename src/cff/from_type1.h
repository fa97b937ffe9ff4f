// A loaded Type 1 program as the CFF writer takes it.
#pragma once

#include "cff/cff_font.h"
#include "font/type1_font.h"

namespace kelmetra {

// Every glyph converted, the dictionaries carried over. A charstring that
// cannot be converted becomes an empty glyph (its width kept) with a warning
// that names it.
CffFont MakeCffFont(const Type1Program& program);

// Every glyph's advance and box as the font reader measures them, taken from
// the converted glyphs of `program` where they are sure to be the same: at
// 1000 units per em, every glyph converted, with a whole width and its
// points on whole units. False, with `metrics` untouched, otherwise.
bool MeasureFromCff(const Type1Program& program, const CffFont& cff, Type1Font& metrics);

}  // namespace kelmetra
