// The command line, loading, the output file and the exit status.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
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

// What one run leaves behind. Kelmetra() fills it by position, so the order of the fields matters:
// the two texts first, then the exit status.
struct Outcome {
  std::string standard_output;
  std::string standard_error;
  int status;
};

// The whole program in this process, standard input from `input_fd`.
Outcome Kelmetra(std::vector<std::string> arguments, int input_fd = -1) {
  // With no descriptor given, the run gets the null device instead of the test runner's own
  // standard input. A run that reads it meets the end of the file at once and can't wait on a
  // terminal.
  int fd = input_fd >= 0 ? input_fd : open(kNullDevice, O_RDONLY);
  // The views point into `arguments`, which is taken by value and so lives until this function
  // returns, past the call that uses them.
  std::vector<std::string_view> views(arguments.begin(), arguments.end());
  Sink out;
  Sink err;
  int status = RunKelmetra(views, {out, fd, err});
  // A descriptor passed in stays open, since the caller closes it; just the one opened above is
  // closed here.
  if (input_fd < 0) close(fd);
  return {out.contents(), err.contents(), status};
}

// The system's text for a missing file, with the colon that joins it to a file name. It is a
// std::string so that a literal in front of it can be joined with a plain +.
const std::string kNoFile = ": No such file or directory";

// Gives a test a directory of its own to fill. TearDown removes it with all that the test put
// there, subdirectories included; a symbolic link is removed as a link, and its target is left
// alone.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The result has a "/" after the directory, so where `dir_` itself begins with "/" the parser
  // takes it for an absolute path and not for a switch.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes the built image and returns the full path, ready to be used as an argument. The name is
  // used as given, so its case and extension decide which lookup a test exercises.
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
  // Both kinds of slash end a directory on every platform. In "dir.d/font" the dot comes before
  // the last separator and doesn't count, while in "dir.d\font.x" the second dot does. A bare
  // trailing dot counts as an extension, which lets a user ask for a name without one.
  for (Case c : {Case{"font", false}, Case{"font.pfm", true}, Case{"font.", true},
                 Case{"..\\pfm\\font", false}, Case{"../pfm/font", false},
                 Case{"dir.d/font", false}, Case{"dir.d\\font.x", true}, Case{"", false}}) {
    EXPECT_EQ(HasExtension(c.name), c.has) << c.name;
  }
  EXPECT_EQ(DefaultExtension("..\\pfm\\font", "PFM"), "..\\pfm\\font.PFM");
  EXPECT_EQ(DefaultExtension("font.", "PFM"), "font.");
  // An empty name stays empty instead of becoming ".PFM", so "no file named" can still be told
  // from a real name later.
  EXPECT_EQ(DefaultExtension("", "PFM"), "");
  // At most three characters of the extension are appended: AFMX gives ".AFM".
  EXPECT_EQ(DefaultExtension("font", "AFMX"), "font.AFM");
}

TEST(CommandLineTest, OnlyTheSecondCharacterOfASwitchCounts) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool verbose;
    const char* pfm;
    const char* output;
  };
  // V in either case flips the listing mode, so "/V /v" ends where it began. "--verbose" has "-"
  // as its second character and changes nothing: if it switched the mode on, the "/v" after it
  // would switch it off again. A bare "--" makes the rest file names, empty arguments are skipped,
  // and ".afm" is added to the output name in AFM mode but not in listing mode.
  const Case cases[] = {
      {{"font"}, false, "font.PFM", ""},
      {{"font", "out"}, false, "font.PFM", "out.afm"},
      {{"/v", "font", "list"}, true, "font.PFM", "list"},
      {{"/V", "/v", "font"}, false, "font.PFM", ""},
      {{"-Verbose", "font.pfm"}, true, "font.pfm", ""},
      {{"/Vx", "-x", "/", "-", "font"}, true, "font.PFM", ""},
      {{"font", "/V"}, true, "font.PFM", ""},
      {{"--verbose", "/v", "font", "list"}, true, "font.PFM", "list"},
      {{"--", "-x", "/v"}, false, "-x.PFM", "/v.afm"},
      {{"--quiet", "--", "", "font"}, false, "font.PFM", ""},
      {{"", "font", ""}, false, "font.PFM", ""},
      {{"/v"}, true, "", ""},
  };
  // An argument holding a further "/" is an absolute path where paths begin
  // with "/", and a switch like any other where they do not.
  const Case slash_paths[] = {
      {{"/home/me/fonts/times", "/tmp/out"}, false, "/home/me/fonts/times.PFM", "/tmp/out.afm"},
  };
  // Here "/home/..." and "/tmp/out" are switches with the letters h and t, which do nothing, and
  // "/verbose/x" flips the mode through its v. Names starting with a drive letter or a backslash
  // remain names.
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
    // The first argument labels a failure, so each case needs at least one argument.
    EXPECT_EQ(line.verbose, c.verbose) << c.arguments[0];
    EXPECT_EQ(line.pfm_file_name, c.pfm) << c.arguments[0];
    EXPECT_EQ(line.output_file_name, c.output) << c.arguments[0];
  }
}

