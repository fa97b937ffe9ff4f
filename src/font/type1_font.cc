// The Type 1 reader: FreeType behind the plain model. The only file that
// sees FreeType.
#include "font/type1_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_DRIVER_H
#include FT_OUTLINE_H
#include FT_TYPE1_TABLES_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/font_signature.h"
#include "font/clear_text.h"
#include "font/curve_roots.h"
#include "glyphs/encodings.h"
#include "glyphs/name_hash.h"

extern "C" {
extern const FT_Module_Class t1_driver_class;
extern const FT_Module_Class psaux_module_class;
extern const FT_Module_Class pshinter_module_class;
extern const FT_Module_Class psnames_module_class;
}

namespace kelmetra {
namespace {

const char* ErrorText(FT_Error error) {
#undef FTERRORS_H_
// clang-format off
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) case v: return s;
#define FT_ERROR_END_LIST }
// clang-format on
#include FT_ERRORS_H
  return "unknown FreeType error";
}

[[noreturn]] void Fail(const char* what, FT_Error error) {
  throw FontError(std::string(what) + ": " + ErrorText(error));
}

// A library with only the Type 1 driver and the modules it uses: the full
// default set costs more to start than reading a whole font.
class Library {
 public:
  Library() {
    if (FT_Error error = FT_New_Library(&memory_, &library_))
      Fail("FreeType does not start", error);
    for (const FT_Module_Class* module :
         {&psnames_module_class, &psaux_module_class, &pshinter_module_class, &t1_driver_class}) {
      if (FT_Error error = FT_Add_Module(library_, module)) {
        Release();
        Fail("FreeType does not start", error);
      }
    }
    // The old Type 1 engine loads unhinted glyphs more than twice as fast,
    // with the same outlines; a FreeType built without it says so, and the
    // Adobe engine serves.
    FT_UInt engine = FT_HINTING_FREETYPE;
    const FT_Error error = FT_Property_Set(library_, "type1", "hinting-engine", &engine);
    if (error && FT_ERROR_BASE(error) != FT_Err_Unimplemented_Feature) {
      Release();
      Fail("FreeType does not start", error);
    }
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { Release(); }
  FT_Library get() const { return library_; }

 private:
  void Release() { FT_Done_Library(library_); }
  static void* Allocate(FT_Memory, long size) {
    return std::malloc(static_cast<std::size_t>(size));
  }
  static void Free(FT_Memory, void* block) { std::free(block); }
  static void* Reallocate(FT_Memory, long, long size, void* block) {
    return std::realloc(block, static_cast<std::size_t>(size));
  }
  FT_MemoryRec_ memory_{nullptr, Allocate, Free, Reallocate};
  FT_Library library_ = nullptr;
};

class Face {
 public:
  Face(FT_Library library, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) throw FontError("not a Type 1 font (empty file)");
    // A PFB starts with its segment marker, a PFA with the "%!" of PostScript;
    // anything else (a TrueType or OpenType file, say) is told so plainly.
    const bool pfb = bytes.size() >= 2 && bytes[0] == 0x80 && bytes[1] == 0x01;
    const bool pfa = bytes.size() >= 2 && bytes[0] == '%' && bytes[1] == '!';
    if (!pfb && !pfa) throw FontError("not a Type 1 font");
    FT_Error error =
        FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_);
    // After a Type 1 font's own start, a refusal means a damaged font (a PFB
    // cut short, say), not another kind of file.
    if (error && StartsAsType1Font(bytes)) Fail("a damaged Type 1 font", error);
    if (error == FT_Err_Unknown_File_Format) throw FontError("not a Type 1 font");
    if (error) Fail("not a readable Type 1 font", error);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face() { FT_Done_Face(face_); }
  FT_Face get() const { return face_; }

 private:
  FT_Face face_ = nullptr;
};

std::string Text(const char* text) { return text ? PostScriptStringText(text) : ""; }

// The exact box of an outline in 26.6: every end point and, for each curve,
// the points where its derivative is zero, in double precision.
// FT_Outline_Get_BBox misses the peaks of some cubics.
class Extent {
 public:
  // Floor of the minima and ceiling of the maxima, in font units. A value
  // within a billionth of a unit of a whole one is that unit, so rounding
  // noise never widens a box.
  GlyphBox Box() const {
    constexpr double kSlack = 1e-9;
    auto whole = [](double v) {
      return static_cast<std::int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
    };
    auto down = [&](double v) { return whole(std::floor(v / 64 + kSlack)); };
    auto up = [&](double v) { return whole(std::ceil(v / 64 - kSlack)); };
    return {down(min_[0]), down(min_[1]), up(max_[0]), up(max_[1])};
  }
  bool empty() const { return min_[0] > max_[0]; }

