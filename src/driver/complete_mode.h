// The complete-AFM mode (--font): the AFM from one PFM and its Type 1 font.
#pragma once

#include "driver/command_line.h"
#include "driver/console.h"

namespace kelmetra {

// Returns the exit status. A build without the font reader says that it has
// no such mode.
int RunCompleteMode(Invocation& invocation, Console& console);

}  // namespace kelmetra
