// Writes the fonts a profile-guided build is trained on: PFM and PFB pairs
// made with the tests' builders, whose glyphs use what real Type 1 fonts
// use, in about their proportions (stems, hint replacement, flex, Subrs,
// accents by seac, curves of every short form), with kerning pairs and
// widths in the PFM. The numbers come from a fixed seed: the same fonts on
// every run.
//   kelmetra_training_fonts DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "glyphs/encodings.h"
#include "pfm_builder.h"
#include "type1_builder.h"

namespace {

using kelmetra::testing::KernPairRecord;
using kelmetra::testing::PfmFont;
using kelmetra::testing::Type1Source;

// A small generator of its own: the fonts must not depend on a library's
// distributions.
class Numbers {
 public:
  int Between(int low, int high) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto span = static_cast<std::uint64_t>(high - low + 1);
    return low + static_cast<int>((state_ >> 33) % span);
  }
  bool Chance(int percent) { return Between(0, 99) < percent; }

 private:
  std::uint64_t state_ = 0x4b656c6d65747261ULL;
};

// Subrs 0-3 are the usual flex and hint-replacement helpers; the glyphs'
// hint sets and shared path parts follow.
constexpr int kFirstFreeSubr = 4;

class FontMaker {
 public:
  explicit FontMaker(Numbers& numbers) : n_(numbers) {
    subrs_ = {{0, "3 0 callothersubr pop pop setcurrentpoint return"},
              {1, "0 1 callothersubr return"},
              {2, "0 2 callothersubr return"},
              {3, "return"}};
    for (int i = 0; i < 12; ++i) {
      subrs_.push_back({kFirstFreeSubr + i, std::to_string(n_.Between(-60, 60)) + " " +
                                                std::to_string(n_.Between(20, 90)) + " rlineto " +
                                                Curve() + " return"});
    }
  }

  std::string Glyph(int width) {
    x_ = n_.Between(10, 80);
    y_ = 0;
    tracked_ = true;
    std::string s = std::to_string(x_) + " " + std::to_string(width) + " hsbw ";
    s += Stems();
    if (n_.Chance(3)) s += "dotsection ";
    const int contours = n_.Between(1, 3);
    for (int c = 0; c < contours; ++c) {
      if (c > 0 && n_.Chance(30)) s += HintReplacement();
      s += Move();
      const int steps = n_.Between(3, 14);
      for (int i = 0; i < steps; ++i) s += Step();
      if (tracked_ && n_.Chance(10)) s += Flex();
      s += "closepath ";
    }
    if (n_.Chance(3)) s += "dotsection ";
    return s + "endchar";
  }

  std::vector<std::pair<int, std::string>> TakeSubrs() { return std::move(subrs_); }

 private:
  static std::string Num(int v) { return std::to_string(v) + " "; }

  std::string Stems() {
    std::string s;
    if (n_.Chance(4)) {
      s += Num(0) + Num(n_.Between(30, 90)) + Num(300) + Num(60) + Num(600) + Num(60) + "hstem3 ";
    }
    for (int i = n_.Between(0, 4); i > 0; --i) {
      s += Num(n_.Between(-20, 700)) + Num(n_.Chance(8) ? -21 : n_.Between(20, 110)) + "hstem ";
    }
    for (int i = n_.Between(0, 3); i > 0; --i) {
      s += Num(n_.Between(0, 600)) + Num(n_.Between(20, 120)) + "vstem ";
    }
    return s;
  }

  std::string HintReplacement() {
    const int number = static_cast<int>(subrs_.size());
    subrs_.push_back({number, Num(n_.Between(0, 650)) + Num(n_.Between(20, 90)) + "hstem " +
                                  Num(n_.Between(0, 550)) + Num(n_.Between(20, 100)) +
                                  "vstem return"});
    return Num(number) + "1 3 callothersubr pop callsubr ";
  }

  std::string Move() {
    const int dx = n_.Between(-200, 300), dy = n_.Between(-100, 500);
    x_ += dx;
    y_ += dy;
    if (n_.Chance(15)) {
      y_ -= dy;
      return Num(dx) + "hmoveto ";
    }
    if (n_.Chance(15)) {
      x_ -= dx;
      return Num(dy) + "vmoveto ";
    }
    return Num(dx) + Num(dy) + "rmoveto ";
  }

