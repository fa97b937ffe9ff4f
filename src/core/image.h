// The PFM file held whole in memory, and the one reader of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelmetra {

// Every read goes through U8, which yields 0 at or past the loaded size:
// a truncated or lying file reads as zeros instead of reaching outside the
// buffer. Offsets are compared in 64 bits, so the bytes of a value that
// starts just short of 2^32 never wrap round to the start of the file.
// Multi-byte values are little-endian.
class PfmImage {
 public:
  // What the default and complete modes read; --check reads further, so
  // that it can say what else is wrong with a file they refuse as too large.
  static constexpr std::size_t kCapacity = 32768;
  static constexpr std::size_t kCheckCapacity = std::size_t{1} << 20;

  explicit PfmImage(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  std::uint8_t U8(std::uint64_t offset) const { return offset < size_ ? bytes_[offset] : 0; }
  std::uint16_t U16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(U8(offset) | U8(offset + 1) << 8);
  }
  std::uint32_t U32(std::uint64_t offset) const {
    return U16(offset) | static_cast<std::uint32_t>(U16(offset + 2)) << 16;
  }
  std::int8_t S8(std::uint64_t offset) const { return static_cast<std::int8_t>(U8(offset)); }
  std::int16_t S16(std::uint64_t offset) const { return static_cast<std::int16_t>(U16(offset)); }
  std::int32_t S32(std::uint64_t offset) const { return static_cast<std::int32_t>(U32(offset)); }

  std::uint32_t size() const { return size_; }
  // The loaded bytes, for a look at what kind of file they are.
  const std::uint8_t* buffer() const { return bytes_.data(); }
  std::size_t capacity() const { return capacity_; }

  // Copies a whole file in; false when it does not fit.
  bool Assign(const std::uint8_t* bytes, std::size_t count);

  // For the loader, which reads straight into the buffer: room for `count`
  // bytes (at most the capacity), then the size that was read.
  std::uint8_t* Prepare(std::size_t count);
  void set_size(std::uint32_t size);

  // Changes one byte of the file in place; nothing happens past its end,
  // where every read stays zero.
  void Store(std::uint64_t offset, std::uint8_t value) {
    if (offset < size_) bytes_[offset] = value;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t size_ = 0;
  std::size_t capacity_;
};

}  // namespace kelmetra
