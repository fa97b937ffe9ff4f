// The AFM output, whole files and the rules of each line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "afm_check.h"
#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Builds small PFM fonts in memory, converts them and compares the AFM text. A test changes a few
// fields of a PfmFont and passes it to Afm, which builds the bytes, converts them and runs the
// structure check on a complete result. Tests of conversions that stop early call ConvertBytes
// themselves, because they need its `complete` flag as well as the text. The constant here holds
// the lines that open an AFM made under the file name font.PFM, for tests that compare the whole
// output.
const std::string kPrologue = Lines({
    "StartFontMetrics 3.0",
    "Comment Kelmetra v 1.5.1",
    "Comment FontMetrics generated from the windows PFM file font.PFM",
    "Comment Warning: these metrics do not contain the complete info",
    "Comment          normally shipped with a PostScript font, since",
    "Comment          the PFM contains only limited info.",
    "EncodingScheme AdobeStandardEncoding",
});

// The AFM of a font; every complete one must pass the structure check.
std::string Afm(const std::vector<std::uint8_t>& bytes) {
  // The second argument chooses the output: false gives the AFM, true the listing that
  // OutsideTextStaysOnItsLine reads.
  Conversion conversion = ConvertBytes(bytes, false);
  if (conversion.complete) {
    // EXPECT rather than ASSERT, since an ASSERT macro cannot be used in a function that returns a
    // value. The AFM is printed with the problem.
    EXPECT_EQ(AfmStructureProblem(conversion.output), "") << conversion.output;
  }
  return conversion.output;
}
std::string Afm(const PfmFont& font) { return Afm(Build(font)); }

// The lines between "StartCharMetrics" and "EndCharMetrics", both included.
std::string CharMetrics(const std::string& afm) {
  std::size_t start = afm.find("StartCharMetrics");
  std::size_t end = afm.find("EndCharMetrics\r\n");
  // 16 is the length of "EndCharMetrics" (14) with its CR LF. The text must hold the block:
  // without a start, substr throws.
  return afm.substr(start, end + 16 - start);
}

TEST(AfmTest, SampleFontConvertsWhole) { ExpectGolden(Afm(SampleDemiFont()), "afm_sample.txt"); }

TEST(AfmTest, FontWithoutMetricsOrWidthsStillGetsItsBoundingBox) {
  PfmFont font;
  // Without the metrics the box has only max_width to go by, so its bottom and top are expected as
  // 0.
  font.metrics.reset();
  font.max_width = 1000;
  EXPECT_EQ(Afm(font), kPrologue + Lines({
                                       "Notice Sample notice",
                                       "IsFixedPitch false",
                                       "FontName Sample-Roman",
                                       "FontBBox 0 0 1000 0",
                                       "EndFontMetrics",
                                   }));
}

TEST(AfmTest, GlobalMetricsAndTheirBoxWithoutWidths) {
  PfmFont font;
  font.copyright = "";
  font.driver_info = "";
  font.max_width = 0x8000;  // negative: the box keeps 0
  font.metrics->cap_height = 718;
  font.metrics->x_height = 523;
  // Larger than the cap height of 718, so the expected box top of 770 shows that the ascender sets
  // it here. The bottom, -229, is the descent with its sign turned.
  font.metrics->lower_case_ascent = 770;
  font.metrics->lower_case_descent = 229;
  font.metrics->slant = -125;
  font.metrics->underline_offset = 151;
  font.metrics->underline_width = 50;
  EXPECT_EQ(Afm(font), kPrologue + Lines({
                                       "Notice ",
                                       "IsFixedPitch false",
                                       "FontName ",
                                       "CapHeight 718",
                                       "XHeight 523",
                                       "Ascender 770",
                                       "Descender -229",
                                       "ItalicAngle -12",
                                       "UnderlinePosition -151",
                                       "UnderlineThickness 50",
                                       "FontBBox 0 -229 0 770",
                                       "EndFontMetrics",
                                   }));
}

