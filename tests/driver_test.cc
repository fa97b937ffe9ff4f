// The command line, loading, the output file and the exit status.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/platform.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

const std::string kSyntax = "Syntax: Kelmetra [/Verbose] file[.PFM] [file[.AFM]]\r\n";

struct Outcome {
  std::string standard_output;
  int status;
};

// The whole program in this process, standard input from `input_fd`.
Outcome Kelmetra(std::vector<std::string> arguments, int input_fd = -1) {
  int fd = input_fd >= 0 ? input_fd : open(kNullDevice, O_RDONLY);
  std::vector<std::string_view> views(arguments.begin(), arguments.end());
  Sink out;
  int status = RunKelmetra(views, {out, fd});
  if (input_fd < 0) close(fd);
  return {out.contents(), status};
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string WriteFont(const std::string& name, const PfmFont& font = PfmFont{}) {
    WriteFile(Path(name), Build(font));
    return Path(name);
  }
  std::string dir_;
};

TEST(CommandLineTest, HasExtensionLooksPastTheLastDirectory) {
  struct Case {
    const char* name;
    bool has;
  };
  for (Case c : {Case{"font", false}, Case{"font.pfm", true}, Case{"font.", true},
                 Case{"..\\pfm\\font", false}, Case{"../pfm/font", false},
                 Case{"dir.d/font", false}, Case{"dir.d\\font.x", true}, Case{"", false}}) {
    EXPECT_EQ(HasExtension(c.name), c.has) << c.name;
  }
  EXPECT_EQ(DefaultExtension("..\\pfm\\font", "PFM"), "..\\pfm\\font.PFM");
  EXPECT_EQ(DefaultExtension("font.", "PFM"), "font.");
  EXPECT_EQ(DefaultExtension("", "PFM"), "");
  EXPECT_EQ(DefaultExtension("font", "AFMX"), "font.AFM");
}

TEST(CommandLineTest, OnlyTheSecondCharacterOfASwitchCounts) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool verbose;
    const char* pfm;
    const char* output;
  };
  const Case cases[] = {
      {{"font"}, false, "font.PFM", ""},
      {{"font", "out"}, false, "font.PFM", "out.AFM"},
      {{"/v", "font", "list"}, true, "font.PFM", "list"},
      {{"/V", "/v", "font"}, false, "font.PFM", ""},
      {{"-Verbose", "font.pfm"}, true, "font.pfm", ""},
      {{"/Vx", "-x", "/", "-", "font"}, true, "font.PFM", ""},
      {{"font", "/V"}, true, "font.PFM", ""},
      {{"", "font", ""}, false, "font.PFM", ""},
      {{"/v"}, true, "", ""},
  };
  // An argument holding a further "/" is an absolute path where paths begin
  // with "/", and a switch like any other where they do not.
  const Case slash_paths[] = {
      {{"/home/me/fonts/times", "/tmp/out"}, false, "/home/me/fonts/times.PFM", "/tmp/out.AFM"},
  };
  const Case slash_switches[] = {
      {{"/home/me/fonts/times", "/tmp/out", "font"}, false, "font.PFM", ""},
      {{"/verbose/x", "font"}, true, "font.PFM", ""},
      {{"-v/x", "C:/fonts/times", "\\\\server\\share\\out"},
       true,
       "C:/fonts/times.PFM",
       "\\\\server\\share\\out"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (SlashPathsAreFileNames()) {
    all.insert(all.end(), std::begin(slash_paths), std::end(slash_paths));
  } else {
    all.insert(all.end(), std::begin(slash_switches), std::end(slash_switches));
  }
  for (const Case& c : all) {
    CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Verbose, c.verbose) << c.arguments[0];
    EXPECT_EQ(line.PfmFileName, c.pfm) << c.arguments[0];
    EXPECT_EQ(line.OutputFileName, c.output) << c.arguments[0];
  }
}

TEST(CommandLineTest, NamesAreNeverCut) {
  std::string name(77, 'n');
  CommandLine line = ParseCommandLine(std::vector<std::string_view>{name, std::string(200, 'o')});
  EXPECT_EQ(line.PfmFileName, name + ".PFM");
  EXPECT_EQ(line.OutputFileName, std::string(200, 'o') + ".AFM");
}

