// The run sequence, from the banner to the exit status.
#include "driver/run.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "afm/afm.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/font_signature.h"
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

// What is left to do with the output file once standard output is written
// out: the output takes its name last, so a failed write there, or a signal,
// leaves the old file.
struct PendingOutput {
  std::unique_ptr<OutputFile> file;
  std::string name;
  bool complete = false;
  // The not-valid or fatal line, for standard output should the name be
  // taken meanwhile, as an existing file keeps it.
  std::string message;
};

int ConvertToFile(PfmImage& image, const CommandLine& line, Console& console,
                  std::vector<std::string>& reasons, PendingOutput& pending) {
  const std::string& name = line.OutputFileName;
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, NewFilePolicy::kKeepWhatWasWritten);
  const bool keeps_name = output->KeepsNameOnFailure();
  Sink sink(output->fd());
  const bool type1 = StartsAsType1Font({image.buffer(), image.size()});
  std::optional<WalkFailure> failure = Walk(image, line.Verbose, line.PfmFileName, sink);
  if (failure) {
    reasons = failure->reasons;
    if (type1) reasons.push_back(FontModeHint(line.PfmFileName));
  }
  if (failure && !keeps_name) sink.Line(failure->message);
  // A failure found only now, when the buffer goes out, is a failed write.
  const bool written = sink.Flush();
  const bool complete = !failure && written;
  if (complete || !keeps_name) {
    pending = {std::move(output), name, complete, failure && written ? failure->message : ""};
    if (!written) throw WriteError(name, sink);
    if (complete) return 0;
    Complain(console, "", reasons);
    return 1;
  }
  output->Discard();
  if (!failure) throw WriteError(name, sink);
  console.standard_output.Line(failure->message);
  Complain(console, "", reasons);
  return 1;
}

// A usage error's message and the syntax line on standard output, and its
// reasons, after those of a walk that failed before it.
int ReportUsageError(Console& console, const UsageError& error,
                     const std::vector<std::string>& reasons) {
  if (*error.what() != '\0') console.standard_output.Line(error.what());
  console.standard_output.Line(kSyntaxLine);
  if (!reasons.empty()) Complain(console, "", reasons);
  Complain(console, error.what(), error.reasons());
  return 1;
}

int RunSteps(std::span<const std::string_view> arguments, Console& console,
             PendingOutput& pending) {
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
  if (look.font || look.batch) {
    if (console.font_mode != nullptr) return console.font_mode(arguments, console);
    Diagnose(console.standard_error,
             std::string(look.batch ? "--batch" : "--font") +
                 ": this build has no complete-AFM mode (it was built without FreeType)");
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
      const bool type1 = StartsAsType1Font({image->buffer(), image->size()});
      if (Convert(*image, line.Verbose, line.PfmFileName, standard_output, &reasons)) return 0;
      if (type1) reasons.push_back(FontModeHint(line.PfmFileName));
      Complain(console, "", reasons);
      return 1;
    }
    // Never let the conversion destroy its own input.
    RefuseToOverwrite(line.OutputFileName, line.PfmFileName, "PFM file");
    return ConvertToFile(*image, line, console, reasons, pending);
  } catch (const UsageError& error) {
    return ReportUsageError(console, error, reasons);
  }
}

// Standard output written out; false, said on standard error, when it fails.
bool FlushStandardOutput(Console& console) {
  if (console.standard_output.Flush()) return true;
  Diagnose(console.standard_error,
           "can not write to standard output: " + console.standard_output.failure_reason());
  return false;
}

// The last step of a run with an output file. What the rename itself meets
// is told after it.
int FinishOutput(PendingOutput& pending, Console& console, bool complete, int status) {
  try {
    switch (EndOutput(*pending.file, pending.name, complete, console.standard_error)) {
      case OutputEnd::kNamed:
      case OutputEnd::kDiscarded: return status;
      case OutputEnd::kFontFileKept: return 1;
      case OutputEnd::kLeft:
        if (!pending.message.empty()) console.standard_output.Line(pending.message);
        return 1;
    }
  } catch (const UsageError& error) {
    return ReportUsageError(console, error, {});
  }
  return status;
}

}  // namespace

int RunKelmetra(std::span<const std::string_view> arguments, Console console) {
  PendingOutput pending;
  // A check whose report is lost has not been done.
  const int failed = LookAtCommandLine(arguments).check ? kCheckNotDone : 1;
  int status = failed;
  try {
    status = RunSteps(arguments, console, pending);
  } catch (const std::bad_alloc&) {
    // An input may ask for more than there is; that ends the run, not the
    // program.
    Diagnose(console.standard_error, "out of memory");
    pending = {};
    status = failed;
  }
  const bool written = FlushStandardOutput(console);
  if (!written) status = failed;
  if (pending.file) {
    status = FinishOutput(pending, console, pending.complete && status == 0, status);
    if (written && !FlushStandardOutput(console)) status = 1;
  }
  return status;
}

}  // namespace kelmetra