TEST(AfmTest, ItalicAngleTruncatesTowardZero) {
  struct Case {
    std::int16_t slant;
    const char* line;
  };
  // The slant counts tenths of a degree, and the division drops the fraction: -125 gives -12,
  // where rounding down would give -13. For -9 the line must read 0, without a minus sign.
  for (Case c :
       {Case{-120, "ItalicAngle -12"}, Case{-125, "ItalicAngle -12"}, Case{-9, "ItalicAngle 0"},
        Case{125, "ItalicAngle 12"}, Case{-32768, "ItalicAngle -3276"}}) {
    PfmFont font;
    font.metrics->slant = c.slant;
    // The line ends on both sides pin the whole line; without them "ItalicAngle -12" would also
    // match "ItalicAngle -120".
    EXPECT_THAT(Afm(font), HasSubstr("\r\n" + std::string(c.line) + "\r\n"));
  }
}

TEST(AfmTest, DescenderAndUnderlinePositionMeasureUpward) {
  struct Case {
    std::int16_t stored;
    std::int16_t written;
    // The second number of FontBBox: the written descender when that is negative, otherwise 0.
    std::int16_t bottom;
  };
  // The PFM value counts downward, so its sign turns: 218 becomes -218. -32768 has no positive
  // counterpart in 16 bits and is expected as 32767, not wrapped back to itself.
  for (Case c : {Case{218, -218, -218}, Case{-210, 210, 0}, Case{0, 0, 0}, Case{-32768, 32767, 0},
                 Case{32767, -32767, -32767}}) {
    PfmFont font;
    font.metrics->lower_case_descent = c.stored;
    font.metrics->underline_offset = c.stored;
    std::string afm = Afm(font);
    EXPECT_THAT(afm, HasSubstr("\r\nDescender " + std::to_string(c.written) + "\r\n"));
    EXPECT_THAT(afm, HasSubstr("\r\nUnderlinePosition " + std::to_string(c.written) + "\r\n"));
    EXPECT_THAT(afm, HasSubstr("\r\nFontBBox 0 " + std::to_string(c.bottom) + " 800 720\r\n"));
  }
}

TEST(AfmTest, IsFixedPitchFollowsTheRaisedPitch) {
  struct Case {
    std::uint8_t stored;
    const char* line;  // empty: no line
  };
  // In these cases the low four bits decide: 0 and F give true, 1 gives false, and 2, 5 and E give
  // no line. The high bits vary to show that they play no part, as in 0x01 and 0x31.
  for (Case c :
       {Case{0x00, "IsFixedPitch true"}, Case{0xFF, "IsFixedPitch true"},
        Case{0x1F, "IsFixedPitch true"}, Case{0x01, "IsFixedPitch false"},
        Case{0x31, "IsFixedPitch false"}, Case{0x02, ""}, Case{0x0E, ""}, Case{0x25, ""}}) {
    PfmFont font;
    font.pitch_and_family = c.stored;
    std::string afm = Afm(font);
    if (*c.line != '\0') {
      // The neighbouring lines are part of the match, so the place of the line is tested along
      // with its value.
      EXPECT_THAT(
          afm, HasSubstr("\r\nNotice Sample notice\r\n" + std::string(c.line) + "\r\nFontName "));
    } else {
      EXPECT_THAT(afm, Not(HasSubstr("IsFixedPitch")));
    }
  }
}

