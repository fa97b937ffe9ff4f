// The steps that the modes share.
#include "driver/steps.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/checks.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/fields.h"
#include "core/font_signature.h"
#include "driver/command_line.h"
#include "platform/platform.h"
#include "walk/convert.h"

namespace kelmetra {

std::vector<std::string> MessageLines(const RunError& error) {
  std::vector<std::string> lines;
  // Many errors here are thrown with an empty message and reasons alone; the test keeps them from
  // starting with a blank line.
  if (*error.what() != '\0') lines.push_back(error.what());
  lines.insert(lines.end(), error.reasons().begin(), error.reasons().end());
  return lines;
}

bool WriteBlock(int fd, std::string_view bytes, std::string& reason) {
  if (WriteAll(fd, bytes.data(), bytes.size())) return true;
  // Taken at once, since a later system call could replace the last error.
  reason = LastErrorText();
  return false;
}

bool FlushStandardOutput(Console& console) {
  if (console.standard_output.Flush()) return true;
  // Output may be flushed more than once in a run. The flag lives in the console, so the failure
  // is told the first time and later calls just return false.
  if (!console.output_failure_told) {
    Diagnose(console.standard_error,
             "can not write to standard output: " + console.standard_output.failure_reason());
    console.output_failure_told = true;
  }
  return false;
}

// Turns a failed load into one line with the detail that the program's own message lacks. Call it
// straight after the load, as several cases read the last system error. An empty name stands for
// standard input, which has no kind or size to look up.
std::string LoadReason(LoadStatus status, const std::string& name, std::uint64_t capacity) {
  const std::string subject = Subject(name);
  const std::string kind = name.empty() ? "" : FileKind(name);
  switch (status) {
    case LoadStatus::kOk: break;
    case LoadStatus::kNotFound:
    case LoadStatus::kCannotOpen: return "can not open " + subject + ": " + LastErrorText();
    case LoadStatus::kCannotGetSize:
      return "can not get the size of " + subject + ": " + LastErrorText();
    case LoadStatus::kTooLarge:
      // The size is asked for anew, because the status doesn't carry it. When there is none to
      // give, the message falls back on the kind of file, then on the limit alone.
      if (std::optional<std::uint64_t> size = name.empty() ? std::nullopt : FileSize(name)) {
        return subject + " is " + std::to_string(*size) + " bytes; at most " +
               std::to_string(capacity) + " fit";
      }
      if (!kind.empty()) {
        return subject + " is " + kind + " and holds more than " + std::to_string(capacity) +
               " bytes";
      }
      return subject + " holds more than " + std::to_string(capacity) + " bytes";
    case LoadStatus::kCannotRead: return "can not read from " + subject + ": " + LastErrorText();
    case LoadStatus::kCannotClose: return "can not close " + subject + ": " + LastErrorText();
    case LoadStatus::kNotAFile:
      // Without a kind to name, the message still says that it is no file.
      return "can not read from " + subject + ": it is " + (kind.empty() ? "no file" : kind);
  }
  // Reached for kOk, which has no reason to give.
  return {};
}

std::string FontModeHint(const std::string& name) {
  const std::string subject = Subject(name);
  // Standard input has no name to repeat, so the example command shows FONT.pfb in its place.
  return subject + " is a Type 1 font, not a PFM file; for the complete AFM name it with --font: "
         "kelmetra --font " + (name.empty() ? "FONT.pfb" : name) + " FILE.pfm";
}

namespace {

// Picks the program's own message for a status and adds the caller's reasons to it. It returns
// only for kOk, so callers may treat the line after a failed load as not reached. Two pairs share
// a message, kNotFound with kCannotOpen and kNotAFile with kCannotRead; there the reasons tell
// them apart.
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
    case LoadStatus::kNotAFile: throw UsageError("Can not read from " + name, std::move(reasons));
  }
}

}  // namespace

// Fonts copied onto a case-sensitive system are usually named in lower case.
void LoadPfmImage(CommandLine& line, PfmImage& image, int standard_input) {
  if (line.pfm_file_name.empty()) {
    // Reading from a terminal would wait for typed input with no sign of why, so the run ends with
    // a hint instead.
    if (IsTerminal(standard_input)) {
      throw UsageError("", {"no PFM file named, and standard input is a terminal "
                            "(see 'kelmetra --help')"});
    }
    LoadStatus status = LoadStream(standard_input, image);
    if (status != LoadStatus::kOk) {
      ThrowLoadError(status, line.pfm_file_name,
                     {LoadReason(status, line.pfm_file_name, image.capacity())});
    }
    return;
  }
  LoadStatus status = LoadFile(line.pfm_file_name, image);
  if (status == LoadStatus::kOk) return;
  std::vector<std::string> reasons{LoadReason(status, line.pfm_file_name, image.capacity())};
  // A Type 1 font given in place of a PFM may be too large for the image. Its first 16 bytes are
  // enough to know it by, and the user is then pointed to --font.
  if (status == LoadStatus::kTooLarge && StartsAsType1Font(FileHead(line.pfm_file_name, 16))) {
    reasons.push_back(FontModeHint(line.pfm_file_name));
  }
  // The second try is for a name whose extension the program added: a name tried as X.PFM is tried
  // as X.pfm, with the rest of its letters kept. A name the user typed in full is not changed, and
  // where case makes no difference the retry would look for the same file.
  if (status == LoadStatus::kNotFound && line.pfm_extension_added && FileNamesAreCaseSensitive()) {
    std::string lower = line.pfm_file_name.substr(0, line.pfm_file_name.size() - 3) + "pfm";
    LoadStatus retry = LoadFile(lower, image);
    if (retry == LoadStatus::kOk) {
      // The line must name the file that was really read, for whatever uses the name after this.
      line.pfm_file_name = lower;
      return;
    }
    reasons.push_back(LoadReason(retry, lower, image.capacity()));
    // Any failure other than kNotFound means that the lower-case name led further than the first,
    // so the error is about that file. Otherwise the first name and status stand, with both
    // reasons listed.
    if (retry != LoadStatus::kNotFound) {
      line.pfm_file_name = lower;
      status = retry;
    }
  }
  ThrowLoadError(status, line.pfm_file_name, std::move(reasons));
}

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& name, NewFilePolicy policy) {
  std::string reason;
  std::unique_ptr<OutputFile> output = OutputFile::Open(name, policy, &reason);
  // A failure ends in this throw, so callers can use the returned pointer without a test.
  if (!output) throw UsageError("Can not open " + name, {"can not create " + name + ": " + reason});
  return output;
}

