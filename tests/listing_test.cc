// The extension, extended-metrics and table sections of the listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Converts fonts built in memory and checks the sections after the header, either as a whole
// against golden files or by single lines. The tests steer the walk through the table offsets in
// the extension and the kerning counts in the extended metrics, which decide whether a table is
// listed, skipped or ends the conversion. Where the builder cannot produce a layout, a test
// patches the built bytes before converting them. This helper drops the completion flag, so the
// tests of fatal errors call ConvertBytes themselves.
std::string Listing(const PfmFont& font) { return ConvertBytes(Build(font), true).output; }

// A PostScript font with every table: dfLastChar 255, count words in front
// of both kerning tables, and so the compatibility notice at the end.
PfmFont EveryTableFont() {
  PfmFont font;
  font.face = "Tiny";
  font.driver_info = "Tiny-Roman";
  // Four characters, 0xFC to 0xFF, keep the golden file short. They need four widths but five
  // origins, as the origin table has one entry more than there are characters.
  font.first_char = 0xFC;
  font.last_char = 0xFF;
  font.widths = std::vector<std::uint16_t>{556, 500, 0xFFFF, 500};
  font.origins = std::vector<std::uint16_t>{0, 1, 2, 3, 0xFFFE};
  font.pairs = std::vector<KernPairRecord>{{0xFC, 0xFD, -15}, {'A', 0xFF, 30}, {0x8C, 0xD8, -120}};
  font.pair_count_word = true;
  font.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}, {-2, 8, -10, 96, -200}};
  font.track_count_word = true;
  return font;
}

// A font of another device, with kerning tables that have no count words and
// an empty character range.
PfmFont UncountedFont() {
  PfmFont font;
  font.device = "LaserDevice";
  font.face = "Plain";
  font.driver_info = "Plain";
  font.pitch_and_family = 0x30;  // fixed pitch: no dfCharOffset entries
  // The range is one short of a single character: 0x41 - 0x42 + 1 = 0 widths, while the origin
  // table still has its one closing entry.
  font.first_char = 0x42;
  font.last_char = 0x41;
  font.widths = std::vector<std::uint16_t>{};
  font.origins = std::vector<std::uint16_t>{7};
  font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}, {'T', 'o', -45}};
  font.tracks =
      std::vector<KernTrackRecord>{{-1, 10, -5, 20, -15}};  // top bit set: never a count word
  // The first pair reads as the word 0x5641, which differs from 2, so it is not mistaken for a
  // count word.
  font.metrics->kern_pairs = 2;
  return font;
}

TEST(ListingTest, WholeListingOfAFontWithEveryTable) {
  ExpectGolden(Listing(EveryTableFont()), "listing_every_table.txt");
}

TEST(ListingTest, WholeListingWithoutCountWordsOrCharacters) {
  ExpectGolden(Listing(UncountedFont()), "listing_uncounted.txt");
}

TEST(ListingTest, KernPairLinesNameGlyphsOnlyForPostScriptDevices) {
  PfmFont font;
  font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  // The padding makes room for the copy of the pair at 0x234.
  font.pad_to = 0x240;
  PfmLayout layout;
  std::vector<std::uint8_t> bytes = Build(font, &layout);
  // With the table at a fixed offset the whole line is known: offset, size,
  // the four bytes, both glyph names right-aligned, and the amount.
  const std::uint32_t table = 0x234;
  std::copy_n(bytes.begin() + layout.pairs, 4, bytes.begin() + table);
  // The pair table's offset follows the size word and three 4-byte offsets in the extension, 2 + 3
  // * 4 = 14. Pointing it at the copy fixes the offset the line begins with.
  Put32(bytes, layout.extension + 14, table);
  EXPECT_THAT(
      ConvertBytes(bytes, true).output,
      HasSubstr(
          "\r\n0234 0004 KernPair[0000]     41 56 B0 FF              A              V   -80\r\n"));

  // Fixed pitch keeps dfCharOffset entries out of this font. Its table stays where the builder
  // puts it, so the match starts after the offset column.
  font.device = "PCL / HP Laserjet";
  font.pitch_and_family = 0;
  EXPECT_THAT(Listing(font), HasSubstr(" 0004 KernPair[0000]     41 56 B0 FF   -80\r\n"));
}

TEST(ListingTest, LongGlyphNamesPushTheKernPairColumns) {
  PfmFont font;
  font.charset = 2;  // Symbol: arrowdblright is 13 letters, longer names exist too
  // The name columns are 15 wide, so arrowdblright leaves two blanks in front of it.
  font.pairs = std::vector<KernPairRecord>{{0xDE, 0xE5, 5}};
  std::string listing = Listing(font);
  EXPECT_THAT(listing,
              HasSubstr("KernPair[0000]     DE E5 05 00  arrowdblright      summation     5\r\n"));
}

TEST(ListingTest, MissingExtTextMetricSkipsItsSection) {
  // Both values mean that there are no metrics: 0x10000 is not zero, but its low 16 bits are.
  for (std::uint32_t offset : {0u, 0x10000u}) {
    PfmFont font;
    font.metrics.reset();
    font.widths = std::vector<std::uint16_t>(224, 500);
    std::vector<std::uint8_t> bytes = Build(font);
    // This font has no dfCharOffset entries, so its extension starts at 117; the metrics offset
    // comes after the 2-byte dfSizeFields.
    Put32(bytes, 117 + 2, offset);
    std::string listing = ConvertBytes(bytes, true).output;
    EXPECT_THAT(listing, Not(HasSubstr("EXTTEXTMETRIC")));
    EXPECT_THAT(listing,
                HasSubstr(" dfReserved                    00000000 0\r\n\r\nEXTENTTABLE\r\n"));
  }
}

