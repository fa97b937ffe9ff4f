// The CFF table writer: its number forms, the width defaults, every
// structure read back by an independent reader, the refusals, and
// fontTools decompiling what it wrote where fontTools is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "cff/cff_font.h"
#include "cff/cff_strings.h"
#include "cff/cff_table.h"
#include "cff_reader.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Type 2 operators used by the fixtures.
constexpr std::uint8_t kRlineto = 5, kEndchar = 14, kRmoveto = 21, kHstem = 1;

// Type 2 operands; Op adds the operator.
Bytes Type2(std::initializer_list<double> program) {
  Bytes out;
  for (double item : program) AppendCharstringNumber(out, item);
  return out;
}

Bytes Op(Bytes bytes, std::uint8_t op) {
  bytes.push_back(op);
  return bytes;
}

// A triangle from (x, y): its charstring and its box.
CffGlyph Triangle(std::string name, double width, double x, double y, double size) {
  // The path runs from (x, y) by (size, 0) and then by (-size / 2, size), and the fill closes it.
  // From (10, 0) with size 500 the corners are (10, 0), (510, 0) and (260, 500), which is the box
  // 10 0 510 500 set below. The charstring holds no width: the writer puts that in front.
  CffGlyph glyph;
  glyph.name = std::move(name);
  glyph.width = width;
  Bytes cs = Op(Type2({x, y}), kRmoveto);
  Bytes line = Op(Type2({size, 0}), kRlineto);
  cs.insert(cs.end(), line.begin(), line.end());
  line = Op(Type2({-size / 2, size}), kRlineto);
  cs.insert(cs.end(), line.begin(), line.end());
  cs.push_back(kEndchar);
  glyph.charstring = cs;
  glyph.x_min = x;
  glyph.y_min = y;
  glyph.x_max = x + size;
  glyph.y_max = y + size;
  glyph.has_outline = true;
  return glyph;
}

// Has an advance but draws nothing, and leaves the box at its defaults.
CffGlyph Empty(std::string name, double width) {
  CffGlyph glyph;
  glyph.name = std::move(name);
  glyph.width = width;
  glyph.charstring = {kEndchar};
  return glyph;
}

// The font the table tests start from, each changing its own copy. Glyph numbers are .notdef 0,
// space 1, A 2 and B 3, and the codes below refer to them. Expected messages, the fontTools output
// and the golden file depend on these values, so a change here reaches well beyond this function.
CffFont SmallFont() {
  CffFont font;
  font.FontName = "Small-Regular";
  font.version = "001.000";
  font.Notice = "Made for the tests";
  font.FullName = "Small Regular";
  font.FamilyName = "Small";
  font.Weight = "Regular";
  font.glyphs = {Empty(".notdef", 500), Empty("space", 250), Triangle("A", 600, 10, 0, 500),
                 Triangle("B", 600, 20, -10.25, 400)};
  font.encoding[32] = 1;
  font.encoding[65] = 2;
  font.encoding[66] = 3;
  font.private_dict.BlueValues = {-10, 0, 700, 710};
  font.private_dict.StdVW = 80;
  return font;
}

// Returns the message of the CffError, or an empty string when the font was accepted, so comparing
// with a reason also fails if no refusal came. Other exception types pass through.
std::string Refusal(const CffFont& font) {
  try {
    WriteCffTable(font);
  } catch (const CffError& error) {
    return error.what();
  }
  return "";
}

// Sixteen bytes to a row, with a newline after the last byte as well, so a difference in a golden
// file or a failed comparison can be found by its row.
std::string Hex(const Bytes& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
  }
  return out;
}

// The width operand at the start of a charstring, as FreeType's CFF
// decoder finds it: an operand count one more than the first stack-clearing
// operator takes. The fixtures start with rmoveto (2) or endchar (0).
std::optional<double> WidthOperand(const Bytes& charstring) {
  // Collects operands until the first operator known here and compares their number with what that
  // operator takes. In "100 10 0 rmoveto" there are three where two are needed, so the first, 100,
  // is the width operand. With "10 0 rmoveto" there is none and the glyph has the default width.
  std::size_t at = 0;
  std::vector<double> stack;
  while (at < charstring.size()) {
    std::uint8_t b = charstring[at];
    if (b == kRmoveto || b == kEndchar || b == kHstem) {
      std::size_t takes = b == kRmoveto ? 2 : b == kHstem ? 2 : 0;
      if (stack.size() == takes + 1) return stack.front();
      return std::nullopt;
    }
    // 255 starts a 16.16 fixed number in a charstring but is no DICT operand, so ReadDictNumber
    // would throw on it. The other operand forms in these fixtures are the same in both, which is
    // why that function can be shared.
    if (b == 255) {
      auto v = static_cast<std::int32_t>(
          std::uint32_t{charstring[at + 1]} << 24 | std::uint32_t{charstring[at + 2]} << 16 |
          std::uint32_t{charstring[at + 3]} << 8 | charstring[at + 4]);
      stack.push_back(v / 65536.0);
      at += 5;
    } else {
      stack.push_back(ReadDictNumber(charstring, at));
    }
  }
  return std::nullopt;
}

