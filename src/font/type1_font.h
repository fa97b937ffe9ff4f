// A Type 1 font as the complete AFM needs it: names, font-wide metrics, the
// built-in encoding and every glyph's width and box. Plain data; nothing of
// the font reader shows through.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelmetra {

// Left, bottom, right, top in font units (1000 per em).
struct GlyphBox {
  std::int32_t left = 0;
  std::int32_t bottom = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  friend bool operator==(const GlyphBox&, const GlyphBox&) = default;
};

struct Type1Glyph {
  std::uint32_t name_offset = 0;  // into Type1Font::name_text
  std::uint32_t name_length = 0;
  // FreeType's advance at 1000 per em, rounded half up.
  std::int32_t advance = 0;
  // The outline's exact box, rounded outward; all zero without an outline.
  GlyphBox box;
  bool has_outline = false;
};

struct Type1Font {
  static constexpr std::uint32_t kNoGlyph = UINT32_MAX;

  std::string FontName, FullName, FamilyName, Weight, Version, Notice;
  double ItalicAngle = 0;
  bool IsFixedPitch = false;
  double UnderlinePosition = 0;  // as the clear text says, at 1000 per em
  double UnderlineThickness = 0;
  GlyphBox FontBBox;
  bool StandardEncoded = false;
  std::array<std::uint32_t, 256> encoding;  // code -> glyph index or kNoGlyph

  std::vector<Type1Glyph> glyphs;  // in the font's order, less those FreeType cannot load
  std::string name_text;           // every glyph name, back to back

  // What the reader found wrong and how it read the font all the same: one
  // sentence each, for the AFM's Comments and standard error.
  std::vector<std::string> warnings;

  std::string_view Name(const Type1Glyph& glyph) const {
    return std::string_view(name_text).substr(glyph.name_offset, glyph.name_length);
  }
  std::string_view Name(std::uint32_t glyph) const { return Name(glyphs[glyph]); }

  // The glyph of that name, kNoGlyph when the font has none. Call IndexNames
  // once after the glyphs are in place.
  std::uint32_t Find(std::string_view name) const;
  void IndexNames();

 private:
  std::vector<std::uint32_t> by_name_;  // glyph indices sorted by name
};

// Why a font could not be read; the caller adds the file's name.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a Type 1 font (PFB or PFA) from its bytes. Throws FontError with a
// reason such as "not a Type 1 font".
Type1Font LoadType1Font(std::span<const std::uint8_t> bytes);

// The FontName alone, as LoadType1Font reads it, without the glyphs: for
// finding a font among many. Throws FontError as LoadType1Font does.
std::string ReadType1FontName(std::span<const std::uint8_t> bytes);

}  // namespace kelmetra
