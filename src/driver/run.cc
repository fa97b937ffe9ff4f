// The run sequence, from the banner to the exit status.
#include "driver/run.h"

#include <memory>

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
// onto a case-sensitive system are usually named.
void LoadPfmImage(CommandLine& line, PfmImage& image, int standard_input) {
  if (line.PfmFileName.empty()) {
    if (IsTerminal(standard_input)) throw UsageError("");
    ThrowLoadError(LoadStream(standard_input, image), line.PfmFileName);
    return;
  }
  LoadStatus status = LoadFile(line.PfmFileName, image);
  if (status == LoadStatus::kNotFound && line.pfm_extension_added &&
      FileNamesAreCaseSensitive()) {
    std::string lower = line.PfmFileName.substr(0, line.PfmFileName.size() - 3) + "pfm";
    LoadStatus retry = LoadFile(lower, image);
    if (retry != LoadStatus::kNotFound) {
      line.PfmFileName = lower;
      status = retry;
    }
  }
  ThrowLoadError(status, line.PfmFileName);
}

// The output file; closed on every path out of the run.
class OutputFile {
 public:
  OutputFile(const std::string& name, int fd) : name_(name), fd_(fd), sink_(fd) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd_ >= 0) CloseFile(fd_);
  }

  Sink& sink() { return sink_; }

  // A failure found only now, when the buffer goes out, is a failed write.
  void FinishOutput() {
    if (!sink_.Flush()) throw UsageError("Can not write to " + name_);
    int fd = fd_;
    fd_ = -1;
    if (!CloseFile(fd)) throw UsageError("Can not close " + name_);
  }

 private:
  std::string name_;
  int fd_ = -1;
  Sink sink_;
};

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& name) {
  int fd = CreateFile(name);
  if (fd < 0) throw UsageError("Can not open " + name);
  return std::make_unique<OutputFile>(name, fd);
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
    std::unique_ptr<OutputFile> output = OpenOutputFile(line.OutputFileName);
    bool complete = Convert(*image, line.Verbose, line.PfmFileName, output->sink());
    output->FinishOutput();
    return complete ? 0 : 1;
  } catch (const UsageError& error) {
    if (*error.what() != '\0') standard_output.Line(error.what());
    standard_output.Line(kSyntaxLine);
    return 1;
  }
}

}  // namespace kelmetra