// Compares the exact bytes first, then reads them back with the test's own reader, so that a wrong
// expectation in the list would show up as well.
TEST(CffNumberTest, DictOperandsTakeTheirShortestExactForm) {
  struct Case {
    double value;
    Bytes bytes;
  };
  // The integers sit on the edges of each form: 107 is the last in one byte, 1131 the last in two,
  // and 32767 the last in three. Among the reals, 0.001 is written as 1E-3 because ".001" with its
  // end nibble takes one byte more, and 0.039625 drops its leading zero.
  const Case cases[] = {
      {0, {0x8b}},
      {-0.0, {0x8b}},
      {107, {0xf6}},
      {-107, {0x20}},
      {108, {0xf7, 0x00}},
      {1131, {0xfa, 0xff}},
      {-1131, {0xfe, 0xff}},
      {1132, {0x1c, 0x04, 0x6c}},
      {-32768, {0x1c, 0x80, 0x00}},
      {32767, {0x1c, 0x7f, 0xff}},
      {32768, {0x1d, 0x00, 0x00, 0x80, 0x00}},
      {-100000, {0x1d, 0xff, 0xfe, 0x79, 0x60}},
      // Whole numbers stay integers where a decimal would be shorter:
      // offsets, sizes and SIDs must be integers.
      {1000000, {0x1d, 0x00, 0x0f, 0x42, 0x40}},
      {-2000000000, {0x1d, 0x88, 0xca, 0x6c, 0x00}},
      {1e10, {0x1e, 0x1b, 0x10, 0xff}},
      // Reals: the shortest digits that read back as the same double.
      {0.001, {0x1e, 0x1c, 0x3f}},
      {0.039625, {0x1e, 0xa0, 0x39, 0x62, 0x5f}},
      {-2.25, {0x1e, 0xe2, 0xa2, 0x5f}},
      {-0.5, {0x1e, 0xea, 0x5f}},
      {41.5039, {0x1e, 0x41, 0xa5, 0x03, 0x9f}},
      {0.1 + 0.2, {0x1e, 0xa3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xff}},
      {1.5e-20, {0x1e, 0x15, 0xc2, 0x1f}},
      {12345678.9, {0x1e, 0x12, 0x34, 0x56, 0x78, 0xa9, 0xff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes out;
    AppendDictNumber(out, c.value);
    EXPECT_EQ(Hex(out), Hex(c.bytes));
    std::size_t at = 0;
    // The comparison is for equality and not for nearness, so a real must carry enough digits to
    // give back the same double. Negative zero passes, since it compares equal to 0.
    EXPECT_EQ(ReadDictNumber(out, at), c.value);
    // The reader must stop exactly at the end; otherwise the form would hold a stray byte or lack
    // one.
    EXPECT_EQ(at, out.size());
  }
  Bytes out;
  // A DICT has no form for NaN or infinity, so both must be refused before any bytes are made of
  // them.
  EXPECT_THROW(AppendDictNumber(out, std::nan("")), CffError);
  EXPECT_THROW(AppendDictNumber(out, INFINITY), CffError);
}

TEST(CffNumberTest, CharstringOperandsAreIntegersOrFixed) {
  struct Case {
    double value;
    Bytes bytes;
  };
  // Whole numbers use the integer forms and others the five-byte fixed form, the value times
  // 65536: 0.5 gives 32768, or 00 00 80 00, and -0.25 gives -16384, or ff ff c0 00.
  const Case cases[] = {
      {0, {0x8b}},
      {-1131, {0xfe, 0xff}},
      {1132, {0x1c, 0x04, 0x6c}},
      {-32768, {0x1c, 0x80, 0x00}},
      {0.5, {0xff, 0x00, 0x00, 0x80, 0x00}},
      {-0.25, {0xff, 0xff, 0xff, 0xc0, 0x00}},
      {32767.5, {0xff, 0x7f, 0xff, 0x80, 0x00}},
      {1.0 / 3, {0xff, 0x00, 0x00, 0x55, 0x55}},  // rounded to 1/65536
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes out;
    AppendCharstringNumber(out, c.value);
    EXPECT_EQ(Hex(out), Hex(c.bytes));
    // The size function must agree with what is written, since WidthCost and the search below
    // count bytes with it alone.
    EXPECT_EQ(CharstringNumberSize(c.value), static_cast<int>(c.bytes.size()));
  }
  // A charstring has no four-byte integer form as a DICT has, so 32768 is already out of reach.
  // Size 0 stands for "cannot be written", and the callers below test for it.
  for (double outside : {32768.0, -32769.0, 40000.5, -32768.5}) {
    SCOPED_TRACE(outside);
    Bytes out;
    EXPECT_EQ(CharstringNumberSize(outside), 0);
    EXPECT_THROW(AppendCharstringNumber(out, outside), CffError);
  }
}

// The bytes the widths cost: the operands of the glyphs off the default
// and the two Private entries.
std::size_t WidthCost(const std::vector<double>& widths, CffWidths chosen) {
  // One glyph of width 500 shows the balance: with both entries 0 it costs two bytes, its operand,
  // whereas making 500 the default costs three, a two-byte number and its operator.
  std::size_t cost = 0;
  for (double w : widths)
    if (w != chosen.defaultWidthX)
      cost += static_cast<std::size_t>(CharstringNumberSize(w - chosen.nominalWidthX));
  for (double entry : {chosen.defaultWidthX, chosen.nominalWidthX}) {
    // An entry of 0 is left out of the Private DICT because 0 is what a reader assumes without it.
    // NaN differs from every width, so with it as the default each glyph is charged an operand.
    if (entry == 0 || std::isnan(entry)) continue;  // NaN: no default
    Bytes out;
    AppendDictNumber(out, entry);
    // The extra byte is the operator that follows the number.
    cost += out.size() + 1;
  }
  return cost;
}

// Checks ChooseWidths against a brute-force search over nominal and default widths, on sets picked
// by hand and on random ones.
TEST(CffWidthTest, TheDefaultsMakeTheWidthsShortest) {
  // A fixed seed gives the same sets on each run of a build, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::vector<double>> sets = {
      {500},
      {0, 0, 0},
      {250, 500, 500, 500, 500, 1000},
      {600, 600, 600, 600},  // a fixed-pitch font
      {278, 278, 556, 556, 556, 556, 833, 1000, 222, 333},
      {0, 3000, 3000, 3100, 5000},         // far apart
      {333.5, 333.5, 333.5, 500, 512.25},  // fractional widths
      {-200, 100, 30000},
  };
  // About a quarter of the widths in a random set are 500, which gives many sets a common width
  // that is worth making the default.
  for (int n = 0; n < 20; ++n) {
    std::vector<double> widths;
    std::uniform_int_distribution<int> count(1, 40), width(-100, 2600), clustered(0, 3);
    for (int i = count(random); i > 0; --i)
      widths.push_back(clustered(random) == 0 ? 500 : width(random));
    sets.push_back(widths);
  }
  for (const auto& widths : sets) {
    SCOPED_TRACE(::testing::PrintToString(widths));
    CffWidths chosen = ChooseWidths(widths);
    // Every nominal width that could be best (past the widths by more than
    // 1131 every operand takes three bytes), with every width as the default.
    std::map<double, std::size_t> counts;
    for (double w : widths) ++counts[w];
    // 0 is tried as the default even when no glyph has that width, because it needs no entry. Its
    // count is then 0 and nothing is saved on glyphs.
    counts.try_emplace(0, 0);
    auto [low, high] = std::minmax_element(widths.begin(), widths.end());
    std::size_t best = SIZE_MAX;
    // The bounds always take in 0 as well, the one nominal width that costs no entry.
    for (double nominal = std::min(*low - 1200, -1200.0); nominal <= std::max(*high + 1200, 1200.0);
         ++nominal) {
      // A nominal width is usable only if both extremes can be written as differences from it; the
      // widths between them then can be too.
      if (CharstringNumberSize(*low - nominal) == 0 || CharstringNumberSize(*high - nominal) == 0)
        continue;
      // Every glyph is first charged its operand. Each default then takes back the operands of its
      // own glyphs and adds its entry, which avoids counting all the widths again for each pair.
      // For four glyphs of 600 and nominal 0, the total is 8 bytes; the default 600 saves all 8
      // and adds 3, leaving 3.
      std::size_t all = WidthCost(widths, {std::nan(""), nominal});
      for (auto [d, n] : counts) {
        Bytes entry;
        if (d != 0) AppendDictNumber(entry, d);
        std::size_t cost = all - n * static_cast<std::size_t>(CharstringNumberSize(d - nominal)) +
                           (d != 0 ? entry.size() + 1 : 0);
        best = std::min(best, cost);
      }
    }
    // The costs are compared and not the pair itself, since different pairs can cost the same.
    EXPECT_EQ(WidthCost(widths, chosen), best)
        << chosen.defaultWidthX << " " << chosen.nominalWidthX;
  }
  // No nominal width lies within charstring range of both 0 and 70000.
  EXPECT_THROW(ChooseWidths(std::vector<double>{0, 70000}), CffError);
}

// Whole widths are chosen from as integers, others as doubles: a zero of
// either sign gives a set one way or the other, and the same choice.
TEST(CffWidthTest, IntegersAndDoublesChooseAlike) {
  std::mt19937 random(11);
  // Each set begins with 0, since the first element is the one turned into -0.0 below. The pair 0
  // and 65534 lies close to the widest span that one nominal width can serve.
  std::vector<std::vector<double>> sets = {
      {0}, {0, 0, 500}, {0, 278, 278, 556, 556, 556, 1000}, {0, 3000, 3000, 3100, 5000},
      {0, -200, 100, 30000}, {0, 600, 600, 600, 600}, {0, 65534}, {0, 1, 2, 40000}};
  for (int n = 0; n < 30; ++n) {
    std::vector<double> widths{0};
    std::uniform_int_distribution<int> count(1, 300), width(-300, 2600), clustered(0, 2);
    for (int i = count(random); i > 0; --i)
      widths.push_back(clustered(random) == 0 ? 500 : width(random));
    sets.push_back(widths);
  }
  for (const std::vector<double>& widths : sets) {
    SCOPED_TRACE(::testing::PrintToString(widths));
    std::vector<double> negative = widths;
    // Equal to 0 in every comparison, so the set means the same; only the sign bit differs.
    negative.front() = -0.0;
    const CffWidths integers = ChooseWidths(widths), doubles = ChooseWidths(negative);
    // Here the chosen values must match and not just their cost, so the two ways must also settle
    // ties alike.
    EXPECT_EQ(integers.defaultWidthX, doubles.defaultWidthX);
    EXPECT_EQ(integers.nominalWidthX, doubles.nominalWidthX);
  }
}

// Each predefined string finds its own SID, and what is not one of them
// finds none: a prefix, a longer name, another case, an empty text.
TEST(CffStringsTest, EveryStandardStringHasItsSid) {
  // Going from SID to string and back also shows that no string stands in the list twice, as the
  // second copy would come back with the SID of the first or the other way round.
  for (std::uint16_t sid = 0; sid < kCffStandardStringCount; ++sid)
    EXPECT_EQ(CffStandardSid(CffStandardString(sid)), sid) << CffStandardString(sid);
  for (std::string_view text : {"", "Aacut", "Aacutee", "SPACE", "space ", "uni0041", "001.004"})
    EXPECT_EQ(CffStandardSid(text), std::nullopt) << text;
}

TEST(CffTableTest, SmallFontGolden) {
  // Pins the whole table byte by byte, so that any change in the writer's output or in SmallFont
  // shows up, even one that still reads back correctly.
  ExpectGolden(Hex(WriteCffTable(SmallFont())), "cff/small.hex");
}

TEST(CffTableTest, EveryValueReadsBack) {
  // Sets the optional fields on top of SmallFont, writes the table once, and then checks the Top
  // DICT, the strings, the glyphs and the Private DICT in turn.
  CffFont font = SmallFont();
  font.Copyright = "Copyright (c) the tests";
  font.FamilyName = "Small Regular";  // the same string as FullName: one SID
  font.isFixedPitch = true;
  font.ItalicAngle = -12.5;
  font.UnderlinePosition = -41.5039;
  font.UnderlineThickness = 50;
  font.PaintType = 2;
  font.FontMatrix = {0.0005, 0, 0, 0.0005, 0, 0};
  // This glyph sets all four sides of the FontBBox expected below: -3.5 goes to -4, -210.01 to
  // -211, 1796.7 to 1797 and 1590.19 to 1591. The side at -9999 on the next glyph would show there
  // if it were counted.
  font.glyphs.push_back(Triangle("uni2001", 1000.5, -3.5, -210.01, 1800.2));
  CffGlyph no_outline = Empty("space.alt", 5000 / 9.0);  // a width made with div: 556
  no_outline.x_min = -9999;                              // no outline: its box means nothing
  font.glyphs.push_back(no_outline);
  CffPrivate& p = font.private_dict;
  p.OtherBlues = {-250, -240};
  p.FamilyBlues = {-10, 0, 700, 710};
  p.FamilyOtherBlues = {-250.5, -240};
  p.BlueScale = 0.039625;
  p.BlueShift = 7;
  p.BlueFuzz = 0;
  p.StdHW = 31.5;
  p.StemSnapH = {31, 35};
  p.StemSnapV = {80, 84, 90};
  p.ForceBold = false;
  p.LanguageGroup = 1;
  p.ExpansionFactor = 0.06;

  const Bytes bytes = WriteCffTable(font);
  const ReadCff cff = ReadCffTable(bytes);
  EXPECT_EQ(cff.names, std::vector<std::string>{"Small-Regular"});
  const CffDict& top = cff.top;
  EXPECT_EQ(cff.String(static_cast<std::uint16_t>(top.Get(0))), "001.000");  // predefined
  // 391 is the first SID of a font's own strings, so anything lower was found among the predefined
  // ones and takes no room in the String INDEX.
  EXPECT_LT(top.Get(0), 391);
  EXPECT_EQ(cff.String(static_cast<std::uint16_t>(top.Get(1))), "Made for the tests");
  EXPECT_EQ(cff.String(static_cast<std::uint16_t>(top.Get(0x0c00))), "Copyright (c) the tests");
  EXPECT_EQ(cff.String(static_cast<std::uint16_t>(top.Get(2))), "Small Regular");
  EXPECT_EQ(top.Get(3), top.Get(2));
  EXPECT_EQ(cff.String(static_cast<std::uint16_t>(top.Get(4))), "Regular");
  EXPECT_EQ(top.entries.at(0x0c01), std::vector<double>{1});
  EXPECT_EQ(top.Get(0x0c02), -12.5);
  EXPECT_EQ(top.Get(0x0c03), -41.5039);
  // 50 is the value a CFF reader assumes when the operator is absent.
  EXPECT_FALSE(top.Has(0x0c04));  // at its default
  EXPECT_EQ(top.Get(0x0c05), 2);
  EXPECT_EQ(top.entries.at(0x0c07), (std::vector<double>{0.0005, 0, 0, 0.0005, 0, 0}));
  // The outline boxes rounded outward; the glyph without one left out.
  EXPECT_EQ(top.entries.at(5), (std::vector<double>{-4, -211, 1797, 1591}));
  EXPECT_FALSE(top.Has(0x0c06));  // CharstringType 2 is the default
  EXPECT_EQ(cff.global_subrs, 0u);

  // The strings: no predefined one stored, none twice.
  std::vector<std::string> stored = cff.strings;
  // Sorting brings equal strings side by side, where adjacent_find can see them.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end());
  // "Regular" was given as the Weight and is predefined, so it must appear as a SID only.
  for (const std::string& s : cff.strings) EXPECT_NE(s, "Regular");

  ASSERT_EQ(cff.charstrings.size(), font.glyphs.size());
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    SCOPED_TRACE(font.glyphs[i].name);
    EXPECT_EQ(cff.GlyphName(i), font.glyphs[i].name);
    // The width: the default's, or the operand over the nominal width.
    const Bytes& cs = cff.charstrings[i];
    std::optional<double> operand = WidthOperand(cs);
    // A missing nominal or default entry counts as 0, which is how a reader takes it.
    double nominal = cff.private_dict.Has(21) ? cff.private_dict.Get(21) : 0;
    double fallback = cff.private_dict.Has(20) ? cff.private_dict.Get(20) : 0;
    // Widths are rounded to whole units before they are written: 1000.5 becomes 1001 and 5000 / 9
    // becomes 556. The sum of operand and nominal must give the rounded value.
    EXPECT_EQ(operand ? *operand + nominal : fallback, std::floor(font.glyphs[i].width + 0.5));
    // The glyph's own program follows the width unchanged.
    const Bytes& own = font.glyphs[i].charstring;
    // The comparison runs from the end, because the width operand in front takes a varying number
    // of bytes or is absent.
    ASSERT_GE(cs.size(), own.size());
    EXPECT_TRUE(
        std::equal(own.begin(), own.end(), cs.end() - static_cast<std::ptrdiff_t>(own.size())));
  }

  const CffDict& priv = cff.private_dict;
  // The arrays as deltas, each from the one before.
  EXPECT_EQ(priv.entries.at(6), (std::vector<double>{-10, 10, 700, 10}));
  EXPECT_EQ(priv.entries.at(7), (std::vector<double>{-250, 10}));
  EXPECT_EQ(priv.entries.at(8), (std::vector<double>{-10, 10, 700, 10}));
  // The first value stands as it is and the second as the step from it: -240 less -250.5 is 10.5.
  EXPECT_EQ(priv.entries.at(9), (std::vector<double>{-250.5, 10.5}));
  EXPECT_EQ(priv.Get(0x0c09), 0.039625);
  // BlueShift 7, like BlueScale 0.039625, is already what CFF assumes, and yet it is written: a
  // Private value that is set is kept, even where the Top DICT would leave out a default.
  EXPECT_EQ(priv.Get(0x0c0a), 7);
  EXPECT_EQ(priv.Get(0x0c0b), 0);
  EXPECT_EQ(priv.Get(10), 31.5);
  EXPECT_EQ(priv.Get(11), 80);
  EXPECT_EQ(priv.entries.at(0x0c0c), (std::vector<double>{31, 4}));
  EXPECT_EQ(priv.entries.at(0x0c0d), (std::vector<double>{80, 4, 6}));
  EXPECT_EQ(priv.Get(0x0c0e), 0);
  EXPECT_EQ(priv.Get(0x0c11), 1);
  EXPECT_EQ(priv.Get(0x0c12), 0.06);
  EXPECT_FALSE(priv.Has(19));  // no local Subrs
}