  // The box of the points on the outline, when no control point lies
  // outside it; false, with nothing taken, otherwise.
  bool OfPointsOn(const FT_Outline& outline) {
    double on_min[2] = {HUGE_VAL, HUGE_VAL}, on_max[2] = {-HUGE_VAL, -HUGE_VAL};
    double all_min[2] = {HUGE_VAL, HUGE_VAL}, all_max[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < outline.n_points; ++i) {
      const double p[2] = {static_cast<double>(outline.points[i].x),
                           static_cast<double>(outline.points[i].y)};
      const bool on = FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON;
      for (int axis = 0; axis < 2; ++axis) {
        all_min[axis] = std::min(all_min[axis], p[axis]);
        all_max[axis] = std::max(all_max[axis], p[axis]);
        if (on) {
          on_min[axis] = std::min(on_min[axis], p[axis]);
          on_max[axis] = std::max(on_max[axis], p[axis]);
        }
      }
    }
    for (int axis = 0; axis < 2; ++axis) {
      if (on_min[axis] != all_min[axis] || on_max[axis] != all_max[axis]) return false;
    }
    for (int axis = 0; axis < 2; ++axis) {
      min_[axis] = on_min[axis];
      max_[axis] = on_max[axis];
    }
    return true;
  }

  static const FT_Outline_Funcs kFuncs;

 private:
  static Extent& Of(void* user) { return *static_cast<Extent*>(user); }
  void Add(int axis, double v) {
    min_[axis] = std::min(min_[axis], v);
    max_[axis] = std::max(max_[axis], v);
  }
  // The end point of a segment; returns where the segment starts.
  std::array<double, 2> To(const FT_Vector* to) {
    const std::array<double, 2> from = last_;
    last_ = {static_cast<double>(to->x), static_cast<double>(to->y)};
    Add(0, last_[0]);
    Add(1, last_[1]);
    return from;
  }
  // A curve stays within the hull of its points: one whose control points
  // lie inside the box so far cannot widen it on that axis.
  bool Inside(int axis, double a, double b) const {
    return a >= min_[axis] && a <= max_[axis] && b >= min_[axis] && b <= max_[axis];
  }

  static int MoveTo(const FT_Vector* to, void* user) {
    Of(user).To(to);
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    Of(user).To(to);
    return 0;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    Extent& e = Of(user);
    const std::array<double, 2> p0 = e.To(to), p2 = e.last_;
    const double p1[2] = {static_cast<double>(control->x), static_cast<double>(control->y)};
    for (int axis = 0; axis < 2; ++axis) {
      if (e.Inside(axis, p1[axis], p1[axis])) continue;
      // The derivative 2 ((p0 - 2 p1 + p2) t + (p1 - p0)) is zero once.
      EachRootInUnitInterval(
          0, p0[axis] - 2 * p1[axis] + p2[axis], p1[axis] - p0[axis], [&](double t) {
            const double u = 1 - t;
            e.Add(axis, u * u * p0[axis] + 2 * u * t * p1[axis] + t * t * p2[axis]);
          });
    }
    return 0;
  }
  static int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                     void* user) {
    Extent& e = Of(user);
    const std::array<double, 2> p0 = e.To(to), p3 = e.last_;
    const double p1[2] = {static_cast<double>(control1->x), static_cast<double>(control1->y)};
    const double p2[2] = {static_cast<double>(control2->x), static_cast<double>(control2->y)};
    for (int axis = 0; axis < 2; ++axis) {
      if (e.Inside(axis, p1[axis], p2[axis])) continue;
      // The derivative over 3: (-p0 + 3 p1 - 3 p2 + p3) t^2 + 2 (p0 - 2 p1 + p2) t + (p1 - p0).
      EachRootInUnitInterval(-p0[axis] + 3 * p1[axis] - 3 * p2[axis] + p3[axis],
                             2 * (p0[axis] - 2 * p1[axis] + p2[axis]), p1[axis] - p0[axis],
                             [&](double t) {
                               const double u = 1 - t;
                               e.Add(axis, u * u * u * p0[axis] + 3 * u * u * t * p1[axis] +
                                               3 * u * t * t * p2[axis] + t * t * t * p3[axis]);
                             });
    }
    return 0;
  }

  double min_[2] = {HUGE_VAL, HUGE_VAL}, max_[2] = {-HUGE_VAL, -HUGE_VAL};
  std::array<double, 2> last_ = {0, 0};
};

const FT_Outline_Funcs Extent::kFuncs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};

// 16.16 to a whole unit, half up: 862.495 is 862, 862.5 is 863.
std::int32_t RoundFixed(FT_Fixed value) {
  return static_cast<std::int32_t>((value + 0x8000) >> 16);
}

