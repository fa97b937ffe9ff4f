// The PFMHEADER walk: notes, device flags, the raised pitch byte and the
// dfCharOffset entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/image.h"
#include "walk/convert.h"
#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds small fonts in memory, runs them through the verbose conversion and compares the listing
// text with what the header walk should print. A test sets fields on a PfmFont, Build turns it
// into bytes, and this helper returns the output without looking at whether the conversion
// completed. The tests share no state. One works on a PfmImage directly, because it checks a byte
// that the walk changes in the image and not the text.
std::string Listing(const PfmFont& font) { return ConvertBytes(Build(font), true).output; }

TEST(HeaderTest, SampleFontListsAsDocumented) {
  std::vector<std::uint8_t> bytes = Build(SampleDemiFont());
  // The length is checked first because it reappears below as dfSize, 0x02F0 = 752. A font of
  // another size stops here instead of failing in the long comparison.
  ASSERT_EQ(bytes.size(), 752u);
  std::string listing = ConvertBytes(bytes, true).output;
  // The cut falls after the line end in front of PFMEXTENSION, so the blank line closing the
  // header section is compared too. If the heading were absent, npos + 2 would wrap to 1 and leave
  // a single character, which fails the comparison.
  EXPECT_EQ(listing.substr(0, listing.find("\r\nPFMEXTENSION") + 2),
            Lines({
                "",
                "PFMHEADER",
                "---------",
                "0000 0002 dfVersion                     0100     256",
                "0002 0004 dfSize                        000002F0 752",
                "0006 003C dfCopyright                  \"Sample notice\"",
                "0042 0002 dfType                        0081     129",
                "0044 0002 dfPoints                      000A     10",
                "0046 0002 dfVertRes                     012C     300",
                "0048 0002 dfHorizRes                    012C     300",
                "004A 0002 dfAscent                      00C8     200",
                "004C 0002 dfInternalLeading             0000     0",
                "004E 0002 dfExternalLeading             0000     0",
                "0050 0001 dfItalic                      01       italic",
                "0051 0001 dfUnderline                   00       not underline",
                "0052 0001 dfStrikeout                   00       not strikeout",
                "0053 0002 dfWeight                      02BC     700",
                "          Windows 3.x Weight            Bold",
                "          ATM 1.0 & 1.1 Weight          Bold",
                "          ATM 1.15 & up Weight          Bold",
                "0055 0001 dfCharset                     00       0",
                "          Characterset                  Ansi",
                "0056 0002 dfPixWidth                    0000     0",
                "0058 0002 dfPixHeight                   0000     0",
                "005A 0001 dfPitchAndFamily              21       33",
                "          Pitch = Variable              Width info is in extent table",
                "          Family = ff_Swiss             Variable stroke width, sans-serifed.",
                "005B 0002 dfAvgWidth                    01F4     500",
                "005D 0002 dfMaxWidth                    0320     800",
                "005F 0001 dfFirstChar                   20       32",
                "0060 0001 dfLastChar                    FF       -1",
                "0061 0001 dfDefaultChar                 95       -107",
                "0062 0001 dfBreakChar                   00       0",
                "0063 0002 dfWidthBytes                  0000     0",
                "0065 000B dfDevice                      000000C7\"PostScript\"",
                "0069 000C dfFace                        000000D2\"Sample-Demi\"",
                "          ATM 1.0 & 1.1 FaceName        Sample-Demi,BOLDITALIC",
                "          ATM 1.15 & up FaceName        Sample-Demi,BOLDITALIC",
                "006D 0004 dfBitsPointer                 00000000 0",
                "0071 0004 dfBitsOffset                  00000000 0",
                "          According to the dfCharset and dfPitchAndFamily,",
                "          the following encoding will be used:",
                "          PSCRPT.DRV v 3.3, 3.4 & 3.4a  ANSI encoding",
                "          ATM 1.0                       ANSI encoding",
                "          ATM 1.1                       ANSI encoding",
                "",
            }));
}

