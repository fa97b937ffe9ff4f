// The run sequence, from the banner to the exit status.
#include "driver/run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "afm/afm.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/platform.h"
#include "driver/check_mode.h"
#include "driver/command_line.h"
#include "driver/steps.h"
#include "driver/texts.h"
#include "walk/convert.h"
#include "walk/primitives.h"

namespace kelmetra {

namespace {

// Standard output goes first, so that on a terminal the reasons follow the
// banner and the message they explain.
void Complain(Console& console, std::string_view message, const std::vector<std::string>& reasons) {
  console.standard_output.Flush();
  DiagnoseFailure(console.standard_error, message, reasons);
}

int ConvertToFile(PfmImage& image, const CommandLine& line, Console& console, NewFilePolicy policy,
                  std::vector<std::string>& reasons) {
  const std::string& name = line.OutputFileName;
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, policy);
  const bool keeps_name = output->KeepsNameOnFailure();
  Sink sink(output->fd());
  std::optional<WalkFailure> failure = Walk(image, line.Verbose, line.PfmFileName, sink);
  if (failure) reasons = failure->reasons;
  if (failure && !keeps_name) sink.Line(failure->message);
  // A failure found only now, when the buffer goes out, is a failed write.
  const bool written = sink.Flush();
  const bool complete = !failure && written;
  const auto write_error = [&] {
    return UsageError("Can not write to " + name,
                      {"can not write to " + name + ": " + sink.failure_reason()});
  };
  if (complete || !keeps_name) {
    CommitStatus status = output->Commit();
    if (!written) throw write_error();
    if (status != CommitStatus::kOk) {
      throw UsageError("Can not close " + name, {"can not close " + name + ": " + LastErrorText()});
    }
    if (complete) return 0;
    Complain(console, "", reasons);
    return 1;
  }
  output->Discard();
  if (!failure) throw write_error();
  console.standard_output.Line(failure->message);
  Complain(console, "", reasons);
  return 1;
}

int RunSteps(std::span<const std::string_view> arguments, Console& console) {
  Sink& standard_output = console.standard_output;
  const FirstLook look = LookAtCommandLine(arguments);
  if (look.request == Request::kHelp) {
    standard_output.Put(HelpText());
    return 0;
  }
  if (look.request == Request::kVersion) {
    standard_output.Put(VersionText());
    return 0;
  }
  if (look.check) return RunCheckMode(arguments, console);
  if (look.font) {
    if (console.font_mode != nullptr) return console.font_mode(arguments, console);
    Diagnose(console.standard_error,
             "--font: this build has no complete-AFM mode (it was built without FreeType)");
    return 1;
  }
  if (!look.quiet) {
    SectionHeading(standard_output, kProgramTitle);
    SectionHeading(standard_output, kSecondTitle);
  }
  // A walk that failed may be followed by a failed write of its output; both
  // reasons are told.
  std::vector<std::string> reasons;
  try {
    CommandLine line = ParseCommandLine(arguments);
    auto image = std::make_unique<PfmImage>();
    LoadPfmImage(line, *image, console.standard_input);
    if (line.OutputFileName.empty()) {
      if (Convert(*image, line.Verbose, line.PfmFileName, standard_output, &reasons)) return 0;
      Complain(console, "", reasons);
      return 1;
    }
    // Never let the conversion destroy its own input.
    RefuseToOverwrite(line.OutputFileName, line.PfmFileName, "PFM file");
    return ConvertToFile(*image, line, console, NewFilePolicy::kKeepWhatWasWritten, reasons);
  } catch (const UsageError& error) {
    if (*error.what() != '\0') standard_output.Line(error.what());
    standard_output.Line(kSyntaxLine);
    if (!reasons.empty()) Complain(console, "", reasons);
    Complain(console, error.what(), error.reasons());
    return 1;
  }
}

}  // namespace

int RunKelmetra(std::span<const std::string_view> arguments, Console console) {
  int status = RunSteps(arguments, console);
  if (!console.standard_output.Flush()) {
    Diagnose(console.standard_error,
             "can not write to standard output: " + console.standard_output.failure_reason());
    // A check whose report is lost has not been done.
    status = LookAtCommandLine(arguments).check ? kCheckNotDone : 1;
  }
  return status;
}

}  // namespace kelmetra
