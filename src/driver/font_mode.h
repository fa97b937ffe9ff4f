// The complete-AFM mode: the AFM from a PFM and its Type 1 font.
#pragma once

#include "driver/run.h"

namespace kelmetra {

// The mode to hand to Console::font_mode; nullptr in a build without
// FreeType.
FontMode CompleteAfmMode();

}  // namespace kelmetra
