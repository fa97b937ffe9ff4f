// Files damaged the way real ones are: truncated, with offsets that point
// anywhere, with absurd counts. Each gives its output or message; the
// sanitizer build of this suite shows that none reads outside its buffer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "afm_check.h"
#include "core/image.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "walk/convert.h"

namespace kelmetra::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kNotValid = "font.PFM is not a valid PFM file.\r\n";

// A font with every structure, for cutting up.
PfmFont FullFont() {
  PfmFont font = SampleDemiFont();
  font.origins = std::vector<std::uint16_t>(225, 7);
  font.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  return font;
}

// An image that held a longer file of 0xFF bytes before `bytes`, as one
// image serves file after file: the old bytes lie past the new end.
std::unique_ptr<PfmImage> ReusedImage(const std::vector<std::uint8_t>& bytes) {
  auto image = std::make_unique<PfmImage>();
  const std::vector<std::uint8_t> longer(PfmImage::kCapacity, 0xFF);
  EXPECT_TRUE(image->Assign(longer.data(), longer.size()));
  EXPECT_TRUE(image->Assign(bytes.data(), bytes.size()));
  return image;
}

// Both modes agree on whether the file is walked to its end, and with what
// a fresh image gives in a reused one; a complete AFM is well formed and an
// incomplete one ends with the not-valid message.
void ExpectConsistent(const std::vector<std::uint8_t>& bytes) {
  Conversion afm = ConvertBytes(bytes, false);
  Conversion listing = ConvertBytes(bytes, true);
  EXPECT_EQ(afm.complete, listing.complete);
  for (const Conversion* fresh : {&afm, &listing}) {
    Sink out;
    EXPECT_EQ(Convert(*ReusedImage(bytes), fresh == &listing, "font.PFM", out), fresh->complete);
    EXPECT_EQ(out.contents(), fresh->output) << "the old file shows past the end";
  }
  if (afm.complete) {
    EXPECT_EQ(AfmStructureProblem(afm.output), "");
  } else {
    EXPECT_THAT(afm.output, EndsWith(kNotValid));
    EXPECT_THAT(listing.output, EndsWith(kNotValid));
  }
}

TEST(DamageTest, TruncatedAtEveryStructureBoundary) {
  PfmLayout layout;
  const std::vector<std::uint8_t> whole = Build(FullFont(), &layout);
  const std::uint32_t boundaries[] = {0,
                                      1,
                                      2,
                                      6,
                                      66,
                                      90,
                                      101,
                                      105,
                                      117,
                                      layout.extension + 14,
                                      layout.extension + 30,
                                      layout.metrics + 26,
                                      layout.metrics + 52,
                                      layout.device + 5,
                                      layout.face,
                                      layout.driver_info,
                                      layout.widths,
                                      layout.widths + 101,
                                      layout.origins,
                                      layout.pairs,
                                      layout.pairs + 2,
                                      layout.tracks,
                                      layout.tracks + 5};
  for (std::uint32_t size : boundaries) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + size);
    ExpectConsistent(bytes);  // dfSize still states the whole size
    // Stating the truncated size, and strings that begin at the end, passes
    // the header checks; whatever is missing then reads as zeros.
    if (size >= 6) Put32(bytes, 2, size);
    if (size >= 109) {
      Put32(bytes, 101, std::min(layout.device, size));
      Put32(bytes, 105, std::min(layout.face, size));
    }
    ExpectConsistent(bytes);
    if (size >= 109 && size < layout.device) {
      EXPECT_THAT(ConvertBytes(bytes, true).output, HasSubstr("\"\"\r\n"));
    }
  }
}

TEST(DamageTest, ReadsAtAndPastTheEndOfAShorterFileAreZero) {
  const std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33};
  const std::unique_ptr<PfmImage> image = ReusedImage(bytes);
  ASSERT_EQ(image->size(), 3u);
  EXPECT_EQ(image->U8(2), 0x33);
  EXPECT_EQ(image->U8(3), 0);
  EXPECT_EQ(image->U16(2), 0x0033);
  EXPECT_EQ(image->U32(0), 0x00332211u);
  EXPECT_EQ(image->S32(3), 0);
  EXPECT_EQ(image->U8(PfmImage::kCapacity - 1), 0);
  EXPECT_EQ(image->U8(0xFFFFFFFF), 0);
  // A store at the end writes nothing, not even into the buffer.
  image->Store(3, 0x44);
  image->set_size(4);
  EXPECT_EQ(image->U8(3), 0xFF);
}

TEST(DamageTest, OffsetsIntoStringsAndToTheLastByte) {
  PfmFont font;
  font.weight = 700;
  font.pad_to = 400;
  PfmLayout layout;
  std::vector<std::uint8_t> bytes = Build(font, &layout);
  Put32(bytes, 105, layout.device + 4);  // "Script", the tail of "PostScript"
  bytes.back() = 'Z';
  Put32(bytes, layout.extension + 22, static_cast<std::uint32_t>(bytes.size() - 1));
  std::string listing = ConvertBytes(bytes, true).output;
  EXPECT_THAT(listing, HasSubstr("ATM 1.0 & 1.1 FaceName        Script,BOLD\r\n"));
  EXPECT_THAT(listing, HasSubstr(" 0002 dfDriverInfo                  0000018F\"Z\"\r\n"));
  EXPECT_THAT(ConvertBytes(bytes, false).output, HasSubstr("\r\nFontName Z\r\n"));
}

