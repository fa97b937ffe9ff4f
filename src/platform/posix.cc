// POSIX file access.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/image.h"
#include "platform/error_text.h"
#include "platform/platform.h"
#include "platform/output_target.h"
#include "platform/reading.h"
#include "platform/temporary_table.h"

#ifndef O_PATH
#define O_PATH O_RDONLY  // a directory to work in, opened for reading where there is no O_PATH
#endif

namespace kelmetra {
namespace {

// Waits until a non-blocking descriptor is ready; false when it cannot.
bool AwaitReady(int fd, short events) {
  struct pollfd ready = {fd, events, 0};
  for (;;) {
    int count = poll(&ready, 1, -1);
    if (count > 0) return true;
    if (count < 0 && errno != EINTR) return false;
  }
}

// One read, again when a signal interrupts it or a non-blocking stream has
// nothing yet.
ssize_t ReadSome(int fd, void* into, std::size_t count) {
  for (;;) {
    ssize_t got = read(fd, into, count);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !AwaitReady(fd, POLLIN)) return -1;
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

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "";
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
  LoadStatus status = CloseAfterLoad(Load(fd, image), [fd] { return close(fd) == 0; });
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

LoadStatus LoadBytes(const std::string& name, std::vector<std::uint8_t>& bytes,
                     std::size_t limit) {
  bytes.clear();
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return LoadStatus::kNotFound;
    // A socket cannot be opened at all.
    return FileKind(name).empty() ? LoadStatus::kCannotOpen : LoadStatus::kNotAFile;
  }
  struct stat info;
  LoadStatus status = fstat(fd, &info) == 0 ? LoadStatus::kOk : LoadStatus::kCannotGetSize;
  if (status == LoadStatus::kOk) {
    // A FIFO is a stream like a pipe; a device may never end.
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
      status = LoadStatus::kNotAFile;
    } else if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
      status = LoadStatus::kTooLarge;
    }
  }
  if (status == LoadStatus::kOk) {
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    status = ReadAll(bytes, limit,
                     [fd](void* into, std::size_t count) { return ReadSome(fd, into, count); });
  }
  status = CloseAfterLoad(status, [fd] { return close(fd) == 0; });
  if (status != LoadStatus::kOk) bytes = {};
  return status;
}

std::vector<std::uint8_t> FileHead(const std::string& name, std::size_t count) {
  std::vector<std::uint8_t> head;
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return head;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !ReadUpTo(head, count, [fd](void* into, std::size_t n) { return ReadSome(fd, into, n); })) {
    head.clear();
  }
  close(fd);
  return head;
}