  std::string Curve() {
    std::string s;
    for (int i = 0; i < 6; ++i) s += Num(n_.Between(-150, 150));
    return s + "rrcurveto";
  }

  std::string Step() {
    const int kind = n_.Between(0, 99);
    const int a = n_.Between(-300, 300), b = n_.Between(-300, 300), c = n_.Between(-120, 120),
              d = n_.Between(-120, 120);
    if (kind < 15) {
      x_ += a;
      return Num(a) + "hlineto ";
    }
    if (kind < 30) {
      y_ += b;
      return Num(b) + "vlineto ";
    }
    if (kind < 45) {
      x_ += a;
      y_ += b;
      return Num(a) + Num(b) + "rlineto ";
    }
    if (kind < 62) {
      x_ += c + d;
      y_ += a + b;
      return Num(a) + Num(c) + Num(b) + Num(d) + "vhcurveto ";
    }
    if (kind < 79) {
      x_ += a + c;
      y_ += b + d;
      return Num(a) + Num(c) + Num(b) + Num(d) + "hvcurveto ";
    }
    if (kind < 85) {
      // A shared piece of path, and a width-like number by div: the point
      // is no longer followed here, so no flex after them.
      tracked_ = false;
      return Num(n_.Between(kFirstFreeSubr, kFirstFreeSubr + 11)) + "callsubr " +
             Num(n_.Between(100, 900)) + Num(n_.Between(2, 9)) + "div 0 rlineto ";
    }
    const int e = n_.Between(-100, 100), f = n_.Between(-100, 100);
    x_ += a + c + e;
    y_ += b + d + f;
    return Num(a) + Num(b) + Num(c) + Num(d) + Num(e) + Num(f) + "rrcurveto ";
  }

  // A shallow horizontal dip: the reference point, then the six points.
  std::string Flex() {
    std::string s = "1 callsubr ";
    const int steps[7][2] = {{200, -20}, {-150, 20}, {50, -20}, {100, 0},
                             {100, 0},   {50, 20},   {50, 0}};
    for (const auto& step : steps) s += Num(step[0]) + Num(step[1]) + "rmoveto 2 callsubr ";
    x_ += 400;
    return s + "50 " + Num(x_) + Num(y_) + "0 callsubr ";
  }

  Numbers& n_;
  int x_ = 0, y_ = 0;
  bool tracked_ = true;
  std::vector<std::pair<int, std::string>> subrs_;
};

struct Made {
  std::vector<std::uint8_t> pfb, pfm;
};

