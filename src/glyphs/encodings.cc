// The encoding vectors and the reverse look-up in StandardEncoding, all built
// at compile time so that naming and coding a glyph are plain table reads.
#include "glyphs/encodings.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace kelmetra {
namespace {

// Builds five 256-entry code-to-name vectors from short runs of names, then derives from
// StandardEncoding a name-sorted table for the way back from name to code. The two meet in a
// precomputed table that takes a character code and charset to the StandardEncoding code of the
// same glyph name. Each step reads constants defined above it, so the definitions must keep their
// order to stay compile-time values. At run time nothing is written: the functions at the end read
// these constants, and a missing name shows as ".notdef", a missing code as 0.
constexpr std::string_view kNotdef = ".notdef";

// Consecutive codes from `first` on, named in ascending order.
struct CodeRun {
  // Code of the first name; each later name takes the next code, so leaving one name out of a list
  // would move all those after it down by one.
  std::size_t first;
  // Refers to a temporary array that lives only as long as the expression passing it to FromRuns,
  // so a CodeRun must not be kept beyond that call. The names themselves are string literals and
  // outlive it.
  std::initializer_list<std::string_view> names;
};

// Codes outside every run stay ".notdef". A run that overlaps another or runs
// past 255 fails to compile instead of silently shifting names.
constexpr EncodingVector FromRuns(std::initializer_list<CodeRun> runs) {
  EncodingVector vector;
  // Without the fill, codes outside the runs would hold empty views, which compare unequal to
  // kNotdef and would be counted as named further down.
  vector.fill(kNotdef);
  std::array<bool, 256> taken{};
  for (const CodeRun& run : runs) {
    std::size_t code = run.first;
    for (std::string_view name : run.names) {
      // Both errors surface here. A throw reached during constant evaluation is a compile error,
      // and at() itself throws once code is 256. A ".notdef" written inside a run marks its code
      // as taken too.
      if (taken.at(code)) throw "overlapping code runs";
      taken[code] = true;
      vector[code++] = name;
    }
  }
  return vector;
}

// The codes the OEM character set leaves unnamed, as inclusive ranges.
struct CodeRange {
  // Both ends belong to the gap: {130, 135} clears six codes.
  std::size_t first;
  std::size_t last;
};
// These matter only where AnsiEncoding has a name. 136 and 152 fall outside the ranges because
// they are ".notdef" there already, while 145 to 151, "quoteleft" to "emdash", keep their names.
constexpr CodeRange kOemGaps[] = {{0, 13}, {130, 135}, {137, 140}, {153, 157}};

// Works on its own copy, so the vector passed in keeps the names that are cleared here.
constexpr EncodingVector WithGaps(EncodingVector vector) {
  for (const CodeRange& gap : kOemGaps) {
    for (std::size_t code = gap.first; code <= gap.last; ++code) vector[code] = kNotdef;
  }
  return vector;
}

}  // namespace

