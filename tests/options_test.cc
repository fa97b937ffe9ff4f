// Whole command lines through the real program: the long options, the end
// of the options, the default extensions, and what each run leaves on
// standard output, standard error and the disk; then the failed writes to
// standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "afm/afm.h"
#include "platform/platform.h"
#include "driver/command_line.h"
#include "driver/steps.h"
#include "driver/version.h"
#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    font_ = Build(PfmFont{});
    // Fixtures every case may use; anything else in the directory afterwards
    // was created by the run.
    WriteFile(dir_ + "/font.pfm", font_);
    WriteFile(dir_ + "/-odd.pfm", font_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Afm(std::string_view name) const { return ConvertBytes(font_, false, name).output; }
  std::string Listing(std::string_view name) const {
    return ConvertBytes(font_, true, name).output;
  }

  // The files the run created, with their contents.
  std::map<std::string, std::string> Created() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      if (name == "font.pfm" || name == "-odd.pfm") continue;
      files[name] = ReadFile(entry.path().string());
    }
    return files;
  }

  std::string dir_;
  std::vector<std::uint8_t> font_;
};

TEST_F(OptionsTest, CommandLines) {
  const std::string help(HelpText());
  // Where names differ by case, NAME.pfm is tried after NAME.PFM.
  const bool fallback = FileNamesAreCaseSensitive();
  const std::string no_files =
      std::string("kelmetra: can not open --help.PFM: No such file or directory\n") +
      (fallback ? "kelmetra: can not open --help.pfm: No such file or directory\n" : "");
  const std::string odd = fallback ? "-odd.pfm" : "-odd.PFM";
  const std::string font = fallback ? "font.pfm" : "font.PFM";
  struct Case {
    std::vector<std::string> arguments;
    std::string standard_input;  // a file of the directory; empty: /dev/null
    std::string standard_output;
    std::string standard_error;
    std::map<std::string, std::string> files;
    int status;
  };
  const Case cases[] = {
      // --help and --version print their text alone and win over everything
      // before a lone "--", errors included; the first of them wins.
      {{"--help"}, "", help, "", {}, 0},
      {{"--version"}, "", "kelmetra " KELMETRA_VERSION "\n", "", {}, 0},
      {{"a", "b", "c", "--help"}, "", help, "", {}, 0},
      {{"--frob", "font.pfm", "out", "--version"},
       "",
       "kelmetra " KELMETRA_VERSION "\n",
       "",
       {},
       0},
      {{"--version", "--help"}, "", "kelmetra " KELMETRA_VERSION "\n", "", {}, 0},
      {{"/v", "font.pfm", "--help"}, "font.pfm", help, "", {}, 0},
      // After "--" they are file names like any other.
      {{"--", "--help"}, "", Banner() + "Can not open --help.PFM\r\n" + kSyntax, no_files, {}, 1},
      // --verbose turns verbose mode on whatever the switches do.
      {{"--verbose", "/V", "font.pfm"}, "", Banner() + Listing("font.pfm"), "", {}, 0},
      {{"/V", "--verbose", "/v", "font.pfm"}, "", Banner() + Listing("font.pfm"), "", {}, 0},
      {{"font.pfm", "--verbose", "list"}, "", Banner(), "", {{"list", Listing("font.pfm")}}, 0},
      // --quiet drops the banner, of a usage error too; messages stay.
      {{"--quiet", "font.pfm"}, "", Afm("font.pfm"), "", {}, 0},
      {{"font.pfm", "out", "--quiet"}, "", "", "", {{"out.afm", Afm("font.pfm")}}, 0},
      {{"--quiet", "a", "b", "c"},
       "",
       "Too many filenames\r\n" + kSyntax,
       Why("too many file names: 'c' is a third one (see 'kelmetra --help')"),
       {},
       1},
      {{"a", "b", "c", "--quiet"},
       "",
       "Too many filenames\r\n" + kSyntax,
       Why("too many file names: 'c' is a third one (see 'kelmetra --help')"),
       {},
       1},
      // Any other long option is a usage error, read in order among the
      // names; nothing is read and no file is created.
      {{"font.pfm", "out", "--frob"},
       "",
       Banner() + "Unknown option --frob\r\n" + kSyntax,
       Why("unknown option '--frob' (see 'kelmetra --help')"),
       {},
       1},
      {{"a", "b", "c", "--frob"},
       "",
       Banner() + "Too many filenames\r\n" + kSyntax,
       Why("too many file names: 'c' is a third one (see 'kelmetra --help')"),
       {},
       1},
      {{"--verb", "font.pfm"},
       "",
       Banner() + "Unknown option --verb\r\n" + kSyntax,
       Why("unknown option '--verb' (see 'kelmetra --help')"),
       {},
       1},
      {{"--verbose=yes", "font.pfm"},
       "",
       Banner() + "Unknown option --verbose=yes\r\n" + kSyntax,
       Why("unknown option '--verbose=yes' (see 'kelmetra --help')"),
       {},
       1},
      // --font takes a value, and its mode writes no banner and puts every
      // message on standard error.
      {{"font.pfm", "--font"},
       "",
       "",
       Why("--font needs the name of a Type 1 font file (see 'kelmetra --help')"),
       {},
       1},
      {{"--font=", "font.pfm"},
       "",
       "",
       Why("--font needs the name of a Type 1 font file (see 'kelmetra --help')"),
       {},
       1},
      {{"--font=font.pfm", "--quiet"}, "font.pfm", "", Why("font.pfm: not a Type 1 font"), {}, 1},
      {{"--font", "font.pfm", "/v", "/v", "font.pfm", "out"},
       "",
       "",
       Why("--font makes an AFM file; it does not combine with verbose mode"),
       {},
       1},
      {{"--verbose", "--font", "font.pfm"},
       "",
       "",
       Why("--font makes an AFM file; it does not combine with verbose mode"),
       {},
       1},
      // An option's value given twice is an error in every mode, the same
      // value too; a flag given twice is the flag.
      {{"--font", "a.pfb", "--font=b.pfb", "font.pfm"},
       "",
       "",
       Why("--font is given twice (see 'kelmetra --help')"),
       {},
       1},
      {{"--check", "--font", "a.pfb", "--font", "a.pfb", "font.pfm"},
       "",
       "",
       Why("--font is given twice (see 'kelmetra --help')"),
       {},
       2},
      {{"--quiet", "--quiet", "font.pfm"}, "", Afm("font.pfm"), "", {}, 0},
      // After "--" it is a file name.
      {{"--", "--font"},
       "",
       Banner() + "Can not open --font.PFM\r\n" + kSyntax,
       std::string("kelmetra: can not open --font.PFM: No such file or directory\n") +
           (fallback ? "kelmetra: can not open --font.pfm: No such file or directory\n" : ""),
       {},
       1},
      // "--" ends the options: names may then begin with "-" or "/".
      {{"--", "-odd.pfm"}, "", Banner() + Afm("-odd.pfm"), "", {}, 0},
      {{"--", "-odd", "-x"}, "", Banner(), "", {{"-x.afm", Afm(odd)}}, 0},
      {{"--", "", "-odd", "out"}, "", Banner(), "", {{"out.afm", Afm(odd)}}, 0},
      {{"--quiet", "--"}, "font.pfm", Afm(""), "", {}, 0},
      {{"--"}, "font.pfm", Banner() + Afm(""), "", {}, 0},
      // The output gets ".afm" in AFM mode only; the PFM side is unchanged.
      {{"font", "out"}, "", Banner(), "", {{"out.afm", Afm(font)}}, 0},
      {{"font.pfm", "out.AFM"}, "", Banner(), "", {{"out.AFM", Afm("font.pfm")}}, 0},
      {{"/v", "font.pfm", "list"}, "", Banner(), "", {{"list", Listing("font.pfm")}}, 0},
  };
  // A build without FreeType refuses every run of the complete-AFM mode alike.
  const bool has_font_mode = HasFontReader();
  const std::string no_font_mode =
      Why("--font: this build has no complete-AFM mode (it was built without FreeType)");
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " '" + a + "'";
    SCOPED_TRACE("kelmetra" + shown);
    ProcessSetup setup;
    if (!c.standard_input.empty()) setup.standard_input_file = dir_ + "/" + c.standard_input;
    ProcessResult result = RunProgram(c.arguments, dir_, setup);
    const std::vector<std::string_view> views(c.arguments.begin(), c.arguments.end());
    const FirstLook look = LookAtCommandLine(views);
    const bool refused =
        !has_font_mode && look.request == Request::kRun && look.font && !look.check;
    EXPECT_EQ(result.standard_output, refused ? "" : c.standard_output);
    EXPECT_EQ(result.standard_error, refused ? no_font_mode : c.standard_error);
    using Files = std::map<std::string, std::string>;
    EXPECT_EQ(Created(), refused ? Files() : c.files);
    EXPECT_EQ(result.status, refused ? 1 : c.status);
    for (const auto& [name, contents] : Created()) fs::remove(dir_ + "/" + name);
  }
}

