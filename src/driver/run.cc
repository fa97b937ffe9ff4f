// The run sequence, from the banner to the exit status.
#include "driver/run.h"

#include <memory>
#include <optional>

#include "core/platform.h"
#include "driver/command_line.h"
#include "listing/primitives.h"

namespace kelmetra {
namespace {

void ThrowLoadError(LoadStatus status, const std::string& name) {
  switch (status) {
    case LoadStatus::kOk: return;
    case LoadStatus::kNotFound:
    case LoadStatus::kCannotOpen: throw UsageError("Can not open " + name);
    case LoadStatus::kCannotGetSize: throw UsageError("Can not get size of " + name);
    case LoadStatus::kTooLarge: throw UsageError("Internal buffer to small to read " + name);
    case LoadStatus::kCannotRead: throw UsageError("Can not read from " + name);
    case LoadStatus::kCannotClose: throw UsageError("Can not close " + name);
  }
}

// Reads the PFM file, or standard input when none is named. A name that got
// the default extension falls back to the lower-case one, as fonts copied
// onto this platform are usually named.
void LoadPfmImage(CommandLine& line, PfmImage& image, int standard_input) {
  if (line.PfmFileName.empty()) {
    if (IsTerminal(standard_input)) throw UsageError("");
    ThrowLoadError(LoadStream(standard_input, image), line.PfmFileName);
    return;
  }
  LoadStatus status = LoadFile(line.PfmFileName, image);
  if (status == LoadStatus::kNotFound && line.pfm_extension_added) {
    std::string lower = line.PfmFileName.substr(0, line.PfmFileName.size() - 3) + "pfm";
    LoadStatus retry = LoadFile(lower, image);
    if (retry != LoadStatus::kNotFound) {
      line.PfmFileName = lower;
      status = retry;
    }
  }
  ThrowLoadError(status, line.PfmFileName);
}

// "Can not open " when the name may not be written, or no temporary file
// can be made beside the file it names.
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& name, NewFilePolicy policy) {
  std::unique_ptr<OutputFile> output = OutputFile::Open(name, policy);
  if (!output) throw UsageError("Can not open " + name);
  return output;
}

// Walks into the output file. A failed run leaves a file that must keep its
// name exactly as it was: the not-valid or fatal message goes to `messages`
// alone, and a write that failed into the discarded temporary file is not
// reported, since nothing of the user's was touched. Any other output holds
// what was written, as if written in place.
int ConvertToFile(PfmImage& image, const CommandLine& line, Sink& messages,
                  NewFilePolicy policy) {
  const std::string& name = line.OutputFileName;
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, policy);
  const bool keeps_name = output->KeepsNameOnFailure();
  Sink sink(output->fd());
  std::optional<std::string> message = Walk(image, line.Verbose, line.PfmFileName, sink);
  if (message && !keeps_name) sink.Line(*message);
  // A failure found only now, when the buffer goes out, is a failed write.
  const bool written = sink.Flush();
  const bool complete = !message && written;
  if (complete || !keeps_name) {
    CommitStatus status = output->Commit();
    if (!written) throw UsageError("Can not write to " + name);
    if (status != CommitStatus::kOk) throw UsageError("Can not close " + name);
    return complete ? 0 : 1;
  }
  output->Discard();
  if (!message) throw UsageError("Can not write to " + name);
  messages.Line(*message);
  return 1;
}

}  // namespace

int RunKelmetra(std::span<const std::string_view> arguments, Console console) {
  Sink& standard_output = console.standard_output;
  SectionHeading(standard_output, kProgramTitle);
  SectionHeading(standard_output, kSecondTitle);
  try {
    CommandLine line = ParseCommandLine(arguments);
    auto image = std::make_unique<PfmImage>();
    LoadPfmImage(line, *image, console.standard_input);
    if (line.OutputFileName.empty()) {
      return Convert(*image, line.Verbose, line.PfmFileName, standard_output) ? 0 : 1;
    }
    // Never let the conversion destroy its own input.
    if (!line.PfmFileName.empty() && SameFile(line.PfmFileName, line.OutputFileName)) {
      throw UsageError("Can not overwrite the PFM file " + line.OutputFileName);
    }
    return ConvertToFile(*image, line, standard_output, NewFilePolicy::kKeepWhatWasWritten);
  } catch (const UsageError& error) {
    if (*error.what() != '\0') standard_output.Line(error.what());
    standard_output.Line(kSyntaxLine);
    return 1;
  }
}

}  // namespace kelmetra
