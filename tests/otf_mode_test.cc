// --otf as a user runs it: the command lines, the output's name, the fonts
// it never replaces, the batch with its family rule, and the corpus through
// OTS, fontTools and HarfBuzz, each skipped without its tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "opentype/opentype_font.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Goes through iterators, so NUL bytes inside the text survive and a char of 0x80 or above becomes
// the byte of the same bits.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// `font_name` lands in `driver_info`, which PutPair also gives to the Type 1 font, so both halves
// of a pair carry one FontName. `face` is the Windows family the batch groups by, and `weight` and
// `italic` decide the style slot within it. The single A-O pair gives each font some kerning.
PfmFont PfmOf(const std::string& font_name, const std::string& face, std::uint16_t weight = 400,
              std::uint8_t italic = 0) {
  PfmFont pfm;
  pfm.driver_info = font_name;
  pfm.face = face;
  pfm.weight = weight;
  pfm.italic = italic;
  pfm.ascent = 750;
  pfm.pix_height = 1000;
  pfm.pairs = {{{'A', 'O', -50}}};
  return pfm;
}

// Only the font and full names are set; the family name inside the Type 1 font stays at
// Type1Source's default. That is why the batch test finds "Tiny" in name ID 16 of a font called
// Big-One.
std::vector<std::uint8_t> FontNamed(const std::string& font_name) {
  Type1Source source;
  source.font_name = font_name;
  source.full_name = font_name;
  return BuildType1(source);
}

// The text of a name record of an sfnt's name table, Windows platform,
// code units below 256.
std::string NameOf(const std::string& font, int id) {
  // Big-endian, as everything in an sfnt is. A read past the end gives 0, so an empty file counts
  // zero tables and ends as "(none)". The casts to unsigned char keep bytes of 0x80 and above from
  // being sign-extended.
  auto u16 = [&](std::size_t at) {
    return at + 1 < font.size() ? static_cast<unsigned char>(font[at]) << 8 |
                                      static_cast<unsigned char>(font[at + 1])
                                : 0;
  };
  auto u32 = [&](std::size_t at) { return static_cast<std::size_t>(u16(at)) << 16 | u16(at + 2); };
  // The table directory begins at byte 12 with 16 bytes per table: the tag first, the table's
  // offset at byte 8. The third record (t = 2) therefore starts at 12 + 32 = 44.
  for (int t = 0; t < u16(4); ++t) {
    const std::size_t record = 12 + 16 * static_cast<std::size_t>(t);
    if (font.compare(record, 4, "name") != 0) continue;
    const std::size_t name = u32(record + 8);
    // The offset of the string storage is counted from the start of the name table, not of the
    // file.
    const std::size_t storage = name + static_cast<std::size_t>(u16(name + 4));
    for (int n = 0; n < u16(name + 2); ++n) {
      const std::size_t at = name + 6 + 12 * static_cast<std::size_t>(n);
      // Platform 3 is Windows. Encoding and language are not compared, so the first Windows record
      // with this ID is the one returned.
      if (u16(at) != 3 || u16(at + 6) != id) continue;
      std::string text;
      // The length counts bytes while the text is UTF-16BE, hence steps of two. "Big" is stored as
      // 00 42 00 69 00 67, six bytes and three rounds; the cast keeps the low byte of each unit.
      for (int c = 0; c < u16(at + 8); c += 2) {
        text.push_back(
            static_cast<char>(u16(storage + static_cast<std::size_t>(u16(at + 10) + c))));
      }
      return text;
    }
  }
  return "(none)";
}

// Each test works in a temporary directory of its own, which is also the working directory of the
// programs it runs. A relative argument such as in/tiny.pfm therefore names the same file as
// Path("in/tiny.pfm").
class OtfModeTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempDir(); }
  void TearDown() override { fs::remove_all(FsPath(dir_)); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Missing parent folders are made on the way, so tests name nested files without preparing
  // folders.
  void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    fs::create_directories(FsPath(Path(name)).parent_path());
    WriteFile(Path(name), bytes);
  }
  // A PFM and its font as NAME.pfm and NAME.pfb in `folder`.
  void PutPair(const std::string& folder, const std::string& name, const PfmFont& pfm) const {
    Put(folder + "/" + name + ".pfm", Build(pfm));
    Put(folder + "/" + name + ".pfb", FontNamed(pfm.driver_info));
  }

  std::string dir_;
};