// Past this many, the glyphs that do not load are counted, not named.
constexpr std::uint32_t kNamedGlyphFailures = 20;

// The width and box of one glyph; false, with the reason, when FreeType
// cannot load it or walk its outline.
bool MeasureGlyph(FT_Face face, FT_UInt index, Type1Glyph& glyph, std::string& problem) {
  if (FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
    problem = std::string("does not load (") + ErrorText(error) + ")";
    return false;
  }
  const FT_GlyphSlot slot = face->glyph;
  // At one pixel per unit of 1000 per em, the linear advance is in those
  // units, not yet rounded to 26.6.
  glyph.advance = RoundFixed(slot->linearHoriAdvance);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
    Extent extent;
    // Most glyphs need no curve solved: when no control point lies outside
    // the box of the points on the outline, that box is exact.
    if (!extent.OfPointsOn(slot->outline)) {
      if (FT_Error error = FT_Outline_Decompose(&slot->outline, &Extent::kFuncs, &extent)) {
        problem = std::string("has a broken outline (") + ErrorText(error) + ")";
        return false;
      }
    }
    if (!extent.empty()) {
      glyph.has_outline = true;
      glyph.box = extent.Box();
    }
  }
  return true;
}

// A glyph FreeType cannot read is left out of the model, as if the font
// lacked it: one damaged charstring costs that glyph, not the font.
void ReadGlyphs(FT_Face face, Type1Font& font) {
  const auto count = static_cast<FT_UInt>(face->num_glyphs);
  font.glyphs.reserve(count);
  font.name_text.reserve(count * 8);
  std::uint32_t failed = 0;
  char name[256];
  for (FT_UInt index = 0; index < count; ++index) {
    if (FT_Get_Glyph_Name(face, index, name, sizeof name)) name[0] = '\0';
    Type1Glyph glyph;
    std::string problem;
    if (!MeasureGlyph(face, index, glyph, problem)) {
      if (++failed <= kNamedGlyphFailures) {
        font.warnings.push_back("glyph " +
                                (name[0] ? ShownToken(name) : "number " + std::to_string(index)) +
                                " " + problem + ": it is left out, with its kerning pairs");
      }
      continue;
    }
    glyph.name_offset = static_cast<std::uint32_t>(font.name_text.size());
    glyph.name_length = static_cast<std::uint32_t>(std::strlen(name));
    font.name_text.append(name, glyph.name_length);
    font.glyphs.push_back(glyph);
  }
  if (failed > kNamedGlyphFailures) {
    font.warnings.push_back(std::to_string(failed - kNamedGlyphFailures) +
                            " more glyphs do not load: they are left out too, with their "
                            "kerning pairs");
  }
}

// Font-wide values are in the face's units; the glyphs come out at 1000.
std::int32_t Scaled(FT_Long value, FT_UShort units_per_em) {
  if (units_per_em == 1000) return static_cast<std::int32_t>(value);
  return static_cast<std::int32_t>(std::lround(static_cast<double>(value) * 1000 / units_per_em));
}
// A number of the clear text, to a ten-thousandth when it has to be scaled.
double ScaledNumber(double value, FT_UShort units_per_em) {
  if (units_per_em == 1000) return value;
  return std::round(value * 1000 / units_per_em * 10000) / 10000;
}

std::string NumberText(double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// The clear text's number for `key`, else FreeType's (already scaled), with
// a warning when the key is there without a finite number.
double FontInfoNumber(const ClearTextValue& value, std::string_view key, double freetype,
                      FT_UShort units_per_em, Type1Font& font) {
  if (value.found == ClearTextValue::Found::kNumber)
    return ScaledNumber(value.number, units_per_em);
  if (value.found == ClearTextValue::Found::kNotANumber) {
    font.warnings.push_back("the font's /" + std::string(key) + " is '" + ShownToken(value.token) +
                            "', not a finite number; FreeType's value " + NumberText(freetype) +
                            " is written");
  }
  return freetype;
}

void Place(Type1Font& font, unsigned code, std::string_view name) {
  if (name.empty() || name == ".notdef") return;
  font.encoding[code] = font.Find(name);
}

// The encoding FreeType made, for a program the clear-text scan cannot read.
void FreeTypeEncoding(FT_Face face, Type1Font& font) {
  T1_EncodingType type = T1_ENCODING_TYPE_NONE;
  FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_TYPE, 0, &type, sizeof type);
  font.StandardEncoded = type == T1_ENCODING_TYPE_STANDARD;
  if (type == T1_ENCODING_TYPE_STANDARD) {
    for (unsigned code = 0; code < 256; ++code) Place(font, code, StandardEncoding[code]);
  } else if (type == T1_ENCODING_TYPE_ARRAY) {
    char name[256];
    for (unsigned code = 0; code < 256; ++code) {
      FT_Long length = FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_ENTRY, code, name, sizeof name);
      if (length > 0 && static_cast<std::size_t>(length) <= sizeof name) Place(font, code, name);
    }
  } else {
    // The rarer named encodings: through the charmap FreeType made of them.
    for (int i = 0; i < face->num_charmaps; ++i) {
      const FT_CharMap map = face->charmaps[i];
      if (map->encoding != FT_ENCODING_ADOBE_LATIN_1 && map->encoding != FT_ENCODING_ADOBE_EXPERT &&
          map->encoding != FT_ENCODING_ADOBE_CUSTOM) {
        continue;
      }
      FT_Set_Charmap(face, map);
      // By name: a glyph left out has shifted the indices after it.
      char name[256];
      for (unsigned code = 0; code < 256; ++code) {
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph != 0 && !FT_Get_Glyph_Name(face, glyph, name, sizeof name)) {
          Place(font, code, name);
        }
      }
      break;
    }
  }
}

