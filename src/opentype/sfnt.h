// The sfnt container: big-endian table bytes, the table directory, the
// checksums.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "opentype/table_layouts.h"

namespace kelmetra {

// Inlined wherever a value is written: a call would cost more than the value.
#if defined(__GNUC__)
#define KELMETRA_INLINE [[gnu::always_inline]] inline
#else
#define KELMETRA_INLINE inline
#endif

// A big-endian 16-bit value at `at`, for a run of values written into
// TableBytes::Room; returns the end.
KELMETRA_INLINE std::uint8_t* PutU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
  return at + 2;
}

// A file's bytes, made whole in memory. Its buffer is never
// zero-filled: the writer sets every byte of it. The buffer is its own, or
// memory handed to the writer (see TableBytes::Adopt).
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
      : bytes_(std::move(bytes)), data_(bytes_.get()), size_(size) {}
  FileBytes(std::vector<std::uint8_t> room, std::size_t size)
      : room_(std::move(room)), data_(room_.data()), size_(size) {}
  // Moved from, it is empty.
  FileBytes(FileBytes&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        room_(std::move(other.room_)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  FileBytes& operator=(FileBytes&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    room_ = std::move(other.room_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  operator std::span<const std::uint8_t>() const { return {data(), size_}; }  // NOLINT

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::vector<std::uint8_t> room_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Appends big-endian values, as every OpenType table stores them, to the
// one buffer that becomes the font file. Its capacity is made ahead, once,
// and not zero-filled: each value costs a compare and its stores, a block
// of bytes is copied in, and the zeros of the pads and of fixed tables are
// written as zeros.
class TableBytes {
 public:
  // Capacity for `more` bytes past what is written.
  void Reserve(std::size_t more) {
    if (capacity_ - size_ < more) Resize(size_ + more);
  }
  KELMETRA_INLINE void U8(std::uint32_t value) { *Grow(1) = static_cast<std::uint8_t>(value); }
  KELMETRA_INLINE void U16(std::uint32_t value) {
    std::uint8_t* at = Grow(2);
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
  }
  KELMETRA_INLINE void S16(std::int32_t value) { U16(static_cast<std::uint16_t>(value)); }
  KELMETRA_INLINE void U32(std::uint32_t value) {
    std::uint8_t* at = Grow(4);
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
  }
  void Tag(std::string_view tag);  // four bytes
  void Bytes(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) std::memcpy(Grow(bytes.size()), bytes.data(), bytes.size());
  }
  void Zeros(std::size_t count) {
    if (count != 0) std::memset(Grow(count), 0, count);
  }
  // `count` bytes for the caller to write in place, every one of them.
  std::uint8_t* Room(std::size_t count) { return Grow(count); }
  // Overwrites bytes already written, for an offset known only later.
  void PatchU16(std::size_t at, std::uint32_t value) {
    data_[at] = static_cast<std::uint8_t>(value >> 8);
    data_[at + 1] = static_cast<std::uint8_t>(value);
  }
  void PatchU32(std::size_t at, std::uint32_t value) {
    PatchU16(at, value >> 16);
    PatchU16(at + 2, value & 0xFFFF);
  }
  // Writes into `room`, all of its size() bytes whatever they hold, before
  // any buffer of its own: memory the caller no longer needs, whose pages
  // are touched already. Only before the first byte.
  void Adopt(std::vector<std::uint8_t>&& room) {
    room_ = std::move(room);
    data_ = room_.data();
    capacity_ = room_.size();
  }
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_; }
  std::span<const std::uint8_t> written() const { return {data_, size_}; }
  FileBytes Take() {
    FileBytes taken = bytes_ ? FileBytes(std::move(bytes_), size_) : FileBytes(std::move(room_), size_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return taken;
  }

 private:
  KELMETRA_INLINE std::uint8_t* Grow(std::size_t count) {
    if (capacity_ - size_ < count) [[unlikely]]
      Expand(count);
    std::uint8_t* at = data_ + size_;
    size_ += count;
    return at;
  }
  void Expand(std::size_t count);     // room for `count` bytes more at least
  void Resize(std::size_t capacity);  // the written bytes into a buffer of `capacity`
  std::unique_ptr<std::uint8_t[]> bytes_;  // its own buffer, once it has one
  std::vector<std::uint8_t> room_;         // the adopted one, until then
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

// A table of a fixed layout, appended as zeros and its fields then set by
// name; a misspelt name does not compile.
template <const auto& kLayout>
class FixedTable {
 public:
  struct Field {
    consteval Field(const char* name)  // NOLINT: a name stands for its field
        : offset(static_cast<std::uint16_t>(FieldOffset(kLayout, name))),
          size(FieldSize(kLayout, name)) {}
    std::uint16_t offset;
    std::uint8_t size;
  };

  explicit FixedTable(TableBytes& out) : out_(out), start_(out.size()) {
    out.Zeros(LayoutSize(kLayout));
  }
  // An integer in the field's size, two's complement for a negative one.
  void Set(Field field, std::int64_t value) {
    std::uint8_t* at = out_.data() + start_ + field.offset;
    auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = field.size; i-- > 0; bits >>= 8) at[i] = static_cast<std::uint8_t>(bits);
  }
  // 16.16, to the nearest step.
  void SetFixed(Field field, double value) {
    Set(field, static_cast<std::int32_t>(std::lround(value * 65536.0)));
  }
  template <std::size_t kSize>
  void SetBytes(Field field, const std::array<std::uint8_t, kSize>& bytes) {
    if (field.size != kSize) throw std::logic_error("a field of another size");
    std::copy(bytes.begin(), bytes.end(), out_.data() + start_ + field.offset);
  }

 private:
  TableBytes& out_;
  std::size_t start_;
};

// The binary-search fields that several tables put before `count` records
// of `size` bytes: searchRange, entrySelector, rangeShift.
void SearchFields(TableBytes& out, std::uint32_t count, std::uint32_t size);

// The sum of the big-endian 32-bit words, the last one padded with zeros.
std::uint32_t TableChecksum(std::span<const std::uint8_t> bytes);

// The file of a CFF-flavoured sfnt, written once: the directory, then each
// table where Begin and End put it, 4-aligned and zero-padded in the order
// written (so a small table that a reader wants early can come first). The
// directory is sorted by tag, and Finish sets checkSumAdjustment in `head`,
// which must be among the tables.
class SfntWriter {
 public:
  // `tables`: how many there will be; `size`: about how big the file is.
  // `room`, when given and not empty: memory to write the file into first
  // (TableBytes::Adopt), taken from it.
  SfntWriter(std::size_t tables, std::size_t size, std::vector<std::uint8_t>* room = nullptr);
  // The buffer to append the table to, up to End.
  TableBytes& Begin(std::string_view tag);
  void End();
  FileBytes Finish();

 private:
  struct Entry {
    std::string_view tag;
    std::size_t at = 0, length = 0;
    std::uint32_t checksum = 0;
  };
  TableBytes out_;
  std::vector<Entry> entries_;
  std::size_t count_;
};

}  // namespace kelmetra

#undef KELMETRA_INLINE
