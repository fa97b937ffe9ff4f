// The batch mode as a user runs it: which font each PFM file gets in each
// layout, what a failure among many does, the order of the messages under
// many threads, the progress line, and a signal in the middle of a batch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "driver/pairing.h"
#include "driver/paths.h"
#include "driver/run.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::uint8_t> PfmNaming(const std::string& font_name) {
  PfmFont pfm;
  pfm.driver_info = font_name;
  pfm.pairs = {{{'A', 'O', -50}}};
  return Build(pfm);
}

// Fonts of one FontName differ by their Notice.
std::vector<std::uint8_t> FontNamed(const std::string& font_name,
                                    const std::string& notice = "Made for the tests") {
  Type1Source source;
  source.font_name = font_name;
  source.notice = notice;
  return BuildType1(source);
}

// Built by appending: GCC 12 warns wrongly of "literal" + std::to_string().
std::string Numbered(const char* prefix, int number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

std::string Why(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += "kelmetra: " + line + "\n";
  return text;
}

std::string Counted(std::size_t count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Paths as the program joins them: with the system's separator.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif
std::string Native(std::string text) {
  std::replace(text.begin(), text.end(), '/', kSeparator);
  return text;
}

// The font an AFM was made from, as its Comment line names it.
std::string FontOfAfm(const std::string& afm) {
  const std::string key = "Comment and the Type 1 font file ";
  const std::size_t at = afm.find(key);
  if (at == std::string::npos) return "(no AFM)";
  return afm.substr(at + key.size(), afm.find("\r\n", at) - at - key.size());
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempDir(); }
  void TearDown() override { fs::remove_all(FsPath(dir_)); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    fs::create_directories(FsPath(Path(name)).parent_path());
    WriteFile(Path(name), bytes);
  }
  // The names in a folder of the test's, "" for the test's own.
  std::set<std::string> Entries(const std::string& folder) const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(FsPath(Path(folder)), error)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // What `kelmetra --font FONT PFM` writes, the paths as the batch takes them;
  // a run that fails says why.
  std::string Single(const std::string& pfm, const std::string& font) const {
    ProcessResult run = RunProgram({"--font", Native(font), Native(pfm)}, dir_);
    EXPECT_EQ(run.status, 0) << pfm << ": " << run.standard_error;
    return run.standard_output;
  }

  std::string dir_;
};

// Each layout in a folder of its own, converted alone: the font chosen is
// the one the AFM's Comment names, and the AFM is the single run's.
TEST_F(BatchTest, FindsTheFontOfEachLayout) {
  struct File {
    std::string path;
    std::vector<std::uint8_t> bytes;
  };
  struct Case {
    std::string what;
    std::vector<File> files;
    std::string pfm;          // the one PFM of the case
    std::string font;         // the font it must get
    bool needs_case = false;  // names that differ only by case are two files
    // A font that no PFM pairs with, whose AFM would take the PFM's name.
    std::string clashing_font = {};
  };
  const auto pfm = PfmNaming("X-Roman");
  const auto font = FontNamed("X-Roman");
  const auto other = FontNamed("Other-Bold");
  const Case cases[] = {
      {"the same folder", {{"x.pfm", pfm}, {"x.pfb", font}}, "x.pfm", "x.pfb"},
      {"the layout Windows leaves: fonts above, PFM files in PFM below, in capitals",
       {{"PFM/TIR_____.PFM", pfm}, {"TIR_____.PFB", font}},
       "PFM/TIR_____.PFM",
       "TIR_____.PFB"},
      {"NAME.pfb before NAME.pfa",
       {{"x.pfm", pfm}, {"x.pfa", font}, {"x.pfb", font}},
       "x.pfm",
       "x.pfb"},
      {"the exact letter case before others",
       {{"x.pfm", pfm}, {"X.PFB", font}, {"x.PFB", font}, {"x.pfb", font}},
       "x.pfm",
       "x.pfb",
       true},
      {"other letter cases, in the order of their names",
       {{"x.pfm", pfm}, {"x.Pfb", font}, {"X.pfb", font}},
       "x.pfm",
       "X.pfb",
       true},
      {"the PFM's folder before its parent",
       {{"pfm/x.pfm", pfm}, {"pfm/x.pfb", font}, {"x.pfb", font}},
       "pfm/x.pfm",
       "pfm/x.pfb"},
      {"a NAME font of another FontName is passed over",
       {{"x.pfm", pfm}, {"x.pfb", other}, {"x.pfa", font}},
       "x.pfm",
       "x.pfa"},
      {"by FontName under the path given",
       {{"pfm/x.pfm", pfm}, {"fonts/tir.pfb", font}, {"fonts/x.pfb", other}},
       "pfm/x.pfm",
       "fonts/tir.pfb",
       false,
       "fonts/x.pfb"},
      {"by FontName in the parent folder",
       {{"pfm/x.pfm", pfm}, {"tir.pfa", font}},
       "pfm/x.pfm",
       "tir.pfa"},
      {"copies of one font are one font",
       {{"x.pfm", pfm}, {"a/tir.pfb", font}, {"b/tir.pfb", font}},
       "x.pfm",
       "a/tir.pfb"},
      {"a PFM without a font name takes the first NAME candidate",
       {{"x.pfm", PfmNaming("")}, {"x.pfb", other}, {"x.pfa", font}},
       "x.pfm",
       "x.pfb"},
      {".pfm in any letter case", {{"x.PfM", pfm}, {"x.pfb", font}}, "x.PfM", "x.pfb"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    if (c.needs_case) continue;
#endif
    const std::string folder = Numbered("case", ++number);
    for (const File& file : c.files) Put(folder + "/" + file.path, file.bytes);
    // The folder given is the case's own: its name starts every path.
    const std::string root = folder;
    ProcessResult run = RunProgram({"--batch", "--output-dir", "out" + folder, root}, dir_);
    if (c.clashing_font.empty()) {
      EXPECT_EQ(run.standard_error, Why({"1 PFM file: 1 AFM file written, 0 failed"}));
      EXPECT_EQ(run.status, 0);
    } else {
      EXPECT_EQ(run.standard_error,
                Native(Why({root + "/" + c.clashing_font + ": its AFM file out" + folder +
                                "/x.afm is that of " + root + "/" + c.pfm +
                                ", which comes first; nothing is written for the font",
                            "1 PFM file, 1 font without a PFM: 1 AFM file written, 1 failed"})));
      EXPECT_EQ(run.status, 1);
    }
    const std::string stem =
        c.pfm.substr(c.pfm.rfind('/') + 1, c.pfm.rfind('.') - c.pfm.rfind('/') - 1);
    const std::string afm = ReadFile(Path("out" + folder + "/" + stem + ".afm"));
    EXPECT_EQ(FontOfAfm(afm), Native(root + "/" + c.font));
    EXPECT_EQ(afm, Single(root + "/" + c.pfm, root + "/" + c.font));
  }
}
// The folders the search looks in, a root's own included: on Windows "C:"
// alone would be the drive's current folder, not its root.
TEST(BatchFolderTest, FolderAndParentAsTheUserWritesThem) {
  struct Case {
    std::string path, folder, parent;
  };
  std::vector<Case> cases = {
      {"x.pfm", "", ".."},
      {"fonts/x.pfm", "fonts", ""},
      {"psfonts/PFM/x.pfm", "psfonts/PFM", "psfonts"},
      {"/x.pfm", "/", "/"},
      {"/psfonts/x.pfm", "/psfonts", "/"},
  };
#ifdef _WIN32
  cases.push_back({"C:\\x.pfm", "C:\\", "C:\\"});
  cases.push_back({"C:\\psfonts\\x.pfm", "C:\\psfonts", "C:\\"});
  cases.push_back({"C:/psfonts/x.pfm", "C:/psfonts", "C:/"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(ParentFolder(FolderOf(c.path)), c.parent);
  }
}

// The TeX tree's font folder of a PFM folder: the last part named pfm, in
// any letter case, becomes type1; a folder without one has none.
TEST(BatchFolderTest, TheTexFontFolderReplacesTheLastPfmPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"fonts/pfm/public/cm", "fonts/type1/public/cm"},
      {"pfm", "type1"},
      {"/usr/share/texmf/fonts/pfm", "/usr/share/texmf/fonts/type1"},
      {"psfonts/PFM", "psfonts/type1"},
      {"a/pfm/b/pfm/c", "a/pfm/b/type1/c"},
      {"fonts/pfms/x", ""},
      {"fonts/xpfm", ""},
      {"", ""},
  };
  for (const auto& [folder, fonts] : cases) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(TexFontFolder(folder), fonts);
  }
  // Each folder once: the parent of pfm/x is the TeX tree's pfm itself.
  EXPECT_EQ(PairingFolders("t/pfm"), (std::vector<std::string>{"t/pfm", "t", "t/type1"}));
}

