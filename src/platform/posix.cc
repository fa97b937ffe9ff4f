// POSIX file access.
#include "core/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "platform/reading.h"

namespace kelmetra {
namespace {

// One read, again when a signal interrupts it.
ssize_t ReadSome(int fd, void* into, std::size_t count) {
  for (;;) {
    ssize_t got = read(fd, into, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

LoadStatus Load(int fd, PfmImage& image) {
  struct stat info;
  if (fstat(fd, &info) != 0) return LoadStatus::kCannotGetSize;
  std::optional<std::uint64_t> size;
  if (S_ISREG(info.st_mode)) {
    if (info.st_size < 0) return LoadStatus::kCannotGetSize;
    size = static_cast<std::uint64_t>(info.st_size);
  }
  return ReadImage(image, size,
                   [fd](void* into, std::size_t count) { return ReadSome(fd, into, count); });
}

}  // namespace

void PrepareStandardStreams() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool SlashPathsAreFileNames() { return true; }
bool FileNamesAreCaseSensitive() { return true; }

LoadStatus LoadFile(const std::string& name, PfmImage& image) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LoadStatus::kNotFound : LoadStatus::kCannotOpen;
  LoadStatus status = Load(fd, image);
  const int load_error = errno;
  if (close(fd) != 0 && status == LoadStatus::kOk) status = LoadStatus::kCannotClose;
  // The reason told is that of the step that failed, not of the close after it.
  if (status != LoadStatus::kCannotClose) errno = load_error;
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

LoadStatus LoadBytes(const std::string& name, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LoadStatus::kNotFound : LoadStatus::kCannotOpen;
  struct stat info;
  LoadStatus status = fstat(fd, &info) == 0 ? LoadStatus::kOk : LoadStatus::kCannotGetSize;
  if (status == LoadStatus::kOk && S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  if (status == LoadStatus::kOk) {
    status =
        ReadAll(bytes, [fd](void* into, std::size_t count) { return ReadSome(fd, into, count); });
  }
  const int load_error = errno;
  if (close(fd) != 0 && status == LoadStatus::kOk) status = LoadStatus::kCannotClose;
  if (status != LoadStatus::kCannotClose) errno = load_error;
  if (status != LoadStatus::kOk) bytes.clear();
  return status;
}

LoadStatus LoadStream(int fd, PfmImage& image) {
  LoadStatus status = Load(fd, image);
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

std::optional<std::uint64_t> FileSize(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0 || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::string LastErrorText() { return std::strerror(errno); }

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    ssize_t done = write(fd, data, count);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = EIO;
    if (done <= 0) return false;
    data += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

namespace {

// The signals that end a run from outside, and SIGXFSZ, which a file-size
// limit sends on the write that passes it.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
constexpr std::size_t kSignalCount = std::size(kCleanupSignals);

// The temporary file a signal must remove. A handler reaches nothing but
// globals, so this is the program's one mutable global: a name prepared
// before the file exists, read with an atomic load, which is safe in a
// handler.
std::atomic<const char*> pending_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void RemoveTemporaryAndDie(int signal_number) {
  const char* name = pending_temporary.load();
  if (name != nullptr) unlink(name);
  // Die of the same signal, so the exit status tells the caller what happened;
  // it is blocked here and arrives as soon as the handler returns.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kCleanupSignals) sigaddset(&set, signal_number);
  return set;
}

// Keeps the cleanup signals out while the temporary file and its prepared
// name change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set = CleanupSignalSet();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// Follows a chain of symbolic links to the name it ends at, which need not
// exist. False for a loop. `through_proc` tells of a hop through /proc, as
// /dev/stdout and /dev/fd/N take: those name an open stream, whose link text
// is no path to replace.
bool FollowLinks(const std::string& name, std::string& target, bool& through_proc) {
  target = name;
  through_proc = false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (target.starts_with("/proc/")) through_proc = true;
    std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    ssize_t length = readlink(target.c_str(), text.data(), text.size());
    if (length <= 0) return true;  // gone meanwhile: let the open report it
    if (static_cast<std::size_t>(length) == text.size()) continue;  // grew meanwhile: read again
    std::string link(text.data(), static_cast<std::size_t>(length));
    if (link.front() == '/') {
      target = link;
    } else {
      std::size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
  }
  errno = ELOOP;
  return false;
}

std::string DirectoryPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

struct OutputFile::State {
  OutputKind kind = OutputKind::kDirect;
  NewFilePolicy policy = NewFilePolicy::kKeepWhatWasWritten;
  int fd = -1;
  bool finished = false;
  std::string target;     // the file that the rename lands on
  std::string temporary;  // empty when written in place
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  struct sigaction previous[kSignalCount];
  bool installed[kSignalCount] = {};

  // A signal the user's shell ignores (nohup, a background job) stays ignored.
  void InstallHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndDie;
    action.sa_mask = CleanupSignalSet();
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      if (sigaction(kCleanupSignals[i], nullptr, &previous[i]) != 0 ||
          previous[i].sa_handler == SIG_IGN) {
        continue;
      }
      installed[i] = sigaction(kCleanupSignals[i], &action, nullptr) == 0;
    }
  }

  // Called with the signals held.
  void ForgetTemporary() {
    pending_temporary.store(nullptr);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      if (installed[i]) sigaction(kCleanupSignals[i], &previous[i], nullptr);
      installed[i] = false;
    }
    temporary.clear();
  }

  void RemoveTemporary() {
    SignalsHeld held;
    unlink(temporary.c_str());
    ForgetTemporary();
  }
};

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

OutputFile::~OutputFile() { Discard(); }

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& name, NewFilePolicy policy,
                                             std::string* reason) {
  auto refuse = [reason](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return nullptr;
  };
  auto state = std::make_unique<State>();
  state->policy = policy;
  bool through_proc = false;
  if (!FollowLinks(name, state->target, through_proc)) return refuse(std::strerror(errno));
  struct stat info;
  if (through_proc) {
    // written in place, whatever the stream is
  } else if (stat(state->target.c_str(), &info) != 0) {
    if (errno != ENOENT) return refuse(std::strerror(errno));
    state->kind = OutputKind::kNew;
    state->mode = 0666 & ~CurrentUmask();
  } else if (S_ISREG(info.st_mode)) {
    // A file the user may not write is refused as writing it in place would
    // refuse it, never replaced through a writable directory. Opened without
    // truncation, so nothing changes.
    int fd = open(state->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(std::strerror(errno));
    bool known = fstat(fd, &info) == 0;
    close(fd);
    if (!known) return refuse(std::strerror(errno));
    state->kind = OutputKind::kReplacing;
    state->mode = info.st_mode & 07777;
    state->owner = info.st_uid;
    state->group = info.st_gid;
  }

  if (state->kind == OutputKind::kDirect) {
    state->fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (state->fd < 0) return refuse(std::strerror(errno));
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
  }

  // Beside the file the link chain leads to, so the rename stays in one
  // directory and is atomic.
  std::string pattern = DirectoryPart(state->target) + ".kelmetra-XXXXXX";
  SignalsHeld held;
  state->fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (state->fd < 0) {
    // A missing directory says it all; otherwise the temporary file is news.
    if (errno == ENOENT) return refuse(std::strerror(errno));
    return refuse("no temporary file can be made in its directory: " +
                  std::string(std::strerror(errno)));
  }
  state->temporary = std::move(pattern);
  pending_temporary.store(state->temporary.c_str());
  state->InstallHandlers();
  return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
}

int OutputFile::fd() const { return state_->fd; }

OutputKind OutputFile::kind() const { return state_->kind; }

bool OutputFile::KeepsNameOnFailure() const {
  return kelmetra::KeepsNameOnFailure(state_->kind, state_->policy);
}

CommitStatus OutputFile::Commit() {
  State& state = *state_;
  if (state.finished) return CommitStatus::kOk;
  state.finished = true;
  int fd = state.fd;
  state.fd = -1;
  if (state.temporary.empty())
    return close(fd) == 0 ? CommitStatus::kOk : CommitStatus::kCannotClose;
  // Only root may give a file away; anyone else keeps what the temporary
  // file got, so a refusal is no error. The owner goes first, as changing it
  // may clear the set-id bits.
  if (state.kind == OutputKind::kReplacing && fchown(fd, state.owner, state.group) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), state.group) != 0) {
      // the group is kept only where the user belongs to it
    }
  }
  fchmod(fd, state.mode);
  if (close(fd) != 0) {
    state.RemoveTemporary();
    return CommitStatus::kCannotClose;
  }
  SignalsHeld held;
  if (rename(state.temporary.c_str(), state.target.c_str()) != 0) {
    unlink(state.temporary.c_str());
    state.ForgetTemporary();
    return CommitStatus::kCannotReplace;
  }
  state.ForgetTemporary();
  return CommitStatus::kOk;
}

void OutputFile::Discard() {
  State& state = *state_;
  if (state.finished) return;
  state.finished = true;
  if (state.fd >= 0) close(state.fd);
  state.fd = -1;
  if (!state.temporary.empty()) state.RemoveTemporary();
}

}  // namespace kelmetra