// Gives the refusal as a value, for a caller that wants to go on; RefuseToOverwrite throws the
// same message and reasons. An empty input name means there is no named file to protect.
std::optional<RunError> OverwriteRefusal(const std::string& output, const std::string& input,
                                         const std::string& what) {
  // The output first: most often it is not there yet, and the input then
  // needs no look.
  if (input.empty() || !SameFile(output, input)) return std::nullopt;
  return RunError("Can not overwrite the " + what + " " + output,
                  {output + " is the " + what + " " + input + " itself; it is left as it is"});
}

void RefuseToOverwrite(const std::string& output, const std::string& input,
                       const std::string& what) {
  if (std::optional<RunError> refusal = OverwriteRefusal(output, input, what)) {
    // Thrown as a UsageError with the same texts, so both forms print the same lines.
    throw UsageError(refusal->what(), refusal->reasons());
  }
}

// Goes from cheap tests to dear ones: the signatures of the Type 1 and sfnt formats, then a
// plausible dfSize, then the PostScript check, and last a whole walk. `head` need not be the whole
// file.
bool IsFontFile(std::span<const std::uint8_t> head) {
  if (StartsAsType1Font(head) || IsForeignSfntFont(head)) return true;
  auto image = std::make_unique<PfmImage>();
  // No bytes, or bytes that the image does not take, are no font.
  if (head.empty() || !image->Assign(head.data(), head.size())) return false;
  // Most files fail the first check; telling so here spares the walk its
  // exception, whose first throw costs a static program half a millisecond.
  if (!PlausibleSize(image->S32(header::dfSize), image->size())) return false;
  // --font reads any PFM as a PostScript font's; the default mode reads one
  // whose device is not exactly "PostScript" as another device's.
  if (PassesAsPostScriptPfm(*image)) return true;
  // The walk is made for its verdict alone, and the text it writes goes to a sink that nobody
  // reads.
  Sink ignored;
  std::optional<WalkFailure> failure = Walk(*image, false, "", ignored);
  // Only a walk that finds the input not valid clears the file for replacement. One that stops for
  // another reason still counts as a font, so doubt keeps the file.
  return !failure || !failure->not_valid;
}

UsageError WriteError(const std::string& name, const Sink& sink) {
  // Both overloads lead to one wording, whether the reason comes from a sink or from the caller.
  return WriteError(name, sink.failure_reason());
}

UsageError WriteError(const std::string& name, const std::string& reason) {
  return UsageError("Can not write to " + name, {"can not write to " + name + ": " + reason});
}

std::optional<CommitResult> EndOutput(OutputFile& output, bool complete, KeepExisting keep) {
  // An incomplete output is dropped when the name can be left as it was; nullopt then tells the
  // caller that nothing was committed. An incomplete output without that property goes on to
  // Commit, but with kCreateOnly.
  if (!complete && output.KeepsNameOnFailure()) {
    output.Discard();
    return std::nullopt;
  }
  // A failed run's output never goes over a file that appeared meanwhile.
  return output.Commit(complete ? CommitMode::kReplace : CommitMode::kCreateOnly, keep);
}

// Puts a commit's outcome into words without throwing. `losses` are warnings about a replaced
// file, `errors` are the lines to print, and `close_error` is also set for the two failures that a
// caller may want to throw.
CommitLines DescribeCommit(const CommitResult& result, const std::string& name) {
  CommitLines lines;
  // Losses are told whatever the status is, so they are gathered before the switch.
  for (const std::string& loss : result.losses) {
    lines.losses.push_back(name + " is replaced without " + loss);
  }
  switch (result.status) {
    case CommitStatus::kOk: break;
    // Worded for a font file; WriteMapFile replaces this line when the file kept is something
    // else.
    case CommitStatus::kKept: lines.errors = {name + " is a font file; it is not replaced"}; break;
    case CommitStatus::kNotCreated:
      // Sets lines only: with `close_error` left empty, a caller can tell this case from a failed
      // close or rename.
      lines.errors = {name + " is not created: " + result.reason +
                      "; what is there is left as it is"};
      break;
    case CommitStatus::kCannotClose:
      lines.close_error =
          UsageError("Can not close " + name, {"can not close " + name + ": " + result.reason});
      break;
    case CommitStatus::kCannotReplace:
      // A failed rename shares the program's message with a failed close, "Can not close NAME",
      // and the reason after it tells what really failed.
      lines.close_error = UsageError(
          "Can not close " + name, {"can not rename the output to " + name + ": " + result.reason});
      break;
  }
  // The lines are made from the error itself, so printing `errors` and throwing `close_error` give
  // the same text.
  if (lines.close_error) lines.errors = MessageLines(*lines.close_error);
  return lines;
}

}  // namespace kelmetra