// The TeX layout: the fonts of fonts/pfm/FAMILY are in fonts/type1/FAMILY,
// found by NAME and by FontName although only the pfm tree is named; what
// the type1 tree holds besides is not converted.
TEST_F(BatchTest, ATexTreePairsThroughItsType1Folder) {
  Put("fonts/pfm/public/cm/cmr10.pfm", PfmNaming("CMR10"));
  Put("fonts/type1/public/cm/cmr10.pfb", FontNamed("CMR10"));
  Put("fonts/pfm/public/cm/cmbx10.pfm", PfmNaming("CMBX10"));
  Put("fonts/type1/public/cm/bold.pfb", FontNamed("CMBX10"));
  Put("fonts/type1/public/cm/other.pfm", PfmNaming("CMR10"));
  ProcessResult run = RunProgram({"--batch", "--output-dir", "out", Native("fonts/pfm")}, dir_);
  EXPECT_EQ(run.standard_error, Why({"2 PFM files: 2 AFM files written, 0 failed"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Entries("out"), (std::set<std::string>{"cmbx10.afm", "cmr10.afm"}));
  EXPECT_EQ(ReadFile(Path("out/cmr10.afm")),
            Single("fonts/pfm/public/cm/cmr10.pfm", "fonts/type1/public/cm/cmr10.pfb"));
  EXPECT_EQ(FontOfAfm(ReadFile(Path("out/cmbx10.afm"))), Native("fonts/type1/public/cm/bold.pfb"));
}

// A pfm tree named without its fonts: each PFM says what it missed, and
// the batch says once where it looked and that the fonts may be elsewhere.
TEST_F(BatchTest, ABatchThatFindsNoFontSaysWhereItLookedOnce) {
  Put("fonts/pfm/a/x.pfm", PfmNaming("X-Roman"));
  Put("fonts/pfm/b/y.pfm", PfmNaming("Y-Roman"));
  ProcessResult run = RunProgram({"--batch", "--output-dir", "out", Native("fonts/pfm")}, dir_);
  const std::string hint = Native(
      "no PFM file found its font: the search looked in fonts/pfm/a, fonts/pfm, fonts/type1/a, "
      "fonts/pfm/b, fonts/type1/b and under the paths given (0 fonts); the fonts may be in "
      "another tree, which can be named as a PATH too");
  EXPECT_THAT(run.standard_error, HasSubstr(Why({hint, "2 PFM files: 0 AFM files written, 2 failed"})));
  EXPECT_EQ(run.standard_error.find(hint), run.standard_error.rfind(hint));
  EXPECT_EQ(run.status, 1);
  // One PFM that finds its font is enough to say nothing.
  Put("fonts/type1/a/x.pfb", FontNamed("X-Roman"));
  EXPECT_THAT(
      RunProgram({"--batch", "--output-dir", "out", Native("fonts/pfm")}, dir_).standard_error,
              Not(HasSubstr("no PFM file found its font")));
}

// The output folder is made with every parent it lacks, through the user's
// own links as mkdir -p goes; a file in the way ends the run before any PFM.
TEST_F(BatchTest, TheOutputFolderIsMadeWithItsParents) {
  Put("fonts/x.pfm", PfmNaming("Tiny-Regular"));
  Put("fonts/x.pfb", FontNamed("Tiny-Regular"));
  Put("file", {});
  struct Case {
    std::string output_dir;
    std::string written;  // the AFM, when the folder can be made
    std::string reason;
  };
  std::vector<Case> cases = {
      {"new/a/b", "new/a/b/x.afm", ""},
  };
#ifndef _WIN32
  cases.push_back({"new/./c/../d/", "new/d/x.afm", ""});
  cases.push_back({"file", "", "Not a directory"});
  fs::create_directory(Path("real"));
  fs::create_directory_symlink("real", Path("mine"));
  cases.push_back({"mine/e", "real/e/x.afm", ""});
  cases.push_back({"file/f", "", "Not a directory"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_dir);
    ProcessResult run = RunProgram({"--batch", "--output-dir", c.output_dir, "fonts"}, dir_);
    if (c.reason.empty()) {
      EXPECT_EQ(run.standard_error, Why({"1 PFM file: 1 AFM file written, 0 failed"}));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(FontOfAfm(ReadFile(Path(c.written))), Native("fonts/x.pfb"));
    } else {
      EXPECT_EQ(run.standard_error, Why({"can not make the folder " + c.output_dir +
                                         " for the AFM files: " + c.reason}));
      EXPECT_EQ(run.status, 1);
    }
  }
  EXPECT_EQ(ReadFile(Path("file")), "");
}

// A PFM without a font, a broken one, a font named as a PFM and one whose
// only candidates are not its font, among good ones: each says why in path
// order, the good ones are written as single runs write them, and the exit
// status says that not all were.
TEST_F(BatchTest, ABrokenPairAmongGoodOnesFailsAloneAndIsCounted) {
  Put("fonts/a.pfm", PfmNaming("A-Roman"));
  Put("fonts/a.pfb", FontNamed("A-Roman"));
  Put("fonts/b.pfm", PfmNaming("B-Roman"));
  Put("fonts/pfm/c.pfm", PfmNaming("C-Roman"));  // no font anywhere
  PfmFont broken;
  broken.driver_info = "A-Roman";
  broken.size = 3;
  Put("fonts/d.pfm", Build(broken));
  Put("fonts/e.pfm", PfmNaming("E-Roman"));
  Put("fonts/e.pfb", FontNamed("Other-Bold"));
  Put("fonts/e.pfa", TrueTypeLikeBytes());
  Put("fonts/f.pfm", FontNamed("F-Roman"));  // a font given the PFM's name
  Put("fonts/pfm/b.pfb", FontNamed("B-Roman"));
  Put("fonts/pfm/bb.pfm", PfmNaming(""));  // no font name, no NAME font
  Put("fonts/two.pfm", PfmNaming("Two-Roman"));
  Put("fonts/t1/two.pfb", FontNamed("Two-Roman", "one"));
  Put("fonts/t2/two.pfb", FontNamed("Two-Roman", "two"));
  ProcessResult run = RunProgram({"--batch", "--output-dir", "out", "fonts"}, dir_);
  EXPECT_EQ(
      run.standard_error,
      Native(Why(
          {"fonts/d.pfm is not a valid PFM file.",
           "fonts/d.pfm: dfSize says 3 bytes, but the file has 225 (they must differ by "
           "less than a tenth)",
           "fonts/e.pfm: no Type 1 font found with the FontName E-Roman of its dfDriverInfo: "
           "none of the fonts in fonts, in . or under the paths given has it (6 searched)",
           "fonts/e.pfm: fonts/e.pfb is the font Other-Bold",
           "fonts/e.pfm: fonts/e.pfa: not a Type 1 font", "fonts/f.pfm is not a valid PFM file.",
           "fonts/f.pfm: dfSize says 677 bytes, but the file has 1753 (they must differ by "
           "less than a tenth)",
           "fonts/f.pfm is a Type 1 font, not a PFM file",
           "fonts/pfm/bb.pfm: the PFM file names no font (dfDriverInfo is empty), and there "
           "is no bb.pfb or bb.pfa in fonts/pfm, fonts or fonts/type1",
           "fonts/pfm/c.pfm: no Type 1 font found with the FontName C-Roman of its "
           "dfDriverInfo: none of the fonts in fonts/pfm, in fonts, in fonts/type1 or under "
           "the paths given has it (6 searched)",
           "fonts/two.pfm: two fonts have the FontName Two-Roman and differ: "
           "fonts/t1/two.pfb and fonts/t2/two.pfb",
           "8 PFM files: 2 AFM files written, 6 failed"})));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Entries("out"), (std::set<std::string>{"a.afm", "b.afm"}));
  EXPECT_EQ(ReadFile(Path("out/a.afm")), Single("fonts/a.pfm", "fonts/a.pfb"));
  EXPECT_EQ(ReadFile(Path("out/b.afm")), Single("fonts/b.pfm", "fonts/pfm/b.pfb"));
}

#ifndef _WIN32
// A folder under a PATH that cannot be read is told, and fails the batch
// (exit status 1) although every PFM file found was converted. Root reads
// any folder, so there the run drops to the user nobody first.
TEST_F(BatchTest, AnUnreadableFolderUnderAPathFailsTheBatch) {
  Put("in/a.pfm", PfmNaming("A-Roman"));
  Put("in/a.pfb", FontNamed("A-Roman"));
  Put("in/locked/b.pfm", PfmNaming("A-Roman"));
  ASSERT_EQ(chmod(Path("in/locked").c_str(), 0), 0);
  ProcessSetup setup;
  if (geteuid() == 0) {
    for (const std::string& folder : {dir_, Path("in")}) {
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    setup.in_child = [] {
      if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(99);
    };
  }
  ProcessResult run = RunProgram({"--batch", "--output-dir", "out", "in"}, dir_, setup);
  chmod(Path("in/locked").c_str(), 0700);
  ASSERT_NE(run.status, 99) << "the user nobody could not be taken";
  EXPECT_EQ(run.standard_error, Why({"can not read the folder in/locked: Permission denied",
                                     "1 PFM file: 1 AFM file written, 0 failed"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Entries("out"), (std::set<std::string>{"a.afm"}));
}
#endif

// Each font is read once, before the conversions: a font that goes away or
// changes afterwards fails only the PFM files that need it, each with one
// reason, and a copy that goes leaves its twin to serve.
TEST_F(BatchTest, AFontThatGoesOrChangesMidwayFailsOnlyItsOwnPfmFiles) {
  Put("pfm/p1.pfm", PfmNaming("A-Roman"));
  Put("pfm/p2.pfm", PfmNaming("A-Roman"));
  Put("pfm/q.pfm", PfmNaming("Q-Roman"));
  Put("pfm/r.pfm", PfmNaming("R-Roman"));
  Put("pfm/r.pfb", FontNamed("R-Roman"));
  Put("copies/a.pfb", FontNamed("A-Roman"));  // the first of two copies in path order
  Put("fonts/a.pfb", FontNamed("A-Roman"));
  Put("fonts/q.pfb", FontNamed("Q-Roman"));
  // Given with the system's separator, as the batch joins the rest.
  std::vector<std::string> arguments = {
      "--batch",           "--jobs",           "2",
      "--output-dir",      Native(Path("out")), Native(Path("pfm")),
      Native(Path("fonts")), Native(Path("copies"))};
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  Sink out, err;
  Console console{out, -1, err};
  console.fonts_read = [this] {
    fs::remove(FsPath(Path("copies/a.pfb")));
    fs::remove(FsPath(Path("fonts/q.pfb")));
    Put("pfm/r.pfb", FontNamed("R-Roman", "Another notice, another font"));
  };
  EXPECT_EQ(RunKelmetra(views, console), 1);
  const std::size_t r_size = FontNamed("R-Roman").size();
  const std::size_t r_now = ReadFile(Path("pfm/r.pfb")).size();
  EXPECT_EQ(err.contents(),
            Native(Why({Path("pfm/q.pfm") + ": can not open " + Path("fonts/q.pfb") +
                            ": No such file or directory",
                        Path("pfm/r.pfm") + ": " + Path("pfm/r.pfb") +
                            " changed while the batch ran (" + std::to_string(r_size) +
                            " bytes when it was first read, " + std::to_string(r_now) +
                            " now); it is not read again",
                        "4 PFM files: 2 AFM files written, 2 failed"})));
  EXPECT_EQ(Entries("out"), (std::set<std::string>{"p1.afm", "p2.afm"}));
  EXPECT_EQ(FontOfAfm(ReadFile(Path("out/p1.afm"))), Native(Path("fonts/a.pfb")));
}

// The second PFM (in path order) of one output name is refused, and the
// first one's AFM is not overwritten.
// A folder of fonts without PFM files, pairs and a PFM without a font: each
// kind gives its result, a font that a PFM pairs with (or a copy of it) is
// converted once, and the map lists each font written once.
TEST_F(BatchTest, FontsWithoutAPfmAreConvertedAloneAndMapped) {
  Put("fonts/alone/a.pfb", FontNamed("A-Alone"));
  Put("fonts/alone/z.pfa", FontNamed("Z-Alone"));
  Put("fonts/pair/b.pfm", PfmNaming("B-Roman"));
  Put("fonts/pair/b.pfb", FontNamed("B-Roman"));
  Put("fonts/pair/b.pfa", FontNamed("B-Roman"));
  Put("fonts/orphan/c.pfm", PfmNaming("C-Roman"));
  ProcessResult run =
      RunProgram({"--batch", "--output-dir", "out", "--map", "out/fonts.map", "fonts"}, dir_);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error,
            Native(Why({"fonts/orphan/c.pfm: no Type 1 font found with the FontName C-Roman of "
                        "its dfDriverInfo: none of the fonts in fonts/orphan, in fonts or under "
                        "the paths given has it (4 searched)",
                        "2 PFM files, 2 fonts without a PFM: 3 AFM files written, 1 failed"})));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Entries("out"), (std::set<std::string>{"a.afm", "b.afm", "fonts.map", "z.afm"}));
  EXPECT_EQ(ReadFile(Path("out/b.afm")), Single("fonts/pair/b.pfm", "fonts/pair/b.pfb"));
  const std::string alone = ReadFile(Path("out/z.afm"));
  EXPECT_THAT(alone, HasSubstr("\r\nComment Metrics generated from the Type 1 font file " +
                               Native("fonts/alone/z.pfa") + " alone\r\n"));
  EXPECT_THAT(alone, Not(HasSubstr("KPX")));
  EXPECT_EQ(ReadFile(Path("out/fonts.map")),
            "% Map file written by Kelmetra\n"
            "a A-Alone <a.pfb\n"
            "b B-Roman <b.pfb\n"
            "z Z-Alone <z.pfa\n");

  // A map that Kelmetra did not write is kept, and fails the batch.
  Put("other.map", {'x', '\n'});
  run = RunProgram({"--batch", "--quiet", "--output-dir", "out", "--map", "other.map",
                    "fonts/alone"},
                   dir_);
  EXPECT_EQ(run.standard_error,
            Why({"other.map is not a map file that Kelmetra wrote; it is kept, and no map is "
                 "written"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(Path("other.map")), "x\n");
  // --otf has no map.
  run = RunProgram({"--batch", "--otf", "--output-dir", "o2", "--map", "m", "fonts"}, dir_);
  EXPECT_THAT(run.standard_error, HasSubstr("--map does not combine with --otf"));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(FsPath(Path("o2"))));
  // With --otf the fonts alone become OpenType fonts too, each the one that
  // the single --otf --no-pfm run makes.
  run = RunProgram({"--batch", "--otf", "--quiet", "--output-dir", "o3", "fonts"}, dir_);
  EXPECT_EQ(run.standard_error,
            Native(Why({"fonts/orphan/c.pfm: no Type 1 font found with the FontName C-Roman of "
                        "its dfDriverInfo: none of the fonts in fonts/orphan, in fonts or under "
                        "the paths given has it (4 searched)"})));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Entries("o3"), (std::set<std::string>{"a.otf", "b.otf", "z.otf"}));
  ASSERT_EQ(RunProgram({"--otf", "--quiet", "--font", "fonts/alone/z.pfa", "--no-pfm", "z1.otf"},
                       dir_)
                .status,
            0);
  EXPECT_EQ(ReadFile(Path("o3/z.otf")), ReadFile(Path("z1.otf")));
}

TEST_F(BatchTest, TwoPfmFilesOfOneOutputNameWriteTheFirstOnly) {
  Put("a/x.pfm", PfmNaming("A-Roman"));
  Put("a/x.pfb", FontNamed("A-Roman"));
  Put("b/x.pfm", PfmNaming("B-Roman"));
  Put("b/x.pfb", FontNamed("B-Roman"));
  ProcessResult run = RunProgram({"--batch", "--output-dir", "out", "b", "a"}, dir_);
  EXPECT_EQ(run.standard_error,
            Native(Why({"b/x.pfm: its AFM file out/x.afm is that of a/x.pfm, which comes first; "
                        "nothing is written for it",
                        "2 PFM files: 1 AFM file written, 1 failed"})));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(Path("out/x.afm")), Single("a/x.pfm", "a/x.pfb"));
}

// A batch replaces only what Kelmetra wrote, of any version and either AFM
// form; every other file at an output name is kept, told by name and
// counted as failed, unless --replace; a font file stays even then.
TEST_F(BatchTest, OnlyFilesThatKelmetraWroteAreReplaced) {
  struct Case {
    std::string what;
    std::string existing;  // the bytes at NAME.afm before the batch
    bool ours;             // replaced without --replace
    bool font;             // kept even with --replace
  };
  const std::vector<std::uint8_t> pfb = FontNamed("F-Roman");
  const Case cases[] = {
      {"a default AFM", "StartFontMetrics 3.0\r\nComment Kelmetra v 1.5.1\r\n", true, false},
      {"another version, LF", "StartFontMetrics 4.1\nComment Kelmetra v 2.0\nC 32 ;\n", true, false},
      {"CR alone", "StartFontMetrics 2.0\rComment Kelmetra v 9\r", true, false},
      {"a maker's AFM", "StartFontMetrics 4.1\r\nComment Copyright URW\r\n", false, false},
      {"the comment first", "Comment Kelmetra v 1.5.1\r\nStartFontMetrics 3.0\r\n", false, false},
      {"a third line", "StartFontMetrics 3.0\r\nComment\r\nComment Kelmetra v 1\r\n", false, false},
      {"no version", "StartFontMetrics 3.0\r\nComment Kelmetra\r\n", false, false},
      {"an empty file", "", false, false},
      {"a Type 1 font", std::string(pfb.begin(), pfb.end()), false, true},
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = Numbered("f", static_cast<int>(i));
    Put("fonts/" + name + ".pfm", PfmNaming("F-Roman"));
    Put("fonts/" + name + ".pfb", pfb);
    Put("fonts/" + name + ".afm", {cases[i].existing.begin(), cases[i].existing.end()});
    if (!cases[i].ours) ++kept;
  }
  const std::string expected = Single("fonts/f0.pfm", "fonts/f0.pfb");
  // The output folder is the fonts' own, the meeting --output-dir is for.
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "--replace" : "without --replace");
    std::vector<std::string> arguments{"--batch", "--output-dir", "fonts", "fonts"};
    if (replace) arguments.insert(arguments.begin() + 1, "--replace");
    ProcessResult run = RunProgram(arguments, dir_);
    std::string why = Why({Native("warning: the output folder fonts holds 9 of the PFM files of this batch; ") +
                           (replace ? "--replace replaces every file there but a font"
                                    : "only the files there that Kelmetra wrote are replaced")});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::string afm = Native("fonts/" + Numbered("f", static_cast<int>(i)) + ".afm");
      const std::string pfm = Native("fonts/" + Numbered("f", static_cast<int>(i)) + ".pfm");
      if (cases[i].font) {
        why += Why({pfm + ": " + afm + " is a font file; it is not replaced"});
      } else if (!cases[i].ours && !replace) {
        why += Why({pfm + ": " + afm +
                    " is not a file that Kelmetra wrote; it is kept (--replace replaces it)"});
      }
    }
    const std::size_t failed = replace ? 1 : kept;
    why += Why({"9 PFM files: " + Counted(9 - failed, "AFM file") + " written, " +
                std::to_string(failed) + " failed"});
    EXPECT_EQ(run.standard_error, why);
    EXPECT_EQ(run.status, 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].what);
      const bool stays = cases[i].font || (!cases[i].ours && !replace);
      // f0's AFM, written by this batch, names f0; every other its own PFM.
      std::string written = expected;
      const std::string stem = Numbered("f", static_cast<int>(i));
      for (std::size_t at = 0; (at = written.find("f0.pf", at)) != std::string::npos; at += 2) {
        written.replace(at, 2, stem);
      }
      EXPECT_EQ(ReadFile(Path("fonts/" + stem + ".afm")), stays ? cases[i].existing : written);
    }
  }
}