// The built-in encoding as the font's own program computes it; FreeType
// reads only its "dup N /name put" entries.
void ReadEncoding(FT_Face face, std::string_view clear_text, Type1Font& font) {
  font.encoding.fill(Type1Font::kNoGlyph);
  const EncodingProgram program = EvaluateEncoding(clear_text);
  if (program.evaluated) {
    font.StandardEncoded = program.standard;
    for (unsigned code = 0; code < 256; ++code) Place(font, code, program.names[code]);
    return;
  }
  FreeTypeEncoding(face, font);
  const auto codes =
      std::count_if(font.encoding.begin(), font.encoding.end(),
                    [](std::uint32_t glyph) { return glyph != Type1Font::kNoGlyph; });
  font.warnings.push_back("the font's Encoding is not read here: " + program.problem +
                          "; FreeType's encoding is used, with " + std::to_string(codes) +
                          " codes");
}

}  // namespace

namespace {

void RequireType1(FT_Face face) {
  const char* format = FT_Get_Font_Format(face);
  if (format == nullptr || std::strcmp(format, "Type 1") != 0) throw FontError("not a Type 1 font");
}

std::string FontNameOf(FT_Face face) {
  const char* postscript_name = FT_Get_Postscript_Name(face);
  return postscript_name ? postscript_name : "";
}

}  // namespace

namespace {

// The names, FontInfo and font-wide numbers; lengths at 1000 per em, or in
// the font's own units when `own_units`.
void ReadFontWide(FT_Face face, std::string_view clear_text, bool own_units, Type1Font& font) {
  font.FontName = FontNameOf(face);
  PS_FontInfoRec info;
  if (FT_Error error = FT_Get_PS_Font_Info(face, &info)) Fail("no FontInfo", error);
  font.FullName = Text(info.full_name);
  font.FamilyName = Text(info.family_name);
  font.Weight = Text(info.weight);
  font.Version = Text(info.version);
  font.Notice = Text(info.notice);
  font.IsFixedPitch = info.is_fixed_pitch != 0;
  const FT_UShort em = own_units ? 1000 : face->units_per_EM;
  static constexpr std::string_view kKeys[] = {"ItalicAngle", "UnderlinePosition",
                                               "UnderlineThickness"};
  ClearTextValue values[std::size(kKeys)];
  ClearTextNumbers(clear_text, kKeys, values);
  // The angle is no length: never scaled.
  font.ItalicAngle =
      FontInfoNumber(values[0], kKeys[0], static_cast<double>(info.italic_angle), 1000, font);
  font.UnderlinePosition =
      FontInfoNumber(values[1], kKeys[1], Scaled(info.underline_position, em), em, font);
  font.UnderlineThickness =
      FontInfoNumber(values[2], kKeys[2], Scaled(info.underline_thickness, em), em, font);
  font.FontBBox = {Scaled(face->bbox.xMin, em), Scaled(face->bbox.yMin, em),
                   Scaled(face->bbox.xMax, em), Scaled(face->bbox.yMax, em)};
}

}  // namespace

namespace {

// The glyphs' metrics and the encoding as LoadType1Font reads them, into a
// font whose font-wide part is read.
void MeasureGlyphs(FT_Face face, std::string_view clear_text, Type1Font& font) {
  // One font unit at 1000 per em is 64 units of 26.6: boxes to 1/64 unit.
  if (FT_Error error = FT_Set_Pixel_Sizes(face, 1000, 1000)) Fail("no outline scale", error);
  ReadGlyphs(face, font);
  font.IndexNames();
  ReadEncoding(face, clear_text, font);
}

// What LoadType1Font reads, from a face already open.
void ReadMetrics(FT_Face face, std::string_view clear_text, Type1Font& font) {
  RequireType1(face);
  ReadFontWide(face, clear_text, false, font);
  MeasureGlyphs(face, clear_text, font);
}

}  // namespace

