// The Type 1 program as the adapter hands it, and its charstrings as Type 2:
// each glyph's Type 2 outline is run here by a small Type 2 interpreter and
// compared point for point with FreeType's own outline of the Type 1 glyph.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cff/from_type1.h"
#include "cff/type1_charstrings.h"
#include "font/type1_font.h"
#include "glyphs/encodings.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra {
namespace {

using testing::BuildType1;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::Type1GlyphSource;
using testing::Type1Source;
using Bytes = std::vector<std::uint8_t>;

struct OutlinePoint {
  double x = 0, y = 0;
  bool on = true;
};
using Contour = std::vector<OutlinePoint>;
using Outline = std::vector<Contour>;

std::string Show(const Outline& outline) {
  std::string text;
  for (const Contour& contour : outline) {
    for (const OutlinePoint& p : contour) {
      char point[64];
      std::snprintf(point, sizeof point, " %s%.3f,%.3f", p.on ? "" : "~", p.x, p.y);
      text += point;
    }
    text += " |";
  }
  return text;
}

// Equal within a 64th of a unit, FreeType's outline being in 26.6.
bool SameOutline(const Outline& a, const Outline& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return false;
    for (std::size_t i = 0; i < a[c].size(); ++i) {
      const OutlinePoint &p = a[c][i], &q = b[c][i];
      if (p.on != q.on || std::abs(p.x - q.x) > 1.0 / 32 || std::abs(p.y - q.y) > 1.0 / 32)
        return false;
    }
  }
  return true;
}

// A Type 2 interpreter for what the converter writes, drawing as FreeType's
// Type 1 builder does: a closing point on the first is left out, a contour
// of one point dropped.
class Type2Outline {
 public:
  Type2Outline(const CffFont& font, double offset_x = 0, double offset_y = 0)
      : font_(font), x_(offset_x), y_(offset_y) {}

  Outline Run(const Bytes& code) {
    std::vector<double> s;
    int stems = 0;
    for (std::size_t i = 0; i < code.size();) {
      const std::uint8_t b = code[i++];
      if (b == 28) {
        s.push_back(static_cast<std::int16_t>(code[i] << 8 | code[i + 1]));
        i += 2;
      } else if (b >= 32 && b <= 246) {
        s.push_back(b - 139);
      } else if (b >= 247 && b <= 250) {
        s.push_back((b - 247) * 256 + code[i++] + 108);
      } else if (b >= 251 && b <= 254) {
        s.push_back(-(b - 251) * 256 - code[i++] - 108);
      } else if (b == 255) {
        const auto v =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(code[i]) << 24 |
                                      code[i + 1] << 16 | code[i + 2] << 8 | code[i + 3]);
        s.push_back(v / 65536.0);
        i += 4;
      } else {
        const int op = b == 12 ? 32 + code[i++] : b;
        std::size_t k = 0;
        switch (op) {
          case 1:
          case 3:
          case 18:
          case 23: stems += static_cast<int>(s.size() / 2); break;
          case 19:
            stems += static_cast<int>(s.size() / 2);
            i += static_cast<std::size_t>((stems + 7) / 8);
            break;
          case 21: Move(s[0], s[1]); break;
          case 22: Move(s[0], 0); break;
          case 4: Move(0, s[0]); break;
          case 5:
            for (; k + 1 < s.size(); k += 2) Line(s[k], s[k + 1]);
            break;
          case 6:
          case 7:
            for (bool h = op == 6; k < s.size(); ++k, h = !h) h ? Line(s[k], 0) : Line(0, s[k]);
            break;
          case 8:
            for (; k + 5 < s.size(); k += 6) Curve(&s[k]);
            break;
          case 24:
            for (; k + 5 < s.size() - 2; k += 6) Curve(&s[k]);
            Line(s[k], s[k + 1]);
            break;
          case 25:
            for (; k + 1 < s.size() - 6; k += 2) Line(s[k], s[k + 1]);
            Curve(&s[k]);
            break;
          case 26:
          case 27: {
            const bool h = op == 27;
            double across = 0;
            if (s.size() % 4 == 1) across = s[k++];
            for (; k + 3 < s.size(); k += 4) {
              const double d[6] = {h ? s[k] : across, h ? across : s[k], s[k + 1],
                                   s[k + 2],          h ? s[k + 3] : 0,  h ? 0 : s[k + 3]};
              Curve(d);
              across = 0;
            }
            break;
          }
          case 30:
          case 31:
            for (bool h = op == 31; k + 3 < s.size(); k += 4, h = !h) {
              const double last = k + 5 == s.size() ? s[k + 4] : 0;
              const double d[6] = {h ? s[k] : 0, h ? 0 : s[k],        s[k + 1],
                                   s[k + 2],     h ? last : s[k + 3], h ? s[k + 3] : last};
              Curve(d);
            }
            break;
          case 32 + 35:
            Curve(&s[0]);
            Curve(&s[6]);
            break;
          case 32 + 34: {
            const double a[6] = {s[0], 0, s[1], s[2], s[3], 0};
            const double c[6] = {s[4], 0, s[5], -s[2], s[6], 0};
            Curve(a);
            Curve(c);
            break;
          }
          case 32 + 36: {  // hflex1
            const double a[6] = {s[0], s[1], s[2], s[3], s[4], 0};
            const double c[6] = {s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7])};
            Curve(a);
            Curve(c);
            break;
          }
          case 32 + 37: {  // flex1
            double dx = 0, dy = 0;
            for (int k = 0; k < 10; k += 2) dx += s[k], dy += s[k + 1];
            const bool along_x = std::abs(dx) > std::abs(dy);
            const double c[6] = {
                s[6], s[7], s[8], s[9], along_x ? s[10] : -dx, along_x ? -dy : s[10]};
            Curve(&s[0]);
            Curve(c);
            break;
          }
          case 14:
            Close();
            if (s.size() == 4) Seac(s[0], s[1], static_cast<int>(s[2]), static_cast<int>(s[3]));
            return outline_;
          default:
            ADD_FAILURE() << "operator " << op << " in a converted charstring";
            return outline_;
        }
        s.clear();
      }
    }
    ADD_FAILURE() << "no endchar";
    return outline_;
  }

 private:
  void Close() {
    if (outline_.empty() || !open_) return;
    open_ = false;
    Contour& c = outline_.back();
    if (c.size() > 1 && c.back().on && c.back().x == c.front().x && c.back().y == c.front().y)
      c.pop_back();
    if (c.size() == 1) outline_.pop_back();
  }
  void Move(double dx, double dy) {
    Close();
    x_ += dx;
    y_ += dy;
    outline_.push_back({{x_, y_, true}});
    open_ = true;
  }
  void Line(double dx, double dy) {
    x_ += dx;
    y_ += dy;
    outline_.back().push_back({x_, y_, true});
  }
  void Curve(const double* d) {
    for (int k = 0; k < 3; ++k) {
      x_ += d[2 * k];
      y_ += d[2 * k + 1];
      outline_.back().push_back({x_, y_, k == 2});
    }
  }
  void Seac(double adx, double ady, int bchar, int achar) {
    auto find = [&](int code) -> const CffGlyph* {
      for (const CffGlyph& g : font_.glyphs)
        if (g.name == StandardEncoding[code]) return &g;
      return nullptr;
    };
    const CffGlyph* base = find(bchar);
    const CffGlyph* accent = find(achar);
    if (!base || !accent) {
      ADD_FAILURE() << "seac to a glyph the font lacks";
      return;
    }
    for (const Contour& c : Type2Outline(font_).Run(base->charstring)) outline_.push_back(c);
    for (const Contour& c : Type2Outline(font_, adx, ady).Run(accent->charstring))
      outline_.push_back(c);
  }

  const CffFont& font_;
  double x_, y_;
  bool open_ = false;
  Outline outline_;
};