TEST(AfmTest, CharacterMetricsUseStandardCodesInWindowsOrder) {
  PfmFont font;
  font.first_char = 0x20;
  font.last_char = 0xFF;
  std::vector<std::uint16_t> widths(224);
  // Each width equals the character's Windows code, so WX tells which character a line came from:
  // "C 169 ; WX 39" is Windows code 39 moved to AFM code 169.
  for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = static_cast<std::uint16_t>(0x20 + i);
  // The largest 16-bit value tells signed from unsigned reading: the character line must show
  // 65535, while the box must not grow to it.
  widths[0x41 - 0x20] = 0xFFFF;
  font.widths = widths;
  std::string metrics = CharMetrics(Afm(font));
  // 0xA0 and 0xAD name space and hyphen again: each AFM code keeps its first
  // character, and the count leaves the second ones out.
  EXPECT_THAT(metrics, StartsWith("StartCharMetrics 135\r\nC 32 ; WX 32 ; N space ;\r\n"));
  EXPECT_THAT(metrics, HasSubstr("\r\nC 45 ; WX 45 ; N hyphen ;\r\n"));
  EXPECT_THAT(metrics, Not(HasSubstr("WX 160 ;")));
  EXPECT_THAT(metrics, Not(HasSubstr("WX 173 ;")));
  EXPECT_THAT(metrics, HasSubstr("\r\nC 169 ; WX 39 ; N quotesingle ;\r\n"));
  EXPECT_THAT(metrics, HasSubstr("\r\nC 65 ; WX 65535 ; N A ;\r\n"));
  EXPECT_THAT(metrics, HasSubstr("\r\nC 193 ; WX 96 ; N grave ;\r\n"));
  EXPECT_THAT(metrics, HasSubstr("\r\nC 39 ; WX 146 ; N quoteright ;\r\n"));
  // Egrave has no code in AdobeStandardEncoding, so its character gets no line at all rather than
  // one with code -1.
  EXPECT_THAT(metrics, Not(HasSubstr("N Egrave")));
  // The lines follow the Windows codes, not the AFM ones. The last is 248, because 249 to 255 have
  // no standard code either.
  EXPECT_THAT(metrics, EndsWith("\r\nC 241 ; WX 230 ; N ae ;\r\nC 249 ; WX 248 ; N oslash ;\r\n"
                                "EndCharMetrics\r\n"));
  // The box takes the widths as signed numbers.
  EXPECT_THAT(Afm(font), HasSubstr("\r\nFontBBox 0 -210 800 720\r\n"));
}

// Text from the PFM and the command line never breaks or ends an AFM line;
// the listing still shows the bytes as a reader of C strings finds them.
TEST(AfmTest, OutsideTextStaysOnItsLine) {
  struct Case {
    const char* what;
    std::string copyright;
    std::uint16_t type;  // the bytes right after dfCopyright
    std::string driver_info;
    std::string file_name;
    std::string expected;  // the lines that carry the text
    std::string listed;    // in the listing's dfCopyright line
  };
  const std::string full(60, 'c');
  // The literals are split after \x01 because a hex escape takes every hex digit that follows:
  // "\x01C" would be one character. Each control byte inside the text is expected as one space, so
  // CR LF becomes two.
  const Case cases[] = {
      {"a copyright that fills its field runs on into CR LF", full, 0x0A0D, "Sample-Roman",
       "font.PFM", "\r\nNotice " + full + "\r\n", "\"" + full + "\r\n\n\""},
      {"control bytes inside the field",
       "A\tB\x01"
       "C\x1F",
       0x0081, "Sample-Roman", "font.PFM", "\r\nNotice A B C \r\n",
       "\"A\tB\x01"
       "C\x1F\""},
      {"a font name with a line break", "Sample notice", 0x0081, "Sample\r\nRoman", "font.PFM",
       "\r\nFontName Sample  Roman\r\n", "\"Sample notice\""},
      {"a file name with a line break", "Sample notice", 0x0081, "Sample-Roman", "fo\nnt.PFM",
       "\r\nComment FontMetrics generated from the windows PFM file fo nt.PFM\r\n",
       "\"Sample notice\""},
      {"a copyright sign is text", "\xA9 1990", 0x0081, "Sample-Roman", "font.PFM",
       "\r\nNotice \xA9 1990\r\n", "\"\xA9 1990\""},
  };
  for (const Case& c : cases) {
    PfmFont font;
    font.copyright = c.copyright;
    font.type = c.type;
    font.driver_info = c.driver_info;
    std::vector<std::uint8_t> bytes = Build(font);
    Conversion afm = ConvertBytes(bytes, false, c.file_name);
    // ASSERT, because the checks below make sense only on a whole AFM.
    ASSERT_TRUE(afm.complete) << c.what;
    EXPECT_EQ(AfmStructureProblem(afm.output), "") << c.what;
    EXPECT_THAT(afm.output, HasSubstr(c.expected)) << c.what;
    std::string without_line_ends = afm.output;
    // Once the CR and LF bytes are gone, any byte below 0x20 must have come from the font's text
    // or the file name.
    std::erase(without_line_ends, '\r');
    std::erase(without_line_ends, '\n');
    EXPECT_TRUE(std::none_of(without_line_ends.begin(), without_line_ends.end(), [](char b) {
      return static_cast<unsigned char>(b) < 0x20;
    })) << c.what;
    EXPECT_EQ(std::count(afm.output.begin(), afm.output.end(), '\n'),
              std::count(afm.output.begin(), afm.output.end(), '\r'))
        << c.what;
    // The same bytes in listing mode: here the control characters must come through unchanged.
    // 003C is the field's length, 60.
    EXPECT_THAT(ConvertBytes(bytes, true).output,
                HasSubstr("0006 003C dfCopyright                  " + c.listed))
        << c.what;
  }
}

