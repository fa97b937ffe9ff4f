// The few operating-system calls the program makes, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelmetra {

class PfmImage;

// Sets standard input and output to pass bytes through unchanged (no CR LF
// translation); called once, before anything is read or written.
void PrepareStandardStreams();
// The program's arguments in UTF-8, without the program's own name. Where
// the system hands them over in another form, `argv` is not used.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether an argument that begins with "/" and holds a further "/" is a
// file name (an absolute path) instead of a switch.
bool SlashPathsAreFileNames();
// Whether file names differ by case, so that NAME.pfm is worth a try when
// NAME.PFM is missing.
bool FileNamesAreCaseSensitive();

enum class LoadStatus {
  kOk,
  kNotFound,  // no such file: the caller may try another spelling
  kCannotOpen,
  kCannotGetSize,
  kTooLarge,
  kCannotRead,
  kCannotClose,
};

// Reads the named file whole into the image.
LoadStatus LoadFile(const std::string& name, PfmImage& image);
// Reads an already open descriptor (standard input) to its end; not closed.
LoadStatus LoadStream(int fd, PfmImage& image);
// Reads the named file whole, whatever its size (a font file); never
// kTooLarge.
LoadStatus LoadBytes(const std::string& name, std::vector<std::uint8_t>& bytes);

// The file's size, when the system can tell it; for the message that says how
// much too large a file is.
std::optional<std::uint64_t> FileSize(const std::string& name);

// The system's reason (strerror) for the last call of this layer that failed.
std::string LastErrorText();

bool IsTerminal(int fd);
// Whether two names reach the same file on disk; false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// Writes every byte, retrying short writes; false on any failure.
bool WriteAll(int fd, const char* data, std::size_t count);

// What an output name was when it was opened.
enum class OutputKind {
  kNew,        // nothing there yet: written to a temporary file that takes the name
  kReplacing,  // a regular file: written to a temporary file that replaces it
  kDirect,     // a device, FIFO or the like: written in place
};

// What a failed run leaves under a name that did not exist before.
enum class NewFilePolicy {
  kKeepWhatWasWritten,   // the partial output, as if written in place
  kCreateOnlyOnSuccess,  // nothing: the name comes into being only with a complete output
};

// Whether a failed run must leave the name exactly as it found it, and so
// discard its output rather than commit it.
constexpr bool KeepsNameOnFailure(OutputKind kind, NewFilePolicy policy) {
  return kind == OutputKind::kReplacing ||
         (kind == OutputKind::kNew && policy == NewFilePolicy::kCreateOnlyOnSuccess);
}

enum class CommitStatus {
  kOk,
  kCannotClose,    // the temporary file is removed, the name is as it was
  kCannotReplace,  // the temporary file could not take the name; it is removed
};

// The output file of a run. A regular file, or a symbolic link chain to one,
// is replaced only by Commit, with a rename inside the directory of the file
// that the chain leads to; until then the user's file is untouched, and a
// SIGINT, SIGTERM or SIGHUP (on Windows, a console break or close) removes
// the temporary file before the program dies of it. One at a time: a signal
// knows of one temporary file only.
class OutputFile {
 public:
  // nullptr when the name cannot be written: an existing file the user may
  // not write, or a directory where no temporary file can be created.
  // `reason` then says why, in a few words.
  static std::unique_ptr<OutputFile> Open(const std::string& name, NewFilePolicy policy,
                                          std::string* reason = nullptr);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Discards unless committed.
  ~OutputFile();

  int fd() const;
  OutputKind kind() const;
  // Whether a failed run must leave the name exactly as it found it, and so
  // Discard rather than Commit.
  bool KeepsNameOnFailure() const;

  // What was written takes the name: a replaced file keeps its permission
  // bits, and its owner and group where the process may set them; a new one
  // gets the bits that creating it in place would have given. Closes the
  // file either way.
  CommitStatus Commit();
  // Closes the file and removes the temporary one; the name stays as it was.
  void Discard();

 private:
  struct State;  // the platform's own
  explicit OutputFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kelmetra
