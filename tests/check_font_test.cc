// --check --font: each comparison of a PFM with its font shown by a small
// pair of fixtures, in one table; the corpus figures when it is there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "check/check_pfm.h"
#include "check/finding_kinds.h"
#include "check/font_checks.h"
#include "check/report.h"
#include "complete/complete_afm.h"
#include "core/errors.h"
#include "core/sink.h"
#include "font/type1_font.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

// Codes 65 (A) to 79 (O), widths for A, and for O within a unit of the font.
PfmFont TinyPfm() {
  PfmFont pfm;
  pfm.driver_info = "Tiny-Regular";
  pfm.first_char = 'A';
  pfm.last_char = 'O';
  std::vector<std::uint16_t> widths(15, 0);
  widths[0] = 500;
  widths['H' - 'A'] = 700;
  widths['O' - 'A'] = 601;
  pfm.widths = widths;
  pfm.max_width = 700;
  pfm.pix_height = 1000;  // an internal leading of 0, as stored
  pfm.pairs = {{{'A', 'O', -50}}};
  return pfm;
}

Type1Source TinyFont() {
  Type1Source font;
  font.standard_encoding = true;
  font.glyphs.push_back(
      {"H", "0 700 hsbw 50 0 rmoveto 0 700 rlineto 500 0 rlineto closepath endchar"});
  return font;
}

std::vector<Finding> Compare(const PfmFont& pfm, const Type1Source& source) {
  PfmImage image(PfmImage::kCheckCapacity);
  const std::vector<std::uint8_t> bytes = Build(pfm);
  image.Assign(bytes.data(), bytes.size());
  FileReport report;
  report.file = "tiny.pfm";
  CheckAgainstFont(image, LoadType1Font(BuildType1(source)), report);
  return report.findings;
}

TEST(CheckFontTest, AgreeingPairHasNoFinding) {
  for (const Finding& finding : Compare(TinyPfm(), TinyFont()))
    ADD_FAILURE() << finding.field << ": " << finding.message;
}

// A PFM that names no font (dfDriverInfo 0) is paired with any font by
// --font, and the check says nothing of the name.
TEST(CheckFontTest, NoDriverInfoNamesNoOtherFont) {
  PfmLayout layout;
  std::vector<std::uint8_t> bytes = Build(TinyPfm(), &layout);
  Put32(bytes, layout.extension + 22, 0);
  PfmImage image(PfmImage::kCheckCapacity);
  image.Assign(bytes.data(), bytes.size());
  const Type1Font font = LoadType1Font(BuildType1(TinyFont()));
  FileReport report;
  CheckAgainstFont(image, font, report);
  for (const Finding& finding : report.findings) {
    EXPECT_NE(finding.field, "dfDriverInfo") << finding.message;
  }
  Sink out;
  EXPECT_NO_THROW(WriteCompleteAfm(image, font, "tiny.pfm", "tiny.pfb", out));
}

struct Case {
  const char* name;
  std::function<void(PfmFont&, Type1Source&)> change;
  Severity severity;
  std::string field;
  std::string message;  // a part of it
};

// An encoding of the font's own: 65 (A) and 79 (O) as the tiny font has
// them, and symbols at eight more codes.
void SymbolEncoding(Type1Source& f) {
  f.standard_encoding = false;
  f.encoding = {{65, "A"}, {79, "O"}};
  for (int code = 90; code < 98; ++code) f.encoding.emplace_back(code, "alpha");
  f.glyphs.push_back({"alpha", "0 500 hsbw endchar"});
}