Type1Font LoadType1Font(std::span<const std::uint8_t> bytes) {
  Library library;
  Face face(library.get(), bytes);
  Type1Font font;
  ReadMetrics(face.get(), ClearText(bytes), font);
  return font;
}

namespace {

// A value of the dictionary FreeType holds, as bytes; the NUL it appends
// dropped. Empty when it has none.
bool DictBytes(FT_Face face, PS_Dict_Keys key, FT_UInt index, std::vector<std::uint8_t>& out) {
  const FT_Long length = FT_Get_PS_Font_Value(face, key, index, nullptr, 0);
  out.clear();
  if (length <= 0) return false;
  // An empty value is not asked for: FreeType would copy from a null
  // pointer for a Subrs entry the font leaves out.
  if (length == 1) return true;
  out.resize(static_cast<std::size_t>(length));
  if (FT_Get_PS_Font_Value(face, key, index, out.data(), length) != length) return false;
  out.pop_back();
  return true;
}

#ifdef FT_KELMETRA_PS_TABLES
// The glyph names, charstrings and subroutines as FreeType holds them; none
// from a FreeType that does not hand them over, or a face that has another
// count of glyphs.
std::optional<PS_TablesRec> Tables(FT_Face face) {
  PS_TablesRec tables{};
  if (FT_Get_PS_Font_Value(face, PS_DICT_KELMETRA_TABLES, 0, &tables, sizeof tables) !=
          static_cast<FT_Long>(sizeof tables) ||
      tables.num_glyphs != face->num_glyphs || !tables.glyph_names || !tables.charstrings) {
    return std::nullopt;
  }
  return tables;
}
#endif

// FT_Get_PS_Font_Value looks its service up at each call: a value that fits
// this buffer takes one call, not one for its length and one for its bytes.
constexpr std::size_t kValueBuffer = 4096;

// A glyph's charstring into `buffer`, or into `spill` when it is longer;
// the NUL FreeType appends dropped. One call even for an empty one: every
// charstring has its bytes in FreeType's table, unlike a Subrs entry the
// font leaves out.
std::span<const std::uint8_t> Charstring(FT_Face face, FT_UInt index,
                                         std::span<std::uint8_t, kValueBuffer> buffer,
                                         std::vector<std::uint8_t>& spill) {
  const FT_Long length = FT_Get_PS_Font_Value(face, PS_DICT_CHAR_STRING, index, buffer.data(),
                                              static_cast<FT_Long>(buffer.size()));
  if (length <= 0) return {};
  if (static_cast<std::size_t>(length) <= buffer.size())
    return buffer.first(static_cast<std::size_t>(length) - 1);
  if (!DictBytes(face, PS_DICT_CHAR_STRING, index, spill)) return {};
  return spill;
}

// FreeType keeps ExpansionFactor and BlueScale in fixed point; the shortest
// decimal that reads back as the same fixed value is the one the font wrote.
double ShortestDecimal(FT_Fixed fixed, double unit) {
  const double exact = static_cast<double>(fixed) / unit;
  for (int places = 0; places <= 10; ++places) {
    const double scale = std::pow(10.0, places);
    const double decimal = std::round(exact * scale) / scale;
    const double back = decimal * unit;
    // The reader rounds or truncates, by its version: either matches.
    if (std::llround(back) == fixed || static_cast<FT_Fixed>(std::floor(back + 1e-9)) == fixed)
      return decimal;
  }
  return exact;
}

Type1Private ReadPrivate(FT_Face face) {
  PS_PrivateRec p;
  if (FT_Error error = FT_Get_PS_Font_Private(face, &p)) Fail("no Private dictionary", error);
  Type1Private out;
  auto take = [](const FT_Short* values, unsigned count, unsigned capacity) {
    return std::vector<double>(values, values + std::min(count, capacity));
  };
  out.BlueValues = take(p.blue_values, p.num_blue_values, 14);
  out.OtherBlues = take(p.other_blues, p.num_other_blues, 10);
  out.FamilyBlues = take(p.family_blues, p.num_family_blues, 14);
  out.FamilyOtherBlues = take(p.family_other_blues, p.num_family_other_blues, 10);
  out.StemSnapH = take(p.snap_widths, p.num_snap_widths, 13);
  out.StemSnapV = take(p.snap_heights, p.num_snap_heights, 13);
  // BlueScale is read at a thousand times its value.
  out.BlueScale = ShortestDecimal(p.blue_scale, 65536.0 * 1000);
  out.BlueShift = p.blue_shift;
  out.BlueFuzz = p.blue_fuzz;
  // FreeType's standard_width holds StdHW, standard_height StdVW.
  out.StdHW = p.standard_width[0];
  out.StdVW = p.standard_height[0];
  out.ExpansionFactor = ShortestDecimal(p.expansion_factor, 65536.0);
  out.ForceBold = p.force_bold != 0;
  out.LanguageGroup = static_cast<int>(p.language_group);
  out.lenIV = p.lenIV;
  return out;
}

// Subroutine numbers past FreeType's count are reached only in a font whose
// Subrs are sparse, through FreeType's own index of them; no charstring can
// name one past this without arithmetic.
constexpr FT_UInt kSparseSubrLimit = 32768;

void ReadSubrs(FT_Face face, Type1Program& program) {
#ifdef FT_KELMETRA_PS_TABLES
  // Numbered subroutines straight from FreeType's table; an empty record
  // is no subroutine, as below.
  if (const std::optional<PS_TablesRec> tables = Tables(face);
      tables && tables->subrs && !tables->subrs_hashed) {
    const auto count = static_cast<std::size_t>(std::max(tables->num_subrs, 0));
    std::size_t bytes = 0;
    for (std::size_t number = 0; number < count; ++number) bytes += tables->subrs_len[number];
    program.subrs.reserve(count, bytes);
    program.has_subr.reserve(count);
    for (std::size_t number = 0; number < count; ++number) {
      const FT_UInt length = tables->subrs_len[number];
      if (length == 0) continue;
      program.subrs.resize(number);
      program.subrs.push_back({tables->subrs[number], length});
      program.has_subr.resize(number, false);
      program.has_subr.push_back(true);
    }
    return;
  }
#endif
  FT_Int count = 0;
  if (FT_Get_PS_Font_Value(face, PS_DICT_NUM_SUBRS, 0, &count, sizeof count) <= 0 || count < 0)
    count = 0;
  std::array<std::uint8_t, kValueBuffer> buffer;
  std::vector<std::uint8_t> spill;
  bool sparse = false;
  // An empty record is no subroutine: FreeType refuses a call to one.
  // Numbers come in order, so each subroutine goes after those below it.
  // The length is asked first: an empty value is never asked for (see
  // DictBytes); one that fits goes through the buffer.
  auto read = [&](FT_UInt number) {
    const FT_Long length = FT_Get_PS_Font_Value(face, PS_DICT_SUBR, number, nullptr, 0);
    if (length <= 0) return false;
    if (length == 1) return true;
    std::span<const std::uint8_t> bytes;
    if (static_cast<std::size_t>(length) <= buffer.size()) {
      if (FT_Get_PS_Font_Value(face, PS_DICT_SUBR, number, buffer.data(), length) != length)
        return false;
      bytes = std::span(buffer).first(static_cast<std::size_t>(length) - 1);
    } else {
      if (!DictBytes(face, PS_DICT_SUBR, number, spill)) return false;
      bytes = spill;
    }
    program.subrs.resize(number);
    program.subrs.push_back(bytes);
    while (program.has_subr.size() < number) program.has_subr.push_back(false);
    program.has_subr.push_back(true);
    return true;
  };
  for (FT_UInt number = 0; number < static_cast<FT_UInt>(count); ++number) {
    // A dense array answers every number below its count, if only with an
    // empty record; the index of a sparse one answers only what it holds.
    if (!read(number)) sparse = true;
  }
  if (sparse) {
    for (FT_UInt number = static_cast<FT_UInt>(count); number < kSparseSubrLimit; ++number)
      read(number);
  }
}

// The first /Copyright of the clear text, when a string follows it.
std::string CopyrightOf(std::string_view clear_text) {
  if (!MayHoldLiteral(clear_text, "Copyright")) return "";
  Tokenizer tokens(clear_text);
  if (!tokens.PassLiteral("Copyright")) return "";
  const Token value = tokens.Next();
  if (value.kind == TokenKind::kString && value.text.size() >= 2 && value.text.front() == '(')
    return PostScriptStringText(value.text.substr(1, value.text.size() - 2));
  return "";
}

// A CID-keyed font is not for the Type 1 driver; say what it is.
bool IsCidKeyed(std::span<const std::uint8_t> bytes) {
  const std::string_view clear_text = ClearText(bytes);
  return clear_text.starts_with("%!PS-Adobe-3.0 Resource-CIDFont") ||
         clear_text.find("/CIDFontType") != std::string_view::npos;
}

}  // namespace

