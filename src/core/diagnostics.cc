// Lines for standard error.
#include "core/diagnostics.h"

namespace kelmetra {

// Builds each line in the sink's buffer and flushes it before returning; failure reasons and
// warnings both come through here, so each one is flushed as a line of its own.
void Diagnose(Sink& standard_error, std::string_view text) {
  standard_error.Put(kProgramName);
  standard_error.Put(": ");
  standard_error.Put(text);
  standard_error.Put('\n');
  standard_error.Flush();
}

void DiagnoseFailure(Sink& standard_error, std::string_view message,
                     const std::vector<std::string>& reasons) {
  if (reasons.empty()) {
    // With no reasons and an empty message, the line is still "kelmetra: usage error".
    Diagnose(standard_error, message.empty() ? std::string_view("usage error") : message);
  }
  for (const std::string& reason : reasons) Diagnose(standard_error, reason);
}

std::string Subject(std::string_view name) {
  return name.empty() ? "standard input" : std::string(name);
}

void Warn(Sink& standard_error, const Warning& warning) {
  Diagnose(standard_error, "warning: " + Subject(warning.file) + ": " + warning.text);
}

}  // namespace kelmetra