LoadStatus LoadStream(int fd, PfmImage& image) {
  LoadStatus status = Load(fd, image);
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

std::optional<std::uint64_t> FileSize(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

std::string FileKind(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? KindOf(info.st_mode) : "";
}

bool NamesADevice(const std::string& name) {
  if (name.starts_with("/dev/")) return true;
  struct stat info;
  return stat(name.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
                                            S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

std::string LastErrorText() { return SystemErrorText(errno); }

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool WriteAll(int fd, const char* data, std::size_t count) {
  return WriteWhole(data, count, [fd](const char* from, std::size_t n) {
    for (;;) {
      ssize_t done = write(fd, from, n);
      if (done >= 0) return done;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !AwaitReady(fd, POLLOUT)) return done;
    }
  });
}

namespace {

// Every catchable signal whose default ends the process from outside, and
// the ones a limit or a closed pipe sends (SIGXFSZ, SIGXCPU, SIGPIPE). SEGV,
// BUS, ILL, FPE, ABRT and TRAP come from faults, and stay with whoever
// handles those (the sanitizers, the fuzzer).
constexpr int kCleanupSignals[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGXFSZ, SIGXCPU, SIGUSR1,
    SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
};
constexpr std::size_t kSignalCount = std::size(kCleanupSignals);

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kCleanupSignals) sigaddset(&set, signal_number);
  return set;
}

// The temporary files in flight, for the handlers, which reach nothing but
// globals: so this table, the flag of the end and the handlers that were
// there before are the layer's only mutable globals. Each entry has a state
// of its own, so that threads making files at once never wait for each
// other; a handler waits only for an entry whose file is being made, which
// its thread (with the cleanup signals off) finishes at once.
constexpr std::size_t kTemporaryNameSize = 24;  // ".kelmetra-" and 12 hex digits
using platform::kFree, platform::kMaking, platform::kPending;
struct PendingTemporary {
  std::atomic<int> state{kFree};
  int directory = -1;
  char name[kTemporaryNameSize] = {};
};
PendingTemporary pending[OutputFile::kMaxPending];
// Set by a handler before it cleans up: no file is made after it.
std::atomic<bool> ending{false};
struct sigaction previous_actions[kSignalCount];
std::once_flag handlers_installed;

// Keeps the cleanup signals off the calling thread while an entry changes,
// so that a handler never waits for its own thread.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set = CleanupSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// For a handler that then ends the process. A thread that took an entry
// before `ending` was set is waited for; one that takes one after it sees
// `ending` and makes no file (both orders are sequentially consistent).
void RemoveEveryTemporary() {
  ending.store(true);
  for (PendingTemporary& entry : pending) {
    int state = entry.state.load();
    while (state == kMaking) state = entry.state.load();
    if (state == kPending) unlinkat(entry.directory, entry.name, 0);
  }
}

extern "C" void OnCleanupSignal(int signal_number, siginfo_t* info, void* context) {
  std::size_t index = 0;
  while (index < kSignalCount && kCleanupSignals[index] != signal_number) ++index;
  if (index == kSignalCount) return;
  const struct sigaction& before = previous_actions[index];
  const int saved_errno = errno;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal_number, info, context);
    errno = saved_errno;
    return;
  }
  if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(signal_number);
    errno = saved_errno;
    return;
  }
  RemoveEveryTemporary();
  // Die of the same signal, so the exit status tells the caller what
  // happened; it is blocked here and arrives as soon as the handler returns.
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// A signal the user's shell ignores (nohup, a background job) stays ignored.
void InstallHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnCleanupSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  action.sa_mask = CleanupSignalSet();
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kCleanupSignals[i], nullptr, &previous_actions[i]) != 0 ||
        ((previous_actions[i].sa_flags & SA_SIGINFO) == 0 &&
         previous_actions[i].sa_handler == SIG_IGN)) {
      continue;
    }
    sigaction(kCleanupSignals[i], &action, nullptr);
  }
}

// A name no other run is likely to pick; O_EXCL settles the rest.
std::string NextTemporaryName() {
  static std::atomic<std::uint64_t> counter{[] {
    std::random_device random;
    return (std::uint64_t{random()} << 32) ^ random();
  }()};
  const std::uint64_t value =
      (counter.fetch_add(0x9E3779B97F4A7C15ull) ^ (std::uint64_t(getpid()) << 20)) &
      0xFFFFFFFFFFFFull;
  char name[kTemporaryNameSize];
  std::snprintf(name, sizeof name, ".kelmetra-%012llx", static_cast<unsigned long long>(value));
  return name;
}

std::string ErrorText(int error) { return SystemErrorText(error); }