const Case kCases[] = {
    {"FontName", [](PfmFont& p, Type1Source&) { p.driver_info = "Other-Bold"; }, Severity::kError,
     "dfDriverInfo",
     "the PFM holds the metrics of \"Other-Bold\", but the font is \"Tiny-Regular\""},
    {"a FontName with a control byte",
     [](PfmFont& p, Type1Source&) { p.driver_info = "Other\nBold"; }, Severity::kError,
     "dfDriverInfo", "the PFM holds the metrics of \"Other\\x0ABold\", but the font is"},
    {"a width", [](PfmFont& p, Type1Source&) { (*p.widths)[0] = 510; }, Severity::kWarning,
     "Extent[0041]", "code 65 (0x41) is 510 wide, but its glyph A advances 500"},
    {"a glyph the font lacks", [](PfmFont& p, Type1Source&) { (*p.widths)[1] = 480; },
     Severity::kNote, "Extent[0042]",
     "code 66 (0x42) (B) is 480 wide, but the font has no glyph for it"},
    {"a pair naming a glyph the font lacks",
     [](PfmFont& p, Type1Source&) {
       p.pairs->push_back({'A', 'B', -20});
     },
     Severity::kNote, "KernPair[0001]", "names code 66 (0x42) (B), which has no glyph in the font"},
    {"CapHeight", [](PfmFont& p, Type1Source&) { p.metrics->cap_height = 650; }, Severity::kWarning,
     "etmCapHeight", "etmCapHeight gives 650, but the font's H reaches up to 700"},
    {"a slant of the other sign",
     [](PfmFont& p, Type1Source& f) {
       p.metrics->slant = 120;
       f.italic_angle = "-12";
     },
     Severity::kNote, "etmSlant",
     "etmSlant 120 is 12 degrees, but the font's ItalicAngle is -12: the same angle with the "
     "other sign"},
    {"a slant of the other sign and a degree off",
     [](PfmFont& p, Type1Source& f) {
       p.metrics->slant = 110;
       f.italic_angle = "-12.1";
     },
     Severity::kWarning, "etmSlant",
     "etmSlant 110 is 11 degrees, but the font's ItalicAngle is -12.1"},
    {"a slant a degree off",
     [](PfmFont& p, Type1Source& f) {
       p.metrics->slant = -110;
       f.italic_angle = "-12.1";
     },
     Severity::kWarning, "etmSlant",
     "etmSlant -110 is -11 degrees, but the font's ItalicAngle is -12.1"},
    // The font's line is at -100 and 50 thick.
    {"UnderlinePosition", [](PfmFont& p, Type1Source&) { p.metrics->underline_offset = 127; },
     Severity::kWarning, "etmUnderlineOffset",
     "puts the underline at -127, but the font's UnderlinePosition is -100, more than half the "
     "thickness (50) and a unit away"},
    {"UnderlinePosition, by the PFM's thickness",
     [](PfmFont& p, Type1Source& f) {
       f.underline_thickness.assign(1, '0');  // GCC 12 warns (-Wrestrict) on = "0"
       p.metrics->underline_offset = 152;
       p.metrics->underline_width = 100;
     },
     Severity::kWarning, "etmUnderlineOffset",
     "more than half the thickness (100) and a unit away"},
    {"pitch", [](PfmFont&, Type1Source& f) { f.fixed_pitch = true; }, Severity::kWarning,
     "dfPitchAndFamily", "the PFM says variable pitch, but the font says fixed"},
    {"set 0 with a font-specific encoding", [](PfmFont&, Type1Source& f) { SymbolEncoding(f); },
     Severity::kWarning, "dfCharset",
     "dfCharset is 0 (ANSI), so Windows re-encodes the font to Windows ANSI by glyph name, but "
     "the font has an encoding of its own, and only 2 of its 10 encoded names are Windows-1252 "
     "names"},
    {"what the font reader repaired",
     [](PfmFont&, Type1Source& f) {
       f.standard_encoding = false;
       f.encoding_program =
           "256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put dup 79 /O put "
           "dup 72 /H put 1 1 add pop";
     },
     Severity::kWarning, "font",
     "the font's Encoding is not read here: 'add' stands in the /Encoding program"},
    {"set 2 with StandardEncoding", [](PfmFont& p, Type1Source&) { p.charset = 2; },
     Severity::kWarning, "dfCharset",
     "dfCharset is 2, so Windows uses the font's own encoding, and the font has StandardEncoding"},
};

// What ordinary pairs have and no reader suffers from: no finding at all.
const Case kAgreements[] = {
    // The PFM gives the line's top, -75, where the font gives its centre.
    {"the underline's top", [](PfmFont& p, Type1Source&) { p.metrics->underline_offset = 75; },
     Severity::kNote, "", ""},
    {"the underline's top, and a unit of rounding",
     [](PfmFont& p, Type1Source&) { p.metrics->underline_offset = 126; }, Severity::kNote, "", ""},
    {"a slant within half a degree",
     [](PfmFont& p, Type1Source& f) {
       p.metrics->slant = -120;
       f.italic_angle = "-12.4";
     },
     Severity::kNote, "", ""},
    // Nine in ten names of Windows-1252 in an encoding of the font's own.
    {"set 0 with a Latin-1-like encoding",
     [](PfmFont&, Type1Source& f) {
       SymbolEncoding(f);
       f.encoding.resize(3);
       for (int code = 100; code < 117; ++code) f.encoding.emplace_back(code, "A");
     },
     Severity::kNote, "", ""},
};

