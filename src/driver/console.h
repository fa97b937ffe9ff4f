// The streams a run writes to and reads from.
#pragma once

#include <functional>

#include "core/sink.h"

namespace kelmetra {

struct Console {
  Sink& standard_output;
  int standard_input;
  Sink& standard_error;
  // Set once a failed write to standard output has been told, so that the
  // end of the run does not tell it again.
  bool output_failure_told = false;
  // For the tests: called once a batch has read its fonts, before any PFM
  // file is converted.
  std::function<void()> fonts_read = nullptr;
};

}  // namespace kelmetra
