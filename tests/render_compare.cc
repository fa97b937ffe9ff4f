// Renders every glyph of two fonts with FreeType, the second found by the
// first's glyph names, to monochrome bitmaps at 10, 16 and 48 ppem, without
// and with hinting, and counts the glyphs whose bitmaps (placement and
// advance included) are equal. Built against the system's shared FreeType,
// which has every driver (the program's own has Type 1 only); it links no
// layer of the program.
//
//   kelmetra_render_compare [--list] FONT OTHER
//
// prints one line for each mode and size: "unhinted 10 EQUAL GLYPHS", and
// with --list one "differs MODE PPEM NAME" line for each glyph that is not
// equal. Exit status 0 when both fonts opened, 2 otherwise.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Face {
  std::vector<FT_Byte> bytes;  // FreeType reads the face from here
  FT_Face face = nullptr;
};

bool Open(FT_Library library, const char* path, Face& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // A bare CFF opens from memory as well as any other format.
  return FT_New_Memory_Face(library, out.bytes.data(), static_cast<FT_Long>(out.bytes.size()), 0,
                            &out.face) == 0;
}

struct Rendering {
  bool ok = false;
  int left = 0, top = 0;
  unsigned width = 0, rows = 0;
  FT_Fixed advance = 0;
  std::vector<unsigned char> bits;  // each row's bits, without the padding
};

Rendering Render(FT_Face face, FT_UInt glyph, bool hinted) {
  Rendering r;
  FT_Int32 flags = hinted ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING;
  if (FT_Load_Glyph(face, glyph, flags) != 0) return r;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return r;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  r.ok = true;
  r.left = face->glyph->bitmap_left;
  r.top = face->glyph->bitmap_top;
  r.width = bitmap.width;
  r.rows = bitmap.rows;
  r.advance = face->glyph->linearHoriAdvance;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
    for (unsigned x = 0; x < bitmap.width; ++x) r.bits.push_back((line[x / 8] >> (7 - x % 8)) & 1);
  }
  // An empty glyph has no place worth comparing.
  if (r.width == 0 || r.rows == 0) r.left = r.top = 0;
  return r;
}

bool Equal(const Rendering& a, const Rendering& b) {
  return a.ok && b.ok && a.left == b.left && a.top == b.top && a.width == b.width &&
         a.rows == b.rows && a.advance == b.advance && a.bits == b.bits;
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
    list = true;
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: kelmetra_render_compare [--list] FONT OTHER\n");
    return 2;
  }
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return 2;
  Face a, b;
  if (!Open(library, argv[first], a) || !Open(library, argv[first + 1], b)) {
    std::fprintf(stderr, "kelmetra_render_compare: cannot open %s\n",
                 a.face ? argv[first + 1] : argv[first]);
    return 2;
  }
  // The second font's glyph of each of the first's names.
  std::vector<std::string> names;
  std::vector<FT_UInt> other;
  for (FT_Long i = 0; i < a.face->num_glyphs; ++i) {
    char name[256] = "";
    FT_Get_Glyph_Name(a.face, static_cast<FT_UInt>(i), name, sizeof name);
    names.emplace_back(name);
    FT_UInt j = std::strcmp(name, ".notdef") == 0 ? 0 : FT_Get_Name_Index(b.face, name);
    other.push_back(j == 0 && std::strcmp(name, ".notdef") != 0 ? ~0u : j);
  }
  for (bool hinted : {false, true}) {
    for (int ppem : {10, 16, 48}) {
      FT_Set_Pixel_Sizes(a.face, 0, static_cast<FT_UInt>(ppem));
      FT_Set_Pixel_Sizes(b.face, 0, static_cast<FT_UInt>(ppem));
      long equal = 0;
      for (std::size_t i = 0; i < names.size(); ++i) {
        bool same = other[i] != ~0u && Equal(Render(a.face, static_cast<FT_UInt>(i), hinted),
                                             Render(b.face, other[i], hinted));
        if (same)
          ++equal;
        else if (list)
          std::printf("differs %s %d %s\n", hinted ? "hinted" : "unhinted", ppem, names[i].c_str());
      }
      std::printf("%s %d %ld %zu\n", hinted ? "hinted" : "unhinted", ppem, equal, names.size());
    }
  }
  FT_Done_Face(a.face);
  FT_Done_Face(b.face);
  FT_Done_FreeType(library);
  return 0;
}
