// The complete-AFM mode as a user runs it: --font with the real program,
// what lands on standard output, standard error and the disk, and that a
// failed run leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "afm_check.h"
#include "complete/complete_afm.h"
#include "driver/run.h"
#include "old_engine.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

PfmFont TinyPfm() {
  PfmFont pfm;
  pfm.driver_info = "Tiny-Regular";
  pfm.pairs = {{{'A', 'O', -50}}};
  return pfm;
}

class FontModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    WriteFile(Path("tiny.pfm"), Build(TinyPfm()));
    WriteFile(Path("tiny.pfb"), BuildType1(Type1Source{}));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The AFM the mode must write for tiny.pfm and tiny.pfb, under the PFM
  // name the program shows.
  std::string Expected(const std::string& pfm_name = "tiny.pfm") const {
    PfmImage image;
    std::vector<std::uint8_t> pfm = Build(TinyPfm());
    image.Assign(pfm.data(), pfm.size());
    Sink out;
    WriteCompleteAfm(image, LoadType1Font(BuildType1(Type1Source{})), pfm_name, "tiny.pfb", out);
    return out.contents();
  }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string dir_;
};

TEST_F(FontModeTest, WritesTheCompleteAfmAloneOnStandardOutputOrIntoTheFile) {
  ProcessResult run = RunProgram({"--font", "tiny.pfb", "tiny.pfm"}, dir_);
  EXPECT_EQ(run.standard_output, Expected());
  EXPECT_EQ(AfmStructureProblem(run.standard_output), "");
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.status, 0);

  // Into a new file, then over it; the output gets ".afm". Where names differ
  // by case, "tiny" finds tiny.pfm only as the lower-case fallback.
#ifdef _WIN32
  const std::string shown = "tiny.PFM";
#else
  const std::string shown = "tiny.pfm";
#endif
  for (int pass = 0; pass < 2; ++pass) {
    run = RunProgram({"--font=tiny.pfb", "tiny", "out"}, dir_);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(Path("out.afm")), Expected(shown));
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"out.afm", "tiny.pfb", "tiny.pfm"}));
}

// Every refusal: nothing on standard output, the reasons on standard error,
// an existing output kept byte for byte and no new file.
TEST_F(FontModeTest, AFailedRunWritesNothing) {
  PfmFont other = TinyPfm();
  other.driver_info = "Other-Bold";
  WriteFile(Path("other.pfm"), Build(other));
  PfmFont bad = TinyPfm();
  bad.size = 3;
  WriteFile(Path("bad.pfm"), Build(bad));
  WriteFile(Path("empty.pfb"), {});
  WriteFile(Path("truetype.ttf"), {0, 1, 0, 0, 0, 4, 0, 0x80, 0, 3, 0, 1, 0, 0, 0, 0});
  fs::create_directory(Path("dir.pfb"));
  const std::string kNoFile = ": No such file or directory";
  struct Case {
    std::vector<std::string> arguments;
    std::string standard_error;
  };
  const Case cases[] = {
      {{"--font", "tiny.pfb", "other.pfm"},
       Why({"other.pfm holds the metrics of Other-Bold, but tiny.pfb is the font Tiny-Regular"})},
      {{"--font", "missing.pfb", "tiny.pfm"}, Why({"can not open missing.pfb" + kNoFile})},
      {{"--font", "empty.pfb", "tiny.pfm"}, Why({"empty.pfb: not a Type 1 font (empty file)"})},
      {{"--font", "truetype.ttf", "tiny.pfm"}, Why({"truetype.ttf: not a Type 1 font"})},
      {{"--font", "dir.pfb", "tiny.pfm"}, Why({"can not read from dir.pfb: it is a directory"})},
      {{"--font", "tiny.pfb", "bad.pfm"},
       Why({"bad.pfm is not a valid PFM file.", "bad.pfm: dfSize says 3 bytes, but the file has " +
                                                    std::to_string(Build(bad).size()) +
                                                    " (they must differ by less than a tenth)"})},
      {{"--font", "tiny.pfb", "missing.pfm"},
       Why({"Can not open missing.pfm", "can not open missing.pfm" + kNoFile})},
      {{"--font", "tiny.pfb", "/v", "tiny.pfm"},
       Why({"--font makes an AFM file; it does not combine with verbose mode"})},
  };
  for (bool existing : {false, true}) {
    for (const Case& c : cases) {
      std::vector<std::string> arguments = c.arguments;
      arguments.push_back("out.afm");
      std::string shown;
      for (const std::string& a : arguments) shown += " " + a;
      SCOPED_TRACE("kelmetra" + shown + (existing ? " over an existing file" : ""));
      if (existing) WriteFile(Path("out.afm"), {'o', 'l', 'd'});
      const std::set<std::string> before = Entries();
      ProcessResult run = RunProgram(arguments, dir_);
      EXPECT_EQ(run.standard_output, "");
      EXPECT_EQ(run.standard_error, c.standard_error);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(Entries(), before) << "a file appeared or went";
      if (existing) {
        EXPECT_EQ(ReadFile(Path("out.afm")), "old");
      }
      fs::remove(Path("out.afm"));
    }
  }
}

