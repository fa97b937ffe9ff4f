// The default mode. The output file takes its name last, once standard
// output is written out, so a failed write there, or a signal, leaves the
// old file.
#include "driver/default_mode.h"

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
#include "driver/steps.h"
#include "driver/texts.h"
#include "platform/platform.h"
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
};

// Only a complete output takes the name: a failed run leaves an existing
// file as it was and a new name free, with its message on standard output.
// A new name gets the message written as an output in place would, so that
// a write fails exactly where it would fail there; a device gets it.
int ConvertToFile(PfmImage& image, const CommandLine& line, Console& console,
                  std::vector<std::string>& reasons, PendingOutput& pending) {
  const std::string& name = line.output_file_name;
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, NewFilePolicy::kCreateOnlyOnSuccess);
  const bool in_place = output->kind() == OutputKind::kDirect;
  const bool replacing = output->kind() == OutputKind::kReplacing;
  Sink sink(output->fd(), WriteBlock);
  const bool type1 = StartsAsType1Font({image.buffer(), image.size()});
  std::optional<WalkFailure> failure = Walk(image, line.verbose, line.pfm_file_name, sink);
  if (failure) {
    reasons = failure->reasons;
    if (type1) reasons.push_back(FontModeHint(line.pfm_file_name));
  }
  if (failure && !replacing) sink.Line(failure->message);
  // A failure found only now, when the buffer goes out, is a failed write.
  const bool written = sink.Flush();
  const bool complete = !failure && written;
  if (complete || in_place) {
    pending = {std::move(output), name, complete};
    if (!written) throw WriteError(name, sink);
    if (complete) return 0;
    Complain(console, "", reasons);
    return 1;
  }
  output->Discard();
  if (!failure || (!written && !replacing)) throw WriteError(name, sink);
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

int RunSteps(Invocation& invocation, Console& console, PendingOutput& pending) {
  Sink& standard_output = console.standard_output;
  if (!invocation.quiet) {
    SectionHeading(standard_output, kProgramTitle);
    SectionHeading(standard_output, kSecondTitle);
  }
  // A walk that failed may be followed by a failed write of its output; both
  // reasons are told.
  std::vector<std::string> reasons;
  try {
    if (invocation.error) throw *invocation.error;
    CommandLine& line = invocation.line;
    auto image = std::make_unique<PfmImage>();
    LoadPfmImage(line, *image, console.standard_input);
    if (line.output_file_name.empty()) {
      const bool type1 = StartsAsType1Font({image->buffer(), image->size()});
      if (Convert(*image, line.verbose, line.pfm_file_name, standard_output, &reasons)) return 0;
      if (type1) reasons.push_back(FontModeHint(line.pfm_file_name));
      Complain(console, "", reasons);
      return 1;
    }
    // Never let the conversion destroy its own input.
    RefuseToOverwrite(line.output_file_name, line.pfm_file_name, "PFM file");
    return ConvertToFile(*image, line, console, reasons, pending);
  } catch (const UsageError& error) {
    return ReportUsageError(console, error, reasons);
  }
}

// The last step of a run with an output file. What the rename itself meets
// is told after it.
int FinishOutput(PendingOutput& pending, Console& console, bool complete, int status) {
  const std::optional<CommitResult> result = EndOutput(*pending.file, complete);
  if (!result) return status;
  const CommitLines told = DescribeCommit(*result, pending.name);
  for (const std::string& loss : told.losses) Diagnose(console.standard_error, "warning: " + loss);
  if (told.close_error) return ReportUsageError(console, *told.close_error, {});
  for (const std::string& error : told.errors) Diagnose(console.standard_error, error);
  switch (result->status) {
    case CommitStatus::kOk: return status;
    case CommitStatus::kKept: return 1;
    case CommitStatus::kNotCreated:
    case CommitStatus::kCannotClose:
    case CommitStatus::kCannotReplace: break;
  }
  return 1;
}

}  // namespace

int RunDefaultMode(Invocation& invocation, Console& console) {
  PendingOutput pending;
  int status = 1;
  try {
    status = RunSteps(invocation, console, pending);
  } catch (const std::bad_alloc&) {
    // An input may ask for more than there is; that ends the run, not the
    // program.
    Diagnose(console.standard_error, "out of memory");
    pending = {};
    status = 1;
  }
  const bool written = FlushStandardOutput(console);
  if (!written) status = 1;
  if (pending.file) {
    status = FinishOutput(pending, console, pending.complete && status == 0, status);
    if (written && !FlushStandardOutput(console)) status = 1;
  }
  return status;
}

}  // namespace kelmetra
