// The fixed fonts and PFM files of the in-process target.
#include "inprocess_input.h"

#include <cstdlib>

namespace kelmetra::fuzz {

// A font's place in this list is its choice number in an input's selector byte. TheFixtures
// appends the corpus fonts after these, and WriteInProcessSeeds counts the same way, so a font
// added or moved here changes what existing seeds mean.
std::vector<testing::Type1Source> BuiltFonts() {
  testing::Type1Source tiny;  // own encoding, a glyph at two codes

  testing::Type1Source standard;
  standard.font_name = "Tiny-Standard";
  standard.standard_encoding = true;
  standard.glyphs.push_back({"V",
                             "0 600 hsbw 0 700 rmoveto 300 -700 rlineto 300 700 rlineto "
                             "closepath endchar"});
  standard.glyphs.push_back({"T",
                             "0 550 hsbw 0 650 rmoveto 550 0 rlineto 0 50 rlineto "
                             "closepath endchar"});

  // 2000 units per em, so every value is scaled; a PFA.
  testing::Type1Source scaled;
  scaled.font_name = "Tiny-Scaled";
  scaled.font_matrix = "0.0005 0 0 0.0005 0 0";
  scaled.font_bbox = "0 -20 1200 1420";
  scaled.italic_angle = "-9.46";
  scaled.fixed_pitch = true;
  // At 0.0005 per unit, -201 comes to -100.5 thousandths of an em, a value that is not whole.
  scaled.underline_position = "-201";
  scaled.pfa = true;
  // What the CFF conversion interprets: Subrs, flex, hint replacement, seac
  // and div, with charstrings left unencrypted.
  testing::Type1Source hinted;
  hinted.font_name = "Tiny-Hinted";
  hinted.standard_encoding = true;
  hinted.len_iv = -1;
  hinted.subrs = {{0, "3 0 callothersubr pop pop setcurrentpoint return"},
                  {1, "0 1 callothersubr return"},
                  {2, "0 2 callothersubr return"},
                  {3, "return"},
                  {4, "0 60 hstem 500 50 hstem return"}};
  // 1 3 div leaves a fractional coordinate in the path. Pushing 4 for OtherSubr 3 selects Subr 4,
  // the replacement hints. Between Subr 1 and Subr 0 come seven moves, each recorded by Subr 2:
  // the flex reference point, then the six points of its two curves.
  hinted.glyphs.push_back(
      {"acute",
       "20 300 hsbw 0 20 hstem 0 500 rmoveto 100 0 rlineto 1 3 div 100 rlineto "
       "closepath 4 1 3 callothersubr pop callsubr 0 40 rmoveto 1 callsubr "
       "100 -10 rmoveto 2 callsubr -50 10 rmoveto 2 callsubr 25 0 rmoveto 2 callsubr "
       "25 -10 rmoveto 2 callsubr 25 0 rmoveto 2 callsubr 25 10 rmoveto 2 callsubr "
       "25 0 rmoveto 2 callsubr 50 100 540 0 callsubr 0 30 rlineto closepath endchar"});
  // seac finds its parts by StandardEncoding code, 65 for A and 194 for acute, so the font needs
  // both glyphs. The leading 20 repeats the left sidebearing in acute's hsbw.
  hinted.glyphs.push_back({"Aacute", "10 500 hsbw 20 120 200 65 194 seac"});
  return {tiny, standard, scaled, hinted};
}

// An empty variable counts as unset. The directory is not checked here; its absence shows when a
// file in it fails to open.
std::filesystem::path CorpusDir() {
  const char* dir = std::getenv("KELMETRA_CORPUS");
  if (dir != nullptr && *dir != '\0') return dir;
  return std::filesystem::path(KELMETRA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

std::vector<testing::PfmFont> FixedPfms() {
  testing::PfmFont tiny;
  tiny.driver_info = "Tiny-Regular";
  tiny.first_char = 32;
  tiny.last_char = 90;
  // One width for each code from 32 to 90: 90 - 32 + 1 = 59.
  tiny.widths = std::vector<std::uint16_t>(59, 500);
  tiny.pairs = {{{'A', 'O', -50}, {'O', 'A', -40}, {'A', 'B', -30}, {' ', 'A', 0}}};
  tiny.tracks = {{{-1, 6, -10, 72, -20}, {-2, 6, -20, 72, -40}}};

  testing::PfmFont symbol = tiny;  // through the font's own encoding
  symbol.driver_info = "";
  symbol.charset = 2;
  symbol.device = "Postscript";

  testing::PfmFont oem = tiny;
  oem.driver_info = "";
  oem.charset = 255;
  oem.pair_count_word = true;
  oem.track_count_word = true;

  testing::PfmFont plain;  // no extended metrics, no kerning
  plain.driver_info = "";
  plain.metrics.reset();
  plain.widths = std::vector<std::uint16_t>(224, 400);
  // The seed writer takes index 1 where a PFM must match any font, so that place must stay with
  // one that has no driver_info.
  return {tiny, symbol, oem, plain};
}

}  // namespace kelmetra::fuzz
