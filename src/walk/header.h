// The PFMHEADER walk.
#pragma once

#include "core/walk_state.h"

namespace kelmetra {

// PFMHEADER and any dfCharOffset entries; leaves run.field_offset on the
// PFMEXTENSION.
void WalkHeader(Run& run);

}  // namespace kelmetra