TEST(CffTableTest, AbsentPrivateValuesAreNotWritten) {
  CffFont font = SmallFont();
  font.private_dict = {};
  // With every width 0, both the default and the nominal width can stay 0, so neither needs an
  // entry and no glyph needs an operand.
  for (CffGlyph& glyph : font.glyphs) glyph.width = 0;
  const ReadCff cff = ReadCffTable(WriteCffTable(font));
  EXPECT_TRUE(cff.private_dict.entries.empty());
  // The Top DICT still has its Private operator, with size 0.
  EXPECT_EQ(cff.top.Get(18, 0), 0);
  for (const Bytes& cs : cff.charstrings) EXPECT_FALSE(WidthOperand(cs).has_value());
}

TEST(CffTableTest, OffsetsAndCountsTakeTheirFewestBytes) {
  // Glyphs enough for each size of the CharStrings offsets.
  for (std::size_t glyphs : {3u, 60u, 4000u}) {
    SCOPED_TRACE(glyphs);
    CffFont font = SmallFont();
    // Takes away the codes of SmallFont, which would otherwise point at glyphs that the resize
    // below cuts off. Only .notdef stays from the original glyphs.
    font.encoding.fill(-1);
    font.glyphs.resize(1);
    // Seven different widths, 500 to 506, so that one default cannot cover them all and some
    // charstrings get a width operand.
    for (std::size_t i = 1; i < glyphs; ++i)
      font.glyphs.push_back(Triangle(std::string("g").append(std::to_string(i)),
                                     500 + static_cast<double>(i % 7), 1, 2, 300));
    const Bytes bytes = WriteCffTable(font);
    const ReadCff cff = ReadCffTable(bytes);
    EXPECT_EQ(cff.end, bytes.size());  // nothing between or after the structures
    std::size_t data = 0;
    for (const Bytes& cs : cff.charstrings) data += cs.size();
    // Offsets start at 1, so the last is the size of the data plus one, and it decides the size of
    // all: 255 bytes of data already need two-byte offsets, since the last one is 256.
    int expected = data + 1 < 0x100 ? 1 : data + 1 < 0x10000 ? 2 : 3;
    // ReadCffTable reads the CharStrings INDEX last, so its offset size is the last one recorded.
    EXPECT_EQ(cff.index_offset_sizes.back(), expected);
    EXPECT_EQ(cff.header_offset_size, bytes.size() < 0x100 ? 1 : bytes.size() < 0x10000 ? 2 : 3);
    // Each offset in the Top DICT in its shortest form.
    for (int op : {15, 16, 17, 18}) {
      // These numbers depend on each other: the length of an offset in the Top DICT moves
      // everything after it, which can change the offset. The writer must settle on values whose
      // own forms are the shortest. Operator 18 has two values, size and offset, and both are
      // checked.
      SCOPED_TRACE(op);
      const auto& values = cff.top.entries.at(op);
      for (std::size_t i = 0; i < values.size(); ++i) {
        Bytes shortest;
        AppendDictNumber(shortest, values[i]);
        EXPECT_EQ(cff.top.operand_sizes.at(op)[i], static_cast<int>(shortest.size()));
      }
    }
  }
}

