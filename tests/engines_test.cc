// FreeType's two Type 1 engines side by side: the old one that the reader
// selects, and the Adobe one it falls back on where FreeType was built
// without the old. Loaded as the reader loads glyphs (unhinted, 1000 pixels
// per em, so a font unit is 64 units of 26.6), they must agree on every
// corpus glyph; on fractional coordinates they round differently.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "font/type1_font.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

struct Glyph {
  std::string name;
  FT_Pos advance = 0;           // 26.6
  FT_Fixed linear_advance = 0;  // 16.16
  FT_BBox box{};
  std::vector<FT_Vector> points;  // lines of no length left out
  std::vector<char> tags;
  std::vector<short> contours;  // the last point of each
};

// One library per engine, since the engine is the driver's property.
class Engine {
 public:
  explicit Engine(FT_UInt engine) {
    if (FT_Init_FreeType(&library_)) return;
    set_ = FT_Property_Set(library_, "type1", "hinting-engine", &engine);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() { FT_Done_FreeType(library_); }
  bool available() const { return library_ && set_ == 0; }
  FT_Error error() const { return set_; }

  // Every glyph of the font, or a failure naming what did not load.
  std::vector<Glyph> Load(const std::vector<std::uint8_t>& bytes, const std::string& what) const {
    std::vector<Glyph> glyphs;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)) {
      ADD_FAILURE() << what << ": FreeType does not open it";
      return glyphs;
    }
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 1000, 1000), 0) << what;
    char name[256];
    for (FT_Long index = 0; index < face->num_glyphs; ++index) {
      Glyph glyph;
      if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(index), name, sizeof name)) name[0] = '\0';
      glyph.name = name;
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(index),
                        FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
        ADD_FAILURE() << what << ": glyph " << name << " does not load";
        continue;
      }
      const FT_GlyphSlot slot = face->glyph;
      glyph.advance = slot->metrics.horiAdvance;
      glyph.linear_advance = slot->linearHoriAdvance;
      const FT_Outline& outline = slot->outline;
      FT_Outline_Get_BBox(&slot->outline, &glyph.box);
      // The old engine keeps a line of no length (an on-curve point on the
      // one before it) where the Adobe engine drops it; the shape is the same.
      short first = 0;
      for (short c = 0; c < outline.n_contours; ++c) {
        const short last = outline.contours[c];
        for (short i = first; i <= last; ++i) {
          const bool on = FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON;
          const short before = i == first ? last : static_cast<short>(i - 1);
          const bool before_on = FT_CURVE_TAG(outline.tags[before]) == FT_CURVE_TAG_ON;
          const FT_Vector p = outline.points[i], q = outline.points[before];
          if (on && before_on && before != i && p.x == q.x && p.y == q.y) continue;
          glyph.points.push_back(p);
          glyph.tags.push_back(static_cast<char>(FT_CURVE_TAG(outline.tags[i])));
        }
        glyph.contours.push_back(static_cast<short>(glyph.points.size() - 1));
        first = static_cast<short>(last + 1);
      }
      glyphs.push_back(std::move(glyph));
    }
    FT_Done_Face(face);
    return glyphs;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Error set_ = -1;
};

std::string Point(const FT_Vector& v) {
  std::ostringstream out;
  out << "(" << v.x / 64.0 << ", " << v.y / 64.0 << ")";
  return out.str();
}

// The first difference of a glyph under the two engines, or "".
std::string Difference(const Glyph& old_engine, const Glyph& adobe) {
  std::ostringstream out;
  if (old_engine.advance != adobe.advance || old_engine.linear_advance != adobe.linear_advance) {
    out << "advance " << old_engine.advance << "/64 (linear " << old_engine.linear_advance
        << "/65536) against " << adobe.advance << "/64 (" << adobe.linear_advance << "/65536)";
  } else if (old_engine.points.size() != adobe.points.size() ||
             old_engine.contours != adobe.contours) {
    out << old_engine.points.size() << " points in " << old_engine.contours.size()
        << " contours against " << adobe.points.size() << " in " << adobe.contours.size();
  } else {
    for (std::size_t i = 0; i < adobe.points.size(); ++i) {
      const FT_Vector &a = old_engine.points[i], &b = adobe.points[i];
      if (a.x != b.x || a.y != b.y || old_engine.tags[i] != adobe.tags[i]) {
        out << "point " << i << " " << Point(a) << " against " << Point(b);
        break;
      }
    }
  }
  const FT_BBox &a = old_engine.box, &b = adobe.box;
  if (out.str().empty() &&
      (a.xMin != b.xMin || a.yMin != b.yMin || a.xMax != b.xMax || a.yMax != b.yMax)) {
    out << "box differs";
  }
  return out.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class EnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!old_engine_.available()) {
      GTEST_SKIP() << "this FreeType has no old Type 1 engine (hinting-engine answers "
                   << old_engine_.error() << "): nothing to compare";
    }
    ASSERT_TRUE(adobe_.available()) << "the Adobe engine is refused: " << adobe_.error();
  }
  Engine old_engine_{FT_HINTING_FREETYPE};
  Engine adobe_{FT_HINTING_ADOBE};
};

