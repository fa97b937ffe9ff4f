// Windows file access. Names are UTF-8 inside the program and become UTF-16
// only here, at the call, so every name the wide API takes works.
#include "core/platform.h"

// <windows.h> comes before the other system headers, which need its types.
// clang-format off
#include <windows.h>
// clang-format on

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "core/image.h"
#include "platform/reading.h"

namespace kelmetra {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int size = static_cast<int>(utf8.size());
  int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), count);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  int size = static_cast<int>(std::wcslen(wide));
  if (size == 0) return {};
  int count = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, size, utf8.data(), count, nullptr, nullptr);
  return utf8;
}

// One read never asks for more than an unsigned int holds.
int ReadSome(int fd, void* into, std::size_t count) {
  return _read(fd, into, static_cast<unsigned>(count < INT_MAX ? count : INT_MAX));
}

// The writing end of a pipe that was closed is the pipe's end.
int ReadToEndOfPipe(int fd, void* into, std::size_t count) {
  int got = ReadSome(fd, into, count);
  return got < 0 && errno == EPIPE ? 0 : got;
}

LoadStatus Load(int fd, PfmImage& image) {
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) return LoadStatus::kCannotGetSize;
  std::optional<std::uint64_t> size;
  if ((info.st_mode & _S_IFMT) == _S_IFREG) {
    if (info.st_size < 0) return LoadStatus::kCannotGetSize;
    size = static_cast<std::uint64_t>(info.st_size);
  }
  return ReadImage(image, size, [fd](void* into, std::size_t count) {
    return ReadToEndOfPipe(fd, into, count);
  });
}

bool IsDirectory(const std::wstring& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The volume and file index of a name; false when it cannot be opened.
bool Identity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
  // No access rights asked for: only the attributes are read, and a file
  // held open by another program still answers. Directories need the backup
  // flag.
  HANDLE handle =
      CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known;
}

}  // namespace

void PrepareStandardStreams() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

// The C runtime's argv is in the ANSI code page, which cannot hold every
// name; the wide command line can.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

bool SlashPathsAreFileNames() { return false; }
bool FileNamesAreCaseSensitive() { return false; }

LoadStatus LoadFile(const std::string& name, PfmImage& image) {
  const std::wstring wide = Wide(name);
  int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    if (errno == ENOENT) return LoadStatus::kNotFound;
    // Windows refuses to open a directory at all; POSIX opens it and fails
    // the read, and the message follows POSIX.
    if (!IsDirectory(wide)) return LoadStatus::kCannotOpen;
    errno = EISDIR;  // the reason POSIX gives for the same name
    return LoadStatus::kCannotRead;
  }
  LoadStatus status = Load(fd, image);
  if (_close(fd) != 0 && status == LoadStatus::kOk) status = LoadStatus::kCannotClose;
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

LoadStatus LoadBytes(const std::string& name, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const std::wstring wide = Wide(name);
  int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    if (errno == ENOENT) return LoadStatus::kNotFound;
    if (!IsDirectory(wide)) return LoadStatus::kCannotOpen;
    errno = EISDIR;
    return LoadStatus::kCannotRead;
  }
  LoadStatus status = ReadAll(
      bytes, [fd](void* into, std::size_t count) { return ReadToEndOfPipe(fd, into, count); });
  const int load_error = errno;
  if (_close(fd) != 0 && status == LoadStatus::kOk) status = LoadStatus::kCannotClose;
  if (status != LoadStatus::kCannotClose) errno = load_error;
  if (status != LoadStatus::kOk) bytes.clear();
  return status;
}