// A repaired fault: a Comment in the AFM and a warning on standard error,
// the run a success; --quiet leaves the warning off, never the Comment.
TEST_F(FontModeTest, WarningsGoToStandardErrorUnlessQuiet) {
  PfmFont counted = TinyPfm();
  counted.pairs = {{{'A', 'O', -50}, {'O', 'A', -40}}};
  counted.pair_count_word = true;
  counted.metrics->kern_pairs = 1;
  WriteFile(Path("counted.pfm"), Build(counted));
  Type1Source source;
  source.italic_angle = "nan";
  source.glyphs.push_back({"semi;colon", "0 400 hsbw endchar"});
  source.encoding.push_back({59, "semi;colon"});
  WriteFile(Path("nan.pfb"), BuildType1(source));
  const std::string names =
      "1 glyphs of the font have names that cannot stand in an AFM line (empty, or with a ';', a "
      "blank or a byte outside printable ASCII): they are left out, with 0 kerning pairs";
  const std::string kerning =
      "the PAIRKERNTABLE starts with its own count, 2, and the 1 pairs of etmKernPairs hold an "
      "amount of 20289: the 2 pairs after the count are read";
  const std::string angle =
      "the font's /ItalicAngle is 'nan', not a finite number; FreeType's value 0 is written";
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "");
    std::vector<std::string> arguments = {"--font", "nan.pfb", "counted.pfm"};
    if (quiet) arguments.insert(arguments.begin(), "--quiet");
    ProcessResult run = RunProgram(arguments, dir_);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_error,
              quiet ? ""
                    : "kelmetra: warning: nan.pfb: " + angle + "\nkelmetra: warning: nan.pfb: " +
                          names + "\nkelmetra: warning: counted.pfm: " + kerning + "\n");
    EXPECT_THAT(run.standard_output, HasSubstr("\r\nComment " + angle + "\r\nComment " + names +
                                               "\r\nComment " + kerning + "\r\n"));
    EXPECT_THAT(run.standard_output, ::testing::Not(HasSubstr("colon")));
    EXPECT_THAT(run.standard_output, HasSubstr("\r\nKPX A O -50\r\nKPX O A -40\r\n"));
  }
}

