// One Type 1 font's outlines, hints and dictionaries as the CFF writer takes
// them, and the writer itself. Plain data: nothing of the font reader shows
// through.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelmetra {

struct CffGlyph {
  std::string name;  // glyph 0 is ".notdef"
  std::vector<std::uint8_t>
      charstring;    // Type 2: hints, hintmasks, path, ending in endchar; no width
  double width = 0;  // the advance (hsbw/sbw wx), in font units; written rounded half up
  // Exact extrema of the outline in font units; meaningful only with has_outline.
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  bool has_outline = false;
  // Every point of the outline lies on whole units, where FreeType's Type 1
  // reader, which rounds each point, draws the same outline.
  bool whole_points = true;
};

struct CffPrivate {  // each value present only when the font has it
  std::vector<double> BlueValues, OtherBlues, FamilyBlues, FamilyOtherBlues, StemSnapH, StemSnapV;
  std::optional<double> BlueScale, BlueShift, BlueFuzz, StdHW, StdVW, ExpansionFactor;
  std::optional<bool> ForceBold;
  std::optional<int> LanguageGroup;
};

struct CffFont {
  std::string FontName;                                                  // the Name INDEX entry
  std::string version, Notice, Copyright, FullName, FamilyName, Weight;  // FontInfo; empty = absent
  bool isFixedPitch = false;
  double ItalicAngle = 0, UnderlinePosition = -100, UnderlineThickness = 50;
  int PaintType = 0;
  std::array<double, 6> FontMatrix{0.001, 0, 0, 0.001, 0, 0};
  std::vector<CffGlyph> glyphs;            // .notdef first
  bool standard_encoding = false;          // the built-in encoding is StandardEncoding
  std::array<std::int32_t, 256> encoding;  // code -> glyph index, -1 for none
  CffPrivate private_dict;
  std::vector<std::string> warnings;  // one sentence each, for standard error

  CffFont() { encoding.fill(-1); }
};

// Why a font cannot be written as CFF; the caller adds the file's name.
class CffError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The `CFF ` table's bytes. Throws CffError with the reason for a font it
// refuses (a FontName longer than 63 characters or not printable ASCII, a
// FontMatrix that is not a uniform scale, ...). Same input, same bytes.
std::vector<std::uint8_t> WriteCffTable(const CffFont& font);

}  // namespace kelmetra