namespace {

void RequireConvertible(std::span<const std::uint8_t> bytes) {
  if (IsCidKeyed(bytes)) throw FontError("a CID-keyed font, which is not converted");
}

void RequireSingleMaster(FT_Face face) {
  if (FT_HAS_MULTIPLE_MASTERS(face))
    throw FontError("a multiple master font, which is not converted");
}

// The glyph names, in the font's order, and the encoding over them.
void ReadProgramGlyphs(FT_Face face, std::string_view clear_text, Type1Program& program) {
  Type1Font& font = program.font;
  const auto count = static_cast<FT_UInt>(face->num_glyphs);
  font.glyphs.resize(count);
  font.name_text.reserve(count * 8);
#ifdef FT_KELMETRA_PS_TABLES
  // Our FreeType hands over its tables at once: each name is read where it
  // holds it, not copied out by a call.
  if (const std::optional<PS_TablesRec> tables = Tables(face)) {
    for (FT_UInt index = 0; index < count; ++index) {
      Type1Glyph& glyph = font.glyphs[index];
      const char* name = tables->glyph_names[index];
      const std::size_t length = name ? std::strlen(name) : 0;
      glyph.name_offset = static_cast<std::uint32_t>(font.name_text.size());
      glyph.name_length = static_cast<std::uint32_t>(length);
      font.name_text.append(name, length);
    }
    font.IndexNames();
    ReadEncoding(face, clear_text, font);
    return;
  }
#endif
  // FT_Get_Glyph_Name finds its service once a face, FT_Get_PS_Font_Value
  // once a call: the dictionary is asked only for a name the buffer cuts.
  char buffer[kValueBuffer];
  std::vector<std::uint8_t> spill;
  for (FT_UInt index = 0; index < count; ++index) {
    Type1Glyph& glyph = font.glyphs[index];
    std::string_view name;
    if (!FT_Get_Glyph_Name(face, index, buffer, sizeof buffer)) name = buffer;
    if (name.size() + 1 >= sizeof buffer) {
      if (!DictBytes(face, PS_DICT_CHAR_STRING_KEY, index, spill)) spill.clear();
      name = {reinterpret_cast<const char*>(spill.data()), spill.size()};
    }
    glyph.name_offset = static_cast<std::uint32_t>(font.name_text.size());
    glyph.name_length = static_cast<std::uint32_t>(name.size());
    font.name_text.append(name);
  }
  font.IndexNames();
  ReadEncoding(face, clear_text, font);
}

// FT_Get_Glyph_Name gives at most this many characters of a name.
constexpr std::uint32_t kWholeNameLimit = 255;

// Every name whole as FT_Get_Glyph_Name, which the metrics read names with,
// gives it.
bool WholeNames(const Type1Font& font) {
  return std::all_of(font.glyphs.begin(), font.glyphs.end(),
                     [](const Type1Glyph& glyph) { return glyph.name_length < kWholeNameLimit; });
}

// Everything of the program but its font-wide names, numbers and glyphs.
// `size` bounds the charstrings' bytes: the font file holds them all, and
// more.
void ReadProgramRest(FT_Face face, std::string_view clear_text, std::size_t size,
                     Type1Program& program) {
  const auto count = static_cast<FT_UInt>(face->num_glyphs);
#ifdef FT_KELMETRA_PS_TABLES
  if (const std::optional<PS_TablesRec> tables = Tables(face)) {
    std::size_t bytes = 0;
    for (FT_UInt index = 0; index < count; ++index) bytes += tables->charstrings_len[index];
    program.charstrings.reserve(count, bytes);
    for (FT_UInt index = 0; index < count; ++index)
      program.charstrings.push_back({tables->charstrings[index], tables->charstrings_len[index]});
  } else
#endif
  {
    program.charstrings.reserve(count, size);
    std::array<std::uint8_t, kValueBuffer> buffer;
    std::vector<std::uint8_t> spill;
    for (FT_UInt index = 0; index < count; ++index)
      program.charstrings.push_back(Charstring(face, index, buffer, spill));
  }
  ReadSubrs(face, program);
  program.private_values = ReadPrivate(face);

  // FreeType divides the matrix by its yy scale and keeps that scale as the
  // units per em; the offsets are whole font units.
  FT_Fixed matrix[4] = {0, 0, 0, 0};
  for (FT_UInt i = 0; i < 4; ++i)
    FT_Get_PS_Font_Value(face, PS_DICT_FONT_MATRIX, i, &matrix[i], sizeof matrix[i]);
  const double em = face->units_per_EM ? face->units_per_EM : 1000;
  // PS_DICT_FONT_MATRIX gives xx, xy, yx, yy; the array's order is xx yx xy yy.
  program.FontMatrix = {matrix[0] / 65536.0 / em,
                        matrix[2] / 65536.0 / em,
                        matrix[1] / 65536.0 / em,
                        matrix[3] / 65536.0 / em,
                        0,
                        0};
  FT_Byte paint_type = 0;
  FT_Get_PS_Font_Value(face, PS_DICT_PAINT_TYPE, 0, &paint_type, sizeof paint_type);
  program.PaintType = paint_type;
  FT_UShort fs_type = 0;
  FT_Get_PS_Font_Value(face, PS_DICT_FS_TYPE, 0, &fs_type, sizeof fs_type);
  program.FSType = fs_type;
  program.Copyright = CopyrightOf(clear_text);
}

}  // namespace