TEST_F(EnginesTest, EveryCorpusGlyphIsTheSameUnderBoth) {
  const fs::path dir = CorpusDir();
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir.string();
  std::vector<fs::path> fonts;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".pfb" || extension == ".pfa") fonts.push_back(entry.path());
  }
  std::sort(fonts.begin(), fonts.end());
  ASSERT_FALSE(fonts.empty()) << "no Type 1 font in " << dir.string();
  std::size_t glyphs = 0;
  for (const fs::path& path : fonts) {
    const std::string what = fs::relative(path, dir).string();
    const auto bytes = ReadBytes(path);
    const auto old_glyphs = old_engine_.Load(bytes, what);
    const auto adobe_glyphs = adobe_.Load(bytes, what);
    ASSERT_EQ(old_glyphs.size(), adobe_glyphs.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < old_glyphs.size() && reported < 5; ++i) {
      ASSERT_EQ(old_glyphs[i].name, adobe_glyphs[i].name) << what;
      const std::string difference = Difference(old_glyphs[i], adobe_glyphs[i]);
      if (!difference.empty()) {
        ADD_FAILURE() << what << ", glyph " << old_glyphs[i].name
                      << ": old engine against Adobe's: " << difference;
        ++reported;
      }
    }
    glyphs += old_glyphs.size();
  }
  std::printf("%zu glyphs of %zu fonts compared\n", glyphs, fonts.size());
}

// Points a third or a seventh of a unit off the grid (charstring div), in
// lines and a curve, on both sides of zero, and a fractional width.
struct FractionalGlyph {
  std::string name, charstring;
  std::vector<std::pair<double, double>> points;  // the true outline
};
const std::vector<FractionalGlyph>& FractionalGlyphs() {
  static const std::vector<FractionalGlyph> glyphs = {
      {"thirds",
       "0 1001 3 div hsbw 100 3 div 200 3 div rmoveto 1000 3 div 0 rlineto 0 1001 7 div rlineto "
       "closepath endchar",
       {{100.0 / 3, 200.0 / 3}, {1100.0 / 3, 200.0 / 3}, {1100.0 / 3, 200.0 / 3 + 143}}},
      {"below",
       "0 500 hsbw -100 3 div -200 3 div rmoveto 1000 3 div 0 rlineto 0 1001 7 div rlineto "
       "closepath endchar",
       {{-100.0 / 3, -200.0 / 3}, {300, -200.0 / 3}, {300, -200.0 / 3 + 143}}},
      {"curve",
       "0 500 hsbw 10 10 rmoveto 101 3 div 0 202 3 div 301 7 div 0 300 rrcurveto closepath "
       "endchar",
       {{10, 10}, {10 + 101.0 / 3, 10}, {111, 53}, {111, 353}}},
  };
  return glyphs;
}
std::vector<std::uint8_t> FractionalFont() {
  Type1Source source;
  source.glyphs = {{".notdef", "0 500 hsbw endchar"}};
  for (const FractionalGlyph& g : FractionalGlyphs())
    source.glyphs.push_back({g.name, g.charstring});
  return BuildType1(source);
}

// Both engines give whole font units: the old one the nearest, the Adobe
// one up to a unit away (66.67 becomes 66, -33.33 becomes -34), so the old
// engine is the nearer to the true outline.
TEST_F(EnginesTest, FractionalPointsAreRoundedToTheNearestUnitOnlyByTheOldEngine) {
  const auto& cases = FractionalGlyphs();
  const auto bytes = FractionalFont();
  const auto old_glyphs = old_engine_.Load(bytes, "old engine");
  const auto adobe_glyphs = adobe_.Load(bytes, "Adobe engine");
  ASSERT_EQ(old_glyphs.size(), std::size(cases) + 1);
  ASSERT_EQ(adobe_glyphs.size(), std::size(cases) + 1);
  // 1001/3 = 333.67 wide: 334 under both.
  EXPECT_EQ(old_glyphs[1].advance, 334 * 64);
  EXPECT_EQ(adobe_glyphs[1].advance, 334 * 64);

  double old_error = 0, adobe_error = 0;
  for (std::size_t g = 0; g < std::size(cases); ++g) {
    const FractionalGlyph& c = cases[g];
    SCOPED_TRACE(c.name);
    const Glyph &old_glyph = old_glyphs[g + 1], &adobe_glyph = adobe_glyphs[g + 1];
    ASSERT_EQ(old_glyph.points.size(), c.points.size());
    ASSERT_EQ(adobe_glyph.points.size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      const auto [x, y] = c.points[i];
      SCOPED_TRACE("point (" + std::to_string(x) + ", " + std::to_string(y) + ")");
      const FT_Vector &o = old_glyph.points[i], &a = adobe_glyph.points[i];
      EXPECT_EQ(o.x, std::lround(x) * 64);
      EXPECT_EQ(o.y, std::lround(y) * 64);
      EXPECT_EQ(a.x % 64, 0);
      EXPECT_EQ(a.y % 64, 0);
      EXPECT_LT(std::abs(a.x / 64.0 - x), 1.0);
      EXPECT_LT(std::abs(a.y / 64.0 - y), 1.0);
      old_error += std::abs(o.x / 64.0 - x) + std::abs(o.y / 64.0 - y);
      adobe_error += std::abs(a.x / 64.0 - x) + std::abs(a.y / 64.0 - y);
    }
  }
  EXPECT_LT(old_error, adobe_error);
  std::printf("distance from the true points, in font units: old engine %.2f, Adobe engine %.2f\n",
              old_error, adobe_error);
}

// The reader's boxes are the old engine's: 33.33 to 366.67 across and
// 66.67 to 209.67 up give 33 67 367 210, where the Adobe engine's points
// would give 33 66 366 209.
TEST_F(EnginesTest, TheReaderLoadsWithTheOldEngine) {
  const Type1Font font = LoadType1Font(FractionalFont());
  const std::uint32_t thirds = font.Find("thirds");
  ASSERT_NE(thirds, Type1Font::kNoGlyph);
  const GlyphBox& box = font.glyphs[thirds].box;
  EXPECT_EQ((std::array{box.left, box.bottom, box.right, box.top}),
            (std::array<std::int32_t, 4>{33, 67, 367, 210}));
  EXPECT_EQ(font.glyphs[thirds].advance, 334);
}

}  // namespace
}  // namespace kelmetra::testing