// The ".notdef" entries at 136 and 152 hold a place so the names after them keep their codes. Some
// names occur twice, such as "space" at 32 and 160, "hyphen" at 45 and 173, and "grave" at 0 and
// 96, so a name does not identify a single code in this vector.
constexpr EncodingVector AnsiEncoding = FromRuns({
    {0,
     {"grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring",
      "cedilla", "hungarumlaut", "ogonek", "caron", "dotlessi"}},
    {32, {"space",       "exclam",    "quotedbl",   "numbersign", "dollar", "percent", "ampersand",
          "quotesingle", "parenleft", "parenright", "asterisk",   "plus",   "comma",   "hyphen",
          "period",      "slash",     "zero",       "one",        "two",    "three",   "four",
          "five",        "six",       "seven",      "eight",      "nine",   "colon",   "semicolon",
          "less",        "equal",     "greater",    "question"}},
    {64, {"at",          "A",         "B", "C",           "D",         "E",
          "F",           "G",         "H", "I",           "J",         "K",
          "L",           "M",         "N", "O",           "P",         "Q",
          "R",           "S",         "T", "U",           "V",         "W",
          "X",           "Y",         "Z", "bracketleft", "backslash", "bracketright",
          "asciicircum", "underscore"}},
    {96, {"grave", "a", "b", "c", "d", "e",         "f",   "g",          "h",         "i", "j",
          "k",     "l", "m", "n", "o", "p",         "q",   "r",          "s",         "t", "u",
          "v",     "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde"}},
    {130,
     {"quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl", ".notdef",
      "perthousand", "Scaron", "guilsinglleft", "OE"}},
    {145,
     {"quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
      ".notdef", "trademark", "scaron", "guilsinglright", "oe", "ydieresis"}},
    {160, {"space",      "exclamdown",  "cent",          "sterling",
           "currency",   "yen",         "brokenbar",     "section",
           "dieresis",   "copyright",   "ordfeminine",   "guillemotleft",
           "logicalnot", "hyphen",      "registered",    "macron",
           "degree",     "plusminus",   "twosuperior",   "threesuperior",
           "acute",      "mu",          "paragraph",     "periodcentered",
           "cedilla",    "onesuperior", "ordmasculine",  "guillemotright",
           "onequarter", "onehalf",     "threequarters", "questiondown"}},
    {192, {"Agrave", "Aacute",    "Acircumflex", "Atilde",      "Adieresis",   "Aring",
           "AE",     "Ccedilla",  "Egrave",      "Eacute",      "Ecircumflex", "Edieresis",
           "Igrave", "Iacute",    "Icircumflex", "Idieresis",   "Eth",         "Ntilde",
           "Ograve", "Oacute",    "Ocircumflex", "Otilde",      "Odieresis",   "multiply",
           "Oslash", "Ugrave",    "Uacute",      "Ucircumflex", "Udieresis",   "Yacute",
           "Thorn",  "germandbls"}},
    {224, {"agrave", "aacute",   "acircumflex", "atilde",      "adieresis",   "aring",
           "ae",     "ccedilla", "egrave",      "eacute",      "ecircumflex", "edieresis",
           "igrave", "iacute",   "icircumflex", "idieresis",   "eth",         "ntilde",
           "ograve", "oacute",   "ocircumflex", "otilde",      "odieresis",   "divide",
           "oslash", "ugrave",   "uacute",      "ucircumflex", "udieresis",   "yacute",
           "thorn",  "ydieresis"}},
});

// Codes 127 to 160, 240 and 255 lie between or after the runs and stay ".notdef". Unlike in
// AnsiEncoding, 160 has no name here.
constexpr EncodingVector SymbolEncoding = FromRuns({
    {32,
     {"space",    "exclam",    "universal",  "numbersign",   "existential", "percent", "ampersand",
      "suchthat", "parenleft", "parenright", "asteriskmath", "plus",        "comma",   "minus",
      "period",   "slash",     "zero",       "one",          "two",         "three",   "four",
      "five",     "six",       "seven",      "eight",        "nine",        "colon",   "semicolon",
      "less",     "equal",     "greater",    "question"}},
    {64, {"congruent",     "Alpha",     "Beta",        "Chi",       "Delta",
          "Epsilon",       "Phi",       "Gamma",       "Eta",       "Iota",
          "theta1",        "Kappa",     "Lambda",      "Mu",        "Nu",
          "Omicron",       "Pi",        "Theta",       "Rho",       "Sigma",
          "Tau",           "Upsilon",   "sigma1",      "Omega",     "Xi",
          "Psi",           "Zeta",      "bracketleft", "therefore", "bracketright",
          "perpendicular", "underscore"}},
    {96, {"radicalex", "alpha", "beta", "chi",       "delta",  "epsilon",    "phi",    "gamma",
          "eta",       "iota",  "phi1", "kappa",     "lambda", "mu",         "nu",     "omicron",
          "pi",        "theta", "rho",  "sigma",     "tau",    "upsilon",    "omega1", "omega",
          "xi",        "psi",   "zeta", "braceleft", "bar",    "braceright", "similar"}},
    {161,
     {"Upsilon1",      "minute",      "lessequal",    "fraction",    "infinity",    "florin",
      "club",          "diamond",     "heart",        "spade",       "arrowboth",   "arrowleft",
      "arrowup",       "arrowright",  "arrowdown",    "degree",      "plusminus",   "second",
      "greaterequal",  "multiply",    "proportional", "partialdiff", "bullet",      "divide",
      "notequal",      "equivalence", "approxequal",  "ellipsis",    "arrowvertex", "arrowhorizex",
      "carriagereturn"}},
    {192, {"aleph",          "Ifraktur",    "Rfraktur",     "weierstrass",   "circlemultiply",
           "circleplus",     "emptyset",    "intersection", "union",         "propersuperset",
           "reflexsuperset", "notsubset",   "propersubset", "reflexsubset",  "element",
           "notelement",     "angle",       "gradient",     "registerserif", "copyrightserif",
           "trademarkserif", "product",     "radical",      "dotmath",       "logicalnot",
           "logicaland",     "logicalor",   "arrowdblboth", "arrowdblleft",  "arrowdblup",
           "arrowdblright",  "arrowdbldown"}},
    {224,
     {"lozenge", "angleleft", "registersans", "copyrightsans", "trademarksans", "summation",
      "parenlefttp", "parenleftex", "parenleftbt", "bracketlefttp", "bracketleftex",
      "bracketleftbt", "bracelefttp", "braceleftmid", "braceleftbt", "braceex"}},
    {241,
     {"angleright", "integral", "integraltp", "integralex", "integralbt", "parenrighttp",
      "parenrightex", "parenrightbt", "bracketrighttp", "bracketrightex", "bracketrightbt",
      "bracerighttp", "bracerightmid", "bracerightbt"}},
});