// FreeType's unhinted outline of every glyph in font units, through its
// default (Adobe) engine, which keeps the fractions the older one rounds.
class FreeTypeOutlines {
 public:
  explicit FreeTypeOutlines(const Bytes& bytes) : bytes_(bytes) {
    FT_Init_FreeType(&library_);
    FT_UInt engine = FT_HINTING_ADOBE;
    FT_Property_Set(library_, "type1", "hinting-engine", &engine);
    EXPECT_EQ(
        FT_New_Memory_Face(library_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_),
        0);
    // At 1000 pixels an em of 1000 units, a unit is 64 in 26.6.
    if (face_) FT_Set_Pixel_Sizes(face_, 1000, 1000);
  }
  ~FreeTypeOutlines() { FT_Done_FreeType(library_); }
  FreeTypeOutlines(const FreeTypeOutlines&) = delete;
  FreeTypeOutlines& operator=(const FreeTypeOutlines&) = delete;

  double units_per_em() const { return face_->units_per_EM; }

  Outline Of(unsigned index) {
    Outline outline;
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return outline;
    const FT_Outline& o = face_->glyph->outline;
    const double unit = 64.0 * 1000 / face_->units_per_EM;
    int first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      Contour contour;
      for (int i = first; i <= o.contours[c]; ++i) {
        contour.push_back({o.points[i].x / unit, o.points[i].y / unit,
                           FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON});
      }
      first = o.contours[c] + 1;
      outline.push_back(contour);
    }
    return outline;
  }

 private:
  Bytes bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// FreeType's 26.6 outline rounds each coordinate to a 64th of a pixel; the
// Type 2 one is rounded the same way before comparing.
Outline Rounded(Outline outline, double units_per_em) {
  const double unit = 64.0 * 1000 / units_per_em;
  for (Contour& c : outline)
    for (OutlinePoint& p : c)
      p.x = std::round(p.x * unit) / unit, p.y = std::round(p.y * unit) / unit;
  return outline;
}

// Every glyph's Type 2 outline against FreeType's; the names of the glyphs
// that differ.
std::vector<std::string> OutlineDifferences(const Bytes& bytes, const CffFont& font) {
  FreeTypeOutlines freetype(bytes);
  std::vector<std::string> differ;
  for (unsigned i = 0; i < font.glyphs.size(); ++i) {
    const Outline ours =
        Rounded(Type2Outline(font).Run(font.glyphs[i].charstring), freetype.units_per_em());
    const Outline theirs = freetype.Of(i);
    if (!SameOutline(ours, theirs))
      differ.push_back(font.glyphs[i].name + ":" + Show(ours) + " vs" + Show(theirs));
  }
  return differ;
}

Type1Source WithGlyphs(std::vector<Type1GlyphSource> glyphs) {
  Type1Source source;
  source.glyphs = std::move(glyphs);
  return source;
}

const CffGlyph& Glyph(const CffFont& font, const std::string& name) {
  for (const CffGlyph& g : font.glyphs)
    if (g.name == name) return g;
  throw std::runtime_error("no glyph " + name);
}

// The standard flex: a dip of two curves between 100 and 500 at height 0.
const char* const kFlexSubrs[] = {
    "3 0 callothersubr pop pop setcurrentpoint return",  // 0: the flex's end
    "0 1 callothersubr return",                          // 1: its start
    "0 2 callothersubr return",                          // 2: a point
    "return"};

Type1Source FlexFont(const std::string& flex_points, const std::string& depth) {
  Type1Source source = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      {"flex", "0 600 hsbw 100 0 rmoveto 1 callsubr " + flex_points + " " + depth +
                   " 500 0 0 callsubr 0 300 rlineto -400 0 rlineto closepath endchar"},
  });
  for (int i = 0; i < 4; ++i) source.subrs.push_back({i, kFlexSubrs[i]});
  return source;
}

TEST(CffCharstrings, FlexBecomesTheType2FlexWithTheSamePoints) {
  // Reference point, then the six points of the two curves, each by rmoveto.
  // From 100,0: the reference point, then the six points of the two curves.
  auto points = [](const char* steps) {
    std::string text;
    std::istringstream in(steps);
    for (std::string dx, dy; in >> dx >> dy;) text += dx + " " + dy + " rmoveto 2 callsubr ";
    return text;
  };
  const std::string flat = points("200 -20 -150 20 50 -20 100 0 100 0 50 20 50 0");
  const std::string tilted = points("200 -20 -150 25 50 -25 100 0 100 0 50 20 50 -5");
  const std::string back = points("200 -20 -150 25 50 -25 100 0 100 0 50 20 50 0");
  const std::string sloped = points("200 -20 -150 25 50 -25 100 -5 100 0 50 20 50 5");
  struct Case {
    const char* what;
    std::string points, depth;
    Bytes flex;  // the flex operator's arguments and the operator
  } cases[] = {
      // Flat at both ends with the usual depth: hflex 50 50 -20 100 100 50 50.
      {"hflex", flat, "50", {189, 189, 119, 239, 239, 189, 189, 12, 34}},
      // Another depth keeps it a flex, with its depth.
      {"flex",
       flat,
       "30",
       {189, 139, 189, 119, 239, 139, 239, 139, 189, 159, 189, 139, 169, 12, 35}},
      // Ending off the start's height: a flex.
      {"tilted",
       tilted,
       "50",
       {189, 144, 189, 114, 239, 139, 239, 139, 189, 159, 189, 134, 189, 12, 35}},
      // Level in the middle and back at the start's height: hflex1.
      {"hflex1", back, "50", {189, 144, 189, 114, 239, 239, 189, 159, 189, 12, 36}},
      // Back at the start's height only: flex1, its last step along x.
      {"flex1", sloped, "50", {189, 144, 189, 114, 239, 134, 239, 139, 189, 159, 189, 12, 37}},
      {"flex depth",
       sloped,
       "40",
       {189, 144, 189, 114, 239, 134, 239, 139, 189, 159, 189, 144, 179, 12, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes font_bytes = BuildType1(FlexFont(c.points, c.depth));
    const CffFont font = MakeCffFont(LoadType1Program(font_bytes));
    EXPECT_THAT(font.warnings, ElementsAre());
    EXPECT_THAT(OutlineDifferences(font_bytes, font), ElementsAre());
    const Bytes& code = Glyph(font, "flex").charstring;
    // hmoveto 100, the flex, then the lines.
    ASSERT_GE(code.size(), 2 + c.flex.size());
    EXPECT_THAT(Bytes(code.begin(), code.begin() + 2), ElementsAre(239, 22));
    EXPECT_THAT(Bytes(code.begin() + 2, code.begin() + 2 + static_cast<long>(c.flex.size())),
                ElementsAreArray(c.flex));
  }
}

TEST(CffCharstrings, HintReplacementSelectsOneSetPerMask) {
  Type1Source source = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      // Two sets: 0..50 with a vertical stem, then 0..50 and 100..140 with
      // 40..120 overlapping the first of them, left out of that mask.
      {"H",
       "0 500 hsbw 0 50 hstem 10 30 vstem 0 0 rmoveto 100 0 rlineto 0 50 rlineto "
       "closepath 4 1 3 callothersubr pop callsubr 0 100 rmoveto 100 0 rlineto "
       "0 40 rlineto closepath endchar"},
  });
  source.subrs = {{0, "return"},
                  {1, "return"},
                  {2, "return"},
                  {3, "return"},
                  {4, "0 50 hstem 100 40 hstem 40 80 hstem return"}};
  const Bytes font_bytes = BuildType1(source);
  const CffFont font = MakeCffFont(LoadType1Program(font_bytes));
  EXPECT_THAT(font.warnings, ElementsAre());
  EXPECT_THAT(OutlineDifferences(font_bytes, font), ElementsAre());
  // hstemhm 0 50, 40 80 (from 50: -10), 100 40 (from 120: -20) sorted by
  // their lower edges; the vertical stem 10 30 before the first hintmask,
  // which takes it as vstemhm. Set one: stems 0 and 3; set two: 0, 2 and
  // not 1, which overlaps 0 50.
  const Bytes& code = Glyph(font, "H").charstring;
  EXPECT_THAT(Bytes(code.begin(), code.begin() + 13),
              ElementsAre(139, 189, 129, 219, 119, 179, 18, 149, 169, 19, 0x90, 139, 22));
  const auto second = std::find(code.begin() + 13, code.end(), 19);
  ASSERT_NE(second, code.end());
  EXPECT_EQ(*(second + 1), 0xA0);
}