TEST(DriverUsageTest, UsageErrorsPrintTheSyntaxLineAndExitOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"a", "b", "c"}, "Too many filenames\r\n"},
      {{"a", "b", "c", "/V"}, "Too many filenames\r\n"},
      {{"nonexistent-dir/font"}, "Can not open nonexistent-dir/font.PFM\r\n"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Kelmetra(c.arguments);
    EXPECT_EQ(outcome.standard_output, Banner() + c.message + kSyntax);
    EXPECT_EQ(outcome.status, 1);
  }
}

TEST_F(DriverTest, SingleNameWritesTheAfmAfterTheBanner) {
  WriteFont("font.PFM");
  Outcome outcome = Kelmetra({Path("font")});
  EXPECT_THAT(outcome.standard_output,
              StartsWith(Banner() +
                         "StartFontMetrics 3.0\r\nComment Kelmetra v 1.5.1\r\n"
                         "Comment FontMetrics generated from the windows PFM file " +
                         Path("font.PFM") + "\r\n"));
  EXPECT_THAT(outcome.standard_output, EndsWith("\r\nEndFontMetrics\r\n"));
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(DriverTest, OutputFileGetsTheTextAndStandardOutputOnlyTheBanner) {
  WriteFont("font.PFM");
  Outcome afm = Kelmetra({Path("font"), Path("out")});
  EXPECT_EQ(afm.standard_output, Banner());
  EXPECT_EQ(afm.status, 0);
  EXPECT_THAT(ReadFile(Path("out.AFM")), StartsWith("StartFontMetrics 3.0\r\n"));

  Outcome listing = Kelmetra({"/v", Path("font"), Path("list")});
  EXPECT_EQ(listing.standard_output, Banner());
  EXPECT_THAT(ReadFile(Path("list")), StartsWith("\r\nPFMHEADER\r\n"));
}

TEST_F(DriverTest, LowerCaseExtensionIsFoundWhenTheDefaultIsMissing) {
  WriteFont("times.pfm");
  Outcome outcome = Kelmetra({Path("times")});
  EXPECT_EQ(outcome.status, 0);
  if (!FileNamesAreCaseSensitive()) {
    // The file system finds times.pfm under the name as given.
    EXPECT_THAT(outcome.standard_output,
                HasSubstr("windows PFM file " + Path("times.PFM") + "\r\n"));
    return;
  }
  EXPECT_THAT(outcome.standard_output, HasSubstr("windows PFM file " + Path("times.pfm") + "\r\n"));
  // A name typed with an extension is taken as typed.
  EXPECT_THAT(Kelmetra({Path("times.PFM")}).standard_output,
              HasSubstr("Can not open " + Path("times.PFM") + "\r\n"));
}

TEST_F(DriverTest, LoadErrorsNameTheFile) {
  std::filesystem::create_directory(Path("dir.pfm"));
  WriteFile(Path("big.pfm"), std::vector<std::uint8_t>(32769, 0));
  struct Case {
    std::string name;
    std::string message;
  };
  for (const Case& c :
       {Case{Path("missing.pfm"), "Can not open "}, Case{Path("dir.pfm"), "Can not read from "},
        Case{Path("big.pfm"), "Internal buffer to small to read "}}) {
    Outcome outcome = Kelmetra({c.name, Path("out")});
    EXPECT_EQ(outcome.standard_output, Banner() + c.message + c.name + "\r\n" + kSyntax);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("out.AFM"))) << "no output file after a load error";
  }
}

TEST_F(DriverTest, FileOfExactlyTheImageSizeIsWalked) {
  PfmFont font;
  font.pad_to = 32768;
  WriteFont("full.pfm", font);
  EXPECT_EQ(Kelmetra({Path("full.pfm")}).status, 0);
}

TEST_F(DriverTest, NotValidMessageIsAloneInTheOutputFile) {
  PfmFont font;
  font.size = 2;
  WriteFont("bad.pfm", font);
  Outcome outcome = Kelmetra({"/Verbose", Path("bad.pfm"), Path("out")});
  EXPECT_EQ(outcome.standard_output, Banner());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadFile(Path("out")), Path("bad.pfm") + " is not a valid PFM file.\r\n");

  WriteFile(Path("empty.PFM"), {});
  EXPECT_EQ(Kelmetra({Path("empty")}).standard_output,
            Banner() + Path("empty.PFM") + " is not a valid PFM file.\r\n");
}