TEST(CommandLineTest, NamesAreNeverCut) {
  std::string name(77, 'n');
  // The 200-character string is a temporary that is gone after this statement, so the checks below
  // also need the parsed names to outlive the arguments.
  CommandLine line = ParseCommandLine(std::vector<std::string_view>{name, std::string(200, 'o')});
  EXPECT_EQ(line.pfm_file_name, name + ".PFM");
  EXPECT_EQ(line.output_file_name, std::string(200, 'o') + ".afm");
}

TEST(DriverUsageTest, UsageErrorsPrintTheSyntaxLineAndExitOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    std::string why;
  };
  // The short message goes to standard output between the banner and the syntax line, the detailed
  // reason to standard error. A lone empty argument counts as none. For the name without an
  // extension, a case-sensitive system tries .PFM and then .pfm and gives a reason for both, while
  // the message names the .PFM file when neither opens.
  const Case cases[] = {
      {{}, "", Why({"no arguments (see 'kelmetra --help')"})},
      {{""}, "", Why({"no arguments (see 'kelmetra --help')"})},
      {{"a", "b", "c"},
       "Too many filenames\r\n",
       Why({"too many file names: 'c' is a third one (see 'kelmetra --help')"})},
      {{"a", "b", "c", "/V"},
       "Too many filenames\r\n",
       Why({"too many file names: 'c' is a third one (see 'kelmetra --help')"})},
      {{"nonexistent-dir/font"},
       "Can not open nonexistent-dir/font.PFM\r\n",
       FileNamesAreCaseSensitive() ? Why({"can not open nonexistent-dir/font.PFM" + kNoFile,
                                          "can not open nonexistent-dir/font.pfm" + kNoFile})
                                   : Why({"can not open nonexistent-dir/font.PFM" + kNoFile})},
  };
  for (const Case& c : cases) {
    Outcome outcome = Kelmetra(c.arguments);
    EXPECT_EQ(outcome.standard_output, Banner() + c.message + kSyntax);
    EXPECT_EQ(outcome.standard_error, c.why);
    EXPECT_EQ(outcome.status, 1);
  }
}

TEST_F(DriverTest, SingleNameWritesTheAfmAfterTheBanner) {
  WriteFont("font.PFM");
  // The name is completed to font.PFM, which exists as written, so the first try succeeds; the
  // comment line in the output shows the completed name, not the typed one.
  Outcome outcome = Kelmetra({Path("font")});
  EXPECT_THAT(outcome.standard_output,
              StartsWith(Banner() +
                         "StartFontMetrics 3.0\r\nComment Kelmetra v 1.5.1\r\n"
                         "Comment FontMetrics generated from the windows PFM file " +
                         Path("font.PFM") + "\r\n"));
  EXPECT_THAT(outcome.standard_output, EndsWith("\r\nEndFontMetrics\r\n"));
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(DriverTest, OutputFileGetsTheTextAndStandardOutputOnlyTheBanner) {
  WriteFont("font.PFM");
  Outcome afm = Kelmetra({Path("font"), Path("out")});
  EXPECT_EQ(afm.standard_output, Banner());
  EXPECT_EQ(afm.standard_error, "");
  EXPECT_EQ(afm.status, 0);
  EXPECT_THAT(ReadFile(Path("out.afm")), StartsWith("StartFontMetrics 3.0\r\n"));

  // In listing mode the output name is used unchanged, hence "list" here against "out.afm" above.
  Outcome listing = Kelmetra({"/v", Path("font"), Path("list")});
  EXPECT_EQ(listing.standard_output, Banner());
  EXPECT_EQ(listing.standard_error, "");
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
  // The failed try for times.PFM is not reported once times.pfm has opened.
  EXPECT_EQ(outcome.standard_error, "");
  // A name typed with an extension is taken as typed, and only it is tried.
  Outcome typed = Kelmetra({Path("times.PFM")});
  EXPECT_THAT(typed.standard_output, HasSubstr("Can not open " + Path("times.PFM") + "\r\n"));
  EXPECT_EQ(typed.standard_error, Why({"can not open " + Path("times.PFM") + kNoFile}));
}

TEST_F(DriverTest, LoadErrorsNameTheFile) {
  std::filesystem::create_directory(Path("dir.pfm"));
  // One byte over the limit of 32768.
  WriteFile(Path("big.pfm"), std::vector<std::uint8_t>(32769, 0));
  // Reached through the second try for "fallback": fallback.PFM is missing, and fallback.pfm opens
  // but can't be read because it is a directory.
  std::filesystem::create_directory(Path("fallback.pfm"));
  struct Case {
    std::string name;
    std::string message;
    std::string why;
  };
  std::vector<Case> cases = {
      Case{Path("missing.pfm"), "Can not open " + Path("missing.pfm"),
           Why({"can not open " + Path("missing.pfm") + kNoFile})},
      Case{Path("dir.pfm"), "Can not read from " + Path("dir.pfm"),
           Why({"can not read from " + Path("dir.pfm") + ": Is a directory"})},
      Case{Path("big.pfm"), "Internal buffer to small to read " + Path("big.pfm"),
           Why({Path("big.pfm") + " is 32769 bytes; at most 32768 fit"})}};
  if (FileNamesAreCaseSensitive()) {
    // Every name tried is told, the one the message names last.
    cases.push_back({Path("fallback"), "Can not read from " + Path("fallback.pfm"),
                     Why({"can not open " + Path("fallback.PFM") + kNoFile,
                          "can not read from " + Path("fallback.pfm") + ": Is a directory"})});
  }
  for (const Case& c : cases) {
    // An output name is given each time so that the last check can show that loading comes before
    // the output file is created.
    Outcome outcome = Kelmetra({c.name, Path("out")});
    EXPECT_EQ(outcome.standard_output, Banner() + c.message + "\r\n" + kSyntax);
    EXPECT_EQ(outcome.standard_error, c.why);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("out.afm"))) << "no output file after a load error";
  }
}