Type1Program LoadType1Program(std::span<const std::uint8_t> bytes) {
  RequireConvertible(bytes);
  Library library;
  Face face_holder(library.get(), bytes);
  const FT_Face face = face_holder.get();
  RequireType1(face);
  RequireSingleMaster(face);

  Type1Program program;
  const std::string_view clear_text = ClearText(bytes);
  ReadFontWide(face, clear_text, true, program.font);
  ReadProgramGlyphs(face, clear_text, program);
  ReadProgramRest(face, clear_text, bytes.size(), program);
  return program;
}

Type1FontAndProgram LoadType1FontAndProgram(std::span<const std::uint8_t> bytes,
                                            const GlyphMeasure& measure) {
  Type1FontAndProgram out;
  Type1Font& font = out.font;
  Type1Program& program = out.program;
  const std::string_view clear_text = ClearText(bytes);
  std::size_t program_wide_warnings = 0;
  {
    Library library;
    Face face_holder(library.get(), bytes);
    const FT_Face face = face_holder.get();
    // The metrics' font-wide part and refusals first, as when each is read alone.
    RequireType1(face);
    ReadFontWide(face, clear_text, false, font);
    if (FT_Error error = FT_Set_Pixel_Sizes(face, 1000, 1000)) Fail("no outline scale", error);
    RequireConvertible(bytes);
    RequireSingleMaster(face);

    // At 1000 units per em the font's own units are the metrics' units.
    if (face->units_per_EM == 1000) {
      program.font = font;
    } else {
      ReadFontWide(face, clear_text, true, program.font);
    }
    program_wide_warnings = program.font.warnings.size();
    ReadProgramGlyphs(face, clear_text, program);
    ReadProgramRest(face, clear_text, bytes.size(), program);
    if (!measure || !WholeNames(program.font)) {
      MeasureGlyphs(face, clear_text, font);
      return out;
    }
  }

  // The caller may know every glyph's metrics already, with the program's
  // glyph list. It is asked with FreeType's face closed, whose memory then
  // serves the conversion; the face is opened again to load the glyphs one
  // by one only when the caller cannot tell.
  Type1Font candidate = font;
  candidate.TakeGlyphNames(program.font);
  candidate.warnings.insert(
      candidate.warnings.end(),
      program.font.warnings.begin() + static_cast<std::ptrdiff_t>(program_wide_warnings),
      program.font.warnings.end());
  if (measure(program, candidate)) {
    font = std::move(candidate);
    return out;
  }
  Library library;
  Face face(library.get(), bytes);
  MeasureGlyphs(face.get(), clear_text, font);
  return out;
}