// Devices and signals of POSIX; the Windows build is checked under Wine.
#ifndef _WIN32
// Standard output that cannot be written is a failure, in both modes and for
// the help text; the last flush counts as much as the ones before it.
TEST_F(OptionsTest, FullStandardOutputFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (std::vector<std::string> arguments : {std::vector<std::string>{"font.pfm"},
                                             {"/v", "font.pfm"},
                                             {"--help"},
                                             {"font.pfm", "out"}}) {
    SCOPED_TRACE(arguments[0]);
    ProcessSetup setup;
    setup.standard_output_path = "/dev/full";
    ProcessResult result = RunProgram(arguments, dir_, setup);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_error,
              Why("can not write to standard output: No space left on device"));
  }
}

// A reader that has gone ends the program by SIGPIPE, without a word, as it
// ends other Unix tools.
TEST_F(OptionsTest, ClosedPipeEndsTheRunSilently) {
  ProcessSetup setup;
  setup.standard_output_to_closed_pipe = true;
  ProcessResult result = RunProgram({"/v", "font.pfm"}, dir_, setup);
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.standard_error, "");
}

#endif

// The long options a text describes: the help's lines that begin
// "  --NAME", the manual page's .TP tags that begin "\-\-NAME"; the lone
// "--" as "".
std::set<std::string> DescribedOptions(const std::string& text, std::string_view item,
                                       std::string_view dashes, bool after_tp) {
  std::set<std::string> names;
  std::istringstream lines(text);
  bool tag = !after_tp;
  for (std::string line; std::getline(lines, line);) {
    std::string_view rest = line;
    const bool wanted = tag;
    tag = !after_tp || line == ".TP";
    if (!wanted || !rest.starts_with(item)) continue;
    rest.remove_prefix(item.size());
    if (!rest.starts_with(dashes)) continue;
    rest.remove_prefix(dashes.size());
    // A hyphen inside a name is "\-" in the manual page.
    std::string name(rest);
    for (std::size_t at; (at = name.find("\\-")) != std::string::npos;) name.erase(at, 1);
    names.insert(name.substr(0, name.find_first_of(" ,=\\\"\r")));
  }
  return names;
}