// With this device, character set 1 is named Roman8 and the variable pitch note points to the
// dfCharOffset words, which the listing then shows between dfBitsOffset and the extension.
TEST(HeaderTest, PclVariablePitchFontWalksItsCharOffsets) {
  PfmFont font;
  font.device = "PCL / HP Laserjet";
  font.charset = 1;
  font.first_char = 0x20;
  font.last_char = 0x22;
  // The range 0x20 to 0x22 needs 0x22 - 0x20 + 2 = 4 words: one for each character and a closing
  // one, listed as Char=0023.
  font.char_offsets = {0x0100, 0x0112, 0x011E, 0x0131};
  std::string listing = Listing(font);
  EXPECT_THAT(listing, HasSubstr(Lines({
                           "          Characterset                  Roman8     ",
                       })));
  EXPECT_THAT(listing, HasSubstr(Lines({
                           "          Pitch = Variable              Width info follows below",
                       })));
  // One unbroken block is matched, so no line can slip in between. Four words from 0x75 take 8
  // bytes, which puts dfSizeFields at 0x7D; a wrong entry count would shift that offset.
  EXPECT_THAT(listing, HasSubstr(Lines({
                           "0071 0004 dfBitsOffset                  00000000 0",
                           "0075 0002 dfCharOffset[00] Char=0020    0100     256",
                           "0077 0002 dfCharOffset[01] Char=0021    0112     274",
                           "0079 0002 dfCharOffset[02] Char=0022    011E     286",
                           "007B 0002 dfCharOffset[03] Char=0023    0131     305",
                           "",
                           "PFMEXTENSION",
                           "------------",
                           "007D 0002 dfSizeFields                  001E     30",
                       })));
}

// One dfPitchAndFamily byte and the notes it must produce. A note may be just the start of the
// printed text, since it is matched as a substring.
struct PitchCase {
  std::uint8_t stored;
  const char* pitch_note;  // empty: none
  const char* family_note;
};

TEST(HeaderTest, PitchAndFamilyNotesReadTheRaisedByte) {
  // The pitch note goes by the stored byte and the family note by the raised one. 0x0F is noted as
  // Default and then becomes 0x10, which is ff_Roman; 0x1F becomes 0x20, ff_Swiss; 0xFF wraps to
  // 0x00, ff_DontCare.
  const PitchCase cases[] = {
      {0x00, "Pitch = Fixed                 No width info",
       "Family = ff_DontCare          Don't care or don't know."},
      {0x01, "Pitch = Variable              Width info is in extent table", "Family = ff_DontCare"},
      {0x0F, "Pitch = Default               No pitch defined",
       "Family = ff_Roman             Variable stroke width, serifed."},
      {0x1F, "Pitch = Default", "Family = ff_Swiss"},
      {0xFF, "Pitch = Default", "Family = ff_DontCare"},
      {0x02, "", "Family = ff_DontCare"},
      {0x31, "Pitch = Variable", "Family = ff_Modern            Constant stroke width."},
      {0x40, "Pitch = Fixed", "Family = ff_Script            Handwritten, Cursive, etc."},
      {0x50, "Pitch = Fixed", "Family = ff_Decorative        Old English, etc."},
      {0x60, "Pitch = Fixed", "Family = unknown              probably unsupported"},
  };
  for (const PitchCase& c : cases) {
    // The cast makes a failure show the byte as a number; a std::uint8_t would be printed as a
    // character.
    SCOPED_TRACE(static_cast<int>(c.stored));
    PfmFont font;
    font.pitch_and_family = c.stored;
    std::string listing = Listing(font);
    EXPECT_THAT(listing, HasSubstr("          " + std::string(c.family_note)));
    // An empty note needs its own branch: searching for the ten blanks alone would succeed in a
    // listing that does have a pitch note.
    if (*c.pitch_note != '\0') {
      EXPECT_THAT(listing, HasSubstr("          " + std::string(c.pitch_note)));
    } else {
      EXPECT_THAT(listing, Not(HasSubstr("Pitch =")));
    }
  }
}

// The raise is written back to the image, and it must happen without the verbose listing as well,
// so that later readers of the byte see the same value in both modes.
TEST(HeaderTest, RaisedByteStaysInTheImageInBothModes) {
  for (bool verbose : {true, false}) {
    PfmFont font;
    font.pitch_and_family = 0xFF;
    std::vector<std::uint8_t> bytes = Build(font);
    PfmImage image;
    // The image is filled anew for each mode. Reusing the first one would start the second run
    // from a byte that is already raised.
    image.Assign(bytes.data(), bytes.size());
    Sink out;
    EXPECT_TRUE(Convert(image, verbose, "font.PFM", out));
    // Offset 90 is 0x5A, the place of dfPitchAndFamily; 0xFF + 1 wraps to 0x00 in a byte.
    EXPECT_EQ(image.U8(90), 0x00);
  }
}

