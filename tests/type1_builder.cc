// The Type 1 builder of the tests.
#include "type1_builder.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kelmetra::testing {
namespace {

// `leading` zero bytes (lenIV's, or eexec's four) and the plain text,
// encrypted with `key`.
std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& plain, std::uint16_t key,
                                  int leading = 4) {
  // Each cipher byte feeds the key for the next, so one changed byte alters what follows it. With
  // key 55665 the first zero byte becomes 55665 >> 8 = 217, the key moves on to 54849, and the
  // second zero byte becomes 214. The product fits in 32 unsigned bits, and the cast keeps its low
  // 16.
  std::vector<std::uint8_t> out;
  out.reserve(plain.size() + 4);
  std::uint16_t r = key;
  auto put = [&](std::uint8_t p) {
    const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(c);
  };
  for (int i = 0; i < leading; ++i) put(0);
  for (std::uint8_t p : plain) put(p);
  return out;
}

// Writes an integer in the shortest charstring form. One byte holds -107 to 107, so 0 is 139. Two
// bytes reach 1131 either way: for 1000, 892 remains after taking off 108, giving 250 and 124.
// Anything else takes 255 and four bytes, highest first: 2000 is 255 0 0 7 208.
void Number(std::vector<std::uint8_t>& out, int v) {
  if (v >= -107 && v <= 107) {
    out.push_back(static_cast<std::uint8_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    out.push_back(static_cast<std::uint8_t>(((v - 108) >> 8) + 247));
    out.push_back(static_cast<std::uint8_t>((v - 108) & 0xFF));
  } else if (v <= -108 && v >= -1131) {
    out.push_back(static_cast<std::uint8_t>(((-v - 108) >> 8) + 251));
    out.push_back(static_cast<std::uint8_t>((-v - 108) & 0xFF));
  } else {
    out.push_back(255);
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// Turns words separated by white space into charstring bytes: "0 500 hsbw endchar" becomes 139,
// 248 136, 13, 14 before encryption.
std::vector<std::uint8_t> Charstring(const std::string& text, int len_iv) {
  static const std::map<std::string, int> operators = {
      {"hstem", 1},     {"vstem", 3},    {"vmoveto", 4},    {"rlineto", 5},
      {"hlineto", 6},   {"vlineto", 7},  {"rrcurveto", 8},  {"closepath", 9},
      {"callsubr", 10}, {"return", 11},  {"hsbw", 13},      {"endchar", 14},
      {"rmoveto", 21},  {"hmoveto", 22}, {"vhcurveto", 30}, {"hvcurveto", 31}};
  static const std::map<std::string, int> escaped = {
      {"dotsection", 0},     {"vstem3", 1}, {"hstem3", 2},
      {"seac", 6},           {"sbw", 7},    {"div", 12},
      {"callothersubr", 16}, {"pop", 17},   {"setcurrentpoint", 33}};
  std::vector<std::uint8_t> plain;
  std::istringstream tokens(text);
  for (std::string token; tokens >> token;) {
    if (auto op = operators.find(token); op != operators.end()) {
      plain.push_back(static_cast<std::uint8_t>(op->second));
    } else if (auto esc = escaped.find(token); esc != escaped.end()) {
      // These operators take two bytes, the escape 12 and their own number.
      plain.insert(plain.end(), {12, static_cast<std::uint8_t>(esc->second)});
    } else if (token[0] == '#') {
      // "#N" puts in the byte N as it stands, so a test can write bytes that no operator name or
      // number form would give.
      plain.push_back(static_cast<std::uint8_t>(std::stoi(token.substr(1))));
    } else {
      // A word that is neither an operator nor a number makes stoi throw, so a misspelt operator
      // stops the test.
      Number(plain, std::stoi(token));
    }
  }
  // A negative lenIV means that charstrings are not encrypted at all; 0 still encrypts, but
  // without leading bytes.
  if (len_iv < 0) return plain;
  return Encrypt(plain, 4330, len_iv);
}

void Append(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A PFB segment is a marker byte, the type and the body's length in four bytes, lowest first,
// before the body: a body of 300 bytes has the length bytes 44 1 0 0.
void Segment(std::vector<std::uint8_t>& out, std::uint8_t type,
             const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), {0x80, type});
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

// Builds the font in three parts: clear text up to eexec, the encrypted private part, and the
// trailer of zeros. They are then joined as PFA or PFB. The source's strings are pasted in without
// escaping, so they must already be valid PostScript where they land.
std::vector<std::uint8_t> BuildType1(const Type1Source& s) {
  std::ostringstream clear;
  clear << "%!PS-AdobeFont-1.0: " << s.font_name << " " << s.version << "\n"
        << "11 dict begin\n/FontInfo 9 dict dup begin\n"
        << s.font_info_extra << "\n"
        << "/version (" << s.version << ") readonly def\n"
        << "/Notice (" << s.notice << ") readonly def\n"
        << "/FullName (" << s.full_name << ") readonly def\n"
        << "/FamilyName (" << s.family_name << ") readonly def\n"
        << "/Weight (" << s.weight << ") readonly def\n"
        << "/ItalicAngle " << s.italic_angle << " def\n"
        << "/isFixedPitch " << (s.fixed_pitch ? "true" : "false") << " def\n"
        << "/UnderlinePosition " << s.underline_position << " def\n"
        << "/UnderlineThickness " << s.underline_thickness << " def\n"
        << "end readonly def\n"
        << "/FontName /" << s.font_name << " def\n/PaintType 0 def\n/FontType 1 def\n"
        << "/FontMatrix [" << s.font_matrix << "] readonly def\n";
  // An encoding program wins over the standard encoding, and that over the list of codes. With the
  // list, every code is first set to .notdef, so codes it leaves out are still defined.
  if (!s.encoding_program.empty()) {
    clear << "/Encoding " << s.encoding_program << " def\n";
  } else if (s.standard_encoding) {
    clear << "/Encoding StandardEncoding def\n";
  } else {
    clear << "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
    for (const auto& [code, name] : s.encoding) clear << "dup " << code << " /" << name << " put\n";
    clear << "readonly def\n";
  }
  clear << "/FontBBox {" << s.font_bbox << "} readonly def\ncurrentdict end\ncurrentfile eexec\n";

  std::vector<std::uint8_t> priv;
  Append(priv, "dup /Private 8 dict dup begin\n/" + s.rd +
                   "{string currentfile exch readstring pop}executeonly def\n");
  // `nd` and `np` may be a single name, which needs a procedure defined here, or several words
  // such as "noaccess def", which the entries use directly and which could not be defined as one
  // name.
  const auto one_word = [](const std::string& token) {
    return token.find(' ') == std::string::npos;
  };
  if (one_word(s.nd)) Append(priv, "/" + s.nd + "{noaccess def}executeonly def\n");
  if (one_word(s.np)) Append(priv, "/" + s.np + "{noaccess put}executeonly def\n");
  Append(priv, "/MinFeature{16 16}def\n/password 5839 def\n/BlueValues[]def\n");
  // Readers assume 4 when /lenIV is absent. The charstrings below are encoded with the same value,
  // so the two must stay in step.
  if (s.len_iv != 4) Append(priv, "/lenIV " + std::to_string(s.len_iv) + " def\n");
  if (!s.private_extra.empty()) Append(priv, s.private_extra + "\n");
  if (!s.subrs.empty()) {
    int count = s.subrs_count;
    // A negative count means the array is made just large enough for the highest number:
    // subroutines 0 and 4 give 5. A count of 0 or more is written as it is, whether or not it fits
    // the entries.
    if (count < 0) {
      for (const auto& subr : s.subrs) count = std::max(count, subr.first + 1);
    }
    Append(priv, "/Subrs " + std::to_string(count) + " array\n");
    for (const auto& [number, text] : s.subrs) {
      std::vector<std::uint8_t> code = Charstring(text, s.len_iv);
      // The length counts the encrypted bytes, the leading ones included. Exactly one space
      // follows the `rd` name, because the bytes after that space are already data; a second space
      // would shift the whole charstring.
      Append(priv, "dup" + s.gap + std::to_string(number) + s.gap + std::to_string(code.size()) +
                       s.gap + s.rd + " ");
      priv.insert(priv.end(), code.begin(), code.end());
      Append(priv, " " + s.np + s.entry_end);
    }
    Append(priv, s.nd + "\n");
  }
  Append(priv, "2 index /CharStrings " + std::to_string(s.glyphs.size()) + " dict dup begin\n");
  for (const Type1GlyphSource& glyph : s.glyphs) {
    std::vector<std::uint8_t> code = Charstring(glyph.charstring, s.len_iv);
    Append(priv, "/" + glyph.name + s.gap + std::to_string(code.size()) + s.gap + s.rd + " ");
    priv.insert(priv.end(), code.begin(), code.end());
    Append(priv, " " + s.nd + s.entry_end);
  }
  Append(priv,
         "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
         "mark currentfile closefile\n");
  // The charstrings in this part are already encrypted with their own key, so they are now
  // encrypted twice, and a reader must undo eexec first.
  const std::vector<std::uint8_t> encrypted = Encrypt(priv, 55665);

  std::string trailer;
  // Eight lines of 64 make the 512 zeros that follow an eexec part; cleartomark then removes the
  // mark pushed just before closefile.
  for (int i = 0; i < 8; ++i) trailer += std::string(64, '0') + "\n";
  trailer += "cleartomark\n";

  std::vector<std::uint8_t> out;
  const std::string clear_text = clear.str();
  if (s.pfa) {
    Append(out, clear_text);
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < encrypted.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(kHex[encrypted[i] >> 4]));
      out.push_back(static_cast<std::uint8_t>(kHex[encrypted[i] & 15]));
      // A line break after 32 bytes keeps the lines at 64 hex digits.
      if (i % 32 == 31) out.push_back('\n');
    }
    Append(out, "\n" + trailer);
    return out;
  }
  // In PFB form the eexec part stays binary in a segment of type 2, between two text segments of
  // type 1.
  Segment(out, 1, {clear_text.begin(), clear_text.end()});
  Segment(out, 2, encrypted);
  Segment(out, 1, {trailer.begin(), trailer.end()});
  // The end marker has no length or body, so it is not written with Segment.
  out.insert(out.end(), {0x80, 3});
  return out;
}

std::vector<std::uint8_t> TrueTypeLikeBytes() {
  // An sfnt header with one table entry and zeros after it.
  static constexpr std::uint8_t kHeader[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10,
                                             0x00, 0x00, 0x00, 0x00, 'h',  'e',  'a',  'd'};
  std::vector<std::uint8_t> bytes(256, 0);
  for (std::size_t i = 0; i < sizeof kHeader; ++i) bytes[i] = kHeader[i];
  return bytes;
}

}  // namespace kelmetra::testing
