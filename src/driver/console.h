// The streams a run writes to and reads from.
#pragma once

#include "core/sink.h"

namespace kelmetra {

struct Console {
  Sink& standard_output;
  int standard_input;
  Sink& standard_error;
  // Set once a failed write to standard output has been told, so that the
  // end of the run does not tell it again.
  bool output_failure_told = false;
};

}  // namespace kelmetra
