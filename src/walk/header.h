// The PFMHEADER walk.
#pragma once

#include <cstdint>

#include "core/walk_state.h"

namespace kelmetra {

// PFMHEADER and any dfCharOffset entries; leaves run.field_offset on the
// PFMEXTENSION.
void WalkHeader(Run& run);

// The weights that ATM 1.15 and later take as bold (the listing's "ATM 1.15
// & up FaceName"), and so the ones that Windows menus showed as Bold.
inline bool AtmBold(std::uint16_t weight) { return weight > 500 && weight < 1000; }

}  // namespace kelmetra
