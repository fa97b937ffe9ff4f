// A Type 1 font as the complete AFM needs it: names, font-wide metrics, the
// built-in encoding and every glyph's width and box. Plain data; nothing of
// the font reader shows through.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
  std::array<std::uint32_t, 256> encoding{};  // code -> glyph index or kNoGlyph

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
  // The glyphs (names only, no metrics), their index and the encoding of
  // `other`, the font-wide values left as they are.
  void TakeGlyphNames(const Type1Font& other);

 private:
  std::vector<std::uint32_t> by_name_;  // glyph indices hashed by name; kNoGlyph: empty
};

// The Private values the outlines are hinted with. FreeType keeps no mark of
// which the font gave: an absent value reads as the format's default.
struct Type1Private {
  std::vector<double> BlueValues, OtherBlues, FamilyBlues, FamilyOtherBlues, StemSnapH, StemSnapV;
  double BlueScale = 0.039625;
  double BlueShift = 7;
  double BlueFuzz = 1;
  double StdHW = 0;  // 0: absent
  double StdVW = 0;
  double ExpansionFactor = 0.06;
  bool ForceBold = false;
  int LanguageGroup = 0;
  int lenIV = 4;
};

// Byte strings back to back in one buffer, by index: a font's thousands of
// charstrings without a block each.
class ByteStrings {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::span<const std::uint8_t> operator[](std::size_t index) const {
    const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
    return {bytes_.data() + begin, ends_[index] - begin};
  }
  void push_back(std::span<const std::uint8_t> string) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + string.size());
    if (!string.empty()) std::memcpy(bytes_.data() + at, string.data(), string.size());
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  }
  // Empty strings up to `count`; never fewer strings than there are.
  void resize(std::size_t count) {
    if (count > ends_.size()) ends_.resize(count, static_cast<std::uint32_t>(bytes_.size()));
  }
  void reserve(std::size_t strings, std::size_t bytes) {
    ends_.reserve(strings);
    bytes_.reserve(bytes);
  }
  friend bool operator==(const ByteStrings&, const ByteStrings&) = default;

 private:
  // Bytes that a resize leaves as they are: each string is copied in
  // once, not after a fill of zeros.
  template <class T>
  struct Unfilled : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = Unfilled<U>;
    };
    Unfilled() = default;
    template <class U>
    Unfilled(const Unfilled<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
      ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Arguments>
    void construct(U* at, Arguments&&... arguments) {
      ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
  };

  std::vector<std::uint8_t, Unfilled<std::uint8_t>> bytes_;
  std::vector<std::uint32_t> ends_;  // one past each string
};

// A Type 1 font's program as the CFF writer takes it: every charstring and
// subroutine as FreeType holds them (decrypted, the lenIV bytes gone) with
// the values around them. Plain data; read only when asked, so the AFM modes
// never pay for it.
struct Type1Program {
  // Names, FontInfo, built-in encoding and warnings as LoadType1Font reads
  // them, in the font's own units; glyph advances and boxes are not read.
  // Glyph 0 is .notdef (FreeType makes one, "0 333 hsbw endchar", when the
  // font has none).
  Type1Font font;
  ByteStrings charstrings;  // one a glyph, as font.glyphs
  // By subroutine number; a number the font leaves out is empty.
  ByteStrings subrs;
  std::vector<bool> has_subr;
  Type1Private private_values;
  // FreeType keeps the matrix's offsets as whole units only; they are 0 in
  // every font seen, and are given as 0.
  std::array<double, 6> FontMatrix{0.001, 0, 0, 0.001, 0, 0};
  int PaintType = 0;
  int FSType = 0;
  std::string Copyright;  // FontInfo's, which FreeType does not read; empty when absent
};

// Why a font could not be read; the caller adds the file's name.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a Type 1 font (PFB or PFA) from its bytes. Throws FontError with a
// reason such as "not a Type 1 font".
Type1Font LoadType1Font(std::span<const std::uint8_t> bytes);

// Reads a Type 1 font's program for conversion. Throws FontError as
// LoadType1Font does, and for a multiple master or CID-keyed font.
Type1Program LoadType1Program(std::span<const std::uint8_t> bytes);

// What LoadType1Font and LoadType1Program read, from one reading of the
// font; the refusals of the first, then those of the second.
struct Type1FontAndProgram {
  Type1Font font;
  Type1Program program;
};
// Given the program and the metrics with the program's glyphs, their advances
// and boxes not yet read: fills them in and returns true when it can give
// exactly what the reader would measure (every glyph loading, none left out);
// false leaves the reader to measure them.
using GlyphMeasure = std::function<bool(const Type1Program&, Type1Font&)>;
Type1FontAndProgram LoadType1FontAndProgram(std::span<const std::uint8_t> bytes,
                                            const GlyphMeasure& measure = {});

// The FontName alone, as LoadType1Font reads it, without the glyphs: for
// finding a font among many. Throws FontError as LoadType1Font does.
std::string ReadType1FontName(std::span<const std::uint8_t> bytes);

}  // namespace kelmetra
