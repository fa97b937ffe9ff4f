// The batch mode: the complete AFM of every PFM file under the paths given,
// each paired with its font, on many threads.
#pragma once

#include <span>
#include <string_view>

#include "driver/run.h"

namespace kelmetra {

// The whole run after the command line asked for --batch; returns the exit
// status: 0 only when every PFM file found gave its AFM file.
int RunBatch(std::span<const std::string_view> arguments, Console& console);

}  // namespace kelmetra
