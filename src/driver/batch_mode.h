// The batch mode: the complete AFM of every PFM file under the paths given,
// each paired with its font, and of every font there without a PFM, on many
// threads.
#pragma once

#include "driver/command_line.h"
#include "driver/console.h"

namespace kelmetra {

// Returns the exit status: 0 only when every PFM file found, and every font
// under the paths that no PFM pairs with, gave its AFM file. A build
// without the font reader says that it has no such mode.
int RunBatchMode(Invocation& invocation, Console& console);

}  // namespace kelmetra
