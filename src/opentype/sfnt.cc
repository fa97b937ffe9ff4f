// The sfnt container.
#include "opentype/sfnt.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kelmetra {

void TableBytes::Tag(std::string_view tag) {
  for (std::size_t i = 0; i < 4; ++i) U8(i < tag.size() ? static_cast<std::uint8_t>(tag[i]) : ' ');
}

FixedTable::FixedTable(std::span<const TableField> layout) : layout_(layout) {
  std::size_t size = 0;
  for (const TableField& field : layout) size += field.size;
  bytes_.assign(size, 0);
}

std::span<std::uint8_t> FixedTable::At(std::string_view name) {
  std::size_t offset = 0;
  for (const TableField& field : layout_) {
    if (field.name == name) return std::span(bytes_).subspan(offset, field.size);
    offset += field.size;
  }
  throw std::logic_error("no field " + std::string(name) + " in the table's layout");
}

void FixedTable::Set(std::string_view name, std::int64_t value) {
  const std::span<std::uint8_t> field = At(name);
  auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = field.size(); i-- > 0; bits >>= 8)
    field[i] = static_cast<std::uint8_t>(bits);
}

void FixedTable::SetFixed(std::string_view name, double value) {
  Set(name, static_cast<std::int32_t>(std::lround(value * 65536.0)));
}

void FixedTable::SetBytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::span<std::uint8_t> field = At(name);
  if (bytes.size() != field.size()) throw std::logic_error("a field of another size");
  std::copy(bytes.begin(), bytes.end(), field.begin());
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

std::vector<std::uint8_t> AssembleSfnt(std::span<const SfntTable> tables) {
  std::vector<const SfntTable*> sorted;
  for (const SfntTable& table : tables) sorted.push_back(&table);
  std::sort(sorted.begin(), sorted.end(),
            [](const SfntTable* a, const SfntTable* b) { return a->tag < b->tag; });

  TableBytes out;
  out.Tag("OTTO");
  out.U16(static_cast<std::uint32_t>(tables.size()));
  SearchFields(out, static_cast<std::uint32_t>(tables.size()), 16);
  const std::size_t directory = out.size();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    for (int word = 0; word < 4; ++word) out.U32(0);
  }
  std::size_t head_at = 0;
  std::size_t head_size = 0;
  for (const SfntTable& table : tables) {
    const std::size_t at = out.size();
    out.Bytes(table.bytes);
    while (out.size() % 4 != 0) out.U8(0);
    const auto slot =
        static_cast<std::size_t>(std::find(sorted.begin(), sorted.end(), &table) - sorted.begin());
    const std::size_t record = directory + 16 * slot;
    for (std::size_t i = 0; i < 4; ++i) {
      out.bytes()[record + i] =
          static_cast<std::uint8_t>(i < table.tag.size() ? table.tag[i] : ' ');
    }
    out.PatchU32(record + 4, TableChecksum(table.bytes));
    out.PatchU32(record + 8, static_cast<std::uint32_t>(at));
    out.PatchU32(record + 12, static_cast<std::uint32_t>(table.bytes.size()));
    if (table.tag == "head") {
      head_at = at;
      head_size = table.bytes.size();
    }
  }
  if (head_size < 12) throw std::logic_error("an sfnt needs its head");
  // head's own checksum is taken with the adjustment at 0, as it was.
  out.PatchU32(head_at + 8, 0xB1B0AFBAu - TableChecksum(out.bytes()));
  return std::move(out.bytes());
}

}  // namespace kelmetra