// A weight with the lines and face names it leads to. The two face names are kept apart because
// the ATM versions turn bold at different weights.
struct WeightCase {
  std::uint16_t weight;
  std::vector<std::string> notes;  // the note lines under dfWeight, label and text
  const char* face_1_0;
  const char* face_1_15;
};

TEST(HeaderTest, WeightDecidesTheNotesAndTheAtmFaceNames) {
  // The values sit at the edges: ATM 1.0 & 1.1 take 401 as bold but not 400, while ATM 1.15 takes
  // 501 as bold but not 401. 999 is the last weight accepted; from 1000 on, a single error line
  // replaces the three notes and both face names are left empty.
  const WeightCase cases[] = {
      {400,
       {"Windows 3.x Weight            Normal", "ATM 1.0 & 1.1 Weight          Normal",
        "ATM 1.15 & up Weight          Normal"},
       "Face",
       "Face"},
      {401,
       {"Windows 3.x Weight            Normal", "ATM 1.0 & 1.1 Weight          Bold",
        "ATM 1.15 & up Weight          Normal"},
       "Face,BOLD",
       "Face"},
      {501,
       {"Windows 3.x Weight            Medium", "ATM 1.0 & 1.1 Weight          Bold",
        "ATM 1.15 & up Weight          Bold"},
       "Face,BOLD",
       "Face,BOLD"},
      {999,
       {"Windows 3.x Weight            Heavy", "ATM 1.0 & 1.1 Weight          Bold",
        "ATM 1.15 & up Weight          Bold"},
       "Face,BOLD",
       "Face,BOLD"},
      {1000, {"errror                        must be in range 0..999"}, "", ""},
      {0xFFFF, {"errror                        must be in range 0..999"}, "", ""},
      {50,
       {"Windows 3.x Weight            Extra Thin", "ATM 1.0 & 1.1 Weight          Normal",
        "ATM 1.15 & up Weight          Normal"},
       "Face",
       "Face"},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.weight);
    PfmFont font;
    font.weight = c.weight;
    font.face = "Face";
    std::string listing = Listing(font);
    // This and the next step drop everything up to the end of the dfWeight line, leaving text that
    // starts with the first note.
    std::string expected = listing.substr(listing.find("dfWeight"));
    expected = expected.substr(expected.find("\r\n") + 2);
    std::string notes;
    for (const std::string& note : c.notes) notes += "          " + note + "\r\n";
    EXPECT_EQ(expected.substr(0, notes.size()), notes);
    // dfCharset must follow at once, which proves that no note was printed beyond the expected
    // ones.
    EXPECT_THAT(expected.substr(notes.size()), ::testing::StartsWith("0055 0001 dfCharset"));
    // The line end is part of the match. Without it, the expected "Face" would also be found in
    // "Face,BOLD", and an empty name would match any name.
    EXPECT_THAT(listing, HasSubstr("          ATM 1.0 & 1.1 FaceName        " +
                                   std::string(c.face_1_0) + "\r\n"));
    EXPECT_THAT(listing, HasSubstr("          ATM 1.15 & up FaceName        " +
                                   std::string(c.face_1_15) + "\r\n"));
  }
  PfmFont italic;
  italic.italic = 3;  // any non-zero value is italic
  italic.face = "Face";
  // Italic alone gives ",ITALIC". Together with bold, both words share one comma, as in the
  // ",BOLDITALIC" of the sample font.
  EXPECT_THAT(Listing(italic), HasSubstr("ATM 1.0 & 1.1 FaceName        Face,ITALIC\r\n"));
}

