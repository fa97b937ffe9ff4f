// Windows file access. Names are UTF-8 inside the program and become UTF-16
// only here, at the call, so every name the wide API takes works.
#include "platform/platform.h"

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
#include <filesystem>
#include <system_error>
#include <iterator>

#include "core/image.h"
#include "platform/error_text.h"
#include "platform/output_target.h"
#include "platform/reading.h"
#include "platform/temporary_table.h"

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

// The whole path as a \\?\ path, which may be longer than MAX_PATH; a device
// name (NUL, CON) stays a device.
std::wstring LongPath(const std::wstring& name) {
  if (name.empty() || name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) return name;
  DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return name;
  full.resize(size);
  if (full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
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
      CreateFileW(LongPath(Wide(name)).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
  const std::wstring wide = LongPath(Wide(name));
  int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    if (errno == ENOENT) return LoadStatus::kNotFound;
    // Windows refuses to open a directory at all; POSIX opens it and fails
    // the read, and the message follows POSIX.
    if (!IsDirectory(wide)) return LoadStatus::kCannotOpen;
    errno = EISDIR;  // the reason POSIX gives for the same name
    return LoadStatus::kCannotRead;
  }
  LoadStatus status = CloseAfterLoad(Load(fd, image), [fd] { return _close(fd) == 0; });
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

LoadStatus LoadBytes(const std::string& name, std::vector<std::uint8_t>& bytes,
                     std::size_t limit) {
  bytes.clear();
  const std::wstring wide = LongPath(Wide(name));
  int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    if (errno == ENOENT) return LoadStatus::kNotFound;
    return IsDirectory(wide) ? LoadStatus::kNotAFile : LoadStatus::kCannotOpen;
  }
  // A pipe is a stream to read to its end; a device such as CON may never end.
  const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  struct _stat64 info;
  LoadStatus status = LoadStatus::kOk;
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    status = LoadStatus::kNotAFile;
  } else if (type == FILE_TYPE_DISK && _fstat64(fd, &info) == 0) {
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
      status = LoadStatus::kTooLarge;
    } else {
      bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
  }
  if (status == LoadStatus::kOk) {
    status = ReadAll(bytes, limit, [fd](void* into, std::size_t count) {
      return ReadToEndOfPipe(fd, into, count);
    });
  }
  status = CloseAfterLoad(status, [fd] { return _close(fd) == 0; });
  if (status != LoadStatus::kOk) bytes = {};
  return status;
}

std::vector<std::uint8_t> FileHead(const std::string& name, std::size_t count) {
  std::vector<std::uint8_t> head;
  int fd = _wopen(LongPath(Wide(name)).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return head;
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK ||
      !ReadUpTo(head, count, [fd](void* into, std::size_t n) { return ReadSome(fd, into, n); })) {
    head.clear();
  }
  _close(fd);
  return head;
}

