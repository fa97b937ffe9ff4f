// --check: every fault of each PFM file named, as a report on standard
// output; nothing else is written, no file is changed.
#pragma once

#include "driver/command_line.h"
#include "driver/console.h"

namespace kelmetra {

// 0 when no file had an error, 1 when one had, 2 when a file or the font
// could not be read or the command line is wrong.
int RunCheckMode(Invocation& invocation, Console& console);

// The status of a check mode whose report could not be written.
inline constexpr int kCheckNotDone = 2;

}  // namespace kelmetra
