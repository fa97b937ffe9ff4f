// The PFMEXTENSION and EXTTEXTMETRIC walk.
#pragma once

#include "core/walk_state.h"

namespace kelmetra {

// PFMEXTENSION and EXTTEXTMETRIC, then WalkTables.
void WalkExtension(Run& run);

}  // namespace kelmetra
