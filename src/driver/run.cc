// The run sequence, from the banner to the exit status.
#include "driver/run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/platform.h"
#include "driver/command_line.h"
#include "driver/steps.h"
#include "listing/primitives.h"

namespace kelmetra {
namespace {

std::string Subject(const std::string& name) { return name.empty() ? "standard input" : name; }

}  // namespace

std::string LoadReason(LoadStatus status, const std::string& name) {
  const std::string subject = Subject(name);
  switch (status) {
    case LoadStatus::kOk: break;
    case LoadStatus::kNotFound:
    case LoadStatus::kCannotOpen: return "can not open " + subject + ": " + LastErrorText();
    case LoadStatus::kCannotGetSize:
      return "can not get the size of " + subject + ": " + LastErrorText();
    case LoadStatus::kTooLarge:
      if (std::optional<std::uint64_t> size = name.empty() ? std::nullopt : FileSize(name)) {
        return subject + " is " + std::to_string(*size) + " bytes; at most " +
               std::to_string(PfmImage::kCapacity) + " fit";
      }
      return subject + " holds more than " + std::to_string(PfmImage::kCapacity) + " bytes";
    case LoadStatus::kCannotRead: return "can not read from " + subject + ": " + LastErrorText();
    case LoadStatus::kCannotClose: return "can not close " + subject + ": " + LastErrorText();
  }
  return {};
}

namespace {

void ThrowLoadError(LoadStatus status, const std::string& name, std::vector<std::string> reasons) {
  switch (status) {
    case LoadStatus::kOk: return;
    case LoadStatus::kNotFound:
    case LoadStatus::kCannotOpen: throw UsageError("Can not open " + name, std::move(reasons));
    case LoadStatus::kCannotGetSize:
      throw UsageError("Can not get size of " + name, std::move(reasons));
    case LoadStatus::kTooLarge:
      throw UsageError("Internal buffer to small to read " + name, std::move(reasons));
    case LoadStatus::kCannotRead: throw UsageError("Can not read from " + name, std::move(reasons));
    case LoadStatus::kCannotClose: throw UsageError("Can not close " + name, std::move(reasons));
  }
}

}  // namespace

// Fonts copied onto a case-sensitive system are usually named in lower case.
void LoadPfmImage(CommandLine& line, PfmImage& image, int standard_input) {
  if (line.PfmFileName.empty()) {
    if (IsTerminal(standard_input)) {
      throw UsageError("", {"no PFM file named, and standard input is a terminal "
                            "(see 'kelmetra --help')"});
    }
    LoadStatus status = LoadStream(standard_input, image);
    if (status != LoadStatus::kOk) {
      ThrowLoadError(status, line.PfmFileName, {LoadReason(status, line.PfmFileName)});
    }
    return;
  }
  LoadStatus status = LoadFile(line.PfmFileName, image);
  if (status == LoadStatus::kOk) return;
  std::vector<std::string> reasons{LoadReason(status, line.PfmFileName)};
  if (status == LoadStatus::kNotFound && line.pfm_extension_added && FileNamesAreCaseSensitive()) {
    std::string lower = line.PfmFileName.substr(0, line.PfmFileName.size() - 3) + "pfm";
    LoadStatus retry = LoadFile(lower, image);
    if (retry == LoadStatus::kOk) {
      line.PfmFileName = lower;
      return;
    }
    reasons.push_back(LoadReason(retry, lower));
    if (retry != LoadStatus::kNotFound) {
      line.PfmFileName = lower;
      status = retry;
    }
  }
  ThrowLoadError(status, line.PfmFileName, std::move(reasons));
}

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& name, NewFilePolicy policy) {
  std::string reason;
  std::unique_ptr<OutputFile> output = OutputFile::Open(name, policy, &reason);
  if (!output) throw UsageError("Can not open " + name, {"can not create " + name + ": " + reason});
  return output;
}

void RefuseToOverwrite(const std::string& output, const std::string& input,
                       const std::string& what) {
  if (input.empty() || !SameFile(input, output)) return;
  throw UsageError("Can not overwrite the " + what + " " + output,
                   {output + " is the " + what + " " + input + " itself; it is left as it is"});
}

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
    status = 1;
  }
  return status;
}

}  // namespace kelmetra