// An OpenType font that an earlier batch wrote is replaced by the next one;
// a file of another maker at the same name is kept.
TEST_F(BatchTest, AnOpenTypeFontIsReplacedOnlyWhenKelmetraMadeIt) {
  Put("fonts/a.pfm", PfmNaming("A-Roman"));
  Put("fonts/a.pfb", FontNamed("A-Roman"));
  Put("fonts/b.pfm", PfmNaming("B-Roman"));
  Put("fonts/b.pfb", FontNamed("B-Roman"));
  const std::vector<std::string> batch{"--batch", "--otf", "--output-dir", "out", "fonts"};
  ASSERT_EQ(RunProgram(batch, dir_).status, 0);
  const std::string first = ReadFile(Path("out/a.otf"));
  Put("out/b.otf", {'n', 'o', 't', 'e', 's'});
  ProcessResult again = RunProgram(batch, dir_);
  EXPECT_THAT(again.standard_error,
              HasSubstr(Why({Native("fonts/b.pfm: out/b.otf is not a file that Kelmetra wrote; it "
                                    "is kept (--replace replaces it)"),
                             "2 PFM files: 1 OpenType file written, 1 failed"})));
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(ReadFile(Path("out/a.otf")), first);
  EXPECT_EQ(ReadFile(Path("out/b.otf")), "notes");
}