TEST_F(DriverTest, ThePfmFileIsNeverOverwritten) {
  std::string pfm = WriteFont("f.AFM");
  const std::string before = ReadFile(pfm);
  // The output name gets its default extension first: f becomes f.AFM.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{pfm, Path("f")},
        {"/v", pfm, pfm},
        {pfm, dir_ + "/../" + std::filesystem::path(dir_).filename().string() + "/f.AFM"}}) {
    Outcome outcome = Kelmetra(arguments);
    EXPECT_EQ(outcome.standard_output,
              Banner() + "Can not overwrite the PFM file " + arguments.back() +
                  (arguments.back() == Path("f") ? ".AFM" : "") + "\r\n" + kSyntax);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(ReadFile(pfm), before);
  }
}

TEST_F(DriverTest, UncreatableOutputFile) {
  WriteFont("font.pfm");
  Outcome outcome = Kelmetra({Path("font.pfm"), Path("no/such/dir/out")});
  EXPECT_EQ(outcome.standard_output,
            Banner() + "Can not open " + Path("no/such/dir/out.AFM") + "\r\n" + kSyntax);
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(DriverTest, FullDiskIsReportedAtTheEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device on Windows";
#endif
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WriteFont("font.pfm");
  // In AFM mode the name gets ".AFM", so reach the device through a link.
  const std::string full = Path("full.afm");
  std::filesystem::create_symlink("/dev/full", full);
  for (const char* mode : {"/v", "-x"}) {
    const std::string output = mode[1] == 'v' ? "/dev/full" : full;
    Outcome outcome = Kelmetra({mode, Path("font.pfm"), output});
    EXPECT_EQ(outcome.standard_output, Banner() + "Can not write to " + output + "\r\n" + kSyntax);
    EXPECT_EQ(outcome.status, 1);
  }
  // A fatal message that cannot be written is followed by the same report.
  PfmFont bad;
  bad.size = 1;
  WriteFont("bad.pfm", bad);
  Outcome outcome = Kelmetra({Path("bad.pfm"), full});
  EXPECT_EQ(outcome.standard_output, Banner() + "Can not write to " + full + "\r\n" + kSyntax);
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(DriverTest, StandardInputIsReadWhenNoFileIsNamed) {
  std::string pfm = WriteFont("in.pfm");
  int fd = open(pfm.c_str(), O_RDONLY);
  Outcome outcome = Kelmetra({"-x"}, fd);
  close(fd);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.standard_output,
              HasSubstr("Comment FontMetrics generated from the windows PFM file \r\n"));

  PfmFont bad;
  bad.size = 3;
  pfm = WriteFont("bad.pfm", bad);
  fd = open(pfm.c_str(), O_RDONLY);
  EXPECT_EQ(Kelmetra({"/v"}, fd).standard_output, Banner() + " is not a valid PFM file.\r\n");
  close(fd);
}

// The Windows pipe is checked by the corpus comparison under Wine.
#ifndef _WIN32
TEST_F(DriverTest, StandardInputFromAPipe) {
  std::vector<std::uint8_t> bytes = Build(PfmFont{});
  WriteFile(Path("in.pfm"), bytes);
  // Through the real program: cat makes standard input a pipe.
  std::string command = "cat " + Path("in.pfm") + " | " + KELMETRA_BINARY + " /v > " + Path("out");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_THAT(ReadFile(Path("out")), HasSubstr("\r\nPFMHEADER\r\n"));

  WriteFile(Path("big"), std::vector<std::uint8_t>(40000, 1));
  command = "cat " + Path("big") + " | " + KELMETRA_BINARY + " -x > " + Path("out");
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(Path("out")), Banner() + "Internal buffer to small to read \r\n" + kSyntax);
}

TEST(DriverTerminalTest, TerminalOnStandardInputIsNotRead) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pty";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  Outcome outcome = Kelmetra({"/v"}, slave);
  EXPECT_EQ(outcome.standard_output, Banner() + kSyntax);
  EXPECT_EQ(outcome.status, 1);
  close(slave);
  close(master);
}
#endif

TEST_F(DriverTest, ExecutableExitStatus) {
  WriteFont("font.pfm");
  EXPECT_EQ(RunProgram({"font.pfm", "out"}, dir_).status, 0);
  ProcessResult none = RunProgram({}, dir_);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.standard_output, Banner() + kSyntax);
}

}  // namespace
}  // namespace kelmetra::testing
