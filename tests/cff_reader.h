// Reads a bare CFF back for the tests, independently of the writer: the
// INDEXes, the DICTs with their operands, the charset and the Encoding.
// Throws std::runtime_error on anything it cannot read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelmetra::testing {

using CffBytes = std::vector<std::uint8_t>;

// Operator (two-byte ones as 0x0c00 | second byte) -> its operands, and the
// bytes each operand took.
struct CffDict {
  std::map<int, std::vector<double>> entries;
  std::map<int, std::vector<int>> operand_sizes;
  bool Has(int op) const { return entries.count(op) != 0; }
  double Get(int op, std::size_t i = 0) const { return entries.at(op).at(i); }
};

struct ReadCff {
  int header_offset_size = 0;
  std::vector<std::string> names;
  CffDict top;
  std::vector<std::string> strings;  // the String INDEX
  std::size_t global_subrs = 0;
  int charset_format = -1;
  std::vector<std::uint16_t> charset;  // SID of each glyph, glyph 0 included
  int encoding_format = -1;            // -1 for a predefined one; the supplement bit kept
  std::map<int, int> encoding;         // code -> glyph
  CffDict private_dict;
  std::vector<CffBytes> charstrings;
  std::vector<int> index_offset_sizes;  // of every INDEX in the order read, empty ones 0
  std::size_t end = 0;                  // where the last structure read ends

  std::string String(std::uint16_t sid) const;  // predefined or from the String INDEX
  std::string GlyphName(std::size_t glyph) const { return String(charset.at(glyph)); }
};

ReadCff ReadCffTable(const CffBytes& bytes);

// Reads one DICT operand from `bytes` at `at`, which moves past it.
double ReadDictNumber(const CffBytes& bytes, std::size_t& at);

}  // namespace kelmetra::testing