TEST(CffCharstrings, HintReplacementPastTheStemLimitKeepsTheLowestInEachMask) {
  // Set one: 50 stems from 0 up and a vertical one; set two: stem 0 again
  // and 50 from 1000 up. Of the 100 horizontal and 1 vertical, 96 stay: the
  // vertical goes first, then the 4 highest.
  std::string first, second = "0 5 hstem ";
  for (int k = 0; k < 50; ++k) {
    first += std::to_string(10 * k) + " 5 hstem ";
    second += std::to_string(1000 + 10 * k) + " 5 hstem ";
  }
  Type1Source source = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      {"many",
       "0 500 hsbw " + first +
           "10 30 vstem 0 0 rmoveto 100 0 rlineto closepath 4 1 3 callothersubr pop callsubr "
           "0 100 rmoveto 100 0 rlineto closepath endchar"},
  });
  source.subrs = {
      {0, "return"}, {1, "return"}, {2, "return"}, {3, "return"}, {4, second + "return"}};
  const Bytes font_bytes = BuildType1(source);
  const CffFont font = MakeCffFont(LoadType1Program(font_bytes));
  EXPECT_THAT(font.warnings, ElementsAre());
  const Bytes& code = Glyph(font, "many").charstring;
  // No stem's bytes hold 19, hintmask's operator; a mask of 96 stems takes
  // 12 bytes.
  const auto mask = std::find(code.begin(), code.end(), 19);
  ASSERT_GE(code.end() - mask, 13);
  EXPECT_THAT(Bytes(mask + 1, mask + 13),
              ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0));
  const auto next = std::find(mask + 13, code.end(), 19);
  ASSERT_GE(code.end() - next, 13);
  EXPECT_THAT(Bytes(next + 1, next + 13),
              ElementsAre(0x80, 0, 0, 0, 0, 0, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
}

TEST(CffCharstrings, HintsWithoutReplacementNeedNoMaskAndAMovetoKeepsItsSet) {
  Type1Source source = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      // One set, overlapping stems: all declared, no mask; the Type 2
      // hinter settles the overlap as it does for the Type 1 glyph.
      {"one",
       "0 500 hsbw 0 100 hstem 50 100 hstem 0 0 rmoveto 100 0 rlineto 0 150 rlineto "
       "closepath endchar"},
      // The set is replaced after the moveto: the contour's first point
      // keeps the first set, the line after it takes the second.
      {"moved",
       "0 500 hsbw 0 20 hstem 0 0 rmoveto 4 1 3 callothersubr pop callsubr "
       "100 0 rlineto 0 50 rlineto closepath endchar"},
  });
  source.subrs = {
      {0, "return"}, {1, "return"}, {2, "return"}, {3, "return"}, {4, "30 20 hstem return"}};
  const Bytes font_bytes = BuildType1(source);
  const CffFont font = MakeCffFont(LoadType1Program(font_bytes));
  EXPECT_THAT(OutlineDifferences(font_bytes, font), ElementsAre());
  // hstem 0 100 -50 100; hmoveto 0; hlineto 100 150.
  EXPECT_THAT(Glyph(font, "one").charstring,
              ElementsAre(139, 239, 89, 239, 1, 139, 22, 239, 247, 42, 6, 14));
  // hstemhm 0 20 10 20; hintmask 10000000; hmoveto 0; hintmask 01000000.
  const Bytes& moved = Glyph(font, "moved").charstring;
  EXPECT_THAT(Bytes(moved.begin(), moved.begin() + 12),
              ElementsAre(139, 159, 149, 159, 18, 19, 0x80, 139, 22, 19, 0x40, 239));
}

TEST(CffCharstrings, SeacBecomesEndcharPlacedAsFreeTypePlacesTheAccent) {
  Type1Source source = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      {"A", "10 500 hsbw 0 0 rmoveto 480 0 rlineto -240 700 rlineto closepath endchar"},
      {"acute", "30 300 hsbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"},
      // asb 30, adx 120, ady 600, A (65) and acute (194): with the glyph's
      // own sidebearing of 10 the accent lands at 120 + 10 - 30 = 100.
      {"Aacute", "10 520 hsbw 30 120 600 65 194 seac"},
      {"Agrave", "10 500 hsbw 30 120 600 65 193 seac"},  // no grave in the font
  });
  const Bytes font_bytes = BuildType1(source);
  const CffFont font = MakeCffFont(LoadType1Program(font_bytes));
  const CffGlyph& aacute = Glyph(font, "Aacute");
  // 100 600 65 194 endchar
  EXPECT_THAT(aacute.charstring, ElementsAre(239, 248, 236, 204, 247, 86, 14));
  EXPECT_EQ(aacute.width, 520);
  EXPECT_TRUE(aacute.has_outline);
  EXPECT_EQ(aacute.x_min, 10);
  EXPECT_EQ(aacute.x_max, 490);
  EXPECT_EQ(aacute.y_max, 700);
  EXPECT_THAT(OutlineDifferences(font_bytes, font), ElementsAre());
  const CffGlyph& agrave = Glyph(font, "Agrave");
  EXPECT_THAT(agrave.charstring, ElementsAre(14));
  EXPECT_FALSE(agrave.has_outline);
  EXPECT_THAT(font.warnings,
              ElementsAre("the charstring of glyph Agrave cannot be converted (its seac's accent "
                          "is code 193 (grave), which the font lacks); the glyph is written "
                          "empty, 500 wide"));
}