// A Latin font: StandardEncoding's glyphs and the Windows ANSI ones, the
// accented ones by seac, some names of no encoding; encoded by
// StandardEncoding, or by an array of the ANSI codes, as most TeX fonts are.
Made LatinFont(Numbers& n, const std::string& font_name, const std::string& face,
               std::uint16_t weight, bool italic, bool ansi_array, int extra_glyphs) {
  FontMaker maker(n);
  Type1Source source;
  source.font_name = font_name;
  source.full_name = face + (weight > 500 ? " Bold" : "") + (italic ? " Italic" : "");
  source.family_name = face;
  source.weight = weight > 500 ? "Bold" : "Regular";
  source.italic_angle = italic ? "-12" : "0";
  source.font_bbox = "-100 -250 1100 950";
  source.standard_encoding = !ansi_array;
  source.encoding.clear();
  if (ansi_array) {
    for (int code = 32; code < 256; ++code) {
      const std::string_view name = kelmetra::AnsiEncoding[static_cast<std::size_t>(code)];
      if (!name.empty()) source.encoding.emplace_back(code, std::string(name));
    }
  }
  source.private_extra =
      "/BlueValues [-15 0 700 715 500 512] def\n/OtherBlues [-250 -240] def\n"
      "/StdHW [60] def\n/StdVW [85] def\n/StemSnapH [60 70] def\n/StemSnapV [85 95] def\n";
  source.glyphs = {{".notdef", "0 500 hsbw endchar"}, {"space", "0 250 hsbw endchar"}};
  // Each glyph's width, for the PFM's.
  std::map<std::string_view, int> width_of{{".notdef", 500}, {"space", 250}};

  std::set<std::string_view> names{".notdef", "space"};
  std::vector<std::string_view> order;
  for (int code = 0; code < 256; ++code) {
    for (std::string_view name : {kelmetra::StandardEncoding[static_cast<std::size_t>(code)],
                                  kelmetra::AnsiEncoding[static_cast<std::size_t>(code)]}) {
      if (!name.empty() && names.insert(name).second) order.push_back(name);
    }
  }
  for (std::string_view name : order) {
    const int width = n.Between(200, 1000);
    width_of[name] = width;
    const std::uint8_t base = kelmetra::StandardCode(name.substr(0, 1));
    const bool accented = name.size() > 1 && base != 0 && kelmetra::StandardCode(name) == 0;
    std::string charstring;
    if (accented) {
      // Base letter and acute accent of StandardEncoding.
      charstring = "0 " + std::to_string(width) + " hsbw 0 " + std::to_string(n.Between(50, 250)) +
                   " 180 " + std::to_string(base) + " 194 seac";
    } else {
      charstring = maker.Glyph(width);
    }
    source.glyphs.push_back({std::string(name), charstring});
  }
  for (int i = 0; i < extra_glyphs; ++i) {
    char uni[16];
    std::snprintf(uni, sizeof uni, "uni%04X", static_cast<unsigned>(i));
    const std::string name = i % 3 == 0   ? "a" + std::to_string(i) + ".sc"
                             : i % 3 == 1 ? std::string(uni)
                                          : "glyph" + std::to_string(i);
    source.glyphs.push_back({name, maker.Glyph(n.Between(300, 900))});
  }
  source.subrs = maker.TakeSubrs();

  PfmFont pfm;
  pfm.face = face;
  pfm.driver_info = font_name;
  pfm.weight = weight;
  pfm.italic = italic ? 1 : 0;
  pfm.ascent = 750;
  pfm.pix_height = 1200;
  pfm.internal_leading = 200;
  pfm.external_leading = 0;
  pfm.first_char = 32;
  pfm.last_char = 255;
  std::vector<std::uint16_t> extent;
  for (int code = 32; code <= 255; ++code) {
    const std::string_view name = kelmetra::AnsiEncoding[static_cast<std::size_t>(code)];
    const auto found = width_of.find(name);
    extent.push_back(static_cast<std::uint16_t>(found == width_of.end() ? 250 : found->second));
  }
  pfm.widths = extent;
  std::vector<KernPairRecord> pairs;
  const std::string_view letters = "AVTWYLPFOCDGakeoyvw.,";
  for (char first : letters) {
    for (char second : letters) {
      if (n.Chance(40)) {
        pairs.push_back({static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second),
                         static_cast<std::int16_t>(n.Between(-120, 30))});
      }
    }
  }
  pfm.pairs = pairs;
  return {kelmetra::testing::BuildType1(source), kelmetra::testing::Build(pfm)};
}

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "kelmetra_training_fonts: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelmetra_training_fonts DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  Numbers numbers;
  struct TrainingFont {
    const char* file;
    const char* font_name;
    const char* face;
    std::uint16_t weight;
    bool italic;
    bool ansi_array;
    int extra_glyphs;
  };
  // A family of four, half of it encoded by an array, and a large font for
  // the threads and the cmap's wide forms.
  const TrainingFont fonts[] = {
      {"trainr", "Train-Roman", "Train", 400, false, false, 20},
      {"traini", "Train-Italic", "Train", 400, true, true, 20},
      {"trainb", "Train-Bold", "Train", 700, false, false, 20},
      {"trainbi", "Train-BoldItalic", "Train", 700, true, true, 20},
      {"trainl", "TrainLarge-Regular", "Train Large", 400, false, false, 2400}};
  for (const TrainingFont& font : fonts) {
    const Made made = LatinFont(numbers, font.font_name, font.face, font.weight, font.italic,
                                font.ansi_array, font.extra_glyphs);
    Write(dir + "/" + font.file + ".pfb", made.pfb);
    Write(dir + "/" + font.file + ".pfm", made.pfm);
  }
  return 0;
}