TEST(CheckFontTest, EachComparisonInTextAndJson) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PfmFont pfm = TinyPfm();
    Type1Source font = TinyFont();
    c.change(pfm, font);
    FileReport report;
    report.file = "tiny.pfm";
    report.findings = Compare(pfm, font);
    // The one finding, with its level.
    ASSERT_EQ(report.findings.size(), 1u);
    const Finding& finding = report.findings.front();
    EXPECT_EQ(finding.severity, c.severity);
    EXPECT_EQ(finding.field, c.field);
    EXPECT_THAT(finding.message, ::testing::HasSubstr(c.message));
    const std::string level = c.severity == Severity::kError     ? "error"
                              : c.severity == Severity::kWarning ? "warning"
                                                                 : "note";
    Sink text, json;
    WriteTextReport(std::span(&report, 1), true, text);
    EXPECT_THAT(text.contents(), ::testing::HasSubstr(": " + level + ": " + c.field + ": "));
    WriteJsonReport(std::span(&report, 1), true, json);
    EXPECT_THAT(json.contents(), ::testing::HasSubstr("\"field\": \"" + c.field + "\""));
  }
  for (const Case& c : kAgreements) {
    SCOPED_TRACE(c.name);
    PfmFont pfm = TinyPfm();
    Type1Source font = TinyFont();
    c.change(pfm, font);
    for (const Finding& finding : Compare(pfm, font)) {
      ADD_FAILURE() << finding.field << ": " << finding.message;
    }
  }
}

// A PFM that starts as a Type 1 font keeps its one finding with the font too:
// compared by name only, an error exactly when --font refuses the names.
TEST(CheckFontTest, ATypeOneFontIsComparedByNameOnly) {
  for (const char* name : {"Tiny-Regular", "Other-Bold"}) {
    SCOPED_TRACE(name);
    PfmFont pfm = TinyPfm();
    pfm.version = 0x0180;  // 0x80 0x01, the start of a PFB
    pfm.driver_info = name;
    pfm.metrics->cap_height = 300;  // a disagreement left unsaid
    const std::vector<std::uint8_t> bytes = Build(pfm);
    PfmImage image(PfmImage::kCheckCapacity);
    image.Assign(bytes.data(), bytes.size());
    const Type1Font font = LoadType1Font(BuildType1(TinyFont()));
    FileReport report;
    CheckPfm(image, CheckFor::kFontMode, report);
    CheckAgainstFont(image, font, report);
    ASSERT_EQ(report.findings.size(), 1u);
    bool refused = false;
    try {
      PfmImage work = image;
      Sink out;
      WriteCompleteAfm(work, font, "tiny.pfm", "tiny.pfb", out);
    } catch (const FatalError&) {
      refused = true;
    }
    EXPECT_EQ(refused, std::string(name) != "Tiny-Regular");
    EXPECT_EQ(report.findings[0].severity, refused ? Severity::kError : Severity::kWarning);
  }
}

// The font through the program: read once, compared, and a font that cannot
// be read is a file not read.
TEST(CheckFontTest, ThroughTheProgram) {
  const std::string dir = TempDir();
  WriteFile(dir + "/tiny.pfm", Build(TinyPfm()));
  WriteFile(dir + "/tiny.pfb", BuildType1(TinyFont()));
  WriteFile(dir + "/not.pfb", TrueTypeLikeBytes());
  ProcessResult run = RunProgram({"--check", "--font", "tiny.pfb", "tiny.pfm"}, dir);
  EXPECT_EQ(run.standard_output, "tiny.pfm: 0 errors, 0 warnings, 0 notes\n");
  EXPECT_EQ(run.status, 0);
  run = RunProgram({"--check", "--font=tiny.pfb", "--json", "tiny"}, dir);
  EXPECT_THAT(run.standard_output, ::testing::HasSubstr("\"findings\": []"));
  // A pair --font refuses is an error, exit 1.
  PfmFont other = TinyPfm();
  other.driver_info = "Other-Bold";
  WriteFile(dir + "/other.pfm", Build(other));
  run = RunProgram({"--check", "--font", "tiny.pfb", "other.pfm"}, dir);
  EXPECT_THAT(run.standard_output, ::testing::HasSubstr("other.pfm:008B: error: dfDriverInfo: "));
  EXPECT_EQ(run.status, 1);
  run = RunProgram({"--font", "tiny.pfb", "other.pfm"}, dir);
  EXPECT_EQ(run.status, 1);
  run = RunProgram({"--check", "--font", "not.pfb", "tiny.pfm"}, dir);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "kelmetra: not.pfb: not a Type 1 font\n");
  EXPECT_EQ(run.status, 2);
  fs::remove_all(dir);
}

