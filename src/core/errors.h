// The two errors that end a run; caught at the top, where the exit status is
// decided.
#pragma once

#include <stdexcept>

namespace kelmetra {

// Ends the run with a message (possibly empty) and the syntax line on
// standard output.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the run with a message on the current output.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kelmetra
