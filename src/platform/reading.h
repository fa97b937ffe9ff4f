// The reading loops both platform layers share. Each layer brings its own
// read call: `read(into, count)` gives the number of bytes read, 0 at the
// end, or -1 on a failure (with the system's reason kept where
// LastErrorText finds it).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image.h"
#include "platform/platform.h"

namespace kelmetra {

// The whole PFM into the image. `size` is the size of a regular file, which
// is read to exactly that many bytes; a stream (a pipe, a terminal) has none
// and is read to its end, one byte past the image at most, so a stream that
// is too large is told apart from one that just fits.
template <class Read>
LoadStatus ReadImage(PfmImage& image, std::optional<std::uint64_t> size, Read read) {
  if (size && *size > image.capacity()) return LoadStatus::kTooLarge;
  const std::size_t want = size ? static_cast<std::size_t>(*size) : image.capacity();
  std::uint8_t* const buffer = image.Prepare(want);
  std::size_t total = 0;
  while (total < want) {
    const auto got = read(buffer + total, want - total);
    if (got < 0) return LoadStatus::kCannotRead;
    if (got == 0) {
      // A file that got shorter since it was sized fails; a stream just ends.
      if (size) {
        errno = EIO;
        return LoadStatus::kCannotRead;
      }
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  if (!size && total == want) {
    char spare;
    const auto got = read(&spare, 1);
    if (got < 0) return LoadStatus::kCannotRead;
    if (got > 0) return LoadStatus::kTooLarge;
  }
  image.set_size(static_cast<std::uint32_t>(total));
  return LoadStatus::kOk;
}

// Everything there is, up to `limit` bytes: past it, kTooLarge at once,
// so a stream that never ends costs no more than the limit. Read straight
// into `bytes`, into the room it has reserved (a regular file's size and
// one byte to see its end) or a block more: no copy of a large file is
// made on the way.
template <class Read>
LoadStatus ReadAll(std::vector<std::uint8_t>& bytes, std::size_t limit, Read read) {
  constexpr std::size_t kBlock = 1 << 16;
  for (;;) {
    const std::size_t held = bytes.size();
    std::size_t room = bytes.capacity() > held ? bytes.capacity() - held : kBlock;
    // One byte past the limit is enough to tell that it is passed.
    if (const std::size_t allowed = limit - held; allowed < room) room = allowed + 1;
    bytes.resize(held + room);
    const auto got = read(bytes.data() + held, room);
    bytes.resize(held + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) return LoadStatus::kCannotRead;
    if (got == 0) return LoadStatus::kOk;
    if (bytes.size() > limit) return LoadStatus::kTooLarge;
  }
}

// Every byte, through a `write(data, count)` that writes some and gives
// their number, or -1 on a failure; 0 is a failure too (EIO).
template <class Write>
bool WriteWhole(const char* data, std::size_t count, Write write) {
  while (count > 0) {
    const auto done = write(data, count);
    if (done == 0) errno = EIO;
    if (done <= 0) return false;
    data += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

// The status of a load once its file is closed: a failed close counts only
// after a good load, and the reason kept is that of the step that failed.
template <class Close>
LoadStatus CloseAfterLoad(LoadStatus status, Close close) {
  const int load_error = errno;
  if (!close() && status == LoadStatus::kOk) status = LoadStatus::kCannotClose;
  if (status != LoadStatus::kCannotClose) errno = load_error;
  return status;
}

// Up to `count` bytes, fewer at the end; false on a failed read.
template <class Read>
bool ReadUpTo(std::vector<std::uint8_t>& bytes, std::size_t count, Read read) {
  bytes.resize(count);
  std::size_t total = 0;
  while (total < count) {
    const auto got = read(bytes.data() + total, count - total);
    if (got < 0) return false;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  bytes.resize(total);
  return true;
}

}  // namespace kelmetra