TEST_F(OtfModeTest, CommandLinesThatMakeNoFont) {
  PutPair("in", "tiny", PfmOf("Tiny-Regular", "Tiny"));
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"--otf", "in/tiny.pfm"},
       "--otf makes an OpenType font of a PFM and its Type 1 font: it needs --font FONT, or "
       "--batch (see 'kelmetra --help')"},
      {{"--otf", "--font", "in/tiny.pfb"},
       "--otf needs the name of the font to write when the PFM comes from standard input (see "
       "'kelmetra --help')"},
      {{"--otf", "--font", "in/tiny.pfb", "--verbose", "in/tiny.pfm"},
       "--otf makes an OpenType font; it does not combine with verbose mode"},
      {{"--check", "--otf", "in/tiny.pfm"}, "'--otf' does not combine with --check"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = RunProgram(c.arguments, dir_);
    // Not compared with 1, because a usage error under --check has an exit status of its own, 2.
    EXPECT_NE(result.status, 0) << c.arguments[0];
    EXPECT_THAT(result.standard_error, HasSubstr(c.reason)) << c.arguments.back();
  }
  EXPECT_EQ(fs::directory_iterator(FsPath(dir_))->path().filename(), "in");
  // The name a run without an output argument would have used: the PFM's stem, in the current
  // folder.
  EXPECT_FALSE(fs::exists(FsPath(Path("tiny.otf"))));
}

// The output gets .otf; without one, NAME.otf lands in the current folder.
TEST_F(OtfModeTest, TheOutputsName) {
  PutPair("in", "tiny", PfmOf("Tiny-Regular", "Tiny"));
  ProcessResult result = RunProgram({"--otf", "--font", "in/tiny.pfb", "in/tiny.pfm"}, dir_);
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  const std::string font = ReadFile(Path("tiny.otf"));
  EXPECT_TRUE(IsKelmetraOpenType(Bytes(font)));
  // The description holds bare file names, without the folder "in" that the arguments had.
  EXPECT_EQ(NameOf(font, 10), "Made by Kelmetra from tiny.pfm and tiny.pfb");

  result = RunProgram({"--quiet", "--otf", "--font", "in/tiny.pfb", "in/tiny.pfm", "out"}, dir_);
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  // Byte for byte the first run's font: neither the output's name nor --quiet leaves a mark in the
  // file.
  EXPECT_EQ(ReadFile(Path("out.otf")), font);
}

