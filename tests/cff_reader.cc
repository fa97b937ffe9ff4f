/*
 * Takes a CFF table apart by moving cursors over its bytes. ReadCffTable reads the header and the
 * four INDEXes that follow it in a row, then jumps to the offsets the Top DICT gives for the
 * charstrings, charset, Encoding and Private DICT. The order matters: the charset's length comes
 * from the number of charstrings, and Encoding supplements are looked up in the charset. Along the
 * way the size of each INDEX's offsets is recorded, and the furthest end reached is kept, so that
 * tests can check how tightly the writer packed the table.
 */
#include "cff_reader.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "cff/cff_strings.h"

namespace kelmetra::testing {
namespace {

// Holds a reference, so the bytes must outlive the cursor. Several cursors can stand at different
// places in one table.
struct Cursor {
  const CffBytes& bytes;
  std::size_t at;
  std::uint32_t U(int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size())
      throw std::runtime_error("read past the end at " + std::to_string(at));
    std::uint32_t value = 0;
    // Big-endian: the bytes 01 2c give 1 << 8 | 0x2c = 300. Up to four bytes fit the result.
    for (int i = 0; i < size; ++i) value = value << 8 | bytes[at++];
    return value;
  }
};

// Leaves the cursor just past the INDEX, so that consecutive ones can be read by calling this
// again, and adds one entry to offset_sizes per INDEX.
std::vector<CffBytes> ReadIndex(Cursor& c, std::vector<int>& offset_sizes) {
  std::uint32_t count = c.U(2);
  // An empty INDEX is its two count bytes alone, with no offset size or offsets after them.
  if (count == 0) {
    offset_sizes.push_back(0);
    return {};
  }
  int size = static_cast<int>(c.U(1));
  if (size < 1 || size > 4) throw std::runtime_error("bad offSize " + std::to_string(size));
  offset_sizes.push_back(size);
  std::vector<std::uint32_t> offsets;
  // There is one offset more than there are items: the last marks the end of the data.
  for (std::uint32_t i = 0; i <= count; ++i) offsets.push_back(c.U(size));
  if (offsets.front() != 1) throw std::runtime_error("first offset not 1");
  // Offsets count from the byte before the data. With data starting at byte 20, base is 19 and
  // offset 1 leads to byte 20.
  std::size_t base = c.at - 1;
  std::vector<CffBytes> items;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (offsets[i + 1] < offsets[i] || base + offsets[i + 1] > c.bytes.size())
      throw std::runtime_error("bad offset");
    items.emplace_back(c.bytes.begin() + static_cast<std::ptrdiff_t>(base + offsets[i]),
                       c.bytes.begin() + static_cast<std::ptrdiff_t>(base + offsets[i + 1]));
  }
  c.at = base + offsets[count];
  return items;
}

// In a DICT the operands come before their operator, so they are gathered until a byte of 21 or
// less closes the entry.
CffDict ReadDict(const CffBytes& bytes) {
  CffDict dict;
  std::vector<double> operands;
  std::vector<int> sizes;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::uint8_t b = bytes[at];
    if (b <= 21) {
      int op = b;
      ++at;
      if (b == 12) {
        if (at >= bytes.size()) throw std::runtime_error("escape at the end of a DICT");
        op = 0x0c00 | bytes[at++];
      }
      if (dict.entries.count(op))
        throw std::runtime_error("operator " + std::to_string(op) + " twice");
      dict.entries[op] = operands;
      dict.operand_sizes[op] = sizes;
      operands.clear();
      sizes.clear();
    } else {
      std::size_t start = at;
      operands.push_back(ReadDictNumber(bytes, at));
      sizes.push_back(static_cast<int>(at - start));
    }
  }
  if (!operands.empty()) throw std::runtime_error("operands without an operator");
  return dict;
}

}  // namespace

// The first byte selects the form and often holds part of the value. Values in the one-byte form
// are offset by 139, so 0x8b is 0.
double ReadDictNumber(const CffBytes& bytes, std::size_t& at) {
  auto byte = [&]() -> int {
    if (at >= bytes.size()) throw std::runtime_error("number past the end");
    return bytes[at++];
  };
  int b0 = byte();
  if (b0 >= 32 && b0 <= 246) return b0 - 139;
  // The two-byte forms carry on where one byte ends: f7 00 is 108 and fa ff is 3 * 256 + 255 + 108
  // = 1131. The next branch mirrors them for negatives.
  if (b0 >= 247 && b0 <= 250) return (b0 - 247) * 256 + byte() + 108;
  if (b0 >= 251 && b0 <= 254) return -(b0 - 251) * 256 - byte() - 108;
  if (b0 == 28) {
    int hi = byte(), lo = byte();
    // The cast restores the sign: 80 00 becomes -32768.
    return static_cast<std::int16_t>(hi << 8 | lo);
  }
  if (b0 == 29) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint32_t>(byte());
    return static_cast<std::int32_t>(v);
  }
  if (b0 == 30) {
    std::string text;
    // Two characters to a byte until the nibble f: e2 a2 5f spells -2.25. When f is the high
    // nibble, the low one is ignored, and `at` already stands past the byte.
    for (;;) {
      int b = byte();
      for (int nibble : {b >> 4, b & 0xf}) {
        if (nibble <= 9)
          text.push_back(static_cast<char>('0' + nibble));
        else if (nibble == 0xa)
          text.push_back('.');
        else if (nibble == 0xb)
          text.push_back('E');
        else if (nibble == 0xc)
          text += "E-";
        else if (nibble == 0xe)
          text.push_back('-');
        else if (nibble == 0xf)
          return std::stod(text);
        else
          throw std::runtime_error("reserved nibble");
      }
    }
  }
  throw std::runtime_error("not a DICT operand: " + std::to_string(b0));
}

