// The few operating-system calls the program makes, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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
  kNotAFile,  // a directory, a device or a socket, where a file must be read
};

// Reads the named file whole into the image.
LoadStatus LoadFile(const std::string& name, PfmImage& image);
// Reads an already open descriptor (standard input) to its end; not closed.
LoadStatus LoadStream(int fd, PfmImage& image);
// Reads the named file whole (a font file): a regular file or a stream (a
// pipe, a FIFO) of at most `limit` bytes. A larger file is kTooLarge without
// being read, a stream as soon as it passes the limit; a directory, a device
// or a socket is kNotAFile.
LoadStatus LoadBytes(const std::string& name, std::vector<std::uint8_t>& bytes,
                     std::size_t limit);
// Up to `count` first bytes of the named file, for a look at what it is;
// empty when it cannot be read.
std::vector<std::uint8_t> FileHead(const std::string& name, std::size_t count);

// The size of a regular file, when the system can tell it; for the message
// that says how much too large a file is.
std::optional<std::uint64_t> FileSize(const std::string& name);
// What the name is when it is no regular file ("a directory", "a character
// device", "a FIFO", "a socket"); empty for a regular file or none at all.
std::string FileKind(const std::string& name);
// Whether an output name stands for a device, FIFO or socket (on POSIX also
// any name in /dev/), which is written as named, without a default extension.
bool NamesADevice(const std::string& name);

// Makes the folder `path` and any of its parents that are missing, as
// mkdir -p does; on POSIX every component is walked as an output name's is
// (OutputFile), links included, and nothing is made past a refused one.
// False, with the reason, when it cannot be made or a file is there.
bool MakeFolders(const std::string& path, std::string& reason);

// The system's reason (strerror) for the last load or write of this layer
// that failed.
std::string LastErrorText();

bool IsTerminal(int fd);
// Whether two names reach the same file on disk; false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// Writes every byte, retrying short writes, and waiting on a non-blocking
// descriptor that is full; false on any failure.
bool WriteAll(int fd, const char* data, std::size_t count);

// For a thread that converts files beside the main thread (a batch run):
// keeps off this thread the signals that remove temporary files, so that
// they reach the main thread. Call first thing on the thread. Windows sends
// console events to a thread of its own, so there it does nothing.
void KeepCleanupSignalsOffThisThread();

// At the start of the process: an allocator that keeps what it got from the
// system to the end of the run, so that the threads of a batch or of a large
// font's conversion do not queue on the address space's lock for every
// font, and trim it (flushing every core's TLB) after each; and that serves
// large blocks from its arenas, where a block freed is reused, rather than
// from a fresh mapping each, whose every page is a fault.
void PrepareAllocator();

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

// How a commit may give the output its name.
enum class CommitMode {
  kReplace,     // whatever is there now is replaced
  kCreateOnly,  // only where nothing is there now: a file that appeared meanwhile stays
};

enum class CommitStatus {
  kOk,
  kCannotClose,    // writing out or closing the temporary file failed
  kCannotReplace,  // the temporary file could not take the name
  kNotCreated,     // kCreateOnly: a file is there now, or the file system cannot tell
  kKept,           // the file there is one the caller's check keeps
};

// After any status but kOk the temporary file is removed and the name is as
// it was.
struct CommitResult {
  CommitStatus status = CommitStatus::kOk;
  std::string reason;  // why, in a few words, for every status but kOk and kKept
  // What the replaced file had that the new one could not keep ("its POSIX
  // ACL (Operation not supported)"), for warnings.
  std::vector<std::string> losses;
};

// Asked at the moment of a replace about the regular file there, given its
// first bytes (up to kExistingHeadSize: one more than a PFM may hold, and
// none when it cannot be read): true keeps that file.
using KeepExisting = bool (*)(std::span<const std::uint8_t> head);
inline constexpr std::size_t kExistingHeadSize = 32769;

// The output file of a run. A regular file, or a symbolic link chain to one,
// is replaced only by Commit, with a rename inside the directory of the file
// that the chain leads to; until then the user's file is untouched.
//
// Links and files in a sticky directory that others may write are treated
// as the kernel's fs.protected_symlinks and fs.protected_regular treat them:
// a link owned by neither the user nor the directory's owner is not
// followed, and a file of another user than those two is not replaced. On
// POSIX the program follows every link of the name itself, in every
// component: the sticky rule holds for each, and a link in a directory of
// neither root nor the user (or `..` out of one) is followed only to what
// that directory's owner owns.
//
// Many may be open at once, on any threads: each temporary file is known to
// a fixed table that the signal handlers read (on Windows, the console
// handler), so that SIGINT, SIGTERM, SIGHUP and every other catchable signal
// whose default ends the process (a console break or close) removes every
// temporary file before the program dies of it. The handlers are installed
// with the first temporary file and stay; a handler that was there before
// is called instead of the default, and the run goes on if it returns. A
// thread other than the main one should call KeepCleanupSignalsOffThisThread.
class OutputFile {
 public:
  // At most this many temporary files at once; Open refuses one more.
  static constexpr std::size_t kMaxPending = 256;

  // nullptr when the name cannot be written: an existing file the user may
  // not write, a link or file that a sticky directory protects, or a
  // directory where no temporary file can be created. `reason` then says
  // why, in a few words.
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
  // bits, its owner and group where the process may set them, its extended
  // attributes of the user. namespace and its POSIX ACL (on Windows, its
  // hidden, system and not-indexed attributes), and its bytes reach the disk
  // before the rename; a new one gets the bits that creating it in place
  // would have given. A file that `keep` keeps is not replaced. Closes the
  // file either way; a file written in place is only closed.
  CommitResult Commit(CommitMode mode = CommitMode::kReplace, KeepExisting keep = nullptr);
  // Closes the file and removes the temporary one; the name stays as it was.
  void Discard();

 private:
  struct State;
  explicit OutputFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kelmetra