// An offset may point at the end of the file, where everything reads zero;
// one byte further is past it. (A device name read there as "" changes how
// the rest is read, so only this field's own check is looked at.)
TEST(DamageTest, OffsetsUpToTheEndOfTheFileAreAccepted) {
  PfmLayout layout;
  const std::vector<std::uint8_t> whole = Build(FullFont(), &layout);
  const auto size = static_cast<std::uint32_t>(whole.size());
  const std::pair<std::uint32_t, std::string> fields[] = {
      {101, "dfDevice"},
      {105, "dfFace"},
      {layout.extension + 14, "dfPairKernTable"},
      {layout.extension + 18, "dfTrackKernTable"},
      {layout.extension + 22, "dfDriverInfo"}};
  for (const auto& [field, name] : fields) {
    SCOPED_TRACE(name);
    for (bool verbose : {false, true}) {
      std::vector<std::uint8_t> bytes = whole;
      Put32(bytes, field, size);
      for (const std::string& reason : ConvertBytes(bytes, verbose).reasons) {
        EXPECT_THAT(reason, Not(HasSubstr(name + " points to")));
      }
      Put32(bytes, field, size + 1);
      const Conversion past = ConvertBytes(bytes, verbose);
      EXPECT_THAT(past.output, EndsWith(kNotValid));
      ASSERT_FALSE(past.reasons.empty());
      EXPECT_THAT(past.reasons[0], HasSubstr(name + " points to offset " +
                                             std::to_string(size + 1) + ", past the end"));
    }
  }
}

TEST(DamageTest, OnlyTheLowSixteenBitsOfAnOffsetArePositions) {
  PfmFont font;
  font.first_char = 'A';
  font.last_char = 'C';
  font.widths = std::vector<std::uint16_t>{600, 700, 800};
  PfmLayout layout;
  std::vector<std::uint8_t> bytes = Build(font, &layout);
  const std::size_t extent = layout.extension + 6;

  Put32(bytes, extent, 0xABCD0000 | layout.widths);
  EXPECT_THAT(ConvertBytes(bytes, false).output, HasSubstr("\r\nC 66 ; WX 700 ; N B ;\r\n"));

  // Non-zero, so present, but it locates the table at offset 0.
  Put32(bytes, extent, 0x00010000);
  EXPECT_THAT(ConvertBytes(bytes, false).output, HasSubstr("\r\nC 65 ; WX 256 ; N A ;\r\n"));

  // Entries that run past 65535 go on at 0: dfVersion is the second width.
  Put32(bytes, extent, 0xFFFF);
  std::string listing = ConvertBytes(bytes, true).output;
  EXPECT_THAT(listing, HasSubstr("\r\nFFFF 0002 Extent[0041] A                0000     0\r\n"
                                 "0001 0002 Extent[0042] B                EC01     -5119\r\n"));

  for (std::uint32_t field :
       {101u, 105u, layout.extension + 14, layout.extension + 18, layout.extension + 22}) {
    std::vector<std::uint8_t> high = bytes;
    Put32(high, field, 0x80000000u | 16);
    EXPECT_THAT(ConvertBytes(high, false).output, EndsWith(kNotValid)) << field;
  }
}

TEST(DamageTest, RecordCountsOf65535AreWalkedWhole) {
  PfmFont font;
  font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  font.tracks = std::vector<KernTrackRecord>{{-1, 6, 0, 72, -140}};
  font.metrics->kern_pairs = 65535;
  font.metrics->kern_tracks = 65535;
  std::vector<std::uint8_t> bytes = Build(font);
  Conversion listing = ConvertBytes(bytes, true);
  ASSERT_TRUE(listing.complete);
  EXPECT_THAT(listing.output, HasSubstr(" KernPair[FFFE]     "));
  EXPECT_THAT(listing.output, HasSubstr(" KernTrack[FFFE].ktMaxAmount  "));
  Conversion afm = ConvertBytes(bytes, false);
  ASSERT_TRUE(afm.complete);
  EXPECT_EQ(AfmStructureProblem(afm.output), "");
  EXPECT_THAT(afm.output, HasSubstr("\r\nStartTrackKern 65535\r\n"));
}

TEST(DamageTest, FullCharacterRangeWithoutTables) {
  for (const char* device : {"PostScript", "PCL / HP Laserjet"}) {
    PfmFont font;
    font.device = device;
    font.first_char = 0;
    font.last_char = 255;
    std::vector<std::uint8_t> bytes = Build(font);
    ExpectConsistent(bytes);
    EXPECT_TRUE(ConvertBytes(bytes, false).complete) << device;
  }
}

TEST(DamageTest, ImageFullOfOnes) {
  std::vector<std::uint8_t> bytes(32768, 0xFF);
  Conversion afm = ConvertBytes(bytes, false);
  EXPECT_FALSE(afm.complete);
  EXPECT_EQ(afm.output, kNotValid);
  // Stating the right size moves the failure to the string offsets.
  Put32(bytes, 2, 32768);
  EXPECT_EQ(ConvertBytes(bytes, true).output, kNotValid);
}

}  // namespace
}  // namespace kelmetra::testing