TEST(CffTableTest, CharsetTakesTheSmallerFormat) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // after .notdef
    int format;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back(std::string("c").append(std::to_string(i)));
  // Format 1 cuts the long run in two where the short ones make format 2 larger.
  std::vector<std::string> mixed = many;
  // These names have no neighbouring SIDs in this order, so each of the five forms a range of its
  // own.
  for (const char* name : {"A", "space", "zero", "Z", "exclam"}) mixed.push_back(name);
  // Apart from the format byte, format 0 takes two bytes for each glyph, format 1 three for each
  // range of up to 256, and format 2 four for each range. One glyph is therefore 2 against 3. The
  // 300 names take 6 bytes in format 1, as two ranges, and 4 in format 2. With the five single
  // names added it is 21 against 24, and format 1 is the smaller again.
  const Case cases[] = {
      {"predefined names in a run", {"space", "exclam", "quotedbl", "numbersign"}, 1},
      {"one glyph", {"A"}, 0},
      {"scattered", {"A", "space", "zero", "Z", "uni0410"}, 0},
      {"the font's own names in a run", {"a1", "a2", "a3", "a4", "a5"}, 1},
      {"a run longer than 256", many, 2},
      {"a run longer than 256 among short ones", mixed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CffFont font = SmallFont();
    font.encoding.fill(-1);
    font.glyphs.resize(1);
    for (const std::string& name : c.names) font.glyphs.push_back(Empty(name, 500));
    const ReadCff cff = ReadCffTable(WriteCffTable(font));
    EXPECT_EQ(cff.charset_format, c.format);
    ASSERT_EQ(cff.charset.size(), c.names.size() + 1);
    // The names are checked as well as the format, since a range with a wrong start or length
    // could still give the right count.
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(cff.GlyphName(i + 1), c.names[i]);
  }
}

