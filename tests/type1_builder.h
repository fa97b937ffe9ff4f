// Builds small Type 1 fonts for the tests: the clear text written out, the
// charstrings assembled from their operator text and both encryptions done,
// as a PFB or a PFA.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelmetra::testing {

struct Type1GlyphSource {
  std::string name;
  // Numbers and operator names, e.g. "0 500 hsbw endchar"; "#N" is the
  // byte N as it stands, for what the names cannot say.
  std::string charstring;
};

struct Type1Source {
  std::string font_name = "Tiny-Regular";
  std::string full_name = "Tiny Regular";
  std::string family_name = "Tiny";
  std::string weight = "Regular";
  std::string version = "001.000";
  std::string notice = "Made for the tests";
  std::string italic_angle = "0";  // written as given
  bool fixed_pitch = false;
  std::string underline_position = "-100";  // written as given, like the angle
  std::string underline_thickness = "50";
  std::string font_info_extra;  // PostScript put at the start of FontInfo, as given
  std::string font_matrix = "0.001 0 0 0.001 0 0";
  std::string font_bbox = "0 -10 600 710";
  bool standard_encoding = false;
  // When not empty, the program between /Encoding and its def, as given,
  // instead of StandardEncoding or the array of `encoding`.
  std::string encoding_program;
  std::vector<std::pair<int, std::string>> encoding = {
      {32, "space"}, {65, "A"}, {66, "A"}, {79, "O"}};
  // .notdef, space and A (lines), O (curves whose control points lie past
  // the outline), and the unencoded "tilde" box.
  std::vector<Type1GlyphSource> glyphs = {
      {".notdef", "0 500 hsbw endchar"},
      {"space", "0 250 hsbw endchar"},
      {"A", "10 500 hsbw 0 0 rmoveto 480 0 rlineto -240 700 rlineto closepath endchar"},
      {"O",
       "0 600 hsbw 100 350 rmoveto 0 201 400 0 0 -201 rrcurveto 0 -201 -400 0 0 201 rrcurveto "
       "closepath endchar"},
      {"tilde", "0 333 hsbw 50 -10 rmoveto 200 0 rlineto 0 20 rlineto closepath endchar"},
  };
  bool pfa = false;
  // Subrs by number, written in this order (a sparse set leaves numbers
  // out); subrs_count is the array's declared size, -1 for the highest
  // number plus one.
  std::vector<std::pair<int, std::string>> subrs;
  int subrs_count = -1;
  // The charstrings' and Subrs' leading random bytes; -1 for none and no
  // encryption. Written as /lenIV only when not 4.
  int len_iv = 4;
  std::string private_extra;  // PostScript put into Private, as given
  // How each subroutine and charstring is set down: the token before its
  // bytes (defined as a procedure, as are `nd` and `np` when they are one
  // word), the one after a charstring's and a subroutine's, and what ends
  // the entry.
  std::string rd = "RD";
  std::string nd = "ND";
  std::string np = "NP";
  std::string entry_end = "\n";
  std::string gap = " ";  // between an entry's tokens before its bytes
};

std::vector<std::uint8_t> BuildType1(const Type1Source& source);

// A few bytes of another format, for refusals.
std::vector<std::uint8_t> TrueTypeLikeBytes();

}  // namespace kelmetra::testing