std::string ReadType1FontName(std::span<const std::uint8_t> bytes) {
  Library library;
  Face face(library.get(), bytes);
  RequireType1(face.get());
  return FontNameOf(face.get());
}

void Type1Font::TakeGlyphNames(const Type1Font& other) {
  glyphs = other.glyphs;
  for (Type1Glyph& glyph : glyphs) {
    glyph.advance = 0;
    glyph.box = {};
    glyph.has_outline = false;
  }
  name_text = other.name_text;
  by_name_ = other.by_name_;
  StandardEncoded = other.StandardEncoded;
  encoding = other.encoding;
}

// A hash table, open addressing, at most half full: the modes look up a few
// thousand names a font, and a sorted index paid a string compare a step.
void Type1Font::IndexNames() {
  std::size_t size = 16;
  while (size < 2 * glyphs.size()) size *= 2;
  by_name_.assign(size, kNoGlyph);
  const std::size_t mask = size - 1;
  for (std::uint32_t glyph = 0; glyph < glyphs.size(); ++glyph) {
    const std::string_view name = Name(glyph);
    for (std::size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
      if (by_name_[slot] == kNoGlyph) {
        by_name_[slot] = glyph;
        break;
      }
      // A name given twice finds its first glyph.
      if (Name(by_name_[slot]) == name) break;
    }
  }
}

std::uint32_t Type1Font::Find(std::string_view name) const {
  if (by_name_.empty()) return kNoGlyph;
  const std::size_t mask = by_name_.size() - 1;
  for (std::size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t glyph = by_name_[slot];
    if (glyph == kNoGlyph || Name(glyph) == name) return glyph;
  }
}

}  // namespace kelmetra
