// The two errors that end a run; caught at the top, where the exit status is
// decided. Each carries the message of the program's own output and the
// lines that explain it on standard error.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelmetra {

class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message, std::vector<std::string> reasons = {})
      : std::runtime_error(message), reasons_(std::move(reasons)) {}

  // What the message cannot say (the system's reason, the values a check
  // found); empty when the message says it all.
  const std::vector<std::string>& reasons() const { return reasons_; }

 private:
  std::vector<std::string> reasons_;
};

// Ends the run with a message (possibly empty) and the syntax line on
// standard output.
class UsageError : public RunError {
 public:
  using RunError::RunError;
};

// Ends the run with a message on the current output.
class FatalError : public RunError {
 public:
  using RunError::RunError;
};

// A file that fails a plausibility check.
class NotValidError : public FatalError {
 public:
  using FatalError::FatalError;
};

}  // namespace kelmetra
