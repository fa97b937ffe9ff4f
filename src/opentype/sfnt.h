// The sfnt container: big-endian table bytes, the table directory, the
// checksums.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "opentype/table_layouts.h"

namespace kelmetra {

// Appends big-endian values, as every OpenType table stores them.
class TableBytes {
 public:
  void U8(std::uint32_t value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
  void U16(std::uint32_t value) {
    U8(value >> 8);
    U8(value);
  }
  void S16(std::int32_t value) { U16(static_cast<std::uint16_t>(value)); }
  void U32(std::uint32_t value) {
    U16(value >> 16);
    U16(value);
  }
  void Tag(std::string_view tag);  // four bytes
  void Bytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  // Overwrites two bytes already written, for an offset known only later.
  void PatchU16(std::size_t at, std::uint32_t value) {
    bytes_[at] = static_cast<std::uint8_t>(value >> 8);
    bytes_[at + 1] = static_cast<std::uint8_t>(value);
  }
  void PatchU32(std::size_t at, std::uint32_t value) {
    PatchU16(at, value >> 16);
    PatchU16(at + 2, value & 0xFFFF);
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A table of a fixed layout: zeros until its fields are set by name.
class FixedTable {
 public:
  explicit FixedTable(std::span<const TableField> layout);
  // An integer in the field's size, two's complement for a negative one.
  void Set(std::string_view name, std::int64_t value);
  void SetFixed(std::string_view name, double value);  // 16.16, to the nearest step
  void SetBytes(std::string_view name, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::span<std::uint8_t> At(std::string_view name);
  std::span<const TableField> layout_;
  std::vector<std::uint8_t> bytes_;
};

// The binary-search fields that several tables put before `count` records
// of `size` bytes: searchRange, entrySelector, rangeShift.
void SearchFields(TableBytes& out, std::uint32_t count, std::uint32_t size);

struct SfntTable {
  std::string_view tag;
  std::vector<std::uint8_t> bytes;
};

// The sum of the big-endian 32-bit words, the last one padded with zeros.
std::uint32_t TableChecksum(std::span<const std::uint8_t> bytes);

// The whole font file of a CFF-flavoured sfnt: the directory sorted by tag,
// each table 4-aligned and zero-padded in the order given (so a small table
// that a reader wants early can come first), and checkSumAdjustment set in
// `head`, which must be among them.
std::vector<std::uint8_t> AssembleSfnt(std::span<const SfntTable> tables);

}  // namespace kelmetra