// A different letter case or a trailing blank is enough to make the device another one: the ATM
// and character set notes vanish and the dfCharOffset words are walked.
TEST(HeaderTest, DeviceNamesAreComparedExactly) {
  for (const char* device : {"Postscript", "PostScript "}) {
    PfmFont font;
    font.device = device;
    // The range 0x20 to 0xFF takes 224 characters and the closing entry, 225 words.
    font.char_offsets.assign(0xFF - 0x20 + 2, 0);
    std::string listing = Listing(font);
    EXPECT_THAT(listing, Not(HasSubstr("ATM")));
    EXPECT_THAT(listing, Not(HasSubstr("Characterset")));
    EXPECT_THAT(listing, HasSubstr("Pitch = Variable              Width info follows below"));
    // Entry 0xDF belongs to character 0x20 + 0xDF = 0xFF and lies at 117 + 2 * 223 = 563, which is
    // 0x0233.
    EXPECT_THAT(listing, HasSubstr("0233 0002 dfCharOffset[DF] Char=00FF"));
  }
}

// These fonts keep the builder's default device, for which the encoding notes are printed. The
// three cases are a character set without a name, a decorative family and a character set that is
// not translated.
TEST(HeaderTest, EncodingNotesFollowCharsetAndFamily) {
  PfmFont unknown_charset;
  unknown_charset.charset = 1;
  std::string listing = Listing(unknown_charset);
  EXPECT_THAT(listing, Not(HasSubstr("Characterset")));
  // With character set 1 the encoding is unknown here, so the labels stay with nothing after their
  // padding, and ATM 1.1 gets its explanation of the PFB search first.
  EXPECT_THAT(listing,
              HasSubstr(Lines({
                  "          PSCRPT.DRV v 3.3, 3.4 & 3.4a  ",
                  "          ATM 1.0                       ",
                  "          ATM 1.1                       Will first check the PFB file for a",
                  "          ATM 1.1                       \"/Encoding StandardEncoding def\"",
                  "          ATM 1.1                       and use the ANSI encoding. Otherwise,",
                  "          ATM 1.1                       it will use the following:",
                  "          ATM 1.1                       ",
              })));

  PfmFont decorative;
  decorative.pitch_and_family = 0x4F;  // raised to 0x50
  EXPECT_THAT(
      Listing(decorative),
      HasSubstr("          ATM 1.1                       Native encoding in the PFB file\r\n"));

  PfmFont no_translate;
  no_translate.charset = 200;
  listing = Listing(no_translate);
  // The decimal column is signed: 0xC8 is 200, shown as 200 - 256 = -56.
  EXPECT_THAT(listing, HasSubstr("0055 0001 dfCharset                     C8       -56\r\n"
                                 "          Characterset                  NoTranslate\r\n"));
  EXPECT_THAT(listing, HasSubstr("ATM 1.0                       Native encoding in the PFB file"));
}

// The count is dfLastChar - dfFirstChar + 2, and a reversed range must not turn it into a huge
// number: 0x41 to 0x40 leaves the closing entry alone, 0x42 to 0x40 leaves none.
TEST(HeaderTest, CharOffsetEntryCountFollowsFirstAndLast) {
  struct Case {
    std::uint8_t first, last;
    std::size_t entries;
  };
  for (Case c : {Case{0x00, 0xFF, 257}, Case{0x41, 0x40, 1}, Case{0x42, 0x40, 0}}) {
    PfmFont font;
    font.device = "PCL / HP Laserjet";
    font.first_char = c.first;
    font.last_char = c.last;
    font.char_offsets.assign(c.entries, 0x1234);
    std::string listing = Listing(font);
    std::size_t count = 0;
    for (std::size_t at = listing.find("dfCharOffset["); at != std::string::npos;
         at = listing.find("dfCharOffset[", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.entries);
    // Room for four hexadecimal digits and the terminating zero. The extension starts right after
    // the entries: 257 of them give 117 + 514 = 631, or 0277, and none gives 0075.
    char extension[5];
    std::snprintf(extension, sizeof extension, "%04X", static_cast<unsigned>(117 + 2 * c.entries));
    EXPECT_THAT(listing,
                HasSubstr("------------\r\n" + std::string(extension) + " 0002 dfSizeFields"));
  }
  // The last entry of a full range has index 256. Its two-digit index shows as 00, while the
  // character beside it keeps all four digits as 0100.
  PfmFont full;
  full.device = "PCL / HP Laserjet";
  full.first_char = 0;
  full.last_char = 0xFF;
  full.char_offsets.assign(257, 0);
  EXPECT_THAT(Listing(full), HasSubstr("0275 0002 dfCharOffset[00] Char=0100    0000     0\r\n"));
}

}  // namespace
}  // namespace kelmetra::testing
