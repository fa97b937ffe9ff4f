// The steps that the modes share: loading the PFM, opening and ending the
// output file, and the forms of their messages. Every mode depends on these,
// never on another mode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/sink.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "platform/platform.h"

namespace kelmetra {

// The failure of one file's job: the lines for standard error, and no
// syntax line. In a batch the other files go on.
class FileError : public RunError {
 public:
  using RunError::RunError;
};

// The platform's writer for a Sink on a file descriptor: every byte, or
// false with the system's reason.
bool WriteBlock(int fd, std::string_view bytes, std::string& reason);

// Whether this build reads Type 1 fonts, and so has the complete-AFM modes
// and --check --font. The build takes font_steps.cc and the files that read
// fonts, or font_reader_absent.cc in their place; nothing else decides it.
bool HasFontReader();

// Whether a file's first bytes are a TrueType or OpenType font (or a
// collection of them) that no output replaces: every one but those that
// Kelmetra made, which are replaced as an AFM is (a build without the font
// reader keeps them all).
bool IsForeignSfntFont(std::span<const std::uint8_t> head);

// The lines for standard error of an error that ends a run or a file's job:
// the program's own message first, when it has one, then what it cannot say.
std::vector<std::string> MessageLines(const RunError& error);

// Writes out standard output; false when it fails, which standard error is
// told once in a run.
bool FlushStandardOutput(Console& console);

// The standard-error line for one failed load of `name` (empty: standard
// input), a file of at most `capacity` bytes; the system's reason is read
// at once.
std::string LoadReason(LoadStatus status, const std::string& name,
                       std::uint64_t capacity = PfmImage::kCapacity);

// The standard-error line for a Type 1 font given where a PFM belongs.
std::string FontModeHint(const std::string& name);

// Reads the PFM file, or standard input when none is named; throws the
// UsageError of the load message. A name that got the default extension
// falls back to the lower-case one where names differ by case, and then
// becomes that name.
void LoadPfmImage(CommandLine& line, PfmImage& image, int standard_input);

// "Can not open " when the name may not be written, or no temporary file can
// be made beside the file it names.
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& name, NewFilePolicy policy);

// "Can not overwrite the " + what + " " + output, with its reason, when the
// output is the file that `input` names: a conversion never destroys its
// own input. OverwriteRefusal gives it as data, RefuseToOverwrite throws it
// as a UsageError.
std::optional<RunError> OverwriteRefusal(const std::string& output, const std::string& input,
                                         const std::string& what);
void RefuseToOverwrite(const std::string& output, const std::string& input,
                       const std::string& what);

// Whether a file, given its first bytes, is a font file that no output
// replaces: a Type 1 font, or a PFM that the default mode or --font would
// read (one that passes the plausibility checks of either reading).
bool IsFontFile(std::span<const std::uint8_t> head);

// "Can not write to " + name, with the reason of the sink's failed write.
UsageError WriteError(const std::string& name, const Sink& sink);
UsageError WriteError(const std::string& name, const std::string& reason);

// The end of an output file in either mode, once everything else is
// written: a complete output takes the name unless a font file is there; an
// incomplete one takes it only where a failed run may keep what it wrote,
// and only while the name is still free. Returns the commit's result;
// nullopt when the output was discarded without one (a failed run whose
// name must stay as it was). `keep` decides what else stays (a batch keeps
// every file that Kelmetra did not write).
std::optional<CommitResult> EndOutput(OutputFile& output, bool complete,
                                      KeepExisting keep = IsFontFile);

// What a commit's result tells standard error about the output `name`:
// what a replaced file lost, each a warning's text, and the errors, each a
// line. A name that could not be given (kCannotClose, kCannotReplace) is
// the error "Can not close " + name with its reason, in `close_error`.
struct CommitLines {
  std::vector<std::string> losses;
  std::vector<std::string> errors;
  std::optional<UsageError> close_error;
};
CommitLines DescribeCommit(const CommitResult& result, const std::string& name);

}  // namespace kelmetra