// A glyph FreeType cannot load costs that glyph and its pairs, with a
// warning, not the run.
TEST_F(FontModeTest, AGlyphThatDoesNotLoadIsLeftOutWithItsPairs) {
  PfmFont pfm = TinyPfm();
  pfm.pairs = {{{'A', 'O', -50}, {'A', 'B', -30}, {'B', 'O', -20}}};
  WriteFile(Path("kerned.pfm"), Build(pfm));
  Type1Source source;
  // A subroutine the font lacks, which both of FreeType's engines refuse,
  // each with its own reason.
  source.glyphs.push_back({"B", "0 500 hsbw 99 callsubr endchar"});
  source.encoding.push_back({66, "B"});
  WriteFile(Path("broken.pfb"), BuildType1(source));
  const std::string warning = std::string("glyph B does not load (") +
                              (HasOldType1Engine() ? "opcode syntax error" : "broken file") +
                              "): it is left out, with its kerning pairs";
  ProcessResult run = RunProgram({"--font", "broken.pfb", "kerned.pfm", "out.afm"}, dir_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_error, "kelmetra: warning: broken.pfb: " + warning + "\n");
  const std::string afm = ReadFile(Path("out.afm"));
  EXPECT_THAT(afm, HasSubstr("\r\nComment 2 kerning pairs of the PFM name codes that have no "
                             "glyph in the font\r\nComment " +
                             warning + "\r\n"));
  EXPECT_THAT(afm, HasSubstr("\r\nStartKernPairs 1\r\nKPX A O -50\r\nEndKernPairs\r\n"));
  EXPECT_THAT(afm, ::testing::Not(HasSubstr(" N B ")));
  EXPECT_EQ(AfmStructureProblem(afm), "");
  // The check with the font takes the pair as --font does: no error.
  ProcessResult check = RunProgram({"--check", "--font", "broken.pfb", "kerned.pfm"}, dir_);
  EXPECT_EQ(check.status, 0) << check.standard_output;
  EXPECT_THAT(check.standard_output, HasSubstr(warning));
}

TEST_F(FontModeTest, TheOutputIsNeverItsOwnInput) {
  for (const char* input : {"tiny.pfm", "tiny.pfb"}) {
    const std::string before = ReadFile(Path(input));
    ProcessResult run = RunProgram({"--font", "tiny.pfb", "tiny.pfm", input}, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.standard_error,
                HasSubstr(std::string("kelmetra: Can not overwrite the ") +
                          (input[7] == 'm' ? "PFM file " : "font file ") + input + "\n"));
    EXPECT_EQ(ReadFile(Path(input)), before);
  }
}

#ifndef _WIN32
TEST_F(FontModeTest, AFailedWriteKeepsTheOldFileWhole) {
  WriteFile(Path("out.afm"), std::vector<std::uint8_t>(10, 'o'));
  ProcessSetup setup;
  setup.in_child = [] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  ProcessResult run = RunProgram({"--font", "tiny.pfb", "tiny.pfm", "out.afm"}, dir_, setup);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error,
            Why({"Can not write to out.afm", "can not write to out.afm: File too large"}));
  EXPECT_EQ(ReadFile(Path("out.afm")), std::string(10, 'o'));
  EXPECT_EQ(Entries(), (std::set<std::string>{"out.afm", "tiny.pfb", "tiny.pfm"}));
}
#endif

// The default mode points a refused PFM whose device is "PostScript" in other
// letter case at --font, on standard error only.
TEST(FontModeHintTest, RefusedPostscriptDeviceSuggestsTheMode) {
  for (const char* device : {"Postscript", "POSTSCRIPT", "PostScript", "PCL / HP Laserjet"}) {
    SCOPED_TRACE(device);
    PfmFont font;
    font.device = device;
    font.size = 3;
    Conversion conversion = ConvertBytes(Build(font), false, "f.pfm");
    EXPECT_EQ(conversion.output.substr(conversion.output.rfind("f.pfm")),
              "f.pfm is not a valid PFM file.\r\n");
    const bool hint =
        std::string_view(device) == "Postscript" || std::string_view(device) == "POSTSCRIPT";
    ASSERT_EQ(conversion.reasons.size(), hint ? 2u : 1u);
    if (hint) {
      EXPECT_EQ(conversion.reasons[1], "f.pfm names its device \"" + std::string(device) +
                                           "\", not \"PostScript\": if it belongs to a Type 1 "
                                           "font, convert it with --font FONT.pfb");
    }
  }
}