#ifndef _WIN32
// SOURCE_DATE_EPOCH gives the dates; one that is no number of seconds is
// refused before anything is written.
TEST_F(OtfModeTest, DatesFromSourceDateEpoch) {
  PutPair("in", "tiny", PfmOf("Tiny-Regular", "Tiny"));
  auto run = [&](const char* epoch) {
    ProcessSetup setup;
    // Set in the child alone, so the test's own environment stays as it was. The lambda keeps just
    // the pointer, which is enough for the string literals passed here.
    setup.in_child = [epoch] { setenv("SOURCE_DATE_EPOCH", epoch, 1); };
    // Removing the previous run's font means that `created` can only read a fresh one, and that a
    // file found after a refused run would have to come from that run.
    fs::remove(FsPath(Path("tiny.otf")));
    return RunProgram({"--quiet", "--otf", "--font", "in/tiny.pfb", "in/tiny.pfm"}, dir_, setup);
  };
  // head's created date: 8 bytes at 20, seconds since 1904.
  auto created = [&] {
    const std::string font = ReadFile(Path("tiny.otf"));
    // The first "head" is the tag in the table directory, which comes before all table data. Bytes
    // 8 to 11 of that record give the table's offset.
    const std::size_t head = font.find("head");
    std::size_t at = 0;
    for (int i = 8; i < 12; ++i) at = at << 8 | static_cast<unsigned char>(font[head + i]);
    std::uint64_t seconds = 0;
    for (int i = 20; i < 28; ++i) seconds = seconds << 8 | static_cast<unsigned char>(font[at + i]);
    return seconds;
  };
  // An assertion rather than an expectation: `created` indexes into the file without checks, so it
  // needs a font that was really written.
  ASSERT_EQ(run("1700000000").status, 0);
  // 2082844800 is the number of seconds from 1904 to 1970. The sum, 3782844800, still fits in 32
  // unsigned bits, so it does not wrap before the comparison.
  EXPECT_EQ(created(), 2082844800u + 1700000000u);
  ASSERT_EQ(run("").status, 0);  // empty: the fixed date
  EXPECT_EQ(created(), 2082844800u + 946684800u);
  // 17e8 would be 1700000000 in floating-point notation; only plain digits count.
  const ProcessResult wrong = run("17e8");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.standard_error,
            "kelmetra: SOURCE_DATE_EPOCH is '17e8', not a number of seconds since 1970 up to "
            "253402300799\n");
  EXPECT_FALSE(fs::exists(FsPath(Path("tiny.otf"))));
}
#endif

// A font at the output name stays, unless this program made it.
TEST_F(OtfModeTest, NeverReplacesAnotherMakersFont) {
  PutPair("in", "tiny", PfmOf("Tiny-Regular", "Tiny"));
  const std::vector<std::string> run = {"--quiet",     "--otf",       "--font",
                                        "in/tiny.pfb", "in/tiny.pfm", "tiny.otf"};
  ASSERT_EQ(RunProgram(run, dir_).status, 0);
  const std::string own = ReadFile(Path("tiny.otf"));
  // The prefix moves the sfnt signature away from byte 0, so the file no longer begins like a font
  // although it contains a whole one.
  Put("tiny.otf", Bytes("stale " + own));  // not a font: replaced
  ASSERT_EQ(RunProgram(run, dir_).status, 0);
  EXPECT_EQ(ReadFile(Path("tiny.otf")), own);
  ASSERT_EQ(RunProgram(run, dir_).status, 0);  // its own: replaced
  EXPECT_EQ(ReadFile(Path("tiny.otf")), own);

  std::string other = own;
  // Both names have eight letters, so no offset in the font shifts.
  other.replace(other.find("Kelmetra"), 8, "Somebody");  // the Mac name
  // The Windows names hold the same word in UTF-16BE. Counted from its K it is 8 letters and 7
  // zero bytes between them, hence the explicit length of 15; a plain literal would stop at the
  // first zero. Lowering the K is enough to make the name another one.
  for (std::size_t at = other.find('K'); at != std::string::npos; at = other.find('K', at + 1)) {
    if (other.compare(at, 15, std::string("K\0e\0l\0m\0e\0t\0r\0a", 15)) == 0) other[at] = 'k';
  }
  // Besides the altered font, two files that merely begin like fonts, with a TrueType version and
  // a collection's tag. The first needs its length given because it starts with a zero byte.
  for (const std::string& kept : {other, std::string("\0\1\0\0font", 8), std::string("ttcfall")}) {
    Put("tiny.otf", Bytes(kept));
    const ProcessResult result = RunProgram(run, dir_);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.standard_error, HasSubstr("tiny.otf is a font file; it is not replaced"));
    EXPECT_EQ(ReadFile(Path("tiny.otf")), kept);
  }
}