LoadStatus LoadStream(int fd, PfmImage& image) {
  _setmode(fd, _O_BINARY);  // byte for byte, whoever opened it
  LoadStatus status = Load(fd, image);
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

// Through a handle: the C runtime's stat takes the "?" of a \\?\ path for a
// wildcard.
std::optional<std::uint64_t> FileSize(const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!Identity(name, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

namespace {

// What an existing name other than a regular file is: a directory, or what
// a handle to it says.
std::string KindOf(const std::wstring& wide) {
  if (IsDirectory(wide)) return "a directory";
  HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "";
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (type == FILE_TYPE_CHAR) return "a character device";
  if (type == FILE_TYPE_PIPE) return "a pipe";
  return "";
}

}  // namespace

std::string FileKind(const std::string& name) { return KindOf(LongPath(Wide(name))); }

bool NamesADevice(const std::string& name) {
  const std::wstring wide = Wide(name);
  if (wide.starts_with(L"\\\\.\\")) return true;
  const std::string kind = KindOf(wide);
  return !kind.empty() && kind != "a directory";
}

// Console events come on a thread of their own.
void KeepCleanupSignalsOffThisThread() {}

// The system follows links here as it opens files.
bool MakeFolders(const std::string& path, std::string& reason) {
  const std::filesystem::path folder(std::u8string(path.begin(), path.end()));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error && std::filesystem::is_directory(folder, error)) return true;
  reason = error ? error.message() : "a file of that name is there";
  return false;
}

void PrepareAllocator() {}

// The C runtime keeps errno for the calls this layer makes through it.
// The C runtime's strerror keeps its text per thread on Windows; the rest of
// this file may call it as it stands.
std::string LastErrorText() { return SystemErrorText(errno); }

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
  return WriteWhole(data, count, [fd](const char* from, std::size_t n) {
    return _write(fd, from, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
  });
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
bool MoveWithRetries(const std::wstring& from, const std::wstring& to, DWORD flags) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    const DWORD error = GetLastError();
    if (attempt == 4 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      return false;
    }
    Sleep(20 << attempt);
  }
}

// The temporary files in flight, for the console handler, which runs on a
// thread of its own and reaches nothing but globals: so this table, the flag
// of the end and the handler's once are the layer's only mutable globals, as
// on POSIX. Each entry has a state of its own, so that threads making files
// at once never wait for each other (no lock is held across CreateFileW);
// the handler waits only for an entry whose file is being made.
using platform::kFree, platform::kMaking, platform::kPending, platform::kRemoving;
struct PendingTemporary {
  std::atomic<int> state{kFree};
  const wchar_t* name = nullptr;  // its thread's string, kept while kPending or kRemoving
};
PendingTemporary pending[OutputFile::kMaxPending];
// Set by the handler before it cleans up: no file is made after it.
std::atomic<bool> ending{false};
INIT_ONCE handler_installed = INIT_ONCE_STATIC_INIT;

// Ctrl+C, Ctrl+Break, closing the window, logoff or shutdown: every
// temporary file is removed (each was opened for sharing deletion, so this
// works while it is still open), and the process ends with the status
// Windows gives a process that Ctrl+C ends. A thread that took an entry
// before `ending` was set is waited for; one that takes one after it sees
// `ending` and makes no file (both orders are sequentially consistent).
BOOL WINAPI RemoveTemporariesAndExit(DWORD) {
  ending.store(true);
  for (PendingTemporary& entry : pending) {
    int state = entry.state.load();
    for (; state == kMaking; state = entry.state.load()) Sleep(0);
    // Claimed first, so that its thread cannot free the name meanwhile.
    if (state == kPending && entry.state.compare_exchange_strong(state, kRemoving)) {
      DeleteFileW(entry.name);
    }
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;  // not reached
}

BOOL CALLBACK InstallHandler(PINIT_ONCE, PVOID, PVOID*) {
  SetConsoleCtrlHandler(RemoveTemporariesAndExit, TRUE);
  return TRUE;
}

}  // namespace

namespace platform {

struct OutputTarget {
  std::wstring name;       // as given
  std::wstring target;     // the file that the rename lands on
  std::wstring temporary;  // while it exists
  int slot = -1;           // its entry in `pending`
  DWORD attributes = 0;    // for a replaced file: those it keeps
};

void OutputTargetDeleter::operator()(OutputTarget* target) const { delete target; }

OutputTargetPtr ResolveOutput(const std::string& name, OutputKind& kind, std::string& reason) {
  const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  OutputTargetPtr target(new OutputTarget);
  target->name = Wide(name);
  const std::wstring wide = LongPath(target->name);
  kind = OutputKind::kDirect;
  // Opened without access rights, through any link, only to learn what the
  // name is; a directory needs the backup flag to open at all.
  HANDLE probe = CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      reason = SystemText(error);
      return nullptr;
    }
    if (error == ERROR_PATH_NOT_FOUND) {
      reason = std::strerror(ENOENT);  // in the words a failed load uses
      return nullptr;
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // A link to a file that does not exist yet: written through the link,
    // which makes that file, and the link stays a link.
    const bool dangling_link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!dangling_link) {
      kind = OutputKind::kNew;
      target->target = wide;
    }
    return target;
  }
  if (GetFileType(probe) != FILE_TYPE_DISK) {
    CloseHandle(probe);  // NUL, CON, a pipe: written in place
    return target;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(probe, &info) != 0;
  const DWORD error = GetLastError();
  if (known) target->target = FinalName(probe, wide);
  CloseHandle(probe);
  if (!known) {
    reason = SystemText(error);
    return nullptr;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = std::strerror(EISDIR);
    return nullptr;
  }
  // A file the user may not write is refused as writing it in place would
  // refuse it, never replaced through the directory.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    reason = "the file is read-only";
    return nullptr;
  }
  HANDLE writable =
      CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
  if (writable == INVALID_HANDLE_VALUE) {
    reason = SystemText(GetLastError());
    return nullptr;
  }
  CloseHandle(writable);
  kind = OutputKind::kReplacing;
  target->attributes = info.dwFileAttributes & kKeptAttributes;
  return target;
}

