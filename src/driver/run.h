// The entry points that drive a conversion.
#pragma once

#include <span>
#include <string_view>

#include "core/sink.h"

namespace kelmetra {

// The whole program: banner, command line, loading, output file, walk.
// Returns the exit status.
// A failed write to standard output, the last flush included, makes the
// exit status 1.
struct Console;
// The complete-AFM mode (--font), where the build has it: the whole run
// after the command line asked for it; returns the exit status.
using FontMode = int (*)(std::span<const std::string_view> arguments, Console& console);
struct Console {
  Sink& standard_output;
  int standard_input;
  Sink& standard_error;
  FontMode font_mode = nullptr;
};
int RunKelmetra(std::span<const std::string_view> arguments, Console console);

}  // namespace kelmetra