// A family of one dfFace with more than four fonts, and two fonts of one
// (family, style) slot: every member takes its FontName as name ID 1,
// whatever the order of the paths; other families keep their dfFace.
TEST_F(OtfModeTest, TheBatchsFamilyRule) {
  // Five fonts share one family, as "BIG" and "Big" differ only in case, and they are spread over
  // both folders, so neither folder alone breaks the limit of four.
  PutPair("a", "big1", PfmOf("Big-One", "Big"));
  PutPair("a", "big2", PfmOf("Big-Two", "Big", 700));
  PutPair("b", "big3", PfmOf("Big-Three", "BIG", 400, 1));
  PutPair("b", "big4", PfmOf("Big-Four", "Big", 700, 1));
  PutPair("b", "big5", PfmOf("Big-Five", "Big", 300));
  PutPair("a", "twin1", PfmOf("Twin-One", "Twin"));
  // Weight 500 is still Regular, so this font claims the same slot as twin1 at 400. Solo, a lone
  // Bold, has no rival and keeps its family.
  PutPair("b", "twin2", PfmOf("Twin-Two", "Twin", 500));
  PutPair("a", "solo", PfmOf("Solo-Bold", "Solo", 700));
  const std::map<std::string, std::string> want = {
      {"big1", "Big-One"},  {"big2", "Big-Two"},   {"big3", "Big-Three"}, {"big4", "Big-Four"},
      {"big5", "Big-Five"}, {"twin1", "Twin-One"}, {"twin2", "Twin-Two"}, {"solo", "Solo"}};
  std::string first_error;
  std::map<std::string, std::string> first_fonts;
  // The second pass swaps the folders and must give the same fonts and the same messages, even
  // with three jobs finishing in whatever order.
  for (const auto& paths :
       {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"b", "a"}}) {
    // Without this the second pass could be comparing files left by the first.
    fs::remove_all(FsPath(Path("out")));
    std::vector<std::string> arguments = {"--batch", "--otf", "--output-dir", "out", "--jobs", "3"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const ProcessResult result = RunProgram(arguments, dir_);
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_error,
                HasSubstr("8 PFM files: 8 OpenType files written, 0 failed"));
    EXPECT_THAT(result.standard_error,
                HasSubstr("kelmetra: warning: 5 fonts claim the Windows family \"BIG\", more than "
                          "the four that one Windows family holds: each takes its FontName as its "
                          "family name (name ID 1), and keeps the family in name IDs 16 and 17: "));
    EXPECT_THAT(result.standard_error,
                HasSubstr("kelmetra: warning: 2 fonts claim the Windows family \"Twin\", 2 of them "
                          "as Regular:"));
    std::map<std::string, std::string> fonts;
    for (const auto& [stem, family] : want) {
      fonts[stem] = ReadFile(Path("out/" + stem + ".otf"));
      EXPECT_EQ(NameOf(fonts[stem], 1), family) << stem;
    }
    EXPECT_EQ(NameOf(fonts["big1"], 16), "Tiny");  // the Type 1 family stays in ID 16
    // An empty map marks the first pass, whose results become the reference for the second.
    if (first_fonts.empty()) {
      first_fonts = fonts;
      first_error = result.standard_error;
    } else {
      EXPECT_EQ(fonts, first_fonts);
      EXPECT_EQ(result.standard_error, first_error);
    }
  }
}

// ------------------------------------------------------------ the corpus

