// The entry points that drive a conversion.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/run.h"
#include "core/sink.h"

namespace kelmetra {

// Checks and walks a loaded image, writing the AFM text or the listing to
// `out`. A not-valid or fatal message ends the output; the result tells
// whether the walk ran to its end. After a failure `reasons`, when given,
// holds the lines for standard error.
bool Convert(PfmImage& image, bool verbose, std::string_view pfm_file_name, Sink& out,
             std::vector<std::string>* reasons = nullptr);

// What ended a walk early: the not-valid or fatal message, and the lines for
// standard error.
struct WalkFailure {
  std::string message;
  std::vector<std::string> reasons;
};
// The same walk, handing back the failure instead of writing its message,
// for a caller that decides where it goes.
std::optional<WalkFailure> Walk(PfmImage& image, bool verbose, std::string_view pfm_file_name,
                                Sink& out);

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
