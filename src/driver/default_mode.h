// The default mode: the AFM or the listing of one PFM file, after the
// banner, with the message of a failure on its output.
#pragma once

#include "driver/command_line.h"
#include "driver/console.h"

namespace kelmetra {

// Returns the exit status; writes out standard output before the output
// file takes its name.
int RunDefaultMode(Invocation& invocation, Console& console);

}  // namespace kelmetra