bool IsSticky(const struct stat& directory) {
  return (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// The rule of fs.protected_symlinks and fs.protected_regular: in a sticky
// directory that others may write, only what the user or the directory's
// owner owns is trusted.
bool Untrusted(const struct stat& directory, uid_t owner) {
  return IsSticky(directory) && owner != geteuid() && owner != directory.st_uid;
}

// Whether the directory is in /proc, whose links (/dev/stdout leads to
// /proc/self/fd/1) name open streams, not paths to replace.
bool InProc(int directory, const std::string& path) {
#ifdef __linux__
  struct statfs info;
  if (fstatfs(directory, &info) == 0) return info.f_type == 0x9fa0;  // PROC_SUPER_MAGIC
#else
  (void)directory;
#endif
  return path.starts_with("/proc/");
}

void Split(const std::string& path, std::string& directory, std::string& base) {
  const std::size_t slash = path.rfind('/');
  const std::size_t end = slash == std::string::npos ? 0 : slash == 0 ? 1 : slash;
  directory = slash == std::string::npos ? std::string(1, '.') : path.substr(0, end);
  base = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Root and the user running the program: a directory of theirs is trusted
// with its links.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

std::string OfUser(uid_t owner) { return "user " + std::to_string(owner); }

// A component's name as the messages show it: the path walked so far
// (empty for the working directory), then the name.
std::string Join(const std::string& here, const std::string& name) {
  if (here.empty()) return name;
  return here.back() == '/' ? here + name : here + "/" + name;
}

// A path walked one component at a time, each opened beside the directory
// before it with O_NOFOLLOW (or several in one call that refuses any link),
// so that the program follows every link itself and these rules hold for
// every component, not only the last:
// - in a sticky directory that others may write, a link is followed only
//   when the user or the directory's owner owns it, as fs.protected_symlinks
//   has it for any component;
// - in a directory of neither root nor the user, a link is followed, and
//   `..` taken out of it, only to what that directory's owner owns: a link
//   one user planted never leads the program to another user's file.
// So root still writes into a user's own folder (nothing is followed
// there), and the user's own links and folders work as the kernel's would.
class PathWalk {
 public:
  struct Part {
    std::string name;
    std::string shown;   // the path to it, for messages
    bool given = false;  // from the path as given, not from a link's text
  };

  PathWalk() = default;
  PathWalk(const PathWalk&) = delete;
  PathWalk& operator=(const PathWalk&) = delete;
  ~PathWalk() {
    if (directory_ >= 0) close(directory_);
  }

  // At the root or the working directory, with all of `path` to go. With
  // `runs`, folders are entered several at a time where that can be
  // (OpenRun); not for folders that may have to be made.
  bool Begin(const std::string& path, bool runs, std::string& reason) {
    if (path.empty()) {
      reason = ErrorText(ENOENT);
      return false;
    }
    here_ = path.front() == '/' ? "/" : "";
    Push(path, true);
    runs_ = runs;
    if (runs_ && OpenRun(AT_FDCWD)) return true;
    return Open(here_.empty() ? "." : "/", reason);
  }

  std::size_t left() const { return todo_.size(); }
  int directory() const { return directory_; }
  // The directory's own entry, looked at when a rule needs it; nullptr
  // with the reason when it cannot be.
  const struct stat* Info(std::string& reason) {
    if (!info_known_) {
      if (fstat(directory_, &info_) != 0) {
        reason = ErrorText(errno);
        return nullptr;
      }
      info_known_ = true;
    }
    return &info_;
  }
  // The directory the walk is in, now the caller's to close.
  int TakeDirectory() { return std::exchange(directory_, -1); }

  // Takes the next component, which must lead to a directory: enters it or
  // follows the link it is. `make` makes a missing component of the path as
  // given (never one a link's text names) with the bits mkdir gives.
  bool Step(bool make, std::string& reason) {
    if (runs_ && !make && OpenRun(directory_)) return ReachedHere(reason);
    const Part part = TakeNext();
    if (part.name == ".") {
      here_ = part.shown;
      return ReachedHere(reason);
    }
    if (part.name == "..") return Leave(part, reason);
    for (int attempt = 0;; ++attempt) {
      const int next =
          openat(directory_, part.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0) {
        Enter(next, part.shown);
        return ReachedHere(reason);
      }
      const int error = errno;
      if (error == ENOENT && make && part.given && attempt < 8) {
        // Made meanwhile by someone else: entered as it is found.
        if (mkdirat(directory_, part.name.c_str(), 0777) == 0 || errno == EEXIST) continue;
        reason = ErrorText(errno);
        return false;
      }
      struct stat link;
      if ((error != ENOTDIR && error != ELOOP) ||
          fstatat(directory_, part.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        reason = ErrorText(error);
        return false;
      }
      if (!S_ISLNK(link.st_mode)) {
        reason = ErrorText(ENOTDIR);
        return false;
      }
      return MayFollow(part.shown, link, reason) && Follow(part, reason);
    }
  }

  // Takes the last component, for the caller to look at.
  Part TakeLast() { return TakeNext(); }

  // Whether the link at `shown`, whose own entry is `link`, may be followed
  // from the directory the walk is in.
  bool MayFollow(const std::string& shown, const struct stat& link, std::string& reason) {
    if (++hops_ > 40) {
      reason = ErrorText(ELOOP);
      return false;
    }
    const struct stat* info = Info(reason);
    if (info == nullptr) return false;
    if (IsSticky(*info) && link.st_uid != geteuid() && link.st_uid != info->st_uid) {
      reason = "the symbolic link " + shown + " belongs to " + OfUser(link.st_uid) +
               ", neither you nor the owner of its sticky directory that others may write (" +
               OfUser(info->st_uid) + "); it is not followed";
      return false;
    }
    return true;
  }

  // Follows the link `part` of the directory the walk is in: its text comes
  // next. One that changed meanwhile is looked at again.
  bool Follow(const Part& part, std::string& reason) {
    std::string text;
    for (std::size_t size = 256;; size *= 2) {
      text.resize(size);
      const ssize_t length = readlinkat(directory_, part.name.c_str(), text.data(), size);
      if (length <= 0) {
        todo_.push_back(part);
        return true;
      }
      if (static_cast<std::size_t>(length) < size) {
        text.resize(static_cast<std::size_t>(length));
        break;
      }
    }
    const struct stat* info = Info(reason);
    if (info == nullptr) return false;
    if (!TrustedOwner(info->st_uid)) promises_.push_back({todo_.size(), info->st_uid, part.shown});
    runs_ = true;
    if (text.front() == '/') {
      close(std::exchange(directory_, -1));
      here_ = "/";
      if (!Open("/", reason)) return false;
    }
    Push(text, false);
    return ReachedHere(reason);
  }

  // What the walk has come to (a directory entered, or the last component's
  // file, or for a new name its directory): each link whose text has been
  // walked to its end must lead to what its directory's owner owns.
  bool Reached(const struct stat& what, const std::string& shown, std::string& reason) {
    while (Due()) {
      const Promise& promise = promises_.back();
      if (what.st_uid != promise.owner) {
        reason = "the symbolic link " + promise.link + " is in a folder of " +
                 OfUser(promise.owner) + " and leads to " + shown + " of " + OfUser(what.st_uid) +
                 ", not to what " + OfUser(promise.owner) + " owns; it is not followed";
        return false;
      }
      promises_.pop_back();
    }
    return true;
  }

  // Reached for a new name in the directory the walk is in.
  bool ReachedNew(const std::string& shown, std::string& reason) {
    if (!Due()) return true;
    const struct stat* info = Info(reason);
    return info != nullptr && Reached(*info, "a new file " + shown + " in a folder", reason);
  }

  // Whether a link's target is still to be reached.
  bool pending() const { return !promises_.empty(); }

 private:
  // A link followed out of a directory of another user: the walk must come
  // to something of `owner` when it has `depth` components left.
  struct Promise {
    std::size_t depth;
    uid_t owner;
    std::string link;
  };

  bool Due() const { return !promises_.empty() && promises_.back().depth >= todo_.size(); }

  bool ReachedHere(std::string& reason) {
    if (!Due()) return true;
    const struct stat* info = Info(reason);
    return info != nullptr && Reached(*info, here_.empty() ? "." : here_, reason);
  }

  bool Open(const char* start, std::string& reason) {
    directory_ = open(start, O_PATH | O_DIRECTORY | O_CLOEXEC);
    info_known_ = false;
    if (directory_ < 0) {
      reason = ErrorText(errno);
      return false;
    }
    return true;
  }

  // Enters the next folders in one call where the kernel finds no link
  // among them (RESOLVE_NO_SYMLINKS): up to the last component, not past
  // `..`, and no further than where a followed link's target is due, so
  // nothing is left that a rule would have looked at. From `from`
  // (AT_FDCWD: the start, which is then not opened on its own). False, with
  // nothing changed, where that cannot be; then the components are taken
  // one at a time until the next link is followed.
  bool OpenRun(int from) {
#if defined(__linux__) && defined(SYS_openat2)
    const std::size_t stop = std::max<std::size_t>(1, promises_.empty() ? 0 : promises_.back().depth);
    std::string run = from == AT_FDCWD ? here_ : "";
    std::string shown = here_;
    std::size_t end = todo_.size();
    while (end > stop && todo_[end - 1].name != "..") {
      --end;
      run = Join(run, todo_[end].name);
      shown = Join(shown, todo_[end].name);
    }
    // One component is one openat either way, except from the start.
    if (todo_.size() - end < (from == AT_FDCWD ? 1u : 2u)) return false;
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, from, run.c_str(), &how, sizeof how);
    if (fd < 0) {
      runs_ = false;
      return false;
    }
    if (directory_ >= 0) close(directory_);
    directory_ = static_cast<int>(fd);
    info_known_ = false;
    here_ = shown;
    todo_.erase(todo_.begin() + static_cast<std::ptrdiff_t>(end), todo_.end());
    return true;
#else
    (void)from;
    return false;
#endif
  }

  // The components of `path`, the first to be taken next. A trailing slash
  // asks for a directory, as a last "." does.
  void Push(const std::string& path, bool given) {
    std::vector<Part> parts;
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t slash = std::min(path.find('/', at), path.size());
      if (slash > at) parts.push_back({path.substr(at, slash - at), "", given});
      at = slash + 1;
    }
    if (path.back() == '/') parts.push_back({".", "", given});
    todo_.insert(todo_.end(), parts.rbegin(), parts.rend());
  }

  Part TakeNext() {
    Part part = std::move(todo_.back());
    todo_.pop_back();
    part.shown = Join(here_, part.name);
    return part;
  }

  void Enter(int next, const std::string& shown) {
    close(directory_);
    directory_ = next;
    info_known_ = false;
    here_ = shown;
  }

  bool Leave(const Part& part, std::string& reason) {
    const struct stat* inside = Info(reason);
    if (inside == nullptr) return false;
    const uid_t owner = inside->st_uid;
    const int parent = openat(directory_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
      reason = ErrorText(errno);
      return false;
    }
    Enter(parent, part.shown);
    if (!TrustedOwner(owner)) {
      const struct stat* outside = Info(reason);
      if (outside == nullptr) return false;
      if (outside->st_uid != owner) {
        reason = part.shown + " leads out of a folder of " + OfUser(owner) + " into one of " +
                 OfUser(outside->st_uid) + "; it is not followed";
        return false;
      }
    }
    return ReachedHere(reason);
  }

  int directory_ = -1;
  struct stat info_ {};
  bool info_known_ = false;
  std::string here_;
  std::vector<Part> todo_;  // the next last
  std::vector<Promise> promises_;
  int hops_ = 0;
  bool runs_ = false;  // whether OpenRun is worth a try
};

}  // namespace

bool MakeFolders(const std::string& path, std::string& reason) {
  PathWalk walk;
  if (!walk.Begin(path, false, reason)) return false;
  while (walk.left() > 0) {
    if (!walk.Step(true, reason)) return false;
  }
  return true;
}

void KeepCleanupSignalsOffThisThread() {
  sigset_t set = CleanupSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void PrepareAllocator() {
#ifdef __GLIBC__
  // A run's memory is a few MB an arena: never handed back before the end,
  // taken from the system 8 MB at a time, and large blocks (a font's bytes,
  // FreeType's tables) from the arenas rather than a mapping each.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 8 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

namespace platform {

struct OutputTarget {
  std::string name;       // as given
  bool by_name = false;   // opened under `name`: an odd name, which is a directory
  bool stream = false;    // `base` is a link in /proc to an open stream
  int directory = -1;     // the directory the name leads into
  std::string base;       // the file's own name there
  int slot = -1;          // the temporary file's entry in `pending`
  std::string temporary;  // its name in `directory`
  mode_t mode = 0;        // of the replaced file
  uid_t owner = 0;
  gid_t group = 0;
  int existing = -1;  // the file at the name at the commit, for its attributes
  bool unnamed = false;  // the temporary file has no name (O_TMPFILE)
  dev_t linked_device = 0;  // the unnamed file, once linked to `base`
  ino_t linked_inode = 0;

  ~OutputTarget() {
    if (existing >= 0) close(existing);
    if (directory >= 0) close(directory);
  }
};

void OutputTargetDeleter::operator()(OutputTarget* target) const { delete target; }

// Follows the links to the output in user space, one component at a time
// (PathWalk), so no path grows past what the system takes.
OutputTargetPtr ResolveOutput(const std::string& name, OutputKind& kind, std::string& reason) {
  OutputTargetPtr target(new OutputTarget);
  target->name = name;
  kind = OutputKind::kDirect;
  std::string directory_name, base;
  Split(name, directory_name, base);
  if (base.empty() || base == "." || base == "..") {
    target->by_name = true;  // a directory, as the open in place will say
    return target;
  }
  PathWalk walk;
  if (!walk.Begin(name, true, reason)) return nullptr;
  for (;;) {
    if (walk.left() > 1) {
      if (!walk.Step(false, reason)) return nullptr;
      continue;
    }
    if (walk.left() == 0) {
      reason = ErrorText(EISDIR);
      return nullptr;
    }
    const PathWalk::Part last = walk.TakeLast();
    if (last.name == "." || last.name == "..") {  // a link's text that names a directory
      reason = ErrorText(EISDIR);
      return nullptr;
    }
    const int directory = walk.directory();
    struct stat info;
    if (fstatat(directory, last.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        reason = ErrorText(errno);
        return nullptr;
      }
      if (!walk.ReachedNew(last.shown, reason)) return nullptr;
      kind = OutputKind::kNew;
      base = last.name;
      break;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!walk.MayFollow(last.shown, info, reason)) return nullptr;
      if (InProc(directory, last.shown)) {
        // The stream it names, opened through that link alone: the path
        // is not walked again.
        struct stat stream;
        if (fstatat(directory, last.name.c_str(), &stream, 0) != 0) {
          if (walk.pending()) {
            reason = ErrorText(errno);
            return nullptr;
          }
        } else if (!walk.Reached(stream, last.shown, reason)) {
          return nullptr;
        }
        target->stream = true;
        base = last.name;
        break;
      }
      if (!walk.Follow(last, reason)) return nullptr;
      continue;
    }
    if (!walk.Reached(info, last.shown, reason)) return nullptr;
    if (S_ISREG(info.st_mode)) {
      const struct stat* folder = walk.Info(reason);
      if (folder == nullptr) return nullptr;
      if (Untrusted(*folder, info.st_uid)) {
        reason = last.shown + " belongs to " + OfUser(info.st_uid) +
                 ", neither you nor the owner of its sticky directory that others may write (" +
                 OfUser(folder->st_uid) + "); it is not replaced";
        return nullptr;
      }
      // A file the user may not write is refused as writing it in place
      // would refuse it, never replaced through a writable directory. Opened
      // without truncation, so nothing changes.
      int fd = openat(directory, last.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || fstat(fd, &info) != 0) {
        reason = ErrorText(errno);
        if (fd >= 0) close(fd);
        return nullptr;
      }
      close(fd);
      kind = OutputKind::kReplacing;
      target->mode = info.st_mode & 07777;
      target->owner = info.st_uid;
      target->group = info.st_gid;
    }
    base = last.name;  // a regular file, or a device or FIFO written in place
    break;
  }
  target->directory = walk.TakeDirectory();
  target->base = base;
  return target;
}

int OpenInPlace(OutputTarget& target, std::string& reason) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (target.by_name) {
    fd = open(target.name.c_str(), kFlags, 0666);
  } else if (target.stream) {
    // /dev/stdout or /dev/stderr: the stream itself, sharing its position,
    // so what is written there and the program's own output do not overlap.
    struct stat named, stream;
    if (fstatat(target.directory, target.base.c_str(), &named, 0) == 0) {
      for (int standard : {1, 2}) {
        if (fstat(standard, &stream) == 0 && stream.st_dev == named.st_dev &&
            stream.st_ino == named.st_ino) {
          fd = fcntl(standard, F_DUPFD_CLOEXEC, 3);
          if (fd < 0) reason = ErrorText(errno);
          return fd;
        }
      }
    }
    fd = openat(target.directory, target.base.c_str(), kFlags, 0666);
  } else {
    // What the walk found there, or an error: a link put there since is not followed.
    fd = openat(target.directory, target.base.c_str(), kFlags | O_NOFOLLOW, 0666);
  }
  if (fd < 0) reason = ErrorText(errno);
  return fd;
}

namespace {

// A new name's file without a name until its commit links it in: one change
// of the directory instead of two (threads writing into one folder queue on
// its lock), and nothing to leave behind when the process dies. Readable,
// so that its bytes can be copied where it cannot be linked. -1 where the
// system or the file system has no such files, or the program is ending.
int CreateUnnamed(OutputTarget& target) {
#ifdef O_TMPFILE
  if (ending.load()) return -1;
  return openat(target.directory, ".", O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, 0666);
#else
  (void)target;
  return -1;
#endif
}

}  // namespace

int CreateTemporary(OutputTarget& target, OutputKind kind, std::string& reason) {
  if (kind == OutputKind::kNew && !target.unnamed) {
    // Any failure, a lasting one too, is left to the named file to report.
    if (int fd = CreateUnnamed(target); fd >= 0) {
      target.unnamed = true;
      return fd;
    }
  }
  std::call_once(handlers_installed, InstallHandlers);
  // A new file gets what the umask or the directory's default ACL give, as
  // in place; a replacement is the user's alone until its commit.
  const mode_t mode = kind == OutputKind::kNew ? 0666 : 0600;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = NextTemporaryName();
    SignalsHeld held;
    const int slot = platform::TakeEntry(pending, ending, reason);
    if (slot < 0) return -1;
    PendingTemporary& entry = pending[slot];
    entry.directory = target.directory;
    std::memcpy(entry.name, name.c_str(), name.size() + 1);
    int fd = openat(target.directory, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    const int open_error = errno;
    entry.state.store(fd >= 0 ? kPending : kFree);
    if (fd >= 0) {
      target.slot = slot;
      target.temporary = name;
      return fd;
    }
    errno = open_error;
    if (errno != EEXIST) {
      reason = "no temporary file can be made in its directory: " + ErrorText(errno);
      return -1;
    }
  }
  reason = "no temporary file can be made in its directory: " + ErrorText(EEXIST);
  return -1;
}

bool LookAtExisting(OutputTarget& target, std::vector<std::uint8_t>* head) {
  if (head) head->clear();
  if (target.existing >= 0) close(target.existing);
  target.existing = -1;
  int fd = openat(target.directory, target.base.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // One the user may write but not read is still there to replace.
    struct stat info;
    return fstatat(target.directory, target.base.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  if (head && !ReadUpTo(*head, kExistingHeadSize, [fd](void* into, std::size_t count) {
        return ReadSome(fd, into, count);
      })) {
    head->clear();
  }
  target.existing = fd;
  return true;
}

namespace {

constexpr char kAclName[] = "system.posix_acl_access";

// The user's extended attributes and the access ACL; an attribute of
// another namespace belongs to the system (a security label) or to root.
void CopyAttributes(int from, int to, std::vector<std::string>& losses) {
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size <= 0) return;  // none, or a file system without any
  std::vector<char> names(static_cast<std::size_t>(size));
  size = flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    const bool acl = name == kAclName;
    if (!acl && !name.starts_with("user.")) continue;
    ssize_t length = fgetxattr(from, name.c_str(), nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = fgetxattr(from, name.c_str(), value.data(), value.size());
    }
    if (length >= 0 && fsetxattr(to, name.c_str(), value.data(),
                                 static_cast<std::size_t>(length), 0) == 0) {
      continue;
    }
    losses.push_back((acl ? std::string("its POSIX ACL") : "its extended attribute " + name) +
                     " (" + ErrorText(errno) + ")");
  }
}

}  // namespace

void KeepMetadata(OutputTarget& target, int fd, std::vector<std::string>& losses) {
  // Only root may give a file away; anyone else keeps what the temporary
  // file got, so a refusal is no error. The owner goes first, as changing it
  // may clear the set-id bits, and the ACL last, as it holds the mode's bits.
  if (fchown(fd, target.owner, target.group) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), target.group) != 0) {
      // the group is kept only where the user belongs to it
    }
  }
  fchmod(fd, target.mode);
  if (target.existing >= 0) CopyAttributes(target.existing, fd, losses);
}

