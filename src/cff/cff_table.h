// The pieces of the CFF table writer that have rules of their own: the two
// ways of writing a number, and the choice of the width defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelmetra {

struct CffFont;

// The `CFF ` table of a font in two steps: made, it has checked the font
// (every CffError that WriteCffTable throws) and laid the table out; Put
// then writes its bytes where the caller has room for them, so that the
// OpenType writer has them made once, in its own file. The font must stay
// where it is, unchanged, until the last Put.
class CffTable {
 public:
  explicit CffTable(const CffFont& font);
  CffTable(CffTable&&) noexcept;
  CffTable& operator=(CffTable&&) noexcept;
  ~CffTable();

  std::size_t size() const;
  // Each glyph's name as the SID the table gives it, by glyph: below
  // kCffStandardStringCount for a predefined string.
  std::span<const std::uint32_t> GlyphSids() const;
  // Writes the size() bytes at `at`.
  void Put(std::uint8_t* at) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// A DICT operand in its shortest exact form: the shortest integer form for
// a whole number that fits 32 bits, else the shortest packed decimal that
// reads back as the same double. Throws CffError for a value that is not
// finite.
void AppendDictNumber(std::vector<std::uint8_t>& out, double value);

// A Type 2 charstring operand: the shortest integer form, else 16.16 fixed
// rounded to the nearest 1/65536. Throws CffError for a value outside the
// fixed range.
void AppendCharstringNumber(std::vector<std::uint8_t>& out, double value);

// The bytes of AppendCharstringNumber(value) without writing them; 0 when
// the value cannot be written.
int CharstringNumberSize(double value);

struct CffWidths {
  double defaultWidthX = 0;
  double nominalWidthX = 0;
};

// The defaultWidthX and nominalWidthX that make the glyphs' width operands
// and the two Private DICT entries together the shortest. Throws CffError
// when some width cannot be written against any nominal width.
CffWidths ChooseWidths(std::span<const double> widths);

}  // namespace kelmetra
