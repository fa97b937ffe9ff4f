// The complete-AFM mode: one job, and every message on standard error, so
// standard output carries the AFM alone.
#include "driver/complete_mode.h"

#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/image.h"
#include "driver/convert_one.h"
#include "driver/steps.h"

namespace kelmetra {
namespace {

void Tell(Sink& standard_error, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Diagnose(standard_error, line);
}

int Run(Invocation& invocation, Console& console) {
  if (invocation.error) throw *invocation.error;
  CommandLine& line = invocation.line;
  if (line.verbose_asked) {
    throw UsageError("", {"--font makes an AFM file; it does not combine with verbose mode"});
  }
  auto image = std::make_unique<PfmImage>();
  LoadPfmImage(line, *image, console.standard_input);
  const Outcome outcome = ConvertOne({*image, line.PfmFileName}, {*line.FontFileName, {}},
                                     {OutputFormat::kAfm, line.OutputFileName,
                                      &console.standard_output});
  // --quiet: nothing on the streams but the output and the errors.
  if (!line.Quiet) {
    for (const Warning& warning : outcome.warnings) Warn(console.standard_error, warning);
  }
  Tell(console.standard_error, outcome.errors);
  if (outcome.commit) {
    const CommitLines told = DescribeCommit(*outcome.commit, line.OutputFileName);
    for (const std::string& loss : told.losses) Diagnose(console.standard_error, "warning: " + loss);
    Tell(console.standard_error, told.errors);
  }
  return outcome.status;
}

}  // namespace

int RunCompleteMode(Invocation& invocation, Console& console) {
  try {
    return Run(invocation, console);
  } catch (const RunError& error) {
    Tell(console.standard_error, MessageLines(error));
    return 1;
  }
}

}  // namespace kelmetra