bool Sync(int fd, std::string& reason) {
  if (fsync(fd) == 0) return true;
  reason = ErrorText(errno);
  return false;
}

bool Close(int fd, std::string& reason) {
  if (close(fd) == 0 || errno == EINTR) return true;
  reason = ErrorText(errno);
  return false;
}

namespace {

void Forget(OutputTarget& target) {
  if (target.slot < 0) return;
  pending[target.slot].state.store(kFree);
  target.slot = -1;
}

std::string RenameReason(int error) {
  if (error == EBUSY) return "it is a mount point, or in use by the system (" + ErrorText(error) + ")";
  return ErrorText(error);
}

}  // namespace

MoveResult MoveTemporary(OutputTarget& target, CommitMode mode, std::string& reason) {
  const char* from = target.temporary.c_str();
  const char* to = target.base.c_str();
  if (mode == CommitMode::kReplace) {
    if (renameat(target.directory, from, target.directory, to) != 0) {
      reason = RenameReason(errno);
      return MoveResult::kFailed;
    }
    Forget(target);
    return MoveResult::kOk;
  }
#ifdef RENAME_NOREPLACE
  if (renameat2(target.directory, from, target.directory, to, RENAME_NOREPLACE) == 0) {
    Forget(target);
    return MoveResult::kOk;
  }
  if (errno == EEXIST) return MoveResult::kExists;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    reason = RenameReason(errno);
    return MoveResult::kFailed;
  }