// Operators whose outline only FreeType's decoder can vouch for, in one
// font: every glyph's points equal.
TEST(CffCharstrings, OperatorsDrawFreeTypesPoints) {
  Type1Source source = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      // A large number must meet its div unscaled.
      {"large",
       "0 500 hsbw 0 0 rmoveto 6553600 65536 div 0 rlineto 0 100 rlineto closepath "
       "endchar"},
      // And so must the numbers of one and two bytes after it, up to the
      // next operator.
      {"large.small",
       "0 500 hsbw 0 0 rmoveto 100000 1000 div 0 rlineto 0 -70000 7 div rlineto "
       "100000 250 div 40000 -200 div rlineto closepath endchar"},
      {"dotsection",
       "0 500 hsbw dotsection 0 0 rmoveto 10 0 rlineto 0 10 rlineto dotsection "
       "closepath endchar"},
      {"sbw", "20 30 600 0 sbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"},
      {"stem3",
       "0 500 hsbw 0 10 40 10 80 10 hstem3 0 10 40 10 80 10 vstem3 0 0 rmoveto "
       "100 0 rlineto 0 90 rlineto closepath endchar"},
      {"curves",
       "0 500 hsbw 10 10 rmoveto 50 0 20 30 hvcurveto 30 20 0 50 vhcurveto "
       "10 20 30 40 50 60 rrcurveto closepath endchar"},
      // Othersubrs 20 and 21 add and subtract, their result taken by pop.
      {"othersubrs",
       "0 500 hsbw 0 0 rmoveto 100 50 2 20 callothersubr pop 0 rlineto "
       "0 300 120 2 21 callothersubr pop rlineto closepath endchar"},
  });
  source.subrs = {{0, "return"}, {1, "return"}, {2, "return"}, {3, "return"}};
  const Bytes font_bytes = BuildType1(source);
  const CffFont font = MakeCffFont(LoadType1Program(font_bytes));
  EXPECT_THAT(font.warnings, ElementsAre());
  EXPECT_THAT(OutlineDifferences(font_bytes, font), ElementsAre());
  EXPECT_EQ(Glyph(font, "sbw").width, 600);
  EXPECT_EQ(Glyph(font, "sbw").y_min, 30);
}

// A step as Type 2 numbers take it: one byte to 107 either way, two to
// 1131, three for a whole one past that, five for one off the units.
TEST(CffCharstrings, StepsTakeTheShortestNumber) {
  const struct {
    const char* name;
    const char* step;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"zero", "0", {139}},
      {"small.up", "107", {246}},
      {"small.down", "-107", {32}},
      {"two.first.up", "108", {247, 0}},
      {"two.first.down", "-108", {251, 0}},
      {"two.last.up", "1131", {250, 255}},
      {"two.last.down", "-1131", {254, 255}},
      {"three.up", "1132", {28, 0x04, 0x6C}},
      {"three.down", "-1132", {28, 0xFB, 0x94}},
      {"fraction", "1 2 div", {255, 0, 0, 0x80, 0}},
      {"fraction.down", "-1 2 div", {255, 0xFF, 0xFF, 0x80, 0}},
  };
  std::vector<Type1GlyphSource> glyphs = {{".notdef", "0 500 hsbw endchar"}};
  for (const auto& c : cases) {
    glyphs.push_back({c.name, std::string("0 500 hsbw ") + c.step +
                                  " 0 rmoveto 0 10 rlineto closepath endchar"});
  }
  const CffFont font = MakeCffFont(LoadType1Program(BuildType1(WithGlyphs(glyphs))));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // hmoveto by the step, vlineto 10.
    std::vector<std::uint8_t> expected = c.bytes;
    expected.insert(expected.end(), {22, 149, 7, 14});
    EXPECT_EQ(Glyph(font, c.name).charstring, expected);
  }
}

// Whether every point lies on whole units, however a value off them came:
// by div, by othersubrs 22 and 23, by a large number, by setcurrentpoint,
// sbw or an accent placed off them; and a div that comes out whole.
TEST(CffCharstrings, WholePointsTellWhetherEveryPointIsOnTheUnits) {
  const std::string box = " 0 100 rlineto closepath endchar";
  const struct {
    const char* name;
    std::string charstring;
    bool whole;
  } cases[] = {
      {"plain", "0 500 hsbw 10 20 rmoveto 30 0 rlineto" + box, true},
      {"div.whole", "0 500 hsbw 0 0 rmoveto 8 2 div 0 rlineto" + box, true},
      {"div.half", "0 500 hsbw 0 0 rmoveto 1 2 div 0 rlineto" + box, false},
      {"div.back", "0 500 hsbw 1 2 div 0 rmoveto 1 2 div 0 rlineto" + box, false},
      {"mul", "0 500 hsbw 0 0 rmoveto 3 1 2 div 2 22 callothersubr pop 0 rlineto" + box, false},
      {"quotient", "0 500 hsbw 0 0 rmoveto 1 4 2 23 callothersubr pop 0 rlineto" + box, false},
      {"sum", "0 500 hsbw 0 0 rmoveto 1 4 2 20 callothersubr pop 0 rlineto" + box, true},
      {"large", "0 500 hsbw 0 0 rmoveto 100000 0 rlineto" + box, false},
      {"current", "0 500 hsbw 0 0 rmoveto 1 2 div 0 setcurrentpoint 10 0 rlineto" + box, false},
      {"sbw", "1 2 div 0 600 0 sbw 0 0 rmoveto 10 0 rlineto" + box, false},
      {"accent", "10 520 hsbw 30 1 2 div 65 65 194 seac", false},
      {"seac", "10 520 hsbw 30 120 600 65 194 seac", true},
  };
  std::vector<Type1GlyphSource> glyphs = {
      {".notdef", "0 500 hsbw endchar"},
      {"A", "10 500 hsbw 0 0 rmoveto 480 0 rlineto -240 700 rlineto closepath endchar"},
      {"acute", "30 300 hsbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"}};
  for (const auto& c : cases) glyphs.push_back({c.name, c.charstring});
  Type1Source source = WithGlyphs(glyphs);
  source.subrs = {{0, "return"}, {1, "return"}, {2, "return"}, {3, "return"}};
  const CffFont font = MakeCffFont(LoadType1Program(BuildType1(source)));
  EXPECT_THAT(font.warnings, ElementsAre());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Glyph(font, c.name).has_outline);
    EXPECT_EQ(Glyph(font, c.name).whole_points, c.whole);
  }
}

// FreeType draws a Type 1 glyph's points at whole units, and its CFF
// loader keeps 16.16: a quotient goes over as 16.16, as FT_DivFix makes it.
TEST(CffCharstrings, DivIsWrittenAsFreeTypesQuotient) {
  const Bytes font_bytes = BuildType1(WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      {"div", "0 500 hsbw 0 0 rmoveto 1 3 div 0 rlineto 0 2001 2 div rlineto closepath endchar"},
      {"negative", "0 500 hsbw 0 0 rmoveto -2 3 div 0 rlineto 0 100 rlineto closepath endchar"},
  }));
  const CffFont font = MakeCffFont(LoadType1Program(font_bytes));
  // hmoveto 0; hlineto 1/3 (0x5555, rounded from 0x5555.55) 1000.5.
  EXPECT_THAT(Glyph(font, "div").charstring,
              ElementsAre(139, 22, 255, 0, 0, 0x55, 0x55, 255, 0x03, 0xE8, 0x80, 0x00, 6, 14));
  // -2/3 rounds away from zero: -0xAAAB.
  const Bytes& negative = Glyph(font, "negative").charstring;
  EXPECT_THAT(Bytes(negative.begin() + 2, negative.begin() + 7),
              ElementsAre(255, 0xFF, 0xFF, 0x55, 0x55));
  EXPECT_EQ(Glyph(font, "div").y_max, 1000.5);
}