int OpenInPlace(OutputTarget& target, std::string& reason) {
  int fd = _wopen(target.name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

int CreateTemporary(OutputTarget& target, OutputKind, std::string& reason) {
  InitOnceExecuteOnce(&handler_installed, InstallHandler, nullptr, nullptr);
  const std::wstring directory = DirectoryPart(target.target);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const int slot = TakeEntry(pending, ending, reason);
  if (slot < 0) return -1;
  PendingTemporary& entry = pending[slot];
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t unique[40];
    std::swprintf(unique, std::size(unique), L".kelmetra-%lx-%llx", GetCurrentProcessId(),
                  static_cast<unsigned long long>(now.QuadPart) + attempt * 7919ull +
                      static_cast<unsigned>(slot));
    std::wstring name = directory + unique;
    // Shared for deletion, so that the console handler can remove it while
    // it is open.
    handle = CreateFileW(name.c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      target.temporary = std::move(name);
      target.slot = slot;
      entry.name = target.temporary.c_str();
      break;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  entry.state.store(handle != INVALID_HANDLE_VALUE ? kPending : kFree);
  if (handle == INVALID_HANDLE_VALUE) {
    // A missing directory says it all, in the words a failed load uses;
    // otherwise the temporary file is news.
    if (error == ERROR_PATH_NOT_FOUND) {
      reason = std::strerror(ENOENT);
    } else {
      reason = "no temporary file can be made in its directory: " + SystemText(error);
    }
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    reason = std::strerror(errno);
    CloseHandle(handle);
    RemoveTemporary(target);
  }
  return fd;
}

bool LookAtExisting(OutputTarget& target, std::vector<std::uint8_t>* head) {
  if (head) head->clear();
  HANDLE handle =
      CreateFileW(target.target.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesW(target.target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (regular && head) {
    head->resize(kExistingHeadSize);
    DWORD total = 0, got = 0;
    while (total < head->size() &&
           ReadFile(handle, head->data() + total, static_cast<DWORD>(head->size() - total), &got,
                    nullptr) &&
           got > 0) {
      total += got;
    }
    head->resize(total);
  }
  CloseHandle(handle);
  return regular;
}

void KeepMetadata(OutputTarget& target, int fd, std::vector<std::string>& losses) {
  if (target.attributes == 0) return;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  FILE_BASIC_INFO info;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    info.FileAttributes = (info.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | target.attributes;
    if (SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) return;
  }
  losses.push_back("its hidden, system or not-indexed attribute (" + SystemText(GetLastError()) +
                   ")");
}

bool Sync(int fd, std::string& reason) {
  if (_commit(fd) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

bool Close(int fd, std::string& reason) {
  if (_close(fd) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

namespace {

// A handler that claimed the entry is ending the process: its thread waits
// for that, keeping the name the handler reads.
void Release(int slot) {
  int state = kPending;
  if (!pending[slot].state.compare_exchange_strong(state, kFree)) {
    for (;;) Sleep(INFINITE);
  }
}

void Forget(OutputTarget& target) {
  if (target.slot < 0) return;
  Release(target.slot);
  target.slot = -1;
}

}  // namespace

MoveResult MoveTemporary(OutputTarget& target, CommitMode mode, std::string& reason) {
  const bool replace = mode == CommitMode::kReplace;
  if (MoveWithRetries(target.temporary, target.target, replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    Forget(target);
    return MoveResult::kOk;
  }
  const DWORD error = GetLastError();
  if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
    return MoveResult::kExists;
  }
  reason = SystemText(error);
  return MoveResult::kFailed;
}

// Windows has no unnamed files: every temporary file has its name.
bool IsUnnamed(const OutputTarget&) { return false; }
MoveResult LinkUnnamed(OutputTarget&, int, std::string&) { return MoveResult::kUnsupported; }
void UnlinkLinked(OutputTarget&) {}
int NameTemporary(OutputTarget&, int fd, std::string& reason) {
  _close(fd);
  reason = "no unnamed file to name";
  return -1;
}

void RemoveTemporary(OutputTarget& target) {
  if (target.slot < 0) return;
  DeleteFileW(target.temporary.c_str());
  Release(target.slot);
  target.slot = -1;
}

}  // namespace platform
}  // namespace kelmetra
