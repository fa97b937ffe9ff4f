// The sfnt container.
#include "opentype/sfnt.h"

#include <stdexcept>

namespace kelmetra {

void TableBytes::Tag(std::string_view tag) {
  for (std::size_t i = 0; i < 4; ++i) U8(i < tag.size() ? static_cast<std::uint8_t>(tag[i]) : ' ');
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
  std::uint32_t sum = 0;
  // The whole words in a plain loop the compiler can widen; then the last,
  // padded with zeros.
  const std::size_t whole = bytes.size() & ~std::size_t{3};
  for (std::size_t at = 0; at < whole; at += 4) {
    sum += std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
  }
  if (whole < bytes.size()) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      word = word << 8 | (whole + i < bytes.size() ? bytes[whole + i] : 0);
    }
    sum += word;
  }
  return sum;
}

SfntWriter::SfntWriter(std::size_t tables, std::size_t size) : count_(tables) {
  entries_.reserve(tables);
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

std::vector<std::uint8_t> SfntWriter::Finish() {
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
