// The entry points that drive a conversion.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/image.h"
#include "core/run.h"
#include "core/sink.h"

namespace kelmetra {

// Checks and walks a loaded image, writing the AFM text or the listing to
// `out`. A not-valid or fatal message ends the output; the result tells
// whether the walk ran to its end.
bool Convert(PfmImage& image, bool verbose, std::string_view pfm_file_name, Sink& out);
// The same walk, handing back the not-valid or fatal message that ended it
// instead of writing it, for a caller that decides where it goes.
std::optional<std::string> Walk(PfmImage& image, bool verbose, std::string_view pfm_file_name,
                                Sink& out);

// The whole program: banner, command line, loading, output file, walk.
// Returns the exit status.
struct Console {
  Sink& standard_output;
  int standard_input = 0;
};
int RunKelmetra(std::span<const std::string_view> arguments, Console console);

}  // namespace kelmetra
