// The steps of a run that both the default mode and the complete-AFM mode
// take: loading the PFM, and opening the output file.
#include "driver/steps.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/platform.h"
#include "driver/command_line.h"

namespace kelmetra {
namespace {

std::string Subject(const std::string& name) { return name.empty() ? "standard input" : name; }

}  // namespace

std::string LoadReason(LoadStatus status, const std::string& name, std::size_t capacity) {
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
               std::to_string(capacity) + " fit";
      }
      return subject + " holds more than " + std::to_string(capacity) + " bytes";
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
      ThrowLoadError(status, line.PfmFileName,
                     {LoadReason(status, line.PfmFileName, image.capacity())});
    }
    return;
  }
  LoadStatus status = LoadFile(line.PfmFileName, image);
  if (status == LoadStatus::kOk) return;
  std::vector<std::string> reasons{LoadReason(status, line.PfmFileName, image.capacity())};
  if (status == LoadStatus::kNotFound && line.pfm_extension_added && FileNamesAreCaseSensitive()) {
    std::string lower = line.PfmFileName.substr(0, line.PfmFileName.size() - 3) + "pfm";
    LoadStatus retry = LoadFile(lower, image);
    if (retry == LoadStatus::kOk) {
      line.PfmFileName = lower;
      return;
    }
    reasons.push_back(LoadReason(retry, lower, image.capacity()));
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

}  // namespace kelmetra