TEST_F(DriverTest, FileOfExactlyTheImageSizeIsWalked) {
  PfmFont font;
  // The largest image accepted; together with the 32769-byte file of the load error test this pins
  // both sides of the limit.
  font.pad_to = 32768;
  WriteFont("full.pfm", font);
  EXPECT_EQ(Kelmetra({Path("full.pfm")}).status, 0);
}

// A refused PFM leaves no file at a new output name: the message that it
// would have held goes to standard output instead.
TEST_F(DriverTest, NotValidMessageGoesToStandardOutputAndNoFileIsMade) {
  PfmFont font;
  // Overrides the size field in the image, not the length of the file, so the two disagree.
  font.size = 2;
  WriteFont("bad.pfm", font);
  // Listing mode keeps the name "out" without an extension, which is why the check below looks for
  // exactly that name.
  Outcome outcome = Kelmetra({"/Verbose", Path("bad.pfm"), Path("out")});
  // Unlike a usage or load error, a refused file is not followed by the syntax line.
  EXPECT_EQ(outcome.standard_output, Banner() + Path("bad.pfm") + " is not a valid PFM file.\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
  EXPECT_EQ(outcome.standard_error,
            Why({Path("bad.pfm") + ": dfSize says 2 bytes, but the file has " +
                 std::to_string(Build(font).size()) + " (they must differ by less than a tenth)"}));

  // An empty file loads without error and is refused by the validity check instead, so it gets the
  // same message as a damaged one.
  WriteFile(Path("empty.PFM"), {});
  Outcome empty = Kelmetra({Path("empty")});
  EXPECT_EQ(empty.standard_output, Banner() + Path("empty.PFM") + " is not a valid PFM file.\r\n");
  EXPECT_EQ(empty.standard_error, Why({Path("empty.PFM") + ": the file is empty"}));
}

TEST_F(DriverTest, ThePfmFileIsNeverOverwritten) {
  // The font is stored under .afm so that a completed output name can fall on it.
  std::string pfm = WriteFont("f.afm");
  const std::string before = ReadFile(pfm);
  // The output name gets its default extension first: f becomes f.afm.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{pfm, Path("f")},
        {"/v", pfm, pfm},
        {pfm, dir_ + "/../" + std::filesystem::path(dir_).filename().string() + "/f.afm"}}) {
    // The three runs reach the same file by a completed extension, by the identical name, and by a
    // detour through the parent directory. Comparing the names as text would miss the last one.
    // That detour needs `dir_` without a trailing slash, or its last component would be empty.
    Outcome outcome = Kelmetra(arguments);
    const std::string output = arguments.back() + (arguments.back() == Path("f") ? ".afm" : "");
    EXPECT_EQ(outcome.standard_output,
              Banner() + "Can not overwrite the PFM file " + output + "\r\n" + kSyntax);
    EXPECT_EQ(outcome.standard_error,
              Why({output + " is the PFM file " + pfm + " itself; it is left as it is"}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(ReadFile(pfm), before);
  }
}

TEST_F(DriverTest, UncreatableOutputFile) {
  WriteFont("font.pfm");
  // The font itself loads; the failure comes from creating the output, whose directories don't
  // exist and are not made.
  Outcome outcome = Kelmetra({Path("font.pfm"), Path("no/such/dir/out")});
  EXPECT_EQ(outcome.standard_output,
            Banner() + "Can not open " + Path("no/such/dir/out.afm") + "\r\n" + kSyntax);
  EXPECT_EQ(outcome.standard_error,
            Why({"can not create " + Path("no/such/dir/out.afm") + kNoFile}));
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(DriverTest, FullDiskIsReportedAtTheEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device on Windows";
#endif
  // Writes to this device fail with "no space left", while opening it succeeds, so the error can't
  // show before text is written.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WriteFont("font.pfm");
  // In AFM mode the name gets ".afm", so reach the device through a link.
  const std::string full = Path("full.afm");
  std::filesystem::create_symlink("/dev/full", full);
  // "-x" is a switch without effect, so it selects AFM mode while keeping the argument list the
  // same shape as for "/v".
  for (const char* mode : {"/v", "-x"}) {
    const std::string output = mode[1] == 'v' ? "/dev/full" : full;
    Outcome outcome = Kelmetra({mode, Path("font.pfm"), output});
    EXPECT_EQ(outcome.standard_output, Banner() + "Can not write to " + output + "\r\n" + kSyntax);
    EXPECT_EQ(outcome.standard_error,
              Why({"can not write to " + output + ": No space left on device"}));
    EXPECT_EQ(outcome.status, 1);
  }
  // A fatal message that cannot be written is followed by the same report.
  PfmFont bad;
  bad.size = 1;
  WriteFont("bad.pfm", bad);
  // The output name already exists here, so the refusal message is sent to it rather than to
  // standard output, and then fails to be written. That is why standard output carries the write
  // error alone.
  Outcome outcome = Kelmetra({Path("bad.pfm"), full});
  EXPECT_EQ(outcome.standard_output, Banner() + "Can not write to " + full + "\r\n" + kSyntax);
  // Both failures are told: the check that refused the file and the write.
  EXPECT_THAT(outcome.standard_error,
              StartsWith("kelmetra: " + Path("bad.pfm") + ": dfSize says 1"));
  EXPECT_THAT(outcome.standard_error,
              EndsWith(Why({"can not write to " + full + ": No space left on device"})));
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(DriverTest, StandardInputIsReadWhenNoFileIsNamed) {
  std::string pfm = WriteFont("in.pfm");
  int fd = open(pfm.c_str(), O_RDONLY);
  // A switch is needed to get this far: with no arguments at all the run ends in a usage error
  // before standard input is considered.
  Outcome outcome = Kelmetra({"-x"}, fd);
  close(fd);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_THAT(outcome.standard_output,
              HasSubstr("Comment FontMetrics generated from the windows PFM file \r\n"));

  PfmFont bad;
  bad.size = 3;
  pfm = WriteFont("bad.pfm", bad);
  fd = open(pfm.c_str(), O_RDONLY);
  Outcome refused = Kelmetra({"/v"}, fd);
  close(fd);
  // There is no file name to print, so the message starts with the space that would follow it; the
  // reason on standard error says "standard input" instead.
  EXPECT_EQ(refused.standard_output, Banner() + " is not a valid PFM file.\r\n");
  EXPECT_THAT(refused.standard_error, StartsWith("kelmetra: standard input: dfSize says 3 bytes"));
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
  command = "cat " + Path("big") + " | " + KELMETRA_BINARY + " -x > " + Path("out") + " 2> " +
            Path("err");
  // system() returns an encoded wait status, in which an exit status of 1 is not the number 1, so
  // the check is for nonzero.
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(Path("out")), Banner() + "Internal buffer to small to read \r\n" + kSyntax);
  // A pipe doesn't tell its length in advance, so the reason gives the limit and not a size, as it
  // does for a named file.
  EXPECT_EQ(ReadFile(Path("err")), Why({"standard input holds more than 32768 bytes"}));
}

TEST(DriverTerminalTest, TerminalOnStandardInputIsNotRead) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  // The other side can be opened only after grantpt and unlockpt.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pty";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // Nothing is ever written to the master side, so a program that did read here would block. The
  // master stays open during the run, as closing it would hang up the terminal.
  Outcome outcome = Kelmetra({"/v"}, slave);
  EXPECT_EQ(outcome.standard_output, Banner() + kSyntax);
  EXPECT_EQ(outcome.standard_error,
            Why({"no PFM file named, and standard input is a terminal (see 'kelmetra --help')"}));
  EXPECT_EQ(outcome.status, 1);
  close(slave);
  close(master);
}
#endif

TEST_F(DriverTest, ExecutableExitStatus) {
  WriteFont("font.pfm");
  // Runs the built executable with relative names, so it also covers the way from the process
  // arguments to the exit status, which the in-process runs skip.
  EXPECT_EQ(RunProgram({"font.pfm", "out"}, dir_).status, 0);
  ProcessResult none = RunProgram({}, dir_);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.standard_output, Banner() + kSyntax);
  EXPECT_EQ(none.standard_error, Why({"no arguments (see 'kelmetra --help')"}));
}

