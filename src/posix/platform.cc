// POSIX file access.
#include "core/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/image.h"

namespace kelmetra {
namespace {

// Reads until end of file, one byte past the image's capacity at most, so a
// stream that is too large is told apart from one that just fits.
LoadStatus ReadToEnd(int fd, PfmImage& image) {
  static_assert(PfmImage::kCapacity % 2 == 0);
  std::size_t total = 0;
  char spare;
  for (;;) {
    // Once the image is full, the read goes to the spare byte, so nothing lands past the buffer. A
    // stream of exactly kCapacity bytes fills the image, gets 0 here and loads; one byte more gets
    // 1 and is too large.
    ssize_t got = total < PfmImage::kCapacity
                      ? read(fd, image.buffer() + total, PfmImage::kCapacity - total)
                      : read(fd, &spare, 1);
    if (got < 0) {
      // A signal came before any byte was read; total is unchanged, so the same read is made
      // again.
      if (errno == EINTR) continue;
      return LoadStatus::kCannotRead;
    }
    if (got == 0) break;
    if (total >= PfmImage::kCapacity) return LoadStatus::kTooLarge;
    total += static_cast<std::size_t>(got);
  }
  image.set_size(static_cast<std::uint32_t>(total));
  return LoadStatus::kOk;
}

// The size must not exceed kCapacity, which Load checks first. Bytes added to the file since then
// are not read, and a size of 0 gives an empty image without a read.
LoadStatus ReadSized(int fd, std::size_t size, PfmImage& image) {
  std::size_t total = 0;
  while (total < size) {
    ssize_t got = read(fd, image.buffer() + total, size - total);
    if (got < 0 && errno == EINTR) continue;
    // At end of file read leaves errno alone, so without this LastErrorText would give an older
    // reason.
    if (got == 0) errno = EIO;  // the file got shorter since it was sized
    if (got <= 0) return LoadStatus::kCannotRead;
    total += static_cast<std::size_t>(got);
  }
  image.set_size(static_cast<std::uint32_t>(size));
  return LoadStatus::kOk;
}

LoadStatus Load(int fd, PfmImage& image) {
  struct stat info;
  if (fstat(fd, &info) != 0) return LoadStatus::kCannotGetSize;
  if (!S_ISREG(info.st_mode)) return ReadToEnd(fd, image);
  if (info.st_size < 0) return LoadStatus::kCannotGetSize;
  // Compared before the cast to size_t, which could cut a large size short where size_t has 32
  // bits.
  if (static_cast<unsigned long long>(info.st_size) > PfmImage::kCapacity) {
    return LoadStatus::kTooLarge;
  }
  return ReadSized(fd, static_cast<std::size_t>(info.st_size), image);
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
  // Saved first, because close may overwrite errno.
  const int load_error = errno;
  if (close(fd) != 0 && status == LoadStatus::kOk) status = LoadStatus::kCannotClose;
  // The reason told is that of the step that failed, not of the close after it.
  if (status != LoadStatus::kCannotClose) errno = load_error;
  // A failed load may leave bytes in the buffer; size 0 keeps them from counting as an image.
  if (status != LoadStatus::kOk) image.set_size(0);
  return status;
}

// The descriptor stays open for the caller.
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
  // Inode numbers are unique only within one device, so both must match. As stat follows symbolic
  // links, a link and its target are the same file.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int CreateFile(const std::string& name) {
  // An existing file is emptied at once; the umask narrows 0666 for a new one.
  return open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool CloseFile(int fd) { return close(fd) == 0; }

// A write may take only a part: of 10 bytes it takes 4, then the next call gets data + 4 and 6. On
// false, some bytes may already be written.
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

}  // namespace kelmetra