// SIDs past the predefined strings index the String INDEX from 0, so SID 391 is strings[0].
std::string ReadCff::String(std::uint16_t sid) const {
  if (sid < kCffStandardStringCount) return std::string(CffStandardString(sid));
  return strings.at(sid - kCffStandardStringCount);
}

ReadCff ReadCffTable(const CffBytes& bytes) {
  ReadCff cff;
  Cursor c{bytes, 0};
  if (c.U(1) != 1) throw std::runtime_error("major version not 1");
  c.U(1);
  std::uint32_t header = c.U(1);
  cff.header_offset_size = static_cast<int>(c.U(1));
  // The header gives its own length, so a longer one is skipped correctly.
  c.at = header;
  for (const CffBytes& name : ReadIndex(c, cff.index_offset_sizes))
    cff.names.emplace_back(name.begin(), name.end());
  auto tops = ReadIndex(c, cff.index_offset_sizes);
  if (tops.size() != 1) throw std::runtime_error("not one Top DICT");
  cff.top = ReadDict(tops[0]);
  for (const CffBytes& s : ReadIndex(c, cff.index_offset_sizes))
    cff.strings.emplace_back(s.begin(), s.end());
  cff.global_subrs = ReadIndex(c, cff.index_offset_sizes).size();
  cff.end = c.at;
  auto track = [&](std::size_t at) { cff.end = std::max(cff.end, at); };

  Cursor cs{bytes, static_cast<std::size_t>(cff.top.Get(17))};
  cff.charstrings = ReadIndex(cs, cff.index_offset_sizes);
  track(cs.at);
  std::size_t glyphs = cff.charstrings.size();

  // The charset in the table leaves out glyph 0, whose SID is 0, .notdef.
  cff.charset.push_back(0);
  std::size_t charset_at = cff.top.Has(15) ? static_cast<std::size_t>(cff.top.Get(15)) : 0;
  if (charset_at <= 2) throw std::runtime_error("predefined charset");
  Cursor ch{bytes, charset_at};
  cff.charset_format = static_cast<int>(ch.U(1));
  while (cff.charset.size() < glyphs) {
    if (cff.charset_format == 0) {
      cff.charset.push_back(static_cast<std::uint16_t>(ch.U(2)));
    } else if (cff.charset_format == 1 || cff.charset_format == 2) {
      // The count of further SIDs takes one byte in format 1 and two in format 2, so the format
      // number doubles as its size. A count of 3 covers four glyphs.
      std::uint32_t first = ch.U(2), left = ch.U(cff.charset_format);
      for (std::uint32_t i = 0; i <= left; ++i)
        cff.charset.push_back(static_cast<std::uint16_t>(first + i));
    } else {
      throw std::runtime_error("bad charset format");
    }
  }
  if (cff.charset.size() != glyphs) throw std::runtime_error("charset overruns the glyphs");
  track(ch.at);

  std::size_t encoding_at = cff.top.Has(16) ? static_cast<std::size_t>(cff.top.Get(16)) : 0;
  if (encoding_at > 1) {
    Cursor en{bytes, encoding_at};
    cff.encoding_format = static_cast<int>(en.U(1));
    int format = cff.encoding_format & 0x7f;
    if (format == 0) {
      std::uint32_t n = en.U(1);
      for (std::uint32_t g = 1; g <= n; ++g)
        cff.encoding[static_cast<int>(en.U(1))] = static_cast<int>(g);
    } else if (format == 1) {
      std::uint32_t ranges = en.U(1);
      // The glyph number runs on from one range to the next; glyph 0 has no code here.
      int g = 1;
      for (std::uint32_t r = 0; r < ranges; ++r) {
        int first = static_cast<int>(en.U(1)), left = static_cast<int>(en.U(1));
        for (int i = 0; i <= left; ++i) cff.encoding[first + i] = g++;
      }
    } else {
      throw std::runtime_error("bad Encoding format");
    }
    // Supplements name their glyph by SID instead of by position, hence the search through the
    // charset.
    if (cff.encoding_format & 0x80) {
      std::uint32_t n = en.U(1);
      for (std::uint32_t i = 0; i < n; ++i) {
        int code = static_cast<int>(en.U(1));
        std::uint16_t sid = static_cast<std::uint16_t>(en.U(2));
        int glyph = -1;
        for (std::size_t g = 0; g < glyphs; ++g)
          if (cff.charset[g] == sid) glyph = static_cast<int>(g);
        if (glyph < 0) throw std::runtime_error("supplement of a SID without a glyph");
        cff.encoding[code] = glyph;
      }
    }
    track(en.at);
  }

  // Operator 18 has two operands, the size first and then the offset.
  std::size_t private_size = static_cast<std::size_t>(cff.top.Get(18, 0));
  std::size_t private_at = static_cast<std::size_t>(cff.top.Get(18, 1));
  if (private_at + private_size > bytes.size())
    throw std::runtime_error("Private DICT past the end");
  cff.private_dict =
      ReadDict(CffBytes(bytes.begin() + static_cast<std::ptrdiff_t>(private_at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(private_at + private_size)));
  track(private_at + private_size);
  return cff;
}

}  // namespace kelmetra::testing