// Many files on many threads: the messages come in path order every time,
// and each AFM is the single run's.
TEST_F(BatchTest, MessagesComeInPathOrderWhateverTheThreadsDo) {
  std::set<std::string> written;
  for (int i = 0; i < 60; ++i) {
    const std::string name = Numbered("f", 100 + i);
    Put("fonts/" + name + ".pfm", PfmNaming(Numbered("F", i)));
    if (i % 3 == 0) {
      Put("fonts/" + name + ".pfb", TrueTypeLikeBytes());
      Put("fonts/" + name + ".pfa", {});
    } else {
      Put("fonts/" + name + ".pfa", FontNamed(Numbered("F", i)));
      written.insert(name + ".afm");
    }
  }
  // The broken ones are told by the candidates they tried.
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    if (i % 3 != 0) continue;
    const std::string name = Numbered("f", 100 + i);
    expected +=
        Why({"fonts/" + name + ".pfm: no Type 1 font found with the FontName " + Numbered("F", i) +
                 " of its dfDriverInfo: none of the fonts in fonts, in . or under the "
                 "paths given has it (80 searched)",
             "fonts/" + name + ".pfm: fonts/" + name + ".pfb: not a Type 1 font",
             "fonts/" + name + ".pfm: fonts/" + name +
                 ".pfa: not a Type 1 font (empty "
                 "file)"});
  }
  expected += Why({"60 PFM files: 40 AFM files written, 20 failed"});
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ProcessResult run = RunProgram({"--batch", "--jobs=16", "--output-dir", "out", "fonts"}, dir_);
    EXPECT_EQ(run.standard_error, Native(expected));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Entries("out"), written);
  }
  for (const std::string& afm : written) {
    const std::string name = afm.substr(0, afm.size() - 4);
    EXPECT_EQ(ReadFile(Path("out/" + afm)),
              Single("fonts/" + name + ".pfm", "fonts/" + name + ".pfa"))
        << name;
  }
  // --quiet leaves the errors alone.
  ProcessResult quiet =
      RunProgram({"--batch", "--quiet", "--output-dir", "out", "--", "fonts"}, dir_);
  EXPECT_EQ(quiet.standard_error, Native(expected.substr(0, expected.rfind("kelmetra: 60"))));
  EXPECT_EQ(quiet.status, 1);
}