// The limits themselves, 512 and 16, bring no remark. Read as signed, 0xFFFF would be -1 and pass
// as small. Either remark alone is enough for the compatibility notice.
TEST(ListingTest, MaximumRemarksCompareUnsigned) {
  struct Case {
    std::uint16_t pairs, tracks;
    bool pair_remark, track_remark;
  };
  for (Case c : {Case{512, 16, false, false}, Case{513, 17, true, true},
                 Case{65535, 0, true, false}, Case{0, 0xFFFF, false, true}}) {
    PfmFont font;
    font.metrics->kern_pairs = c.pairs;
    font.metrics->kern_tracks = c.tracks;
    std::string listing = Listing(font);
    EXPECT_EQ(listing.find("The above field exceeds the maximum of 512\r\n") != std::string::npos,
              c.pair_remark);
    EXPECT_EQ(listing.find("The above field exceeds the maximum of 16\r\n") != std::string::npos,
              c.track_remark);
    EXPECT_EQ(listing.find("COMPATIBILITY ISSUES") != std::string::npos,
              c.pair_remark || c.track_remark);
  }
  PfmFont font;
  font.metrics->kern_pairs = 513;
  // The closing "0" is the first digit of the next line's offset, so exactly one remark stands
  // between the two fields.
  EXPECT_THAT(Listing(font), HasSubstr(" etmKernPairs                  0201     513\r\n"
                                       "          The above field exceeds the maximum of 512\r\n"
                                       "0"));
}

TEST(ListingTest, FirstWordEqualToThePairCountIsTakenForACountWord) {
  PfmFont font;
  // 'A' 0x02 reads as the word 0x0241 = 577.
  std::vector<KernPairRecord> pairs(577, KernPairRecord{'B', 'C', 1});
  pairs[0] = {'A', 0x02, 9};
  font.pairs = pairs;
  // Taking the first word as a count moves all 577 pairs on by two bytes, so the last one ends two
  // bytes past the table; the padding provides those bytes.
  font.pad_to = 6000;
  std::string listing = Listing(font);
  EXPECT_THAT(listing, HasSubstr(" 0002 Number of KernPairs           0241     577\r\n"
                                 "          The above field is undocumented\r\n"));
  // The shifted first pair consists of the amount 9 of the original one, 09 00, and the characters
  // B and C of the next.
  EXPECT_THAT(listing, HasSubstr("KernPair[0000]     09 00 42 43"));
}

TEST(ListingTest, TrackCountWordWithTheTopBitSetNeverCounts) {
  PfmFont font;
  font.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  font.metrics->kern_tracks = 0x8001;
  PfmLayout layout;
  std::vector<std::uint8_t> bytes = Build(font, &layout);
  // The first word now equals the count in the metrics, so the top bit is the one reason left not
  // to take it for a count word.
  Put16(bytes, layout.tracks, 0x8001);
  EXPECT_THAT(ConvertBytes(bytes, true).output, Not(HasSubstr("Number of KernTracks")));
}

// The number of pairs or tracks is taken from the metrics, so a kerning table without them cannot
// be walked. The listing so far is kept, and the message comes straight after the last origin.
TEST(ListingTest, KerningTablesWithoutExtTextMetricAreFatal) {
  PfmFont pairs;
  pairs.metrics.reset();
  pairs.origins = std::vector<std::uint16_t>(225, 0);
  pairs.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  pairs.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  Conversion conversion = ConvertBytes(Build(pairs), true);
  EXPECT_FALSE(conversion.complete);
  EXPECT_THAT(conversion.output,
              EndsWith(" Origin[0100]                  0000     0\r\n"
                       "dfPairKernTable specified, but no etmFields.etmKernPairs present\r\n"));

  // With both tables present the pair table fails first, so it has to go before the walk can reach
  // the track table.
  PfmFont tracks = pairs;
  tracks.pairs.reset();
  conversion = ConvertBytes(Build(tracks), true);
  EXPECT_FALSE(conversion.complete);
  EXPECT_THAT(conversion.output,
              EndsWith(" Origin[0100]                  0000     0\r\n"
                       "dfTrackKernTable specified, but no etmFields.etmKernTracks present\r\n"));
}

// A count of 0 is different from missing metrics: the tables are in the file, yet the listing ends
// normally after the last metrics field, with no heading or message for them.
TEST(ListingTest, ZeroKernCountsSkipTheTablesSilently) {
  PfmFont font;
  font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  font.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  font.metrics->kern_pairs = 0;
  font.metrics->kern_tracks = 0;
  std::string listing = Listing(font);
  EXPECT_THAT(listing, Not(HasSubstr("PAIRKERNTABLE")));
  EXPECT_THAT(listing, Not(HasSubstr("TRACKKERNTABLE")));
  EXPECT_THAT(listing, EndsWith(" etmKernTracks                 0000     0\r\n"));
}

}  // namespace
}  // namespace kelmetra::testing