TEST(CffTableTest, EncodingReadsBackAsGiven) {
  struct Case {
    const char* what;
    std::map<int, int> codes;  // code -> glyph, of glyphs 1 to 5
    int format;                // with 0x80 for supplements
  };
  // Both base formats hand out codes to glyphs 1, 2, 3 and so on without a gap. A second code for
  // a glyph, or any code after a glyph that has none, must therefore go into a supplement. In the
  // fourth case glyph 3 has no code, so 70 for glyph 4 and 0 for glyph 5 are supplements. In the
  // last case glyph 1 has none, so both codes are.
  const Case cases[] = {
      {"codes in a run", {{65, 1}, {66, 2}, {67, 3}, {68, 4}, {69, 5}}, 1},
      {"scattered codes", {{65, 1}, {32, 2}, {200, 3}, {7, 4}, {100, 5}}, 0},
      {"a glyph at two codes", {{32, 1}, {160, 1}, {65, 2}, {66, 3}, {67, 4}, {68, 5}}, 0x81},
      {"a glyph without a code before others", {{65, 1}, {66, 2}, {70, 4}, {0, 5}}, 0x80},
      {"no codes at all", {}, 0},
      {"the first glyph without a code", {{65, 2}, {66, 3}}, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CffFont font = SmallFont();
    font.glyphs = {Empty(".notdef", 500)};
    for (const char* name : {"A", "B", "C", "D", "Eacute"}) font.glyphs.push_back(Empty(name, 500));
    font.encoding.fill(-1);
    font.encoding[1] = 0;  // a code of .notdef is no code
    for (auto [code, glyph] : c.codes) font.encoding[static_cast<std::size_t>(code)] = glyph;
    const ReadCff cff = ReadCffTable(WriteCffTable(font));
    EXPECT_EQ(cff.encoding_format, c.format);
    // The maps are compared whole, so an extra code fails as surely as a missing one, including
    // code 1, which was given to .notdef.
    EXPECT_EQ(cff.encoding, c.codes);
  }

  CffFont standard = SmallFont();
  standard.standard_encoding = true;
  // Without operator 16 a reader takes the Standard Encoding, so the flag needs no bytes at all.
  EXPECT_FALSE(ReadCffTable(WriteCffTable(standard)).top.Has(16));

  CffFont past = SmallFont();
  // SmallFont has glyphs 0 to 3, so 9 names none of them.
  past.encoding[70] = 9;
  EXPECT_EQ(Refusal(past), "the Encoding gives code 70 glyph 9, past the font's 4 glyphs");
}

TEST(CffTableTest, RefusalsSayWhy) {
  struct Case {
    const char* what;
    void (*change)(CffFont&);
    const char* reason;
  };
  // Each case changes one thing in a fresh SmallFont and gives the whole message, with the numbers
  // taken from that font: 500 in the last one is the width of .notdef, now the smallest. The
  // lambdas capture nothing, which is what lets them convert to plain function pointers.
  const Case cases[] = {
      {"a FontName of 64 characters", [](CffFont& f) { f.FontName = std::string(64, 'N'); },
       "the FontName \"NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\" has 64 "
       "characters, more "
       "than 63"},
      {"a space in the FontName", [](CffFont& f) { f.FontName = "Small Regular"; },
       "the FontName \"Small Regular\" holds a character that a FontName cannot have"},
      {"a delimiter in the FontName", [](CffFont& f) { f.FontName = "Small/Regular"; },
       "the FontName \"Small/Regular\" holds a character that a FontName cannot have"},
      {"a byte past ASCII", [](CffFont& f) { f.FontName = "Sm\xE4ll"; },
       "the FontName \"Sm\\xE4ll\" holds a character that a FontName cannot have"},
      {"no FontName", [](CffFont& f) { f.FontName.clear(); }, "the font has no FontName"},
      {"an oblique matrix", [](CffFont& f) { f.FontMatrix = {0.001, 0, 0.000212557, 0.001, 0, 0}; },
       "the FontMatrix [0.001 0 0.000212557 0.001 0 0] is not a uniform scale"},
      {"a stretched matrix", [](CffFont& f) { f.FontMatrix = {0.0012, 0, 0, 0.001, 0, 0}; },
       "the FontMatrix [0.0012 0 0 0.001 0 0] is not a uniform scale"},
      {"a moved matrix", [](CffFont& f) { f.FontMatrix = {0.001, 0, 0, 0.001, 5, 0}; },
       "the FontMatrix [0.001 0 0 0.001 5 0] is not a uniform scale"},
      {"a flipped matrix", [](CffFont& f) { f.FontMatrix = {-0.001, 0, 0, -0.001, 0, 0}; },
       "the FontMatrix [-0.001 0 0 -0.001 0 0] is not a uniform scale"},
      {"no .notdef first", [](CffFont& f) { std::swap(f.glyphs[0], f.glyphs[1]); },
       "the font's first glyph is not .notdef"},
      {"no glyphs", [](CffFont& f) { f.glyphs.clear(); }, "the font's first glyph is not .notdef"},
      {"a name twice", [](CffFont& f) { f.glyphs[3].name = "A"; },
       "the glyph name \"A\" is given to glyphs 2 and 3"},
      {"a glyph without a name", [](CffFont& f) { f.glyphs[2].name.clear(); },
       "glyph 2 has no name"},
      {"an endless value", [](CffFont& f) { f.private_dict.BlueScale = INFINITY; },
       "the font's BlueScale is not a finite number"},
      {"widths no nominal reaches", [](CffFont& f) { f.glyphs[1].width = 70000; },
       "the glyph widths span more than a charstring can give (from 500 to 70000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CffFont font = SmallFont();
    c.change(font);
    EXPECT_EQ(Refusal(font), c.reason);
  }
  CffFont longest = SmallFont();
  longest.FontName = std::string(63, 'N');
  // 63 characters is the longest name accepted, the other side of the limit in the first case
  // above.
  EXPECT_EQ(ReadCffTable(WriteCffTable(longest)).names.at(0), longest.FontName);
}

TEST(CffTableTest, EmptyCharstringBecomesEndchar) {
  CffFont font = SmallFont();
  font.glyphs[1].charstring.clear();
  const ReadCff cff = ReadCffTable(WriteCffTable(font));
  ASSERT_FALSE(cff.charstrings[1].empty());
  // Only the last byte is checked, because a width operand may come before it.
  EXPECT_EQ(cff.charstrings[1].back(), kEndchar);
}

TEST(CffTableTest, SameBytesOnEveryThread) {
  // All the threads read this one font, so the writer must neither change it nor keep state
  // between calls that could alter the bytes.
  const CffFont font = SmallFont();
  const Bytes first = WriteCffTable(font);
  // Sized before any thread starts, so the elements stay where they are while the threads write to
  // them, each to its own.
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  // The capture of `result` refers to the element of the vector and not to the loop variable, so
  // it stays valid after the iteration ends.
  for (Bytes& result : results) threads.emplace_back([&] { result = WriteCffTable(font); });
  // The results may be read only once all the threads are done.
  for (std::thread& thread : threads) thread.join();
  for (const Bytes& result : results) EXPECT_EQ(result, first);
}

// fontTools, where installed, reads the table and decompiles every
// charstring; its bounds must be the outlines' boxes.
TEST(CffTableTest, FontToolsDecompilesEveryCharstring) {
  const char* python = "/usr/bin/python3";
  // The file is looked for first, so no shell is started where there is no Python.
  if (!std::filesystem::exists(python) ||
      std::system("/usr/bin/python3 -c 'import fontTools.cffLib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no fontTools for " << python;
  CffFont font = SmallFont();
  // Adds a width that must be rounded, fractional coordinates and a negative left side to what
  // SmallFont already has.
  font.glyphs.push_back(Triangle("C", 333.5, -3.5, -210, 1800));
  const std::string dir = TempDir();
  const std::string path = dir + "/small.cff";
  WriteFile(path, WriteCffTable(font));
  const std::string script =
      "import sys\n"
      "from fontTools.cffLib import CFFFontSet\n"
      "from fontTools.pens.boundsPen import BoundsPen\n"
      "cff = CFFFontSet()\n"
      "cff.decompile(open(sys.argv[1], 'rb'), None)\n"
      "top = cff[cff.fontNames[0]]\n"
      "for name in top.charset:\n"
      "    cs = top.CharStrings[name]\n"
      "    cs.decompile()\n"
      "    pen = BoundsPen(None)\n"
      "    cs.draw(pen)\n"
      "    print(name, cs.width, pen.bounds)\n";
  WriteFile(dir + "/read.py", Bytes(script.begin(), script.end()));
  const std::string command =
      std::string(python) + " " + dir + "/read.py " + path + " >" + dir + "/out.txt 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = ReadFile(dir + "/out.txt");
  // Removed after the output is read and before the assertion, so a failed run leaves no files
  // behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(status, 0) << output;
  // The width fontTools prints is the default or the nominal width plus the operand, so these
  // lines also check the choice of widths from outside. The boxes are exact, not rounded: B
  // reaches from -10.25 to -10.25 + 400 = 389.75. Glyphs that draw nothing have None.
  EXPECT_EQ(output,
            ".notdef 500 None\n"
            "space 250 None\n"
            "A 600 (10, 0, 510, 500)\n"
            "B 600 (20, -10.25, 420, 389.75)\n"
            "C 334 (-3.5, -210, 1796.5, 1590)\n");  // the width in whole units
}

}  // namespace
}  // namespace kelmetra::testing
