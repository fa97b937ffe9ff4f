// The sfnt container.
#include "opentype/sfnt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace kelmetra {

void TableBytes::Tag(std::string_view tag) {
  for (std::size_t i = 0; i < 4; ++i) U8(i < tag.size() ? static_cast<std::uint8_t>(tag[i]) : ' ');
}

void TableBytes::Expand(std::size_t count) {
  // Past the capacity made ahead the buffer doubles.
  Resize(std::max({2 * capacity_, size_ + count, std::size_t{1024}}));
}

void TableBytes::Resize(std::size_t capacity) {
  std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  if (size_ != 0) std::memcpy(bytes.get(), data_, size_);
  bytes_ = std::move(bytes);
  room_ = {};
  data_ = bytes_.get();
  capacity_ = capacity;
}

void SearchFields(TableBytes& out, std::uint32_t count, std::uint32_t size) {
  std::uint32_t power = 1, log = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log;
  }
  if (count == 0) power = 0;
  out.U16(power * size);
  out.U16(log);
  out.U16(count * size - power * size);
}

std::uint32_t TableChecksum(std::span<const std::uint8_t> bytes) {
  // The sum of the bytes of each place in a word, weighted at the end. On a
  // little-endian machine eight bytes at a time: one load split into the
  // even and the odd bytes, summed in 16-bit lanes (255 loads at most, so
  // that none overflows) and then into the places.
  std::uint64_t place[4] = {};
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kEven = 0x00FF00FF00FF00FFu;
    while (left >= 8) {
      const std::size_t loads = std::min<std::size_t>(left / 8, 255);
      std::uint64_t even = 0, odd = 0;
      for (std::size_t i = 0; i < loads; ++i, at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        even += word & kEven;
        odd += (word >> 8) & kEven;
      }
      left -= 8 * loads;
      place[0] += (even & 0xFFFF) + (even >> 32 & 0xFFFF);
      place[2] += (even >> 16 & 0xFFFF) + (even >> 48);
      place[1] += (odd & 0xFFFF) + (odd >> 32 & 0xFFFF);
      place[3] += (odd >> 16 & 0xFFFF) + (odd >> 48);
    }
  }
  // What is left starts on a word; the last word padded with zeros.
  for (std::size_t i = 0; i < left; ++i) place[i % 4] += at[i];
  return static_cast<std::uint32_t>((place[0] << 24) + (place[1] << 16) + (place[2] << 8) +
                                    place[3]);
}

SfntWriter::SfntWriter(std::size_t tables, std::size_t size, std::vector<std::uint8_t>* room)
    : count_(tables) {
  entries_.reserve(tables);
  // A file larger than the room given outgrows it with one copy.
  if (room != nullptr && !room->empty())
    out_.Adopt(std::move(*room));
  else
    out_.Reserve(size);
  out_.Tag("OTTO");
  out_.U16(static_cast<std::uint32_t>(tables));
  SearchFields(out_, static_cast<std::uint32_t>(tables), 16);
  out_.Zeros(16 * tables);  // the directory, at Finish
}

TableBytes& SfntWriter::Begin(std::string_view tag) {
  entries_.push_back({tag, out_.size()});
  return out_;
}

void SfntWriter::End() {
  Entry& entry = entries_.back();
  entry.length = out_.size() - entry.at;
  while (out_.size() % 4 != 0) out_.U8(0);
  entry.checksum = TableChecksum(out_.written().subspan(entry.at, entry.length));
}

FileBytes SfntWriter::Finish() {
  if (entries_.size() != count_) throw std::logic_error("an sfnt of another table count");
  std::vector<const Entry*> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& entry : entries_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry* a, const Entry* b) { return a->tag < b->tag; });
  const Entry* head = nullptr;
  std::size_t record = 12;
  for (const Entry* entry : sorted) {
    for (std::size_t i = 0; i < 4; ++i) {
      out_.data()[record + i] =
          static_cast<std::uint8_t>(i < entry->tag.size() ? entry->tag[i] : ' ');
    }
    out_.PatchU32(record + 4, entry->checksum);
    out_.PatchU32(record + 8, static_cast<std::uint32_t>(entry->at));
    out_.PatchU32(record + 12, static_cast<std::uint32_t>(entry->length));
    record += 16;
    if (entry->tag == "head") head = entry;
  }
  if (head == nullptr || head->length < 12) throw std::logic_error("an sfnt needs its head");
  // The file's sum is the directory's and the tables' own, each table
  // 4-aligned and padded with zeros; head's own checksum is taken with the
  // adjustment at 0, as it was.
  std::uint32_t sum = TableChecksum(out_.written().first(record));
  for (const Entry& entry : entries_) sum += entry.checksum;
  out_.PatchU32(head->at + 8, 0xB1B0AFBAu - sum);
  return out_.Take();
}

}  // namespace kelmetra