constexpr EncodingVector OemEncoding = WithGaps(AnsiEncoding);

// Differs from AnsiEncoding even below 128: 39 is "quoteright" and 96 is "quoteleft", while
// "quotesingle" sits at 169 and "grave" at 193. The many short runs step over unnamed codes such
// as 176, 181 and 190.
constexpr EncodingVector StandardEncoding = FromRuns({
    {32, {"space",      "exclam",    "quotedbl",   "numbersign", "dollar", "percent", "ampersand",
          "quoteright", "parenleft", "parenright", "asterisk",   "plus",   "comma",   "hyphen",
          "period",     "slash",     "zero",       "one",        "two",    "three",   "four",
          "five",       "six",       "seven",      "eight",      "nine",   "colon",   "semicolon",
          "less",       "equal",     "greater",    "question"}},
    {64, {"at",          "A",         "B", "C",           "D",         "E",
          "F",           "G",         "H", "I",           "J",         "K",
          "L",           "M",         "N", "O",           "P",         "Q",
          "R",           "S",         "T", "U",           "V",         "W",
          "X",           "Y",         "Z", "bracketleft", "backslash", "bracketright",
          "asciicircum", "underscore"}},
    {96, {"quoteleft", "a", "b", "c", "d", "e",         "f",   "g",          "h",         "i", "j",
          "k",         "l", "m", "n", "o", "p",         "q",   "r",          "s",         "t", "u",
          "v",         "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde"}},
    {161,
     {"exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency",
      "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi",
      "fl"}},
    {177, {"endash", "dagger", "daggerdbl", "periodcentered"}},
    {182,
     {"paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright",
      "ellipsis", "perthousand"}},
    {191, {"questiondown"}},
    {193, {"grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis"}},
    {202, {"ring", "cedilla"}},
    {205, {"hungarumlaut", "ogonek", "caron", "emdash"}},
    {225, {"AE"}},
    {227, {"ordfeminine"}},
    {232, {"Lslash", "Oslash", "OE", "ordmasculine"}},
    {241, {"ae"}},
    {245, {"dotlessi"}},
    {248, {"lslash", "oslash", "oe", "germandbls"}},
});

// The run covers 144 to 159, with placeholders at 153 and 156; the other codes are copied from the
// vectors above. Plain assignment is used for these, so the overlap check of FromRuns does not
// cover them.
constexpr EncodingVector ISOLatin1Encoding = [] {
  EncodingVector vector = FromRuns({
      {144,
       {"dotlessi", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent",
        "dieresis", kNotdef, "ring", "cedilla", kNotdef, "hungarumlaut", "ogonek", "caron"}},
  });
  for (std::size_t code = 32; code < 127; ++code) vector[code] = StandardEncoding[code];
  // Has to follow the copy, which puts StandardEncoding's "hyphen" at 45. "hyphen" still appears
  // in this vector, at 173, through the copy from AnsiEncoding below.
  vector[45] = "minus";
  for (std::size_t code = 160; code < 256; ++code) vector[code] = AnsiEncoding[code];
  return vector;
}();

// Starts from AnsiEncoding and changes only seven codes, so the accents at 0 to 13 remain. 136 and
// 152 replace placeholders there.
constexpr EncodingVector Windows1252Encoding = [] {
  EncodingVector vector = AnsiEncoding;
  vector[128] = "Euro";
  vector[136] = "circumflex";
  vector[142] = "Zcaron";
  vector[152] = "tilde";
  // Removes the "ydieresis" that AnsiEncoding has at 157; the name remains at 255.
  vector[157] = kNotdef;
  vector[158] = "zcaron";
  vector[159] = "Ydieresis";
  return vector;
}();