// What the command line and the paths may hold: a message and exit 1, and
// nothing made, not even the output folder.
TEST_F(BatchTest, UsageErrorsAndPathsWithoutPfmFilesWriteNothing) {
  Put("fonts/readme.txt", {'h', 'i'});
  Put("fonts/x.pfb", FontNamed("X-Roman"));
  Put("fonts/empty/notes.txt", {});
  struct Case {
    std::vector<std::string> arguments;
    std::string standard_error;
  };
  const std::string help = " (see 'kelmetra --help')";
  const Case cases[] = {
      {{"--batch", "fonts"},
       Why({"--batch needs --output-dir DIR, the folder for the AFM files" + help})},
      {{"--batch", "--output-dir", "out"},
       Why({"--batch needs the PFM files or folders to convert" + help})},
      {{"--batch", "--output-dir=", "fonts"},
       Why({"--output-dir needs the name of a folder" + help})},
      {{"--batch", "--output-dir", "out", "--output-dir", "o2", "fonts"},
       Why({"--output-dir is given twice" + help})},
      {{"--batch", "--jobs=2", "--output-dir", "out", "--jobs", "2", "fonts"},
       Why({"--jobs is given twice" + help})},
      {{"--batch", "--jobs", "0", "--output-dir", "out", "fonts"},
       Why({"--jobs takes a number of threads from 1 to 256, not '0'" + help})},
      {{"--batch", "--jobs=4x", "--output-dir", "out", "fonts"},
       Why({"--jobs takes a number of threads from 1 to 256, not '4x'" + help})},
      {{"--batch", "--jobs=257", "--output-dir", "out", "fonts"},
       Why({"--jobs takes a number of threads from 1 to 256, not '257'" + help})},
      {{"--batch", "--font", "x.pfb", "--output-dir", "out", "fonts"},
       Why({"--batch finds the font of each PFM file itself; it does not combine with --font" +
            help})},
      {{"--batch", "--verbose", "--output-dir", "out", "fonts"},
       Why({"--batch makes AFM files; it does not combine with verbose mode" + help})},
      {{"--batch", "--output-dir", "out", "--fast", "fonts"},
       Why({"unknown option '--fast'" + help})},
      // No short switches: "-v" and "/V" are paths.
      {{"--batch", "--output-dir", "out", "-v", "/V", "fonts"},
       Why({"can not find -v: No such file or directory",
            "can not find /V: No such file or directory"})},
      {{"--batch", "--output-dir", "out", "fonts/empty"},
       Why({"no PFM file found (*.pfm in any letter case) in 1 path given"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ProcessResult run = RunProgram(c.arguments, dir_);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, c.standard_error);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Entries(""), (std::set<std::string>{"fonts"}));
  }
  // --help wins here too.
  EXPECT_THAT(RunProgram({"--batch", "--help"}, dir_).standard_output,
              HasSubstr("kelmetra --batch --output-dir DIR"));
}

#ifndef _WIN32
// Links to folders are not followed, a link to a PFM file is; a font named
// as a path is searched by FontName; the output folder is made, parents and
// all.
TEST_F(BatchTest, TheSearchSkipsLinksToFoldersAndTakesFontsNamed) {
  Put("fonts/a.pfm", PfmNaming("A-Roman"));
  Put("elsewhere/b.pfm", PfmNaming("B-Roman"));
  Put("fonts/b.pfb", FontNamed("B-Roman"));
  Put("elsewhere/sub/c.pfm", PfmNaming("A-Roman"));
  Put("loose/anything.pfb", FontNamed("A-Roman"));
  fs::create_directory_symlink("../elsewhere", FsPath(Path("fonts/folder-link")));
  fs::create_symlink("../elsewhere/b.pfm", FsPath(Path("fonts/b.pfm")));
  ProcessResult run =
      RunProgram({"--batch", "--output-dir", "made/out", "fonts", "loose/anything.pfb"}, dir_);
  EXPECT_EQ(run.standard_error, Why({"2 PFM files: 2 AFM files written, 0 failed"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Entries("made/out"), (std::set<std::string>{"a.afm", "b.afm"}));
  EXPECT_EQ(FontOfAfm(ReadFile(Path("made/out/a.afm"))), "loose/anything.pfb");
  EXPECT_EQ(FontOfAfm(ReadFile(Path("made/out/b.afm"))), "fonts/b.pfb");
}

// What a batch skips is told, not dropped: an empty PATH, by its place
// among the arguments, and a .pfm link that leads nowhere. The rest is
// converted and the run succeeds; --quiet leaves the warnings out.
TEST_F(BatchTest, AnEmptyPathAndADanglingLinkAreToldAndSkipped) {
  Put("fonts/a.pfm", PfmNaming("A-Roman"));
  Put("fonts/a.pfb", FontNamed("A-Roman"));
  fs::create_symlink("../gone/b.pfm", FsPath(Path("fonts/b.pfm")));
  fs::create_symlink("b.pfm", FsPath(Path("fonts/loop.pfm")));  // to the dangling one
  const std::vector<std::string> arguments{"--batch", "--output-dir", "out", "", "fonts"};
  ProcessResult run = RunProgram(arguments, dir_);
  EXPECT_EQ(run.standard_error,
            Why({"warning: argument 4 is an empty PATH, which names nothing; it is skipped",
                 "warning: fonts/b.pfm is a link to ../gone/b.pfm, which does not exist; it is "
                 "skipped",
                 "warning: fonts/loop.pfm is a link to b.pfm, which does not exist; it is skipped",
                 "1 PFM file: 1 AFM file written, 0 failed"}));
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> quiet = arguments;
  quiet.push_back("--quiet");
  EXPECT_EQ(RunProgram(quiet, dir_).standard_error, "");
}

// Renders what a terminal shows: a carriage return goes back to the start
// of the line, a line feed ends it.
std::string Screen(const std::string& written) {
  std::string screen;
  std::string line;
  std::size_t column = 0;
  for (char c : written) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      line.erase(line.find_last_not_of(' ') + 1);
      screen += line + "\n";
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  line.erase(line.find_last_not_of(' ') == std::string::npos ? 0 : line.find_last_not_of(' ') + 1);
  return screen + line;
}

// Standard error on a pseudo-terminal in raw mode, read back whole.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_name_ = ptsname(master_);
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return !slave_name_.empty(); }
  // For ProcessSetup::in_child.
  std::function<void()> AsStandardError() const {
    return [name = slave_name_] {
      int fd = open(name.c_str(), O_RDWR | O_NOCTTY);
      termios mode;
      if (fd < 0 || tcgetattr(fd, &mode) != 0) _exit(126);
      cfmakeraw(&mode);
      if (tcsetattr(fd, TCSANOW, &mode) != 0 || dup2(fd, 2) != 2) _exit(126);
      close(fd);
    };
  }
  // Everything written, once the program has ended.
  std::string Read() const {
    std::string text;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (;;) {
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1;
  std::string slave_name_;
};

// The count on a terminal, cleared at the end; never in a file, and never
// with --quiet.
TEST_F(BatchTest, TheProgressLineIsShownOnATerminalOnly) {
  Put("fonts/a.pfm", PfmNaming("A-Roman"));
  Put("fonts/a.pfb", FontNamed("A-Roman"));
  Put("fonts/b.pfm", PfmNaming("B-Roman"));
  Put("fonts/c.pfm", PfmNaming("A-Roman"));
  const std::string messages =
      Why({"fonts/b.pfm: no Type 1 font found with the FontName B-Roman of its dfDriverInfo: "
           "none of the fonts in fonts, in . or under the paths given has it (1 searched)",
           "3 PFM files: 2 AFM files written, 1 failed"});
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "");
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    std::vector<std::string> arguments{"--batch", "--output-dir", "out", "fonts"};
    if (quiet) arguments.push_back("--quiet");
    ProcessSetup setup;
    setup.in_child = terminal.AsStandardError();
    ProcessResult run = RunProgram(arguments, dir_, setup);
    EXPECT_EQ(run.status, 1);
    const std::string written = terminal.Read();
    if (quiet) {
      EXPECT_EQ(written, messages.substr(0, messages.find("kelmetra: 3 PFM")));
    } else {
      EXPECT_THAT(written, HasSubstr("\r[0/3] fonts/a.pfm"));
      EXPECT_EQ(Screen(written), messages);
    }
  }
  ProcessResult in_a_file = RunProgram({"--batch", "--output-dir", "out", "fonts"}, dir_);
  EXPECT_EQ(in_a_file.standard_error, messages);
}

// Starts the program with standard error in a file and returns at once.
pid_t Start(const std::vector<std::string>& arguments, const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "rb", stdin) ||
        !freopen(".stderr", "wb", stderr)) {
      _exit(127);
    }
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{const_cast<char*>(KELMETRA_BINARY)};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KELMETRA_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// A signal in the middle of a batch: every AFM finished is kept whole, and no
// temporary file is left. One PFM is a FIFO that nobody writes, so its worker
// waits there for ever while the others finish.
TEST_F(BatchTest, ASignalKeepsTheFinishedFilesAndNoTemporaryOne) {
  std::set<std::string> finished;
  for (char c = 'a'; c <= 'l'; ++c) {
    const std::string name(1, c);
    Put("fonts/" + name + ".pfm", PfmNaming("F-" + name));
    Put("fonts/" + name + ".pfb", FontNamed("F-" + name));
    finished.insert(name + ".afm");
  }
  ASSERT_EQ(mkfifo(Path("fonts/f.pfm.fifo").c_str(), 0600), 0);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::remove_all(FsPath(Path("out")));
    pid_t pid =
        Start({"--batch", "--jobs", "4", "--output-dir", "out", "fonts", "fonts/f.pfm.fifo"}, dir_);
    ASSERT_GT(pid, 0);
    // Every file but the FIFO has its AFM once its name is there: the
    // rename is the last step.
    for (int wait = 0; wait < 2000 && Entries("out") != finished; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Entries("out"), finished);
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(Entries("out"), finished);
    EXPECT_EQ(ReadFile(Path("out/c.afm")), Single("fonts/c.pfm", "fonts/c.pfb"));
  }
}

