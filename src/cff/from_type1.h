// A loaded Type 1 program as the CFF writer takes it.
#pragma once

#include <cstddef>

#include "cff/cff_font.h"
#include "font/type1_font.h"

namespace kelmetra {

// Below this many glyphs for each, threads cost more to start (about 50 us
// and the pages they touch) than they save.
inline constexpr std::size_t kGlyphsPerThread = 500;
inline constexpr unsigned kProcessorThreads = 0;

// Every glyph converted, the dictionaries carried over. A charstring that
// cannot be converted becomes an empty glyph (its width kept) with a warning
// that names it. The glyphs are converted on up to `threads` threads, each
// with at least `glyphs_per_thread` of them, with the same result for any
// count. `kProcessorThreads` is as many as the machine has, up to 8, asked
// only when the font has glyphs for more than one.
CffFont MakeCffFont(const Type1Program& program, unsigned threads = 1,
                    std::size_t glyphs_per_thread = kGlyphsPerThread);

// Every glyph's advance and box as the font reader measures them, taken from
// the converted glyphs of `program` where they are sure to be the same: at
// 1000 units per em, every glyph converted, with a whole width and its
// points on whole units. False, with `metrics` untouched, otherwise.
bool MeasureFromCff(const Type1Program& program, const CffFont& cff, Type1Font& metrics);

}  // namespace kelmetra