#endif
  // A second name, which only a free name takes, and then one name again.
  if (linkat(target.directory, from, target.directory, to, 0) != 0) {
    if (errno == EEXIST) return MoveResult::kExists;
    reason = ErrorText(errno);
    return errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS
               ? MoveResult::kUnsupported
               : MoveResult::kFailed;
  }
  RemoveTemporary(target);
  return MoveResult::kOk;
}

bool IsUnnamed(const OutputTarget& target) { return target.unnamed; }

MoveResult LinkUnnamed(OutputTarget& target, int fd, std::string& reason) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    reason = ErrorText(errno);
    return MoveResult::kFailed;
  }
  // Through /proc: linking the descriptor itself (AT_EMPTY_PATH) needs a
  // privilege on most kernels.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), target.directory, target.base.c_str(), AT_SYMLINK_FOLLOW) !=
      0) {
    reason = ErrorText(errno);
    return errno == EEXIST ? MoveResult::kExists : MoveResult::kUnsupported;
  }
  target.linked_device = info.st_dev;
  target.linked_inode = info.st_ino;
  return MoveResult::kOk;
}

void UnlinkLinked(OutputTarget& target) {
  struct stat info;
  if (fstatat(target.directory, target.base.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == target.linked_device && info.st_ino == target.linked_inode) {
    unlinkat(target.directory, target.base.c_str(), 0);
  }
}

int NameTemporary(OutputTarget& target, int fd, std::string& reason) {
  int named = CreateTemporary(target, OutputKind::kNew, reason);
  bool copied = named >= 0 && lseek(fd, 0, SEEK_SET) == 0;
  char buffer[65536];
  while (copied) {
    const ssize_t got = ReadSome(fd, buffer, sizeof buffer);
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = WriteAll(named, buffer, static_cast<std::size_t>(got));
  }
  if (named >= 0 && !copied) {
    reason = "its bytes cannot be copied to a temporary file: " + ErrorText(errno);
    close(named);
    RemoveTemporary(target);
    named = -1;
  }
  close(fd);
  target.unnamed = false;
  return named;
}

void RemoveTemporary(OutputTarget& target) {
  if (target.slot < 0) return;
  unlinkat(target.directory, target.temporary.c_str(), 0);
  pending[target.slot].state.store(kFree);
  target.slot = -1;
}

}  // namespace platform
}  // namespace kelmetra
