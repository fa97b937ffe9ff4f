// The whole program, from the command line to the exit status.
#pragma once

#include <span>
#include <string_view>

#include "driver/console.h"

namespace kelmetra {

// Reads the command line once, runs the mode it asks for and writes out
// standard output; returns the exit status. A failed write to standard
// output, the last flush included, makes the exit status that of a failed
// run of the mode.
int RunKelmetra(std::span<const std::string_view> arguments, Console console);

}  // namespace kelmetra