TEST(CffCharstrings, ABrokenCharstringMakesAnEmptyGlyphThatKeepsItsWidth) {
  auto Repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    std::string charstring;
    const char* reason;
  } cases[] = {
      {"0 400 hsbw #0 endchar", "operator 0"},
      {"0 400 hsbw #12 #99 endchar", "operator 12 99"},
      {"0 400 hsbw 0 0 rmoveto 5 rlineto endchar", "stack underflow at rlineto"},
      {"0 400 hsbw" + Repeat(" 1", 300) + " endchar", "stack overflow"},
      // The stack full at the last byte, and one past it.
      {"0 400 hsbw" + Repeat(" 1", 256), "the charstring ends without endchar"},
      {"0 400 hsbw" + Repeat(" 1", 257), "stack overflow"},
      {"0 400 hsbw" + Repeat(" 1", 256) + " #247", "the charstring ends inside a number"},
      // A number or an escape cut short by the end of the charstring or of
      // the subroutine being read.
      {"0 400 hsbw 0 0 rmoveto #255 #0 #0", "the charstring ends inside a number"},
      {"0 400 hsbw #247", "the charstring ends inside a number"},
      {"0 400 hsbw #12", "the charstring ends inside a number"},
      {"0 400 hsbw 21 callsubr endchar", "the charstring ends inside a number"},
      // 30000 times 30000 by othersubr 22: no 16.16 step reaches it.
      {"0 400 hsbw 0 0 rmoveto 30000 30000 2 22 callothersubr pop 0 rlineto endchar",
       "a coordinate out of range"},
      {"0 400 hsbw 0 0 rmoveto" + Repeat(" 200 200 rlineto", 20000) + " endchar",
       "bytes, past 65535"},
      {"0 400 hsbw 5 callsubr endchar", "subroutines nested more than 16 deep"},
      {"0 400 hsbw 99 callsubr endchar", "callsubr 99, a subroutine the font lacks"},
      {"0 400 hsbw 0 0 rmoveto 10 0 rlineto", "the charstring ends without endchar"},
      {"0 400 hsbw pop endchar", "pop without an othersubr result"},
      // An othersubr's result outlives callsubr and return but not the
      // operators they lead to.
      {"0 400 hsbw 0 0 rmoveto 5 1 99 callothersubr 3 callsubr pop endchar",
       "pop without an othersubr result"},
      {"0 400 hsbw 0 0 rmoveto 5 1 99 callothersubr 4 callsubr 10 0 rlineto pop endchar",
       "pop without an othersubr result"},
      {"0 0 rmoveto 0 400 hsbw endchar", "rmoveto before hsbw or sbw"},
      {"0 400 hsbw 0 0 rmoveto 1 callsubr 0 0 rmoveto 0 2 callothersubr 50 0 0 3 0 "
       "callothersubr endchar",
       "a flex without its seven points"},
      {"0 400 hsbw 0 0 rmoveto 1 callsubr" + Repeat(" 0 0 rmoveto 0 2 callothersubr", 8) +
           " 50 0 0 3 0 callothersubr endchar",
       "a flex without its seven points"},
      {"0 400 hsbw 0 0 rmoveto 0 2 callothersubr endchar", "a flex point outside a flex"},
      // Every call runs the next one twice: bounded work, not exponential.
      {"0 400 hsbw 6 callsubr endchar", "operations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charstring);
    Type1Source source = WithGlyphs({{".notdef", "0 500 hsbw endchar"}, {"bad", c.charstring}});
    source.subrs = {{0, "return"},
                    {1, "0 1 callothersubr return"},
                    {2, "return"},
                    {3, "10 0 rlineto return"},
                    {4, "return"},
                    {5, "5 callsubr return"}};
    // 6 calls 7 twice, 7 calls 8 twice, ... to 20: 2^14 runs of 90 tokens.
    for (int n = 6; n < 20; ++n) {
      const std::string next = std::to_string(n + 1) + " callsubr ";
      source.subrs.push_back({n, next + next + "return"});
    }
    source.subrs.push_back({20, Repeat("0 0 rmoveto ", 30) + "return"});
    source.subrs.push_back({21, "1 2 #255 #0 #0 #0"});
    const CffFont font = MakeCffFont(LoadType1Program(BuildType1(source)));
    const CffGlyph& bad = Glyph(font, "bad");
    EXPECT_THAT(bad.charstring, ElementsAre(14));
    EXPECT_FALSE(bad.has_outline);
    ASSERT_EQ(font.warnings.size(), 1u);
    EXPECT_THAT(font.warnings[0], HasSubstr("the charstring of glyph bad cannot be converted ("));
    EXPECT_THAT(font.warnings[0], HasSubstr(c.reason));
  }
}

// The work is counted in tokens, not bytes: a glyph of exactly the limit's
// tokens converts and one more is refused, with numbers of two and five
// bytes, escapes, an othersubr's results taken by pop and subroutines on
// the way.
TEST(CffCharstrings, TheWorkLimitCountsEveryTokenOnce) {
  constexpr long kLimit = 1 << 20;
  Type1Source source;
  // Subr 10 + d runs t[d] tokens: the leaf five, each level above two
  // calls of the one below and a return.
  std::vector<long> t = {5};
  source.subrs.push_back({10, "1000 100000 #15 dotsection return"});
  for (int d = 1; d <= 14; ++d) {
    t.push_back(5 + 2 * t.back());
    const std::string below = std::to_string(10 + d - 1) + " callsubr ";
    source.subrs.push_back({10 + d, below + below + "return"});
  }
  std::string body = "0 400 hsbw 5 6 2 99 callothersubr pop pop #15";
  long left = kLimit - 11 - 1;  // less that start and the endchar
  for (int d = 14; d >= 0; --d) {
    for (; t[d] + 2 <= left; left -= t[d] + 2) body.append(" ").append(std::to_string(10 + d)).append(" callsubr");
  }
  for (; left > 0; --left) body += " dotsection";
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over);
    std::string charstring = body;
    charstring.append(over ? " dotsection endchar" : " endchar");
    source.glyphs = {{".notdef", "0 500 hsbw endchar"}, {"long", charstring}};
    const CffFont font = MakeCffFont(LoadType1Program(BuildType1(source)));
    if (over) {
      ASSERT_EQ(font.warnings.size(), 1u);
      EXPECT_THAT(font.warnings[0], HasSubstr("more than 1048576 operations"));
    } else {
      EXPECT_TRUE(font.warnings.empty()) << font.warnings[0];
      EXPECT_EQ(Glyph(font, "long").width, 400);
    }
  }
}

// Glyphs on threads: contiguous ranges, each result in its place, so the
// table and the warnings, in glyph order, are the same for any count.
TEST(CffCharstrings, ThreadsGiveTheSameTableAndWarningsInGlyphOrder) {
  std::vector<Type1GlyphSource> glyphs = {{".notdef", "0 500 hsbw endchar"}};
  for (int i = 0; i < 23; ++i) {
    const std::string n = std::to_string(i);
    if (i % 5 == 3) {  // a broken one every few glyphs, in every range
      glyphs.push_back({"bad" + n, "0 " + n + "0 hsbw 0 0 rmoveto 5 rlineto endchar"});
    } else if (i % 4 == 1) {  // hint replacement, which uses the masks
      glyphs.push_back({"hint" + n, "0 600 hsbw 0 " + n +
                                        "0 hstem 1 1 3 callothersubr pop "
                                        "callsubr 100 100 rmoveto 200 0 rlineto 0 200 rlineto "
                                        "closepath endchar"});
    } else {
      glyphs.push_back({"g" + n, "0 500 hsbw " + n +
                                     " 0 rmoveto 100 100 300 100 400 0 "
                                     "rrcurveto 0 100 rlineto closepath endchar"});
    }
  }
  Type1Source source = WithGlyphs(glyphs);
  source.subrs = {{0, "return"}, {1, "0 20 hstem 300 20 hstem return"}};
  const Type1Program program = LoadType1Program(BuildType1(source));
  const CffFont one = MakeCffFont(program);
  ASSERT_EQ(one.warnings.size(), 4u);
  EXPECT_THAT(one.warnings[0], HasSubstr("glyph bad3 "));
  EXPECT_THAT(one.warnings[3], HasSubstr("glyph bad18 "));
  const Bytes table = WriteCffTable(one);
  for (unsigned threads : {2u, 3u, 7u, 24u, 100u}) {
    SCOPED_TRACE(threads);
    const CffFont many = MakeCffFont(program, threads, 1);
    EXPECT_EQ(many.warnings, one.warnings);
    EXPECT_EQ(WriteCffTable(many), table);
  }
}

