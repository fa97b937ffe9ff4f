// The run: the command line read once, then the mode it names.
#include "driver/run.h"

#include <new>

#include "core/diagnostics.h"
#include "driver/batch_mode.h"
#include "driver/check_mode.h"
#include "driver/command_line.h"
#include "driver/complete_mode.h"
#include "driver/default_mode.h"
#include "driver/steps.h"

namespace kelmetra {
namespace {

int RunHelp(Invocation&, Console& console) {
  console.standard_output.Put(HelpText());
  return 0;
}

int RunVersion(Invocation&, Console& console) {
  console.standard_output.Put(VersionText());
  return 0;
}

// One line a mode.
int Dispatch(Invocation& invocation, Console& console) {
  switch (invocation.mode) {
    case Mode::kHelp: return RunHelp(invocation, console);
    case Mode::kVersion: return RunVersion(invocation, console);
    case Mode::kDefault: return RunDefaultMode(invocation, console);
    case Mode::kComplete: return RunCompleteMode(invocation, console);
    case Mode::kBatch: return RunBatchMode(invocation, console);
    case Mode::kCheck: return RunCheckMode(invocation, console);
  }
  return 1;
}

}  // namespace

int RunKelmetra(std::span<const std::string_view> arguments, Console console) {
  // A check whose report is lost has not been done.
  int failed = 1;
  int status = failed;
  try {
    Invocation invocation = ReadCommandLine(arguments);
    if (invocation.mode == Mode::kCheck) failed = kCheckNotDone;
    status = Dispatch(invocation, console);
  } catch (const std::bad_alloc&) {
    // An input may ask for more than there is; that ends the run, not the
    // program.
    Diagnose(console.standard_error, "out of memory");
    status = failed;
  }
  if (!FlushStandardOutput(console)) status = failed;
  return status;
}

}  // namespace kelmetra