TEST(AfmTest, CharsetsNameTheGlyphs) {
  struct Case {
    std::uint8_t charset;
    const char* golden;
  };
  for (Case c : {Case{0, "afm_charset_ansi.txt"}, Case{2, "afm_charset_symbol.txt"},
                 Case{255, "afm_charset_oem.txt"}, Case{128, "afm_charset_shiftjis.txt"}}) {
    PfmFont font;
    font.charset = c.charset;
    font.first_char = 0;
    font.last_char = 0xFF;
    // One width for each code from 0 to 255. They run from 1000 to 1255, so WX less 1000 is the
    // character's code in the PFM and cannot be mistaken for an AFM code.
    std::vector<std::uint16_t> widths(256);
    for (std::size_t i = 0; i < widths.size(); ++i)
      widths[i] = static_cast<std::uint16_t>(1000 + i);
    font.widths = widths;
    // Only the character block goes to the golden file, so the global metrics are left out.
    font.metrics.reset();
    ExpectGolden(CharMetrics(Afm(font)), c.golden);
  }
}

TEST(AfmTest, EmptyCharacterRangeGivesAnEmptyBlock) {
  PfmFont font;
  // The first character lies after the last: 0x41 - 0x42 + 1 is 0 characters. The width table is
  // present but empty, which still asks for a block, unlike a font with no table.
  font.first_char = 0x42;
  font.last_char = 0x41;
  font.widths = std::vector<std::uint16_t>{};
  EXPECT_EQ(CharMetrics(Afm(font)), Lines({"StartCharMetrics 0", "EndCharMetrics"}));
}

// The four ways kerning data opens and closes.
TEST(AfmTest, KerningDataOpensOnceAndClosesOnce) {
  // The pair with 0xC1 has no glyph in the standard encoding and is dropped, so three records must
  // give "StartKernPairs 2": the count is of lines written, not of records read.
  const std::vector<KernPairRecord> pairs = {{'A', 'V', -80}, {'A', 0xC1, -70}, {'T', 'o', -45}};
  const std::vector<KernTrackRecord> tracks = {{-1, 6, 0, 72, -140}, {-2, 8, -10, 96, -200}};
  const std::string pair_block =
      Lines({"StartKernPairs 2", "KPX A V -80", "KPX T o -45", "EndKernPairs"});
  const std::string track_block = Lines({"StartTrackKern 2", "TrackKern -1 6 0 72 -140",
                                         "TrackKern -2 8 -10 96 -200", "EndTrackKern"});
  struct Case {
    bool with_pairs, with_tracks;
    std::string kerning;
  };
  const Case cases[] = {
      {false, false, ""},
      {true, false, "StartKernData\r\n" + pair_block + "EndKernData\r\n"},
      {false, true, "StartKernData\r\n" + track_block + "EndKernData\r\n"},
      {true, true, "StartKernData\r\n" + pair_block + track_block + "EndKernData\r\n"},
  };
  for (const Case& c : cases) {
    // Both settings of the count-word flags must give the same AFM.
    for (bool count_words : {false, true}) {
      PfmFont font;
      if (c.with_pairs) font.pairs = pairs;
      if (c.with_tracks) font.tracks = tracks;
      font.pair_count_word = font.track_count_word = count_words;
      std::string afm = Afm(font);
      // Matching from the FontBBox line to the end shows that nothing else is written around the
      // kerning and that, with neither kind, no empty KernData section is opened.
      EXPECT_THAT(afm,
                  EndsWith("\r\nFontBBox 0 -210 800 720\r\n" + c.kerning + "EndFontMetrics\r\n"));
    }
  }
}

