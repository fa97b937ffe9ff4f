// Windows file access. Names are UTF-8 inside the program and become UTF-16
// only here, at the call, so every name the wide API takes works.
#include "core/platform.h"

// After the interface: <windows.h> defines CreateFile as a macro. It comes
// before the other system headers, which need its types.
#include <windows.h>
#undef CreateFile

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

#include "core/image.h"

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

LoadStatus ReadToEnd(int fd, PfmImage& image) {
  std::size_t total = 0;
  char spare;
  for (;;) {
    int got = total < PfmImage::kCapacity
                  ? ReadSome(fd, image.buffer() + total, PfmImage::kCapacity - total)
                  : ReadSome(fd, &spare, 1);
    if (got < 0) {
      // The writing end of a pipe was closed: that is its end.
      if (errno == EPIPE) break;
      return LoadStatus::kCannotRead;
    }
    if (got == 0) break;
    if (total >= PfmImage::kCapacity) return LoadStatus::kTooLarge;
    total += static_cast<std::size_t>(got);
  }
  image.set_size(static_cast<std::uint32_t>(total));
  return LoadStatus::kOk;
}

LoadStatus ReadSized(int fd, std::size_t size, PfmImage& image) {
  std::size_t total = 0;
  while (total < size) {
    int got = ReadSome(fd, image.buffer() + total, size - total);
    if (got <= 0) return LoadStatus::kCannotRead;
    total += static_cast<std::size_t>(got);
  }
  image.set_size(static_cast<std::uint32_t>(size));
  return LoadStatus::kOk;
}

LoadStatus Load(int fd, PfmImage& image) {
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) return LoadStatus::kCannotGetSize;
  if ((info.st_mode & _S_IFMT) != _S_IFREG) return ReadToEnd(fd, image);
  if (info.st_size < 0) return LoadStatus::kCannotGetSize;
  if (static_cast<unsigned long long>(info.st_size) > PfmImage::kCapacity) {
    return LoadStatus::kTooLarge;
  }
  return ReadSized(fd, static_cast<std::size_t>(info.st_size), image);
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
  LoadStatus status = LoadStatus::kOk;
  std::uint8_t block[1 << 16];
  for (;;) {
    int got = ReadSome(fd, block, sizeof block);
    if (got < 0) status = LoadStatus::kCannotRead;
    if (got <= 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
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

int CreateFile(const std::string& name) {
  return _wopen(Wide(name).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

bool CloseFile(int fd) { return _close(fd) == 0; }

bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    int done = _write(fd, data, static_cast<unsigned>(count < INT_MAX ? count : INT_MAX));
    if (done <= 0) return false;
    data += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace kelmetra