LoadStatus LoadStream(int fd, PfmImage& image) {
  _setmode(fd, _O_BINARY);  // byte for byte, whoever opened it
  LoadStatus status = Load(fd, image);
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

std::optional<std::uint64_t> FileSize(const std::string& name) {
  struct _stat64 info;
  if (_wstat64(Wide(name).c_str(), &info) != 0 || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// The C runtime keeps errno for the calls this layer makes through it.
std::string LastErrorText() { return std::strerror(errno); }

// _isatty is true for every character device, NUL included; only a console
// answers GetConsoleMode.
bool IsTerminal(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!Identity(a, first) || !Identity(b, second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    int done = _write(fd, data, static_cast<unsigned>(count < INT_MAX ? count : INT_MAX));
    if (done <= 0) return false;
    data += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

namespace {

// Windows' own text for a system error code, without its line end.
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8;
  if (length > 0 && text != nullptr) {
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
    text[length] = L'\0';
    utf8 = Utf8(text);
  }
  if (text != nullptr) LocalFree(text);
  return utf8.empty() ? "error " + std::to_string(code) : utf8;
}

// LastErrorText reads errno, which the calls of the C runtime set and those
// of the Windows API do not.
void SetErrnoFrom(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    default: errno = EIO; break;
  }
}

// The temporary file a console break or close must remove, and the lock that
// keeps the handler from reading it while it changes. The handler runs on a
// thread of its own and reaches nothing but globals, so these are the layer's
// only mutable globals, as on POSIX.
std::atomic<const wchar_t*> pending_temporary{nullptr};
SRWLOCK pending_lock = SRWLOCK_INIT;

// Ctrl+C, Ctrl+Break, closing the window, logoff or shutdown: the file is
// removed (it was opened for sharing deletion, so this works while it is
// still open), and the process ends with the status Windows gives a process
// that Ctrl+C ends.
BOOL WINAPI RemoveTemporaryAndExit(DWORD) {
  AcquireSRWLockExclusive(&pending_lock);
  if (const wchar_t* name = pending_temporary.load()) DeleteFileW(name);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;  // not reached
}

std::wstring DirectoryPart(const std::wstring& path) {
  std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring::npos) return path.substr(0, separator + 1);
  // "C:name" lies in drive C's current directory.
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return {};
}

// The attributes a replaced file keeps: the rest are refused (read-only),
// cannot be set by name (compressed, encrypted) or belong to the new bytes
// (archive, set as on any change).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The file itself, at the end of any symbolic link or junction (or, under
// Wine, a link of the host's), where the rename must land.
std::wstring FinalName(HANDLE handle, const std::wstring& name) {
  std::wstring final_name(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(handle, final_name.data(),
                                             static_cast<DWORD>(final_name.size()), 0);
    if (length == 0) return name;  // cannot tell: beside the name, as for a plain file
    if (length < final_name.size()) {
      final_name.resize(length);
      return final_name;
    }
    final_name.resize(length + 1);
  }
}

// A virus scanner or indexer may hold a file just written for a moment, so
// a refused move is tried again a few times before it counts.
bool ReplaceByMove(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if (attempt == 4 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      return false;
    }
    Sleep(20 << attempt);
  }
}

}  // namespace

struct OutputFile::State {
  OutputKind kind = OutputKind::kDirect;
  NewFilePolicy policy = NewFilePolicy::kKeepWhatWasWritten;
  int fd = -1;
  bool finished = false;
  std::wstring target;     // the file that the rename lands on
  std::wstring temporary;  // empty when written in place
  DWORD attributes = 0;    // for a replaced file: those it keeps
  bool handler_installed = false;

  void ForgetTemporary() {
    AcquireSRWLockExclusive(&pending_lock);
    pending_temporary.store(nullptr);
    ReleaseSRWLockExclusive(&pending_lock);
    if (handler_installed) SetConsoleCtrlHandler(RemoveTemporaryAndExit, FALSE);
    handler_installed = false;
    temporary.clear();
  }

  void RemoveTemporary() {
    DeleteFileW(temporary.c_str());
    ForgetTemporary();
  }

  // A new file beside the target, under a name no other file has.
  DWORD CreateTemporary(HANDLE& handle) {
    const std::wstring directory = DirectoryPart(target);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      wchar_t unique[40];
      std::swprintf(unique, std::size(unique), L".kelmetra-%lx-%llx", GetCurrentProcessId(),
                    static_cast<unsigned long long>(now.QuadPart) + attempt * 7919ull);
      std::wstring name = directory + unique;
      // Shared for deletion, so that the console handler can remove it
      // while it is open.
      handle = CreateFileW(name.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        temporary = std::move(name);
        return ERROR_SUCCESS;
      }
      DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
    }
    return ERROR_FILE_EXISTS;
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
  const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  auto state = std::make_unique<State>();
  state->policy = policy;
  const std::wstring wide = Wide(name);
  state->target = wide;

  // Opened without access rights, through any link, only to learn what the
  // name is; a directory needs the backup flag to open at all.
  HANDLE probe = CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return refuse(SystemText(error));
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // A link to a file that does not exist yet: written through the link,
    // which makes that file, and the link stays a link.
    const bool dangling_link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!dangling_link) state->kind = OutputKind::kNew;
  } else if (GetFileType(probe) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(probe, &info) != 0;
    const DWORD error = GetLastError();
    if (known) state->target = FinalName(probe, wide);
    CloseHandle(probe);
    if (!known) return refuse(SystemText(error));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(std::strerror(EISDIR));
    // A file the user may not write is refused as writing it in place would
    // refuse it, never replaced through the directory.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return refuse("the file is read-only");
    HANDLE writable =
        CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (writable == INVALID_HANDLE_VALUE) return refuse(SystemText(GetLastError()));
    CloseHandle(writable);
    state->kind = OutputKind::kReplacing;
    state->attributes = info.dwFileAttributes & kKeptAttributes;
  } else {
    CloseHandle(probe);  // NUL, CON, a pipe: written in place
  }

  if (state->kind == OutputKind::kDirect) {
    state->fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
    if (state->fd < 0) return refuse(std::strerror(errno));
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
  }

  HANDLE handle = INVALID_HANDLE_VALUE;
  AcquireSRWLockExclusive(&pending_lock);
  const DWORD error = state->CreateTemporary(handle);
  if (error == ERROR_SUCCESS) pending_temporary.store(state->temporary.c_str());
  ReleaseSRWLockExclusive(&pending_lock);
  if (error != ERROR_SUCCESS) {
    // A missing directory says it all, in the words a failed load uses;
    // otherwise the temporary file is news.
    if (error == ERROR_PATH_NOT_FOUND) return refuse(std::strerror(ENOENT));
    return refuse("no temporary file can be made in its directory: " + SystemText(error));
  }
  state->handler_installed = SetConsoleCtrlHandler(RemoveTemporaryAndExit, TRUE) != 0;
  state->fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (state->fd < 0) {
    CloseHandle(handle);
    state->RemoveTemporary();
    return refuse(std::strerror(errno));
  }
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
    return _close(fd) == 0 ? CommitStatus::kOk : CommitStatus::kCannotClose;
  if (_close(fd) != 0) {
    state.RemoveTemporary();
    return CommitStatus::kCannotClose;
  }
  if (state.kind == OutputKind::kReplacing && state.attributes != 0) {
    DWORD now = GetFileAttributesW(state.temporary.c_str());
    if (now != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(state.temporary.c_str(),
                         (now & ~FILE_ATTRIBUTE_NORMAL) | state.attributes);
    }
  }
  if (!ReplaceByMove(state.temporary, state.target)) {
    SetErrnoFrom(GetLastError());
    state.RemoveTemporary();
    return CommitStatus::kCannotReplace;
  }
  state.ForgetTemporary();
  return CommitStatus::kOk;
}

void OutputFile::Discard() {
  State& state = *state_;
  if (state.finished) return;
  state.finished = true;
  if (state.fd >= 0) _close(state.fd);
  state.fd = -1;
  if (!state.temporary.empty()) state.RemoveTemporary();
}

}  // namespace kelmetra