#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Fonts that must not cost what they ask: a device, a file far too large
// (sparse, so the test costs nothing), a pipe that never ends, a PFB cut in
// its encrypted part, and one that asks for more memory than there is.
TEST_F(FontModeTest, AFontIsReadWithinBounds) {
  {
    std::ofstream sparse(Path("sparse.pfb"), std::ios::binary);
    sparse.seekp((std::streamoff{2} << 30) - 1);
    sparse.put('\0');
  }
  const std::vector<std::uint8_t> whole = BuildType1(Type1Source{});
  WriteFile(Path("cut.pfb"),
            std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  struct Case {
    std::string command;  // after the program's name, for bash
    std::string standard_error;
  };
  const Case cases[] = {
      {"--font /dev/zero tiny.pfm", Why({"can not read from /dev/zero: it is a character device"})},
      {"--font sparse.pfb tiny.pfm", Why({"sparse.pfb is 2147483648 bytes; at most 67108864 fit"})},
      {"--font <(yes) tiny.pfm",
       "kelmetra: /dev/fd/63 is a FIFO and holds more than 67108864 bytes\n"},
      {"--font cut.pfb tiny.pfm", Why({"cut.pfb: a damaged Type 1 font: "})},
      {"--font tiny.pfb < tiny.pfm", ""},  // the control: the limit lets a real font through
      // The font is read in blocks into a growing buffer, which the limit cuts short.
      {"--font <(yes) tiny.pfm", Why({"out of memory"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const bool memory = c.standard_error.find("memory") != std::string::npos;
    // AddressSanitizer reserves more address space than any such limit.
    if (memory && kSanitized) continue;
    const std::string command = "cd " + dir_ + " && " + (memory ? "ulimit -v 40000 && " : "") +
                                KELMETRA_BINARY + " " + c.command + " > stdout 2> stderr";
    const int status = std::system(("bash -c \"" + command + "\"").c_str());
    const std::string err = ReadFile(Path("stderr"));
    if (c.standard_error.empty()) {
      EXPECT_EQ(status, 0) << err;
      continue;
    }
    EXPECT_THAT(err, HasSubstr(c.standard_error.substr(0, c.standard_error.size() - 1)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadFile(Path("stdout")), "");
  }
}

// Standard input is named as such in every message of this mode.
TEST_F(FontModeTest, StandardInputIsNamed) {
  PfmFont bad = TinyPfm();
  bad.size = 3;
  WriteFile(Path("bad.pfm"), Build(bad));
  ProcessSetup setup;
  setup.standard_input_file = Path("bad.pfm");
  ProcessResult run = RunProgram({"--font", "tiny.pfb"}, dir_, setup);
  EXPECT_THAT(run.standard_error, HasSubstr("kelmetra: standard input is not a valid PFM file.\n"));
  EXPECT_EQ(run.status, 1);
  setup.standard_input_file = Path("tiny.pfm");
  run = RunProgram({"--font", "tiny.pfb"}, dir_, setup);
  EXPECT_EQ(run.standard_output, Expected("standard input"));
}

// A font file under the output name stays, as in the default mode.
TEST_F(FontModeTest, AFontFileIsNotReplaced) {
  WriteFile(Path("other.pfb"), BuildType1(Type1Source{}));
  ProcessResult run = RunProgram({"--font", "tiny.pfb", "tiny.pfm", "other.pfb"}, dir_);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, Why({"other.pfb is a font file; it is not replaced"}));
  EXPECT_EQ(run.status, 1);
  const std::vector<std::uint8_t> font = BuildType1(Type1Source{});
  EXPECT_EQ(ReadFile(Path("other.pfb")), std::string(font.begin(), font.end()));
}

// A PFM that only this mode reads, its device "PostScript" in other letter
// case, is a font file too: one wrong word must not destroy it.
TEST_F(FontModeTest, APfmThatThisModeReadsIsNotReplaced) {
  PfmFont other = TinyPfm();
  other.device = "Postscript";
  other.widths = std::vector<std::uint16_t>(224, 500);  // what the other device's reading trips on
  const std::vector<std::uint8_t> bytes = Build(other);
  ASSERT_FALSE(ConvertBytes(bytes, false, "cmr10.pfm").complete)
      << "the default mode must refuse it, or the case shows nothing";
  WriteFile(Path("cmr10.pfm"), bytes);
  ProcessResult run = RunProgram({"--font", "tiny.pfb", "tiny.pfm", "cmr10.pfm"}, dir_);
  EXPECT_EQ(run.standard_error, Why({"cmr10.pfm is a font file; it is not replaced"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(Path("cmr10.pfm")), std::string(bytes.begin(), bytes.end()));
}

TEST_F(FontModeTest, ACorpusPfmIsNotReplaced) {
  const fs::path ams = CorpusDir() / "ams-cm";
  if (!fs::exists(ams / "cmr10.pfm")) GTEST_SKIP() << "no corpus at " << ams;
  for (const char* name : {"cmbx10.pfb", "cmbx10.pfm", "cmr10.pfm"}) {
    fs::copy_file(ams / name, Path(name));
  }
  const std::string before = ReadFile(Path("cmr10.pfm"));
  ProcessResult run = RunProgram({"--font", "cmbx10.pfb", "cmbx10.pfm", "cmr10.pfm"}, dir_);
  EXPECT_EQ(run.standard_error, Why({"cmr10.pfm is a font file; it is not replaced"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(Path("cmr10.pfm")), before);
}
#endif

// A font without a PFM: H and p give two of the heights, and an ItalicAngle
// out of range has no etmSlant to fall back on.
std::vector<std::uint8_t> FontWithoutPfm() {
  Type1Source source;
  source.italic_angle = "-100";
  source.encoding.push_back({72, "H"});
  source.encoding.push_back({112, "p"});
  source.glyphs.push_back(
      {"H", "0 700 hsbw 20 0 rmoveto 600 0 rlineto 0 680 rlineto closepath endchar"});
  source.glyphs.push_back(
      {"p", "0 500 hsbw 30 -200 rmoveto 400 0 rlineto 0 650 rlineto closepath endchar"});
  return BuildType1(source);
}

constexpr std::string_view kFontAloneAfm =
    "StartFontMetrics 4.1\r\n"
    "Comment Kelmetra v 1.5.1\r\n"
    "Comment Metrics generated from the Type 1 font file hp.pfb alone\r\n"
    "Comment No kerning: no PFM file was given, and a Type 1 font holds no kerning pairs\r\n"
    "Comment the font's ItalicAngle -100 is outside -90..90 degrees; with no PFM to give "
    "etmSlant, 0 is written\r\n"
    "FontName Tiny-Regular\r\n"
    "FullName Tiny Regular\r\n"
    "FamilyName Tiny\r\n"
    "Weight Regular\r\n"
    "Notice Made for the tests\r\n"
    "Version 001.000\r\n"
    "EncodingScheme FontSpecific\r\n"
    "ItalicAngle 0\r\n"
    "IsFixedPitch false\r\n"
    "UnderlinePosition -100\r\n"
    "UnderlineThickness 50\r\n"
    "FontBBox 0 -10 600 710\r\n"
    "CapHeight 680\r\n"
    "Descender -200\r\n"
    "StartCharMetrics 7\r\n"
    "C 32 ; WX 250 ; N space ; B 0 0 0 0 ;\r\n"
    "C 65 ; WX 500 ; N A ; B 10 0 490 700 ;\r\n"
    "C 66 ; WX 500 ; N A ; B 10 0 490 700 ;\r\n"
    "C 72 ; WX 700 ; N H ; B 20 0 620 680 ;\r\n"
    "C 79 ; WX 600 ; N O ; B 100 199 500 501 ;\r\n"
    "C 112 ; WX 500 ; N p ; B 30 -200 430 450 ;\r\n"
    "C -1 ; WX 333 ; N tilde ; B 50 -10 250 10 ;\r\n"
    "EndCharMetrics\r\n"
    "EndFontMetrics\r\n";

constexpr std::string_view kMapHead = "% Map file written by Kelmetra\n";

// The one file name is the output; the map line names the TFM as the AFM
// is named, or as the font is when the AFM goes to standard output.
TEST_F(FontModeTest, TheFontAloneGivesItsAfmAndItsMapLine) {
  WriteFile(Path("hp.pfb"), FontWithoutPfm());
  ProcessResult run = RunProgram({"--font", "hp.pfb", "--no-pfm", "--map", "hp.map"}, dir_);
  EXPECT_EQ(run.standard_output, kFontAloneAfm);
  EXPECT_EQ(AfmStructureProblem(run.standard_output), "");
  EXPECT_EQ(run.standard_error,
            "kelmetra: warning: hp.pfb: the font's ItalicAngle -100 is outside -90..90 degrees; "
            "with no PFM to give etmSlant, 0 is written\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(Path("hp.map")), std::string(kMapHead) + "hp Tiny-Regular <hp.pfb\n");

  // --no-pfm after the name, into OUT.afm, and over the map it wrote.
  run = RunProgram({"--font=hp.pfb", "--quiet", "--map=hp.map", "Out", "--no-pfm"}, dir_);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(Path("Out.afm")), kFontAloneAfm);
  EXPECT_EQ(ReadFile(Path("hp.map")), std::string(kMapHead) + "Out Tiny-Regular <hp.pfb\n");

  // With the PFM, the font's base name wherever it lies.
  fs::create_directory(FsPath(Path("sub")));
  WriteFile(Path("sub/tiny.pfb"), BuildType1(Type1Source{}));
  run = RunProgram({"--font", "sub/tiny.pfb", "--map", "tiny.map", "tiny.pfm", "tiny"}, dir_);
  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(ReadFile(Path("tiny.map")), std::string(kMapHead) + "tiny Tiny-Regular <tiny.pfb\n");
}

// A wrong command line, a failed run and a map named as a font leave every
// file as it was.
TEST_F(FontModeTest, TheMapIsWrittenOnlyBySuccessAndNeverOverAFont) {
  WriteFile(Path("hp.pfb"), FontWithoutPfm());
  WriteFile(Path("old.map"), {'o', 'l', 'd', '\n'});
  WriteFile(Path("broken.pfb"), {'%', '!'});
  const std::string help = " (see 'kelmetra --help')\n";
  const struct {
    std::vector<std::string> arguments;
    std::string standard_error;
  } cases[] = {
      {{"--no-pfm", "x.afm"},
       "kelmetra: --no-pfm writes the AFM of a Type 1 font alone: it needs --font FONT" + help},
      {{"--font", "hp.pfb", "--no-pfm", "a", "b"},
       "kelmetra: too many file names: with --no-pfm the one file name is the output, and "
       "'b' is a second one" +
           help},
      {{"--otf", "--font", "tiny.pfb", "--map", "old.map", "tiny.pfm"},
       "kelmetra: --map writes the lines that tell TeX which file holds a Type 1 font; an "
       "OpenType font needs none, so --map does not combine with --otf" +
           help},
      {{"--map", "old.map", "tiny.pfm"},
       "kelmetra: --map writes the map line of the font of --font FONT, or of every font of "
       "--batch" +
           help},
      {{"--font", "hp.pfb", "--no-pfm", "--map="},
       "kelmetra: --map needs the name of the map file to write" + help},
      {{"--font", "hp.pfb", "--no-pfm", "--map", "a.map", "--map", "old.map"},
       "kelmetra: --map is given twice" + help},
      {{"--font", "broken.pfb", "--no-pfm", "--map", "old.map", "out"},
       "kelmetra: broken.pfb: not a readable Type 1 font: invalid stream operation\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ProcessResult run = RunProgram(c.arguments, dir_);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, c.standard_error);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"broken.pfb", "hp.pfb", "old.map", "tiny.pfb", "tiny.pfm"}));
    EXPECT_EQ(ReadFile(Path("old.map")), "old\n");
  }
  // The map may not be an input, and a font file there stays.
  ProcessResult run = RunProgram({"--font", "hp.pfb", "--no-pfm", "--map", "hp.pfb", "o"}, dir_);
  EXPECT_THAT(run.standard_error, HasSubstr("Can not overwrite the font file hp.pfb"));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(FsPath(Path("o.afm"))));
  const std::string pfm = ReadFile(Path("tiny.pfm"));
  run = RunProgram({"--font", "hp.pfb", "--quiet", "--no-pfm", "--map", "tiny.pfm", "o"}, dir_);
  EXPECT_EQ(run.standard_error, "kelmetra: tiny.pfm is a font file; it is not replaced\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(Path("tiny.pfm")), pfm);
}

}  // namespace
}  // namespace kelmetra::testing