// Every option of the parser's table has its line in the help and its
// paragraph in the manual page, and neither describes one the parser lacks.
TEST(HelpTest, HelpAndManualDescribeExactlyTheOptionsOfTheTable) {
  std::set<std::string> table = {""};
  for (std::string_view name : LongOptionNames()) {
    table.insert(std::string(name));
    const std::string option = "--" + std::string(name);
    std::vector<std::string_view> arguments = {option, "font.pfm"};
    if (name == "font") arguments.insert(arguments.begin() + 1, "font.pfb");
    if (name == "no-pfm" || name == "map") arguments.insert(arguments.begin(), {"--font", "x.pfb"});
    // --json and --notes belong to --check, whose parser takes them.
    if (name == "json" || name == "notes") {
      EXPECT_NO_THROW(ParseCheckCommandLine(arguments)) << option;
      continue;
    }
    EXPECT_NO_THROW(ParseCommandLine(arguments)) << option;
  }
  const std::string help(HelpText());
  EXPECT_EQ(DescribedOptions(help, "  ", "--", false), table);
  for (const char* word :
       {"  --  ", "/Verbose", ".afm", "standard input", "Exit status", "kelmetra(1)"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  const std::string manual = ReadFile(std::string(KELMETRA_SOURCE_DIR) + "/doc/kelmetra.1.in");
  ASSERT_FALSE(manual.empty());
  std::set<std::string> documented = DescribedOptions(manual, ".B ", "\\-\\-", true);
  documented.merge(DescribedOptions(manual, ".BI ", "\\-\\-", true));
  EXPECT_EQ(documented, table);

  // Lines end with LF alone and fit a terminal of 80 columns.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  EXPECT_TRUE(help.ends_with(".\n"));
}

}  // namespace
}  // namespace kelmetra::testing

// The banner's heading and the AFM's first Comment are fixed texts of the
// output, not the version: when the version moves on, they stay.
TEST(VersionTest, TheFixedTitleMatchesTheVersionItWasWrittenFor) {
  EXPECT_EQ(kelmetra::kProgramTitle, "Kelmetra v 1.5.1");
  if (kelmetra::kVersion == "1.5.1") {
    EXPECT_EQ(kelmetra::kProgramTitle, "Kelmetra v " + std::string(kelmetra::kVersion));
  }
  EXPECT_EQ(kelmetra::VersionText(), "kelmetra " + std::string(kelmetra::kVersion) + "\n");
}
