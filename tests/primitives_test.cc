// The field primitives and the listing's text helpers.
#include "walk/primitives.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/image.h"
#include "walk/convert.h"
#include "test_support.h"

namespace kelmetra {
namespace {

using testing::Lines;

// Each test feeds a few handmade bytes to the field primitives and compares the exact text that
// reaches out_. Image() builds a fresh image and a Run over it, and the primitives then advance
// run.field_offset as they go, so the order of calls in a test decides which bytes each one reads.
// The sink outlives every Run: a test that calls Image() twice must clear out_ between, and must
// drop the first reference, because the Run behind it is destroyed.
class PrimitivesTest : public ::testing::Test {
 protected:
  // An image holding `bytes` from offset 0, walked in verbose mode.
  kelmetra::Run& Image(std::vector<std::uint8_t> bytes, bool verbose = true) {
    image_ = std::make_unique<PfmImage>();
    image_->Assign(bytes.data(), bytes.size());
    run_ = std::make_unique<kelmetra::Run>(*image_, verbose, "font.PFM", out_);
    return *run_;
  }
  std::string Text() { return out_.contents(); }

  std::unique_ptr<PfmImage> image_;
  std::unique_ptr<kelmetra::Run> run_;
  Sink out_;
};

// A value that starts just short of 2^32 reads as zeros past the end of the
// file, never as the file's first bytes.
TEST(ImageTest, ReadsNearTheTopOfTheOffsetsNeverWrapToTheStart) {
  PfmImage image;
  const std::uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
  ASSERT_TRUE(image.Assign(bytes, sizeof bytes));
  EXPECT_EQ(image.U16(0), 0x2211);
  EXPECT_EQ(image.U32(0), 0x44332211u);
  // Each offset makes at least the four-byte read cross 2^32. With 32-bit wrapping, U32 at
  // 0xFFFFFFFD would take its last byte from offset 0 and give 0x11000000 instead of 0.
  for (std::uint32_t offset : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(image.U16(offset), 0);
    EXPECT_EQ(image.U32(offset), 0u);
  }
}

TEST_F(PrimitivesTest, FieldLinesLineUpTheirColumns) {
  std::vector<std::uint8_t> bytes(0x80, 0);
  bytes[0] = 0x00;
  bytes[1] = 0x01;  // 256
  bytes[2] = 0x3A;
  bytes[3] = 0x02;  // 570
  std::string notice = "Sample notice";
  std::copy(notice.begin(), notice.end(), bytes.begin() + 6);
  bytes[0x4A] = 0xF6;
  bytes[0x4B] = 0xFF;  // -10
  bytes[0x50] = 0x02;
  bytes[0x55] = 0xC8;
  bytes[0x65] = 0x75;  // offset of the string
  std::string device = "PostScript";
  // The ten letters fill 0x75 to 0x7E, and the zero left at 0x7F, the last byte of the image, ends
  // the string.
  std::copy(device.begin(), device.end(), bytes.begin() + 0x75);
  kelmetra::Run& run = Image(bytes);

  // Setting field_offset by hand skips the fields between; after each call it stands just past the
  // field read.
  run.field_offset = 0;
  NumericField(run, 2, "dfVersion");
  NumericField(run, 4, "dfSize");
  FixedTextField(run, 60, "dfCopyright");
  run.field_offset = 0x4A;
  NumericField(run, 2, "dfAscent");
  run.field_offset = 0x50;
  // The value 2 is neither flag state, so the line carries an error, yet the offset still moves on
  // by one byte.
  FlagField(run, "dfItalic", "not italic", "italic");
  EXPECT_EQ(run.field_offset, 0x51);
  run.field_offset = 0x55;
  NumericField(run, 1, "dfCharset");
  run.field_offset = 0x65;
  // The cursor advances by the four bytes of the offset field, while the length column shows the
  // string with its terminator, 11 or 000B.
  StringOffsetField(run, "dfDevice");
  EXPECT_EQ(run.field_offset, 0x69);
  NoteLine(run, "Windows 3.x Weight", "Normal");
  UndocumentedRemark(run);
  ExceedsMaximumRemark(run, 512);

  EXPECT_EQ(Text(), Lines({
                        "0000 0002 dfVersion                     0100     256",
                        "0002 0004 dfSize                        0000023A 570",
                        "0006 003C dfCopyright                  \"Sample notice\"",
                        "004A 0002 dfAscent                      FFF6     -10",
                        "0050 0001 dfItalic                      02       error: must be 0 or 1",
                        "0055 0001 dfCharset                     C8       -56",
                        "0065 000B dfDevice                      00000075\"PostScript\"",
                        "          Windows 3.x Weight            Normal",
                        "          The above field is undocumented",
                        "          The above field exceeds the maximum of 512",
                    }));
  EXPECT_TRUE(run.issues_found);
}

TEST_F(PrimitivesTest, DecimalColumnIsSignedAtTheFieldsWidth) {
  // The same bits read as unsigned would print 4294967294.
  kelmetra::Run& run = Image({0xFE, 0xFF, 0xFF, 0xFF});
  NumericField(run, 4, "dfBitsOffset");
  EXPECT_EQ(Text(), Lines({"0000 0004 dfBitsOffset                  FFFFFFFE -2"}));
}

TEST_F(PrimitivesTest, AfmModePrintsOnlyTheNoticeButStillAdvances) {
  // The fields add up to 71 bytes over an image of 70, so the last one reaches one byte past the
  // end and must still advance in full. No byte is zero, which leaves the notice nothing but its
  // field width to stop at.
  kelmetra::Run& run = Image(std::vector<std::uint8_t>(70, 'x'), /*verbose=*/false);
  NumericField(run, 2, "dfVersion");
  NumericField(run, 4, "dfSize");
  FixedTextField(run, 60, "dfCopyright");
  FlagField(run, "dfItalic", "not italic", "italic");
  StringOffsetField(run, "dfDevice");
  NoteLine(run, "label", "text");
  UndocumentedRemark(run);
  CompatibilityNotice(run);
  EXPECT_EQ(run.field_offset, 2 + 4 + 60 + 1 + 4);
  // The Notice stops at the end of its field; the listing would run on.
  EXPECT_EQ(Text(), "Notice " + std::string(60, 'x') + "\r\n");
  // Remarks are recorded even when nothing is printed.
  EXPECT_TRUE(run.issues_found);
}

TEST_F(PrimitivesTest, EmptyStringsKeepTheirQuotesAndBlanks) {
  // With no bytes at all, the field reads as zeros and the notice is empty; the blank after the
  // keyword stays.
  kelmetra::Run& afm = Image({}, /*verbose=*/false);
  FixedTextField(afm, 60, "dfCopyright");
  EXPECT_EQ(Text(), Lines({"Notice "}));
  out_.clear();
  // The offset 4 points at the fifth byte, a zero, so the string is empty and its length column
  // counts just the terminator.
  kelmetra::Run& listing = Image({0x04, 0, 0, 0, 0});
  StringOffsetField(listing, "dfFace");
  EXPECT_EQ(Text(), Lines({"0000 0001 dfFace                        00000004\"\""}));
}

TEST_F(PrimitivesTest, CStringAtStopsAtZeroAt255BytesAndAtTheEndOfTheFile) {
  // The zero at 10 splits the image into a short run and one of 589 bytes. Reading from 11 meets
  // the 255 limit first, reading from 590 meets the end of the file after 10 bytes, and 0xFFFF
  // starts beyond it.
  std::vector<std::uint8_t> bytes(600, 'a');
  bytes[10] = 0;
  kelmetra::Run& run = Image(bytes);
  EXPECT_EQ(CStringAt(run.image, 0), std::string(10, 'a'));
  EXPECT_EQ(CStringAt(run.image, 11), std::string(255, 'a'));
  EXPECT_EQ(CStringAt(run.image, 590), std::string(10, 'a'));
  EXPECT_EQ(CStringAt(run.image, 0xFFFF), "");
}

TEST(HexBytesTest, LastByteFirstUppercase) {
  const std::uint8_t bytes[] = {0xAB, 0x0C, 0x70, 0xFF};
  // Four bytes give eight digits that fill the array with no room for a terminator, hence the
  // explicit lengths in the comparisons.
  char digits[8];
  HexBytes(bytes, 4, digits);
  EXPECT_EQ(std::string_view(digits, 8), "FF700CAB");
  HexBytes(bytes, 1, digits);
  EXPECT_EQ(std::string_view(digits, 2), "AB");
}

TEST(SectionHeadingTest, TitleUnderlinedWithDashes) {
  Sink out;
  SectionHeading(out, "PFMHEADER");
  // A heading is a blank line, the title and one dash per character, so an empty title comes out
  // as three blank lines.
  SectionHeading(out, "");
  EXPECT_EQ(out.contents(), Lines({"", "PFMHEADER", "---------", "", "", ""}));
}

// Its words are held by the golden listing; here, where it goes and its
// form: a section of its own after a remark, every line a remark.
TEST_F(PrimitivesTest, CompatibilityNoticeOnlyInVerboseModeAfterARemark) {
  kelmetra::Run& run = Image({});
  // No remark has been made yet, so even verbose mode prints nothing.
  CompatibilityNotice(run);
  EXPECT_EQ(Text(), "");
  UndocumentedRemark(run);
  // The remark wrote a line of its own, which must go before the notice can be compared from its
  // first character.
  out_.clear();
  CompatibilityNotice(run);
  Sink heading;
  SectionHeading(heading, "COMPATIBILITY ISSUES");
  // A named copy is needed because Text() returns by value and body is a view into it.
  const std::string text = Text();
  ASSERT_TRUE(text.starts_with(heading.contents())) << text;
  std::string_view body = std::string_view(text).substr(heading.contents().size());
  // The loop relies on this: with a final line break present, each pass finds one, and removing
  // the line plus two bytes never goes past the end.
  ASSERT_TRUE(body.ends_with("\r\n"));
  int lines = 0;
  while (!body.empty()) {
    const std::string_view line = body.substr(0, body.find("\r\n"));
    body.remove_prefix(line.size() + 2);
    SCOPED_TRACE(line);
    ++lines;
    EXPECT_TRUE(line.starts_with(std::string(10, ' ')));
    EXPECT_NE(line.back(), ' ');
    EXPECT_LE(line.size(), 79u);
    // The line was cut at the first CR LF pair, so this catches a lone CR or LF as well as tabs.
    EXPECT_EQ(line.find_first_of("\r\n\t"), std::string_view::npos);
  }
  // Keeps the checks in the loop from passing on an empty body.
  EXPECT_GT(lines, 1);
}

}  // namespace
}  // namespace kelmetra