// A signal while the threads write: whenever it comes, each AFM there is
// whole, none finished before it is lost, and no temporary file is left.
TEST_F(BatchTest, ASignalWhileTheThreadsWriteLeavesNoTemporaryFile) {
  for (int i = 0; i < 150; ++i) {
    const std::string name = Numbered("f", 100 + i);
    Put("fonts/" + name + ".pfm", PfmNaming(Numbered("F-", i)));
    Put("fonts/" + name + ".pfb", FontNamed(Numbered("F-", i)));
  }
  ASSERT_EQ(RunProgram({"--batch", "--output-dir", "whole", "fonts"}, dir_).status, 0);
  ASSERT_EQ(mkfifo(Path("fonts/zz.pfm.fifo").c_str(), 0600), 0);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::remove_all(FsPath(Path("out")));
    // The FIFO keeps the batch alive until the signal.
    pid_t pid = Start(
        {"--batch", "--jobs", "8", "--output-dir", "out", "fonts", "fonts/zz.pfm.fifo"}, dir_);
    ASSERT_GT(pid, 0);
    std::set<std::string> before;
    for (int wait = 0; wait < 2000; ++wait) {
      before = Entries("out");
      if (std::any_of(before.begin(), before.end(),
                      [](const std::string& name) { return name.ends_with(".afm"); })) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    const std::set<std::string> after = Entries("out");
    for (const std::string& name : before) {
      if (name.ends_with(".afm")) {
        EXPECT_TRUE(after.contains(name)) << name;
      }
    }
    EXPECT_FALSE(after.empty());
    for (const std::string& name : after) {
      EXPECT_TRUE(name.ends_with(".afm")) << name;
      EXPECT_EQ(ReadFile(Path("out/" + name)), ReadFile(Path("whole/" + name))) << name;
    }
  }
}

