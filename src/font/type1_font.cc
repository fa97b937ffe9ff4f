// The Type 1 reader: FreeType behind the plain model. The only file that
// sees FreeType.
#include "font/type1_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_DRIVER_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TYPE1_TABLES_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/font_signature.h"
#include "font/clear_text.h"
#include "glyphs/encodings.h"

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

// 26.6 at one font unit per 64: floor and ceiling in font units.
std::int32_t Floor64(FT_Pos value) { return static_cast<std::int32_t>(value >> 6); }
std::int32_t Ceil64(FT_Pos value) { return static_cast<std::int32_t>((value + 63) >> 6); }
std::int32_t Round64(FT_Pos value) { return static_cast<std::int32_t>((value + 32) >> 6); }

void ReadGlyphs(FT_Face face, Type1Font& font) {
  const auto count = static_cast<FT_UInt>(face->num_glyphs);
  font.glyphs.resize(count);
  font.name_text.reserve(count * 8);
  char name[256];
  for (FT_UInt index = 0; index < count; ++index) {
    Type1Glyph& glyph = font.glyphs[index];
    if (FT_Get_Glyph_Name(face, index, name, sizeof name)) name[0] = '\0';
    glyph.name_offset = static_cast<std::uint32_t>(font.name_text.size());
    glyph.name_length = static_cast<std::uint32_t>(std::strlen(name));
    font.name_text.append(name, glyph.name_length);
    if (FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
      Fail(("glyph " + std::string(name) + " does not load").c_str(), error);
    }
    const FT_GlyphSlot slot = face->glyph;
    glyph.advance = Round64(slot->metrics.horiAdvance);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
      FT_BBox box;
      FT_Outline_Get_BBox(&slot->outline, &box);
      glyph.has_outline = true;
      glyph.box = {Floor64(box.xMin), Floor64(box.yMin), Ceil64(box.xMax), Ceil64(box.yMax)};
    }
  }
}

// Font-wide values are in the face's units; the glyphs come out at 1000.
std::int32_t Scaled(FT_Long value, FT_UShort units_per_em) {
  if (units_per_em == 1000) return static_cast<std::int32_t>(value);
  return static_cast<std::int32_t>(std::lround(static_cast<double>(value) * 1000 / units_per_em));
}

void ReadEncoding(FT_Face face, Type1Font& font) {
  font.encoding.fill(Type1Font::kNoGlyph);
  T1_EncodingType type = T1_ENCODING_TYPE_NONE;
  FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_TYPE, 0, &type, sizeof type);
  font.StandardEncoded = type == T1_ENCODING_TYPE_STANDARD;
  auto place = [&font](unsigned code, std::string_view name) {
    if (name.empty() || name == ".notdef") return;
    font.encoding[code] = font.Find(name);
  };
  if (type == T1_ENCODING_TYPE_STANDARD) {
    for (unsigned code = 0; code < 256; ++code) place(code, StandardEncoding[code]);
  } else if (type == T1_ENCODING_TYPE_ARRAY) {
    char name[256];
    for (unsigned code = 0; code < 256; ++code) {
      FT_Long length = FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_ENTRY, code, name, sizeof name);
      if (length > 0 && static_cast<std::size_t>(length) <= sizeof name) place(code, name);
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
      for (unsigned code = 0; code < 256; ++code) {
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph != 0 && glyph < font.glyphs.size()) place(code, font.Name(glyph));
      }
      break;
    }
  }
}

}  // namespace

Type1Font LoadType1Font(std::span<const std::uint8_t> bytes) {
  Library library;
  Face face_holder(library.get(), bytes);
  const FT_Face face = face_holder.get();
  const char* format = FT_Get_Font_Format(face);
  if (format == nullptr || std::strcmp(format, "Type 1") != 0) throw FontError("not a Type 1 font");

  Type1Font font;
  const char* postscript_name = FT_Get_Postscript_Name(face);
  font.FontName = postscript_name ? postscript_name : "";
  PS_FontInfoRec info;
  if (FT_Error error = FT_Get_PS_Font_Info(face, &info)) Fail("no FontInfo", error);
  font.FullName = Text(info.full_name);
  font.FamilyName = Text(info.family_name);
  font.Weight = Text(info.weight);
  font.Version = Text(info.version);
  font.Notice = Text(info.notice);
  font.IsFixedPitch = info.is_fixed_pitch != 0;
  font.ItalicAngle = ClearTextItalicAngle(bytes).value_or(static_cast<double>(info.italic_angle));

  const FT_UShort em = face->units_per_EM;
  font.UnderlinePosition = Scaled(info.underline_position, em);
  font.UnderlineThickness = Scaled(info.underline_thickness, em);
  font.FontBBox = {Scaled(face->bbox.xMin, em), Scaled(face->bbox.yMin, em),
                   Scaled(face->bbox.xMax, em), Scaled(face->bbox.yMax, em)};

  // One font unit at 1000 per em is 64 units of 26.6: boxes to 1/64 unit.
  if (FT_Error error = FT_Set_Pixel_Sizes(face, 1000, 1000)) Fail("no outline scale", error);
  ReadGlyphs(face, font);
  font.IndexNames();
  ReadEncoding(face, font);
  return font;
}

void Type1Font::IndexNames() {
  by_name_.resize(glyphs.size());
  for (std::uint32_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
  // Stable, so a name given twice finds its first glyph.
  std::stable_sort(by_name_.begin(), by_name_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return Name(a) < Name(b); });
}

std::uint32_t Type1Font::Find(std::string_view name) const {
  auto at = std::lower_bound(
      by_name_.begin(), by_name_.end(), name,
      [this](std::uint32_t glyph, std::string_view key) { return Name(glyph) < key; });
  return at != by_name_.end() && Name(*at) == name ? *at : kNoGlyph;
}

}  // namespace kelmetra