TEST(AfmTest, PairsWithoutStandardGlyphsGiveNoKerningData) {
  PfmFont font;
  // Each pair has one character without a standard glyph, first or second. With every pair
  // dropped, the whole KernData section must go, not just its lines.
  font.pairs = std::vector<KernPairRecord>{{'A', 0xC1, -10}, {0xC1, 'A', -10}, {0x80, 'A', 5}};
  EXPECT_THAT(Afm(font), EndsWith("\r\nFontBBox 0 -210 800 720\r\nEndFontMetrics\r\n"));

  PfmFont shift_jis;  // no glyph names at all, but its tracks are written
  shift_jis.charset = 128;
  shift_jis.widths = std::vector<std::uint16_t>(224, 500);
  // A and V would form a good pair under another charset; here the pair must vanish while the
  // track, which names no glyph, stays.
  shift_jis.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  shift_jis.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  EXPECT_THAT(Afm(shift_jis),
              EndsWith(Lines({"StartCharMetrics 0", "EndCharMetrics", "StartKernData",
                              "StartTrackKern 1", "TrackKern -1 6 0 72 -140", "EndTrackKern",
                              "EndKernData", "EndFontMetrics"})));
}

TEST(AfmTest, PairKerningWithoutWidths) {
  PfmFont font;
  // Pair lines need glyph names but no widths, so KernData follows the FontBBox line directly.
  font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  EXPECT_THAT(Afm(font),
              EndsWith(Lines({"FontBBox 0 -210 800 720", "StartKernData", "StartKernPairs 1",
                              "KPX A V -80", "EndKernPairs", "EndKernData", "EndFontMetrics"})));
}

TEST(AfmTest, KerningTableWithoutMetricsEndsAfterTheCharacterMetrics) {
  PfmFont font;
  // The kerning tables stay in the file while the metrics that should announce them are gone. The
  // conversion must keep all it wrote up to the character metrics and end with a message in place
  // of EndFontMetrics.
  font.metrics.reset();
  font.first_char = 'A';
  font.last_char = 'B';
  font.widths = std::vector<std::uint16_t>{600, 700};
  font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  Conversion pairs = ConvertBytes(Build(font), false);
  EXPECT_FALSE(pairs.complete);
  EXPECT_THAT(
      pairs.output,
      EndsWith(Lines({"FontBBox 0 0 800 0", "StartCharMetrics 2", "C 65 ; WX 600 ; N A ;",
                      "C 66 ; WX 700 ; N B ;", "EndCharMetrics",
                      "dfPairKernTable specified, but no etmFields.etmKernPairs present"})));

  // The pairs are taken out so that the font has only tracks and the message about tracks is the
  // one to appear.
  font.pairs.reset();
  font.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  Conversion tracks = ConvertBytes(Build(font), false);
  EXPECT_FALSE(tracks.complete);
  EXPECT_THAT(tracks.output,
              EndsWith("EndCharMetrics\r\n"
                       "dfTrackKernTable specified, but no etmFields.etmKernTracks present\r\n"));
}

TEST(AfmTest, NotValidAfterTheHeaderKeepsTheHeaderLines) {
  PfmFont font;
  PfmLayout layout;
  std::vector<std::uint8_t> bytes = Build(font, &layout);
  // Sets one 32-bit field of the extension to the file's size plus one, a position that lies past
  // the end of the file. Build reports through `layout` where the extension starts.
  Put32(bytes, layout.extension + 18, static_cast<std::uint32_t>(bytes.size() + 1));
  Conversion conversion = ConvertBytes(bytes, false);
  EXPECT_FALSE(conversion.complete);
  // The whole text is compared: the lines written before the damage was met stay, FontName never
  // comes, and the message is last.
  EXPECT_EQ(conversion.output, kPrologue + Lines({"Notice Sample notice", "IsFixedPitch false",
                                                  "font.PFM is not a valid PFM file."}));
}

}  // namespace
}  // namespace kelmetra::testing