// The same over the AFM files of an earlier batch: a replace goes through a
// named temporary file (a new name may have none), which the signal must
// remove whichever thread made it.
TEST_F(BatchTest, ASignalWhileTheThreadsReplaceLeavesNoTemporaryFile) {
  for (int i = 0; i < 150; ++i) {
    const std::string name = Numbered("f", 100 + i);
    Put("fonts/" + name + ".pfm", PfmNaming(Numbered("F-", i)));
    Put("fonts/" + name + ".pfb", FontNamed(Numbered("F-", i)));
  }
  ASSERT_EQ(RunProgram({"--batch", "--output-dir", "whole", "fonts"}, dir_).status, 0);
  const std::set<std::string> all = Entries("whole");
  ASSERT_EQ(mkfifo(Path("fonts/zz.pfm.fifo").c_str(), 0600), 0);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::remove_all(FsPath(Path("out")));
    fs::copy(FsPath(Path("whole")), FsPath(Path("out")));
    pid_t pid = Start(
        {"--batch", "--jobs", "8", "--output-dir", "out", "fonts", "fonts/zz.pfm.fifo"}, dir_);
    ASSERT_GT(pid, 0);
    // As soon as a temporary file is seen, or the batch waits on the FIFO.
    for (int wait = 0; wait < 200000 && Entries("out").size() == all.size(); ++wait) {
    }
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(Entries("out"), all);
    for (const std::string& name : all) {
      EXPECT_EQ(ReadFile(Path("out/" + name)), ReadFile(Path("whole/" + name))) << name;
    }
  }
}
#endif