// Each check that refuses a file says which one, with the values it saw.
TEST(DriverReasonTest, RefusedFilesTellWhichCheckFailed) {
  const std::vector<std::uint8_t> good = Build(PfmFont{});
  PfmLayout layout;
  PfmFont with_pairs;
  with_pairs.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  // Leaves a kerning table in place without the metrics that hold its entry count, so the pointer
  // to it can't be followed.
  with_pairs.metrics.reset();
  const std::vector<std::uint8_t> no_metrics = Build(with_pairs, &layout);
  PfmLayout track_layout;
  PfmFont with_tracks;
  with_tracks.tracks = std::vector<KernTrackRecord>{{-1, 8, 0, 72, -40}};
  with_tracks.metrics.reset();
  const std::vector<std::uint8_t> no_track_metrics = Build(with_tracks, &track_layout);
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  const std::string s = std::to_string(size);
  const std::string past = ", past the end of the file (" + s + " bytes)";
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  // Changes one 32-bit field in a copy and leaves `good` intact, so each case has a single fault.
  auto patched = [&](std::size_t offset, std::uint32_t value) {
    std::vector<std::uint8_t> bytes = good;
    Put32(bytes, offset, value);
    return bytes;
  };
  PfmLayout good_layout;
  // Builds the same default font again for its layout, since the offsets of the extension fields
  // depend on where the builder placed them.
  Build(PfmFont{}, &good_layout);
  const std::string at = " (PFMEXTENSION at offset " + std::to_string(good_layout.extension) + ")";
  // The first case sits on the boundary: for a file of 1000 bytes the field would say 1100, off by
  // exactly a tenth, and that is already refused. 0x80000000 must be reported as 2147483648, which
  // a signed reading would turn negative. The extension fields get size + 1, + 2 and + 3, so a
  // reason quoting the wrong field would show.
  const Case cases[] = {
      {patched(2, size + size / 10), "dfSize says " + std::to_string(size + size / 10) +
                                         " bytes, but the file has " + s +
                                         " (they must differ by less than a tenth)"},
      {patched(101, size + 1), "dfDevice points to offset " + std::to_string(size + 1) + past},
      {patched(105, 0x80000000u), "dfFace points to offset 2147483648" + past},
      {patched(good_layout.extension + 14, size + 1),
       "dfPairKernTable points to offset " + std::to_string(size + 1) + past + at},
      {patched(good_layout.extension + 18, size + 2),
       "dfTrackKernTable points to offset " + std::to_string(size + 2) + past + at},
      {patched(good_layout.extension + 22, size + 3),
       "dfDriverInfo points to offset " + std::to_string(size + 3) + past + at},
      {no_metrics, "dfPairKernTable points to offset " + std::to_string(layout.pairs) +
                       ", but dfExtMetricsOffset is 0: there is no EXTTEXTMETRIC to count its "
                       "entries"},
      {no_track_metrics, "dfTrackKernTable points to offset " +
                             std::to_string(track_layout.tracks) +
                             ", but dfExtMetricsOffset is 0: there is no EXTTEXTMETRIC to count "
                             "its entries"},
  };
  for (const Case& c : cases) {
    for (bool verbose : {false, true}) {
      Conversion conversion = ConvertBytes(c.bytes, verbose, "f.pfm");
      EXPECT_FALSE(conversion.complete);
      // Comparing the whole vector also proves that there is one reason and no follow-up from
      // later checks, in both modes.
      EXPECT_EQ(conversion.reasons, std::vector<std::string>{"f.pfm: " + c.reason});
    }
  }
  // The unpatched font gives no reason, so those above come from the changes made to it.
  EXPECT_TRUE(ConvertBytes(good, false).reasons.empty());
}

}  // namespace
}  // namespace kelmetra::testing