// A fault that is no charstring's (here a glyph name past the names' text)
// reaches the caller from whichever thread met it.
TEST(CffCharstrings, AFaultOnAThreadReachesTheCaller) {
  std::vector<Type1GlyphSource> glyphs = {{".notdef", "0 500 hsbw endchar"}};
  for (int i = 0; i < 8; ++i)
    glyphs.push_back({std::string("g").append(std::to_string(i)), "0 500 hsbw endchar"});
  Type1Program program = LoadType1Program(BuildType1(WithGlyphs(glyphs)));
  program.font.glyphs[7].name_offset = 1u << 30;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    EXPECT_THROW(MakeCffFont(program, threads, 1), std::out_of_range);
  }
}

}  // namespace
}  // namespace kelmetra

namespace kelmetra {
namespace {

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fonts large enough for threads, converted on one and on several.
TEST(CffCharstrings, CorpusFontsGiveTheSameTableOnThreads) {
  const std::filesystem::path path = testing::CorpusDir() / "more" / "DejaVuSans.pfb";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << testing::CorpusDir();
  const Type1Program program = LoadType1Program(ReadFile(path));
  ASSERT_GE(program.font.glyphs.size(), 8 * kGlyphsPerThread);
  const CffFont one = MakeCffFont(program);
  const CffFont many = MakeCffFont(program, 8);
  EXPECT_EQ(many.warnings, one.warnings);
  EXPECT_EQ(WriteCffTable(many), WriteCffTable(one));
}

// Every glyph of every real font: converted without a warning, drawn with
// FreeType's points, boxed as the font reader boxes it.
TEST(CffCharstrings, CorpusGlyphsConvertWithFreeTypesPoints) {
  std::vector<std::filesystem::path> fonts;
  for (const char* folder : {"urw", "ams-cm", "more"}) {
    for (const auto& path : testing::FilesIn(testing::CorpusDir() / folder, ".pfb"))
      fonts.push_back(path);
  }
  if (fonts.empty()) GTEST_SKIP() << "no corpus at " << testing::CorpusDir();
  for (const auto& path : fonts) {
    SCOPED_TRACE(path.filename().string());
    const Bytes bytes = ReadFile(path);
    const CffFont font = MakeCffFont(LoadType1Program(bytes));
    const Type1Font reader = LoadType1Font(bytes);
    for (const std::string& warning : font.warnings)
      EXPECT_THAT(warning, ::testing::Not(HasSubstr("charstring")));
    EXPECT_THAT(OutlineDifferences(bytes, font), ElementsAre());
    ASSERT_EQ(font.glyphs.size(), reader.glyphs.size());
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
      const CffGlyph& g = font.glyphs[i];
      const Type1Glyph& r = reader.glyphs[i];
      EXPECT_EQ(g.name, reader.Name(r));
      EXPECT_EQ(g.has_outline, r.has_outline) << g.name;
      if (!g.has_outline || !r.has_outline) continue;
      const GlyphBox box{static_cast<std::int32_t>(std::floor(g.x_min + 1e-9)),
                         static_cast<std::int32_t>(std::floor(g.y_min + 1e-9)),
                         static_cast<std::int32_t>(std::ceil(g.x_max - 1e-9)),
                         static_cast<std::int32_t>(std::ceil(g.y_max - 1e-9))};
      EXPECT_EQ(box, r.box) << g.name;
      EXPECT_EQ(std::lround(g.width), r.advance) << g.name;
    }
  }
}

}  // namespace
}  // namespace kelmetra