std::string PythonWithFontTools() {
  // The system's interpreter is tried before the one on PATH, and the first that can import
  // fontTools wins. An empty result means that neither can.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import fontTools' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// The name goes into the shell command unquoted, so it must be a plain word.
bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The corpus as a batch of OpenType fonts, again on one thread and again
// on many, and as complete AFM files for the kerning they must apply.
TEST(OtfCorpusTest, IndependentReadersTakeEveryFont) {
  const fs::path corpus = CorpusDir();
  // Only the urw folder is looked for; once it is there, the other two are expected as well.
  if (!fs::is_directory(corpus / "urw")) GTEST_SKIP() << "no corpus at " << corpus;
  const std::string dir = TempDir();
  const std::string folders[] = {(corpus / "urw").string(), (corpus / "ams-cm").string(),
                                 (corpus / "more").string()};
  std::vector<std::string> otf = {"--batch", "--otf", "--quiet", "--output-dir", "otf"};
  otf.insert(otf.end(), std::begin(folders), std::end(folders));
  ASSERT_EQ(RunProgram(otf, dir).status, 0);
  // The same batch without --otf writes AFM files. They share their stems with the fonts, which is
  // how the kerning check pairs them below.
  std::vector<std::string> afm = {"--batch", "--quiet", "--output-dir", "afm"};
  afm.insert(afm.end(), std::begin(folders), std::end(folders));
  ASSERT_EQ(RunProgram(afm, dir).status, 0);
  const std::vector<fs::path> fonts = FilesIn(dir + "/otf", ".otf");
  // The exact size of the corpus, so a font dropped silently fails here. It has to change when
  // fonts are added or removed.
  ASSERT_EQ(fonts.size(), 115u);

  // The same bytes on one thread and on many, and run after run.
  for (const char* jobs : {"1", "7"}) {
    // Each job count writes to a folder of its own, again1 and again7, and both are compared with
    // the first batch, which left the number of jobs to the program.
    std::vector<std::string> again = {
        "--batch", "--otf", "--quiet", "--jobs", jobs, "--output-dir", std::string("again") + jobs};
    again.insert(again.end(), std::begin(folders), std::end(folders));
    ASSERT_EQ(RunProgram(again, dir).status, 0);
    for (const fs::path& font : fonts) {
      EXPECT_EQ(ReadFile(dir + "/again" + jobs + "/" + font.filename().string()),
                ReadFile(font.string()))
          << font << " on " << jobs;
    }
  }

  // Every command overwrites this one log, so it is read in the failure message of the command
  // that just ran.
  const std::string log = dir + "/log";
  std::vector<std::string> skipped;
  if (HaveTool("ots-sanitize")) {
    for (const fs::path& font : fonts) {
      const std::string command =
          "ots-sanitize '" + font.string() + "' '" + dir + "/copy' >" + log + " 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << font << ": " << ReadFile(log);
    }
  } else {
    // A missing tool is noted and the remaining checks still run; the skip is reported at the very
    // end.
    skipped.push_back("ots-sanitize");
  }
  const std::string python = PythonWithFontTools();
  const std::string check = python + " " KELMETRA_SOURCE_DIR "/tests/opentype_check.py ";
  if (!python.empty()) {
    // All fonts go to the script in a single call, for both commands, rather than in one call per
    // font.
    std::string command = check + "resave";
    std::string families = check + "families";
    for (const fs::path& font : fonts) {
      command += " '" + font.string() + "'";
      families += " '" + font.string() + "'";
    }
    EXPECT_EQ(std::system((command + " >" + log + " 2>&1").c_str()), 0) << ReadFile(log);
    EXPECT_EQ(std::system((families + " >" + log + " 2>&1").c_str()), 0) << ReadFile(log);
    // Dingbats names its glyphs a1 to a191 in character set 0: reached by code.
    const std::string codes = check + "codes '" + dir + "/otf/uzdr.otf' '" +
                              (corpus / "urw" / "uzdr.pfb").string() + "' >" + log + " 2>&1";
    EXPECT_EQ(std::system(codes.c_str()), 0) << ReadFile(log);
    // Nested here because the kerning check is itself a Python script that is handed hb-shape.
    // Without fontTools it cannot run, and then fontTools alone is listed as missing.
    if (HaveTool("hb-shape")) {
      for (const fs::path& font : fonts) {
        const std::string kerning = check + "kerning hb-shape '" + font.string() + "' '" + dir +
                                    "/afm/" + font.stem().string() + ".afm' >" + log + " 2>&1";
        EXPECT_EQ(std::system(kerning.c_str()), 0) << ReadFile(log);
      }
    } else {
      skipped.push_back("hb-shape");
    }
  } else {
    skipped.push_back("fontTools");
  }
  // Done before the skip below, which returns from the test at once.
  fs::remove_all(FsPath(dir));
  if (!skipped.empty()) {
    std::string what;
    for (const std::string& tool : skipped) what += " " + tool;
    GTEST_SKIP() << "without" << what;
  }
}

}  // namespace
}  // namespace kelmetra::testing
