// The charstring target: each input is a Type 1 program made directly, its
// charstrings and Subrs as plain bytes, so the fuzzer's changes reach the
// Type 1 interpreter and the Type 2 writer instead of breaking a font's
// encryption. The input: a count of Subrs, then records of a two-byte
// length (little-endian) and that many bytes, the Subrs first, then the
// glyphs. Every glyph must come out ending in endchar, with a box in order,
// and the table must be written or refused with its reason.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cff/cff_font.h"
#include "cff/from_type1.h"
#include "convert_checks.h"
#include "font/type1_font.h"

namespace {

using kelmetra::fuzz::Check;

// StandardEncoding names, so that seac finds bases and accents.
constexpr std::array<std::string_view, 12> kNames = {
    ".notdef", "A", "acute", "a", "grave", "O", "dieresis", "e", "cedilla", "c", "space", "ring"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kelmetra::Type1Program program;
  const std::size_t subrs = data[0] % 32;
  std::size_t at = 1;
  std::size_t record = 0;
  while (at + 2 <= size && program.charstrings.size() < kNames.size()) {
    const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    at += 2;
    std::vector<std::uint8_t> bytes(data + at, data + at + length);
    at += length;
    if (record++ < subrs) {
      program.subrs.push_back(std::move(bytes));
      program.has_subr.push_back(true);
    } else {
      program.charstrings.push_back(std::move(bytes));
    }
  }
  if (program.charstrings.empty()) return 0;
  kelmetra::Type1Font& font = program.font;
  font.FontName = "Fuzz-Charstrings";
  font.glyphs.resize(program.charstrings.size());
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    font.glyphs[i].name_offset = static_cast<std::uint32_t>(font.name_text.size());
    font.glyphs[i].name_length = static_cast<std::uint32_t>(kNames[i].size());
    font.name_text += kNames[i];
  }
  font.IndexNames();
  font.encoding.fill(kelmetra::Type1Font::kNoGlyph);

  const kelmetra::CffFont cff = kelmetra::MakeCffFont(program);
  Check(cff.glyphs.size() == program.charstrings.size());
  for (const kelmetra::CffGlyph& glyph : cff.glyphs) {
    Check(!glyph.charstring.empty() && glyph.charstring.back() == 14);
    Check(!glyph.has_outline || (glyph.x_min <= glyph.x_max && glyph.y_min <= glyph.y_max));
  }
  try {
    Check(!kelmetra::WriteCffTable(cff).empty());
  } catch (const kelmetra::CffError& e) {
    Check(*e.what() != '\0');
  }
  return 0;
}