// Copies of the corpus folders as their own output folder: every maker's
// AFM stays byte for byte and counts as failed; --replace replaces them.
TEST(BatchCorpusTest, TheMakersAfmFilesAreKeptUnlessReplaced) {
  const fs::path corpus = CorpusDir();
  if (!fs::is_directory(corpus / "urw")) {
    GTEST_SKIP() << "no corpus at " << corpus << " (set KELMETRA_CORPUS)";
  }
  const std::string dir = TempDir();
  std::map<std::string, std::string> makers;  // path: bytes
  std::vector<std::string> arguments{"--batch", "--output-dir", "", ""};
  for (const char* folder : {"urw", "ams-cm", "more"}) {
    const std::string copy = dir + "/" + folder;
    fs::copy(corpus / folder, FsPath(copy), fs::copy_options::recursive);
    // The corpus may be read-only; the copies are the user's own files.
    for (const auto& entry : fs::directory_iterator(FsPath(copy))) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    const std::vector<fs::path> afms = FilesIn(FsPath(copy), ".afm");
    for (const fs::path& afm : afms) makers[afm.string()] = ReadFile(afm.string());
    arguments[2] = arguments[3] = copy;
    ProcessResult kept = RunProgram(arguments, dir);
    EXPECT_THAT(kept.standard_error, HasSubstr(" " + std::to_string(afms.size()) + " failed\n"))
        << folder;
    EXPECT_EQ(kept.status, 1) << folder;
  }
  for (const auto& [path, bytes] : makers) EXPECT_EQ(ReadFile(path), bytes) << path;

  arguments.insert(arguments.begin() + 1, "--replace");
  arguments[3] = arguments[4] = dir + "/urw";
  ProcessResult replaced = RunProgram(arguments, dir);
  EXPECT_THAT(replaced.standard_error, HasSubstr("35 AFM files written, 0 failed\n"));
  EXPECT_EQ(replaced.status, 0);
  for (const fs::path& afm : FilesIn(FsPath(dir + "/urw"), ".afm")) {
    EXPECT_THAT(ReadFile(afm.string()), ::testing::StartsWith("StartFontMetrics 4.1\r\nComment Kelmetra v "));
  }
  fs::remove_all(FsPath(dir));
}

// The AFM files of a batch over the corpus are those of single runs.
TEST(BatchCorpusTest, EachAfmIsTheSingleRunsOne) {
  const std::u8string corpus_text = CorpusDir().u8string();
  const std::string corpus(corpus_text.begin(), corpus_text.end());
  if (!fs::is_directory(FsPath(corpus + "/urw"))) {
    GTEST_SKIP() << "no corpus at " << corpus << " (set KELMETRA_CORPUS)";
  }
  const std::string dir = TempDir();
  ProcessResult run = RunProgram(
      {"--batch", "--output-dir", dir + "/out", corpus + "/urw", corpus + "/ams-cm"}, dir);
  EXPECT_EQ(run.standard_error, Why({"110 PFM files: 110 AFM files written, 0 failed"}));
  EXPECT_EQ(run.status, 0);
  for (const auto& entry : fs::directory_iterator(FsPath(dir + "/out"))) {
    const std::string stem = entry.path().stem().string();
    const std::string folder =
        fs::exists(FsPath(corpus + "/urw/" + stem + ".pfm")) ? "/urw" : "/ams-cm";
    const std::string base = corpus + folder + kSeparator + stem;
    EXPECT_EQ(ReadFile(entry.path().string()),
              RunProgram({"--font", base + ".pfb", base + ".pfm"}, dir).standard_output)
        << stem;
  }
  fs::remove_all(FsPath(dir));
}

}  // namespace
}  // namespace kelmetra::testing