// Every pair of the corpus with its font: no error where --font converts the
// pair, which it does for all of them, and no warning but a true
// disagreement with the font or a fault the PFM shows alone.
TEST(CheckFontTest, CorpusPairsAsFontConvertsThem) {
  const fs::path corpus(CorpusDir());
  if (!fs::is_directory(corpus / "urw")) GTEST_SKIP() << "no corpus at " << corpus;
  const std::set<const FindingKind*> disagreements = {&finding::kWidth, &finding::kHeight,
                                                      &finding::kSlant, &finding::kCharsetHides};
  std::map<std::string, std::size_t> warnings;  // by field, the Extent[...] ones together
  std::size_t pairs = 0;
  for (const char* folder : {"urw", "ams-cm", "more"}) {
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      if (entry.path().extension() != ".pfm") continue;
      fs::path pfb = entry.path();
      pfb.replace_extension(".pfb");
      SCOPED_TRACE(entry.path().string());
      const std::string pfm_text = ReadFile(entry.path().string());
      const std::string font_text = ReadFile(pfb.string());
      PfmImage image(PfmImage::kCheckCapacity);
      image.Assign(reinterpret_cast<const std::uint8_t*>(pfm_text.data()), pfm_text.size());
      const Type1Font font = LoadType1Font(
          std::span(reinterpret_cast<const std::uint8_t*>(font_text.data()), font_text.size()));
      FileReport alone, report;
      CheckPfm(image, CheckFor::kBothModes, alone);
      CheckPfm(image, CheckFor::kFontMode, report);
      CheckAgainstFont(image, font, report);
      report.Finish();
      PfmImage work = image;
      Sink afm;
      EXPECT_NO_THROW(WriteCompleteAfm(work, font, "x.pfm", "x.pfb", afm));
      EXPECT_EQ(report.Count(Severity::kError), 0u);
      ++pairs;
      for (const Finding& finding : report.findings) {
        if (finding.severity != Severity::kWarning) continue;
        const bool also_alone = std::any_of(
            alone.findings.begin(), alone.findings.end(),
            [&](const Finding& f) { return f.kind == finding.kind && f.offset == finding.offset; });
        EXPECT_TRUE(disagreements.contains(finding.kind) || also_alone) << finding.message;
        warnings[finding.field.starts_with("Extent[") ? "Extent" : finding.field] +=
            finding.left_out != 0 ? finding.left_out : 1;
      }
    }
  }
  EXPECT_EQ(pairs, 115u);
  // Widths at codes where the PFM has its default width (URW: Euro, Zcaron,
  // the codes 160, 173, 175 and 183) or 0 (AMS: 161 to 170 and 128), the
  // heights that AMS maths fonts give as 0, three slants a degree off, two
  // symbol fonts declaring ANSI; cmcb10's own count and manfnt's character
  // set are the PFMs' own.
  EXPECT_EQ(warnings, (std::map<std::string, std::size_t>{{"Extent", 908},
                                                          {"PAIRKERNTABLE", 1},
                                                          {"dfCharset", 3},
                                                          {"etmCapHeight", 18},
                                                          {"etmLowerCaseAscent", 9},
                                                          {"etmLowerCaseDescent", 10},
                                                          {"etmSlant", 3},
                                                          {"etmXHeight", 9}}));
}

// The URW and AMS pairs of the corpus: the widths their PFMs give against
// the fonts' advances, through the complete mode's mapping of codes.
TEST(CheckFontTest, CorpusWidths) {
  const fs::path corpus(CorpusDir());
  if (!fs::is_directory(corpus / "urw")) GTEST_SKIP() << "no corpus at " << corpus;
  std::map<std::string, std::size_t> differing, listed, zero;
  std::set<std::string> uagd8a;
  for (const char* folder : {"urw", "ams-cm"}) {
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      if (entry.path().extension() != ".pfm") continue;
      fs::path pfb = entry.path();
      pfb.replace_extension(".pfb");
      const std::string pfm_text = ReadFile(entry.path().string());
      const std::string font_text = ReadFile(pfb.string());
      PfmImage image(PfmImage::kCheckCapacity);
      image.Assign(reinterpret_cast<const std::uint8_t*>(pfm_text.data()), pfm_text.size());
      FileReport report;
      CheckAgainstFont(
          image,
          LoadType1Font(
              std::span(reinterpret_cast<const std::uint8_t*>(font_text.data()), font_text.size())),
          report);
      for (const Finding& finding : report.findings) {
        // A width against its glyph's advance; the rest are codes without one.
        if (finding.kind != &finding::kWidth) continue;
        if (finding.left_out != 0) {
          differing[folder] += finding.left_out;
          continue;
        }
        ++differing[folder];
        ++listed[folder];
        if (finding.message.find(" is 0 wide") != std::string::npos) ++zero[folder];
        if (entry.path().stem() == "uagd8a") uagd8a.insert(finding.field);
      }
    }
  }
  EXPECT_EQ(differing["urw"], 210u);
  EXPECT_EQ(differing["ams-cm"], 691u);
  EXPECT_EQ(zero["ams-cm"], listed["ams-cm"]);  // every one listed is a width of 0
  // The PFM's default width 600 at the codes that name space and hyphen again.
  EXPECT_TRUE(uagd8a.contains("Extent[00A0]") && uagd8a.contains("Extent[00AD]"));
}

}  // namespace
}  // namespace kelmetra::testing