namespace {

// Alternative names for code 160, ending in the one the vector itself holds. The list for 173
// below is built the same way.
constexpr std::string_view kNoBreakSpaceNames[] = {"uni00A0", "nbspace", "nonbreakingspace",
                                                   "space"};
constexpr std::string_view kSoftHyphenNames[] = {"uni00AD", "sfthyphen", "softhyphen", "hyphen"};
// Guards the two codes that Windows1252GlyphNames answers from the lists instead of the vector: if
// either entry changed, the lists would no longer agree with it.
static_assert(Windows1252Encoding[160] == "space" && Windows1252Encoding[173] == "hyphen");

struct NameCode {
  std::string_view name;
  std::uint8_t code;
};

// The array length must match the number of entries stored below, hence the same test in both
// places. Were it too large, entries with empty names would be left over and sort to the front.
constexpr std::size_t kStandardNamed =
    static_cast<std::size_t>(std::count_if(StandardEncoding.begin(), StandardEncoding.end(),
                                           [](std::string_view n) { return n != kNotdef; }));

// Sorted by name, then code: the first entry of a name carries its lowest
// code, which is what a search from code 0 upward would stop at.
constexpr auto kStandardByName = [] {
  std::array<NameCode, kStandardNamed> table{};
  std::size_t next = 0;
  for (std::size_t code = 0; code < StandardEncoding.size(); ++code) {
    if (StandardEncoding[code] != kNotdef) {
      table[next++] = {StandardEncoding[code], static_cast<std::uint8_t>(code)};
    }
  }
  // std::sort does not keep equal elements in order, so the code has to be compared explicitly to
  // settle a repeated name.
  std::sort(table.begin(), table.end(), [](const NameCode& a, const NameCode& b) {
    return a.name != b.name ? a.name < b.name : a.code < b.code;
  });
  return table;
}();

// ".notdef" is left out of the table: its first code is 0, the same answer
// as a miss.
static_assert(StandardEncoding[0] == kNotdef);

// lower_bound gives the first entry not less than the name, which need not be the name itself.
// "Adieresis" sorts after "AE" and lands on "B", so the equality test fails and the result is 0. A
// name past the last entry gives end(), which must be tested before it is read.
constexpr std::uint8_t LookUpStandard(std::string_view name) {
  const auto* found = std::lower_bound(
      kStandardByName.begin(), kStandardByName.end(), name,
      [](const NameCode& entry, std::string_view wanted) { return entry.name < wanted; });
  return found != kStandardByName.end() && found->name == name ? found->code : 0;
}

// Rows of kAfmCodes; the last row stays all zeros for every unknown charset.
constexpr std::size_t RowOf(std::uint8_t charset) {
  // Rows 0 to 2 are also indices into kRowVectors and must follow its order. Row 3 lies just past
  // that array, which is how GlyphName recognises an unknown charset.
  switch (charset) {
    case 0: return 0;
    case 2: return 1;
    case 255: return 2;
    default: return 3;
  }
}

constexpr const EncodingVector* kRowVectors[] = {&AnsiEncoding, &SymbolEncoding, &OemEncoding};

// Goes from code to name to StandardEncoding code. In the AnsiEncoding row, 146 is "quoteright"
// and becomes 39, 39 is "quotesingle" and becomes 169, and 224 is "agrave", which StandardEncoding
// lacks, and becomes 0. The loop fills three of the four rows.
constexpr auto kAfmCodes = [] {
  std::array<std::array<std::uint8_t, 256>, 4> table{};
  for (std::size_t row = 0; row < std::size(kRowVectors); ++row) {
    for (std::size_t code = 0; code < 256; ++code) {
      table[row][code] = LookUpStandard((*kRowVectors[row])[code]);
    }
  }
  return table;
}();

}  // namespace

std::string_view GlyphName(std::uint8_t code, std::uint8_t charset) {
  std::size_t row = RowOf(charset);
  // The bound check keeps row 3 from reading beyond the three pointers. The code needs no check,
  // since eight bits cannot exceed 255.
  return row < std::size(kRowVectors) ? (*kRowVectors[row])[code] : kNotdef;
}

// The span points into constants with static storage, so it stays valid after the call. It is
// never empty: a code without a name yields the single entry ".notdef".
std::span<const std::string_view> Windows1252GlyphNames(std::uint8_t code) {
  if (code == 160) return kNoBreakSpaceNames;
  if (code == 173) return kSoftHyphenNames;
  return {&Windows1252Encoding[code], 1};
}

// Returns 0 both for ".notdef" and for a name StandardEncoding does not have; no named glyph has
// code 0, so a nonzero result always means a match.
std::uint8_t StandardCode(std::string_view name) { return LookUpStandard(name); }

// Gives the same result as StandardCode(GlyphName(code, charset)), but by one table read instead
// of a search. An unknown charset gives 0 for every code.
std::uint8_t AfmCode(std::uint8_t code, std::uint8_t charset) {
  return kAfmCodes[RowOf(charset)][code];
}

}  // namespace kelmetra