namespace kelmetra {
namespace {

const Bytes kFreeTypesNotdef = {0x8B, 0xF7, 0xE1, 0x0D, 0x0E};  // 0 333 hsbw endchar

TEST(Type1Program, NotdefComesFirstAndIsMadeWhenTheFontHasNone) {
  struct Case {
    const char* what;
    std::vector<Type1GlyphSource> glyphs;
    Bytes notdef;
    double width;
  } cases[] = {
      {"none",
       {{"A", "0 400 hsbw 0 0 rmoveto 10 0 rlineto 0 10 rlineto closepath endchar"}},
       kFreeTypesNotdef,
       333},
      // FreeType swaps a later .notdef with glyph 0.
      {"last",
       {{"A", "0 400 hsbw 0 0 rmoveto 10 0 rlineto 0 10 rlineto closepath endchar"},
        {".notdef", "0 250 hsbw endchar"}},
       {139, 247, 142, 13, 14},
       250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Type1Source source = WithGlyphs(c.glyphs);
    source.encoding = {{65, "A"}};
    const Bytes bytes = BuildType1(source);
    const Type1Program program = LoadType1Program(bytes);
    ASSERT_EQ(program.font.glyphs.size(), 2u);
    EXPECT_EQ(program.font.Name(0), ".notdef");
    EXPECT_EQ(program.font.Name(1), "A");
    EXPECT_THAT(program.charstrings[0], ElementsAreArray(c.notdef));
    const CffFont font = MakeCffFont(program);
    EXPECT_EQ(font.glyphs[0].name, ".notdef");
    EXPECT_THAT(font.glyphs[0].charstring, ElementsAre(14));
    EXPECT_EQ(font.glyphs[0].width, c.width);
    EXPECT_EQ(font.encoding[65], 1);
    EXPECT_THAT(OutlineDifferences(bytes, font), ElementsAre());
  }
}

// The bytes FreeType hands are the plain charstring whatever the lenIV:
// decrypted with the leading bytes gone, or as stored for -1.
TEST(Type1Program, CharstringsAndSubrsArePlainForEveryLenIV) {
  auto build = [](int len_iv) {
    Type1Source source = WithGlyphs({
        {".notdef", "0 500 hsbw endchar"},
        {"A", "0 400 hsbw 0 0 rmoveto 1 callsubr closepath endchar"},
    });
    source.subrs = {{0, "return"}, {1, "100 0 rlineto 0 100 rlineto return"}};
    source.len_iv = len_iv;
    return BuildType1(source);
  };
  const Type1Program usual = LoadType1Program(build(4));
  // 0 400 hsbw 0 0 rmoveto 1 callsubr closepath endchar
  EXPECT_THAT(usual.charstrings[1], ElementsAre(139, 248, 36, 13, 139, 139, 21, 140, 10, 9, 14));
  EXPECT_EQ(usual.private_values.lenIV, 4);
  for (int len_iv : {-1, 0, 2}) {
    SCOPED_TRACE(len_iv);
    const Bytes bytes = build(len_iv);
    const Type1Program program = LoadType1Program(bytes);
    EXPECT_EQ(program.private_values.lenIV, len_iv);
    EXPECT_EQ(program.charstrings, usual.charstrings);
    EXPECT_EQ(program.subrs, usual.subrs);
    EXPECT_THAT(OutlineDifferences(bytes, MakeCffFont(program)), ElementsAre());
  }
}

// A name or charstring too long for the reader's one-call buffer comes
// whole all the same.
TEST(Type1Program, LongNamesAndCharstringsComeWhole) {
  for (const std::size_t length : {std::size_t{300}, std::size_t{4095}, std::size_t{6000}}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    // Each "0 rmoveto" pair is 3 bytes: 139 139 21.
    std::string moves;
    for (std::size_t i = 0; i < length / 3; ++i) moves += "0 0 rmoveto ";
    Type1Source source = WithGlyphs({{".notdef", "0 500 hsbw endchar"},
                                     {name, "0 400 hsbw " + moves + "endchar"},
                                     {"A", "0 300 hsbw endchar"}});
    const Type1Program program = LoadType1Program(BuildType1(source));
    ASSERT_EQ(program.font.glyphs.size(), 3u);
    EXPECT_EQ(program.font.Name(1), name);
    EXPECT_EQ(program.font.Name(2), "A");
    ASSERT_EQ(program.charstrings[1].size(), 4 + length / 3 * 3 + 1);  // hsbw, moves, endchar
    EXPECT_THAT(program.charstrings[1].last(4), ElementsAre(139, 139, 21, 14));
    EXPECT_THAT(program.charstrings[2], ElementsAre(139, 247, 192, 13, 14));
  }
}

TEST(Type1Program, SparseSubrsAreReachedByTheirNumbers) {
  struct Case {
    const char* what;
    int declared;  // more than the Private holds bytes for: FreeType indexes them
  } cases[] = {{"dense with a gap", 6000}, {"sparse", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Type1Source source = WithGlyphs({
        {".notdef", "0 500 hsbw endchar"},
        {"A", "0 400 hsbw 0 0 rmoveto 5000 callsubr closepath endchar"},
        {"B", "0 400 hsbw 0 0 rmoveto 4 callsubr closepath endchar"},
    });
    source.subrs = {{0, "return"}, {1, "return"}, {5000, "100 0 rlineto 0 100 rlineto return"}};
    source.subrs_count = c.declared;
    const Bytes bytes = BuildType1(source);
    const Type1Program program = LoadType1Program(bytes);
    ASSERT_EQ(program.has_subr.size(), 5001u);
    EXPECT_TRUE(program.has_subr[5000]);
    EXPECT_FALSE(program.has_subr[4]);
    const CffFont font = MakeCffFont(program);
    EXPECT_TRUE(Glyph(font, "A").has_outline);
    EXPECT_THAT(font.warnings,
                ElementsAre(HasSubstr("glyph B cannot be converted (callsubr 4, a subroutine the "
                                      "font lacks)")));
    EXPECT_THAT(OutlineDifferences(bytes, font), ElementsAre());
  }
}

TEST(Type1Program, PrivateValuesComeAsTheFontWritesThem) {
  Type1Source source;
  source.private_extra =
      "/BlueValues [-10 0 450 460 700 710] def /OtherBlues [-250 -240] def "
      "/FamilyBlues [-12 0] def /FamilyOtherBlues [-260 -250] def /BlueScale 0.04379 def "
      "/BlueShift 5 def /BlueFuzz 0 def /StdHW [32] def /StdVW [85] def "
      "/StemSnapH [32 40] def /StemSnapV [85 90 95] def /ForceBold true def "
      "/LanguageGroup 1 def /ExpansionFactor 0.11 def";
  const CffPrivate p = MakeCffFont(LoadType1Program(BuildType1(source))).private_dict;
  EXPECT_THAT(p.BlueValues, ElementsAre(-10, 0, 450, 460, 700, 710));
  EXPECT_THAT(p.OtherBlues, ElementsAre(-250, -240));
  EXPECT_THAT(p.FamilyBlues, ElementsAre(-12, 0));
  EXPECT_THAT(p.FamilyOtherBlues, ElementsAre(-260, -250));
  // FreeType holds BlueScale at 1000 * 65536 times its value.
  EXPECT_EQ(p.BlueScale, 0.04379);
  EXPECT_EQ(p.BlueShift, 5);
  EXPECT_EQ(p.BlueFuzz, 0);
  EXPECT_EQ(p.StdHW, 32);
  EXPECT_EQ(p.StdVW, 85);
  EXPECT_THAT(p.StemSnapH, ElementsAre(32, 40));
  EXPECT_THAT(p.StemSnapV, ElementsAre(85, 90, 95));
  EXPECT_EQ(p.ForceBold, true);
  EXPECT_EQ(p.LanguageGroup, 1);
  EXPECT_EQ(p.ExpansionFactor, 0.11);

  // Values at the format's defaults, and those the font leaves out, are
  // not written.
  source.private_extra = "/BlueScale 0.039625 def /BlueShift 7 def /ExpansionFactor 0.06 def";
  const CffPrivate defaults = MakeCffFont(LoadType1Program(BuildType1(source))).private_dict;
  EXPECT_FALSE(defaults.BlueScale || defaults.BlueShift || defaults.BlueFuzz || defaults.StdHW ||
               defaults.StdVW || defaults.ExpansionFactor || defaults.ForceBold ||
               defaults.LanguageGroup);
}

TEST(Type1Program, FontWideValuesInTheFontsOwnUnits) {
  Type1Source source;
  source.font_matrix = "0.0005 0 0 0.0005 0 0";
  source.underline_position = "-200";
  source.underline_thickness = "100";
  source.font_info_extra = "/FSType 4 def /Copyright (Copyright \\(c\\) 2026 Someone) readonly def";
  source.glyphs = {{".notdef", "0 1000 hsbw endchar"},
                   {"A",
                    "0 1200 hsbw 0 0 rmoveto 960 0 rlineto -480 1400 rlineto closepath "
                    "endchar"}};
  source.encoding = {{65, "A"}};
  const Bytes bytes = BuildType1(source);
  const Type1Program program = LoadType1Program(bytes);
  EXPECT_EQ(program.FSType, 4);
  const CffFont font = MakeCffFont(program);
  EXPECT_THAT(font.FontMatrix, ElementsAre(0.0005, 0, 0, 0.0005, 0, 0));
  EXPECT_EQ(font.UnderlinePosition, -200);
  EXPECT_EQ(font.UnderlineThickness, 100);
  EXPECT_EQ(Glyph(font, "A").width, 1200);
  EXPECT_EQ(Glyph(font, "A").y_max, 1400);
  EXPECT_EQ(font.FontName, "Tiny-Regular");
  EXPECT_EQ(font.FullName, "Tiny Regular");
  EXPECT_EQ(font.version, "001.000");
  EXPECT_EQ(font.Copyright, "Copyright (c) 2026 Someone");
  EXPECT_THAT(OutlineDifferences(bytes, font), ElementsAre());

  // An oblique matrix comes as it is, for the writer to refuse.
  source.font_matrix = "0.001 0 0.0002 0.001 0 0";
  const Type1Program oblique = LoadType1Program(BuildType1(source));
  EXPECT_NEAR(oblique.FontMatrix[2], 0.0002, 1e-8);
  EXPECT_EQ(oblique.FontMatrix[0], 0.001);
}

TEST(Type1Program, MultipleMasterAndCidKeyedFontsAreRefusedWithTheReason) {
  struct Case {
    const char* clear_text;
    const char* reason;
  } cases[] = {
      {"/BlendAxisTypes [/Weight] def /BlendDesignPositions [[0] [1]] def "
       "/BlendDesignMap [[[0 0] [1000 1]]] def /WeightVector [0.5 0.5] def",
       "a multiple master font, which is not converted"},
      {"/CIDFontType 0 def", "a CID-keyed font, which is not converted"},
  };
  for (const Case& c : cases) {
    Type1Source source;
    source.font_info_extra = c.clear_text;
    try {
      LoadType1Program(BuildType1(source));
      ADD_FAILURE() << "no refusal for " << c.reason;
    } catch (const FontError& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

}  // namespace
}  // namespace kelmetra

namespace kelmetra {
namespace {

void ExpectSameFont(const Type1Font& a, const Type1Font& b) {
  EXPECT_EQ(a.FontName, b.FontName);
  EXPECT_EQ(a.FullName, b.FullName);
  EXPECT_EQ(a.ItalicAngle, b.ItalicAngle);
  EXPECT_EQ(a.UnderlinePosition, b.UnderlinePosition);
  EXPECT_EQ(a.UnderlineThickness, b.UnderlineThickness);
  EXPECT_EQ(a.FontBBox, b.FontBBox);
  EXPECT_EQ(a.StandardEncoded, b.StandardEncoded);
  EXPECT_EQ(a.encoding, b.encoding);
  EXPECT_EQ(a.warnings, b.warnings);
  ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
  for (std::uint32_t i = 0; i < a.glyphs.size(); ++i) {
    EXPECT_EQ(a.Name(i), b.Name(i));
    EXPECT_EQ(a.glyphs[i].advance, b.glyphs[i].advance) << a.Name(i);
    EXPECT_EQ(a.glyphs[i].box, b.glyphs[i].box) << a.Name(i);
    EXPECT_EQ(a.glyphs[i].has_outline, b.glyphs[i].has_outline) << a.Name(i);
    EXPECT_EQ(a.Find(a.Name(i)), b.Find(a.Name(i)));
  }
}

// The one reading gives what the two readers give apart, also where their
// glyph lists part: a glyph FreeType cannot load, a name longer than
// FreeType's glyph-name copy, and units other than 1000 per em.
TEST(Type1FontAndProgram, OneReadingGivesWhatEachReaderGives) {
  struct Case {
    const char* what;
    Type1Source source;
  };
  std::vector<Case> cases;
  cases.push_back({"the usual font", {}});
  Type1Source unloadable;
  unloadable.glyphs.push_back({"broken", "0 400 hsbw #0 endchar"});
  unloadable.encoding.push_back({67, "broken"});
  cases.push_back({"a glyph that does not load", unloadable});
  Type1Source long_name;
  long_name.glyphs.push_back({std::string(300, 'n'), "0 400 hsbw endchar"});
  cases.push_back({"a long glyph name", long_name});
  Type1Source em_500;
  em_500.font_matrix = "0.002 0 0 0.002 0 0";
  em_500.underline_position = "(x)";
  cases.push_back({"500 units per em and a warning", em_500});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = BuildType1(c.source);
    const Type1FontAndProgram both = LoadType1FontAndProgram(bytes);
    ExpectSameFont(both.font, LoadType1Font(bytes));
    const Type1Program program = LoadType1Program(bytes);
    ExpectSameFont(both.program.font, program.font);
    EXPECT_EQ(both.program.charstrings, program.charstrings);
    EXPECT_EQ(both.program.subrs, program.subrs);
    EXPECT_EQ(both.program.FontMatrix, program.FontMatrix);
    EXPECT_EQ(both.program.Copyright, program.Copyright);
  }
}

TEST(Type1FontAndProgram, RefusesAsTheReadersDoInTheirOrder) {
  Type1Source cid;
  cid.font_info_extra = "/CIDFontType 0 def";
  for (const Bytes& bytes : {testing::TrueTypeLikeBytes(), BuildType1(cid)}) {
    std::string alone;
    try {
      LoadType1Font(bytes);
      LoadType1Program(bytes);
    } catch (const FontError& e) {
      alone = e.what();
    }
    ASSERT_FALSE(alone.empty());
    try {
      LoadType1FontAndProgram(bytes);
      ADD_FAILURE() << "no refusal: " << alone;
    } catch (const FontError& e) {
      EXPECT_EQ(e.what(), alone);
    }
  }
}

}  // namespace
}  // namespace kelmetra

namespace kelmetra {
namespace {

// The metrics taken from the converted glyphs, and whether they were.
struct Measured {
  Type1Font font;
  bool from_cff = false;
};

Measured MeasuredThroughCff(const Bytes& bytes) {
  Measured out;
  out.font = LoadType1FontAndProgram(bytes, [&](const Type1Program& program, Type1Font& metrics) {
               out.from_cff = MeasureFromCff(program, MakeCffFont(program), metrics);
               return out.from_cff;
             }).font;
  return out;
}

// Widths and boxes from the converter are the reader's wherever they are
// taken; where a point lies between whole units (FreeType's reader rounds
// each point), the units per em are not 1000, or a glyph does not convert,
// the reader measures.
TEST(Type1FontAndProgram, GlyphMetricsFromTheConverterAreTheReaders) {
  Type1Source seac = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      {"A", "10 500 hsbw 0 0 rmoveto 480 0 rlineto -240 700 rlineto closepath endchar"},
      {"acute", "30 300 hsbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"},
      {"Aacute", "10 520 hsbw 30 120 600 65 194 seac"},
      // A moveto that draws nothing is no point of the box.
      {"moved",
       "0 400 hsbw 50 60 rmoveto 10 0 rlineto 0 10 rlineto closepath 900 900 rmoveto "
       "endchar"},
  });
  Type1Source flex = FlexFont(
      "200 -20 rmoveto 2 callsubr -150 25 rmoveto 2 callsubr 50 -25 rmoveto 2 callsubr "
      "100 0 rmoveto 2 callsubr 100 0 rmoveto 2 callsubr 50 20 rmoveto 2 callsubr "
      "50 -5 rmoveto 2 callsubr",
      "50");
  Type1Source fraction = WithGlyphs({
      {".notdef", "0 500 hsbw endchar"},
      {"div", "0 500 hsbw 0 0 rmoveto 1 3 div 0 rlineto 0 2001 2 div rlineto closepath endchar"},
  });
  Type1Source em_2048;
  em_2048.font_matrix = "0.00048828125 0 0 0.00048828125 0 0";
  Type1Source broken = WithGlyphs(
      {{".notdef", "0 500 hsbw endchar"}, {"bad", "0 400 hsbw 0 0 rmoveto 5 rlineto endchar"}});
  struct Case {
    const char* what;
    Type1Source source;
    bool from_cff;
  } cases[] = {
      {"lines and curves", {}, true},
      {"seac and a moveto drawing nothing", seac, true},
      {"flex", flex, true},
      {"points between whole units", fraction, false},
      {"2048 units per em", em_2048, false},
      {"a glyph that does not convert", broken, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = BuildType1(c.source);
    const Measured measured = MeasuredThroughCff(bytes);
    EXPECT_EQ(measured.from_cff, c.from_cff);
    ExpectSameFont(measured.font, LoadType1Font(bytes));
  }
}

TEST(Type1FontAndProgram, CorpusGlyphMetricsFromTheConverterAreTheReaders) {
  std::vector<std::filesystem::path> fonts;
  for (const char* folder : {"urw", "ams-cm", "more"}) {
    for (const auto& path : testing::FilesIn(testing::CorpusDir() / folder, ".pfb"))
      fonts.push_back(path);
  }
  if (fonts.empty()) GTEST_SKIP() << "no corpus at " << testing::CorpusDir();
  int from_cff = 0;
  for (const auto& path : fonts) {
    SCOPED_TRACE(path.filename().string());
    const Bytes bytes = ReadFile(path);
    const Measured measured = MeasuredThroughCff(bytes);
    from_cff += measured.from_cff;
    ExpectSameFont(measured.font, LoadType1Font(bytes));
  }
  // Nearly every real font is measured by its converted glyphs.
  EXPECT_GE(from_cff * 10, static_cast<int>(fonts.size()) * 9);
}

}  // namespace
}  // namespace kelmetra
