// The output file: a failed run never replaces an existing file, and no
// temporary file outlives the run. Modes, owners, links, FIFOs, signals and
// file-size limits are POSIX's; the rest holds on Windows too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <filesystem>
#include <optional>
#include <set>

#include "driver/steps.h"
#include "platform/platform.h"
#include "pfm_builder.h"
#include "test_support.h"
#include "type1_builder.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "the user's own bytes\n";
const std::string kFatal = "dfPairKernTable specified, but no etmFields.etmKernPairs present";
constexpr std::size_t kSizeLimit = 1024;
#ifdef _WIN32
constexpr bool kPosix = false;
const std::string kNull = "NUL";
#else
constexpr bool kPosix = true;
const std::string kNull = "/dev/null";
#endif

enum class Font { kGood, kNotValid, kFatal };

std::vector<std::uint8_t> FontBytes(Font kind) {
  PfmFont font;
  if (kind == Font::kNotValid) font.size = 2;
  if (kind == Font::kFatal) {
    font.metrics.reset();
    font.pairs = std::vector<KernPairRecord>{{'A', 'V', -80}};
  }
  return Build(font);
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}
#endif

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

#ifndef _WIN32
// A file-size limit makes writes fail rather than kill the program.
void LimitFileSize() {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {kSizeLimit, kSizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempDir(); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // On Windows only the owner's write bit counts: without it, the file is
  // read-only.
  void Put(const std::string& name, const std::string& text, int mode = 0644) {
    WriteFile(Path(name), std::vector<std::uint8_t>(text.begin(), text.end()));
#ifdef _WIN32
    _wchmod(Wide(Path(name)).c_str(), (mode & 0200) ? _S_IREAD | _S_IWRITE : _S_IREAD);
#else
    chmod(Path(name).c_str(), static_cast<mode_t>(mode));
#endif
  }
  // The program in `dir_`, with a known umask.
  ProcessResult Run(const std::vector<std::string>& arguments, bool limit_size = false) {
    ProcessSetup setup;
#ifndef _WIN32
    setup.in_child = [limit_size] {
      umask(022);
      if (limit_size) LimitFileSize();
    };
#else
    EXPECT_FALSE(limit_size) << "no file-size limit on Windows";
#endif
    return RunProgram(arguments, dir_, setup);
  }
  std::string dir_;
};

// Every way a run can end, with and without a file already under the
// output name: only a complete output takes the name, and a failed run's
// message goes to standard output, so that no half-written AFM or listing
// is ever left for a later reader to take for metrics.
TEST_F(OutputTest, AFailedRunLeavesTheNameAsItWas) {
  struct Case {
    const char* what;
    Font font;
    bool limit_size;
    bool existing;
    std::string tail;  // standard output after the banner
    int status;
    // What the output holds: the old bytes, the in-memory output, or
    // nothing at all.
    enum { kOldBytes, kWhole, kNothing } holds;
  };
  const std::string not_valid = "bad.pfm is not a valid PFM file.\r\n";
  const std::string cannot_write = "Can not write to out.lst\r\n" + kSyntax;
  const Case cases[] = {
      {"success", Font::kGood, false, true, "", 0, Case::kWhole},
      {"not valid", Font::kNotValid, false, true, not_valid, 1, Case::kOldBytes},
      {"fatal", Font::kFatal, false, true, kFatal + "\r\n", 1, Case::kOldBytes},
      {"failed write", Font::kGood, true, true, cannot_write, 1, Case::kOldBytes},
      // The message alone; the write into the discarded file is not reported.
      {"fatal after a failed write", Font::kFatal, true, true, kFatal + "\r\n", 1, Case::kOldBytes},
      {"new: success", Font::kGood, false, false, "", 0, Case::kWhole},
      {"new: not valid", Font::kNotValid, false, false, not_valid, 1, Case::kNothing},
      {"new: fatal", Font::kFatal, false, false, kFatal + "\r\n", 1, Case::kNothing},
      {"new: failed write", Font::kGood, true, false, cannot_write, 1, Case::kNothing},
      // The message went into the output as it would in place, and the
      // write failed there.
      {"new: fatal after a failed write", Font::kFatal, true, false, cannot_write, 1,
       Case::kNothing},
  };
  for (const Case& c : cases) {
    // Windows has no file-size limit to make a write fail.
    if (c.limit_size && !kPosix) continue;
    SCOPED_TRACE(c.what);
    fs::remove(Path("out.lst"));
    std::vector<std::uint8_t> bytes = FontBytes(c.font);
    WriteFile(Path("bad.pfm"), bytes);
    if (c.existing) Put("out.lst", kOld, 0604);

    ProcessResult result = Run({"/v", "bad.pfm", "out.lst"}, c.limit_size);
    EXPECT_EQ(result.standard_output, Banner() + c.tail);
    EXPECT_EQ(result.status, c.status);
    // Every failure says why on standard error; a success says nothing.
    EXPECT_EQ(result.standard_error.empty(), c.status == 0) << result.standard_error;
    const std::string whole = ConvertBytes(bytes, true, "bad.pfm").output;
    if (c.limit_size) {
      ASSERT_GT(whole.size(), kSizeLimit) << "the limit must cut the output";
    }
    if (c.holds == Case::kNothing) {
      EXPECT_EQ(Entries(dir_), (std::set<std::string>{"bad.pfm"}));
      continue;
    }
    EXPECT_EQ(ReadFile(Path("out.lst")), c.holds == Case::kOldBytes ? kOld : whole);
#ifndef _WIN32
    EXPECT_EQ(ModeOf(Path("out.lst")), c.existing ? 0604u : 0644u);
#endif
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"bad.pfm", "out.lst"}));
  }
}

// A switch from other tools' habits makes the PFM the output name.
TEST_F(OutputTest, SwappedArgumentsKeepThePfm) {
  std::vector<std::uint8_t> pfm = Build(PfmFont{});
  WriteFile(Path("font.pfm"), pfm);
  Put("font.afm", "StartFontMetrics 3.0\r\n");
  ProcessResult result = Run({"-o", "font.afm", "font.pfm"});
  EXPECT_EQ(result.standard_output, Banner() + "font.afm is not a valid PFM file.\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(Path("font.pfm")), std::string(pfm.begin(), pfm.end()));
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.afm", "font.pfm"}));
}

TEST_F(OutputTest, SuccessReplacesTheFileAndLeavesOtherHardLinksAlone) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  Put("out.afm", kOld, 0600);
  fs::create_hard_link(Path("out.afm"), Path("other"));
  ProcessResult result = Run({"font.pfm", "out.afm"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(Path("out.afm")), ConvertBytes(Build(PfmFont{}), false, "font.pfm").output);
#ifndef _WIN32
  EXPECT_EQ(ModeOf(Path("out.afm")), 0600u);
#endif
  EXPECT_EQ(ReadFile(Path("other")), kOld);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm", "out.afm", "other"}));
}

#ifndef _WIN32
TEST_F(OutputTest, AReplacedFileKeepsItsOwnerWhereThatMayBeSet) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  Put("out.afm", kOld);
  ASSERT_EQ(chown(Path("out.afm").c_str(), 65534, 65534), 0);
  EXPECT_EQ(Run({"font.pfm", "out.afm"}).status, 0);
  struct stat info;
  ASSERT_EQ(stat(Path("out.afm").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_NE(ReadFile(Path("out.afm")), kOld);
}

// link.afm -> sub/hop -> target: the chain is followed to sub/target, and
// the temporary file is made in sub.
TEST_F(OutputTest, ThroughSymbolicLinksTheFileTheyLeadToIsReplaced) {
  struct Case {
    const char* what;
    Font font;
    bool target_exists;
    std::string holds;  // empty: the AFM
  };
  for (const Case& c :
       {Case{"success", Font::kGood, true, ""}, Case{"failure", Font::kNotValid, true, kOld},
        Case{"missing target", Font::kGood, false, ""}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("sub"));
    fs::remove(Path("link.afm"));
    fs::create_directory(Path("sub"));
    fs::create_symlink("sub/hop", Path("link.afm"));
    fs::create_symlink("target", Path("sub/hop"));
    if (c.target_exists) Put("sub/target", kOld);
    std::vector<std::uint8_t> bytes = FontBytes(c.font);
    WriteFile(Path("font.pfm"), bytes);

    Run({"font.pfm", "link.afm"});
    EXPECT_TRUE(fs::is_symlink(Path("link.afm")));
    EXPECT_TRUE(fs::is_symlink(Path("sub/hop")));
    EXPECT_EQ(ReadFile(Path("sub/target")),
              c.holds.empty() ? ConvertBytes(bytes, false, "font.pfm").output : c.holds);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm", "link.afm", "sub"}));
    EXPECT_EQ(Entries(Path("sub")), (std::set<std::string>{"hop", "target"}));
  }
}

TEST_F(OutputTest, ANewFileGetsTheModeTheUmaskAllows) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  ProcessSetup setup;
  setup.in_child = [] { umask(027); };
  RunProgram({"font.pfm", "out.afm"}, dir_, setup);
  EXPECT_EQ(ModeOf(Path("out.afm")), 0640u);
}

#endif

TEST_F(OutputTest, AFileOrDirectoryTheUserMayNotWriteIsRefused) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "root may write anything";
#endif
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  Put("locked.afm", kOld, 0444);
  // ro/open.afm may be written, but no temporary file can be made beside it.
  // A directory's read-only attribute does not keep files out on Windows.
  fs::create_directory(Path("ro"));
  Put("ro/open.afm", kOld, 0644);
#ifndef _WIN32
  chmod(Path("ro").c_str(), 0555);
#endif
  std::vector<std::string> names = {"locked.afm"};
  if (kPosix) names.push_back("ro/open.afm");
  for (const std::string& name : names) {
    ProcessResult result = Run({"font.pfm", name});
    EXPECT_EQ(result.standard_output, Banner() + "Can not open " + name + "\r\n" + kSyntax);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFile(Path(name)), kOld);
  }
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm", "locked.afm", "ro"}));
  EXPECT_EQ(Entries(Path("ro")), (std::set<std::string>{"open.afm"}));
#ifdef _WIN32
  Put("locked.afm", kOld, 0644);  // or it cannot be removed
#else
  chmod(Path("ro").c_str(), 0755);
#endif
}

// Devices and FIFOs cannot be replaced; they are written in place.
#ifdef _WIN32
// NUL is a device in every directory: nothing appears. Verbose mode, where
// the name gets no extension, as newer Windows take NUL.afm for a file.
TEST_F(OutputTest, NonRegularOutputsAreWrittenDirectly) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  for (const char* name : {"NUL", "nul", "sub\\..\\NUL"}) {
    SCOPED_TRACE(name);
    ProcessResult result = Run({"/v", "font.pfm", name});
    EXPECT_EQ(result.standard_output, Banner());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm"}));
  }
  // A not-valid file's message goes where a new file's would: into NUL.
  WriteFile(Path("bad.pfm"), FontBytes(Font::kNotValid));
  ProcessResult result = Run({"/v", "bad.pfm", "NUL"});
  EXPECT_EQ(result.standard_output, Banner());
  EXPECT_EQ(result.status, 1);
}
#else
TEST_F(OutputTest, NonRegularOutputsAreWrittenDirectly) {
  std::vector<std::uint8_t> bytes = Build(PfmFont{});
  WriteFile(Path("font.pfm"), bytes);
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", Path("full.afm"));
    ProcessResult result = Run({"font.pfm", "full.afm"});
    EXPECT_EQ(result.standard_output, Banner() + "Can not write to full.afm\r\n" + kSyntax);
    EXPECT_EQ(result.status, 1);
  }
  ASSERT_EQ(mkfifo(Path("fifo.afm").c_str(), 0600), 0);
  int reader = open(Path("fifo.afm").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ProcessResult result = Run({"font.pfm", "fifo.afm"});
  EXPECT_EQ(result.status, 0);
  std::string got;
  char block[4096];
  for (ssize_t n; (n = read(reader, block, sizeof block)) > 0;) got.append(block, n);
  close(reader);
  EXPECT_EQ(got, ConvertBytes(bytes, false, "font.pfm").output);
  // /dev/stdout leads through /proc to the pipe itself; the banner follows
  // at exit, as standard output is written out last.
  const std::string command = std::string("cd ") + dir_ + " && " + KELMETRA_BINARY +
                              " /v font.pfm /dev/stdout | cat > piped";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(Path("piped")), ConvertBytes(bytes, true, "font.pfm").output + Banner());
  fs::remove(Path("piped"));

  std::set<std::string> expected = {"font.pfm", "fifo.afm"};
  if (fs::exists("/dev/full")) expected.insert("full.afm");
  EXPECT_EQ(Entries(dir_), expected);
}
#endif

// The machinery itself, as the complete-AFM mode uses it too.
TEST_F(OutputTest, OnlyNamesThatExistedOrMustNotAppearAreKeptOnFailure) {
  Put("old", kOld);
  struct Case {
    std::string name;
    NewFilePolicy policy;
    OutputKind kind;
    bool keeps_name;
  };
  const Case cases[] = {
      {Path("new"), NewFilePolicy::kKeepWhatWasWritten, OutputKind::kNew, false},
      {Path("new"), NewFilePolicy::kCreateOnlyOnSuccess, OutputKind::kNew, true},
      {Path("old"), NewFilePolicy::kKeepWhatWasWritten, OutputKind::kReplacing, true},
      {Path("old"), NewFilePolicy::kCreateOnlyOnSuccess, OutputKind::kReplacing, true},
      {kNull, NewFilePolicy::kCreateOnlyOnSuccess, OutputKind::kDirect, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<OutputFile> output = OutputFile::Open(c.name, c.policy);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->kind(), c.kind);
    EXPECT_EQ(output->KeepsNameOnFailure(), c.keeps_name);
    ASSERT_TRUE(WriteAll(output->fd(), "partial", 7));
    output->Discard();
  }
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"old"}));
  EXPECT_EQ(ReadFile(Path("old")), kOld);

  // Under the strict policy a new name appears only with a commit.
  std::unique_ptr<OutputFile> output =
      OutputFile::Open(Path("new"), NewFilePolicy::kCreateOnlyOnSuccess);
  ASSERT_TRUE(WriteAll(output->fd(), "whole", 5));
  EXPECT_EQ(output->Commit().status, CommitStatus::kOk);
  EXPECT_EQ(ReadFile(Path("new")), "whole");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"new", "old"}));

  std::string reason;
  EXPECT_EQ(OutputFile::Open(Path("no/such/dir"), NewFilePolicy::kKeepWhatWasWritten, &reason),
            nullptr);
  EXPECT_FALSE(reason.empty());
}

#ifndef _WIN32
// A signal while the temporary file exists removes it, and the program dies
// of that signal; the user's file and a new name are as before. Each child
// is a fresh run of this binary, where no output file was made yet, so the
// signal's action is the one the machinery sets there, not one an earlier
// test or the runner (nohup, a background job) left behind; it works in
// this test's directory.
TEST_F(OutputTest, ASignalRemovesTheTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr char kShared[] = "KELMETRA_SIGNAL_TEST_DIR";
  setenv(kShared, dir_.c_str(), /*overwrite=*/0);  // a child keeps its parent's
  const std::string shared = std::getenv(kShared);
  Put("old", kOld);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2,
                            SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGPOLL}) {
    for (const char* name : {"old", "new"}) {
      SCOPED_TRACE(std::string(name) + " " + strsignal(signal_number));
      EXPECT_EXIT(
          {
            fs::remove_all(dir_);  // the child's own, unused
            signal(signal_number, SIG_DFL);
            sigset_t mask;
            sigemptyset(&mask);
            sigaddset(&mask, signal_number);
            sigprocmask(SIG_UNBLOCK, &mask, nullptr);
            std::unique_ptr<OutputFile> output =
                OutputFile::Open(shared + "/" + name, NewFilePolicy::kKeepWhatWasWritten);
            if (output == nullptr || !WriteAll(output->fd(), "partial", 7)) std::_Exit(2);
            kill(getpid(), signal_number);
            std::_Exit(3);  // survived
          },
          ::testing::KilledBySignal(signal_number), "");
      EXPECT_EQ(Entries(dir_), (std::set<std::string>{"old"}));
      EXPECT_EQ(ReadFile(Path("old")), kOld);
    }
  }
  unsetenv(kShared);
}
#endif

// A font file is never replaced, in any mode: a PFB (its segment marker),
// a PFA, or a PFM that passes the checks of the default mode or of --font
// (which reads one whose device is "Postscript" as a PostScript font's).
// Standard output is as for a success; the file stays, and the exit status
// says so.
TEST_F(OutputTest, AFontFileIsNeverReplaced) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  const std::vector<std::uint8_t> pfm = Build(PfmFont{});
  PfmFont small_s;
  small_s.device = "Postscript";
  small_s.widths = std::vector<std::uint16_t>(224, 500);  // what the other device's reading trips on
  const std::vector<std::uint8_t> font_mode_pfm = Build(small_s);
  ASSERT_FALSE(ConvertBytes(font_mode_pfm, false).complete);
  const std::string fonts[] = {std::string("\x80\x01\x10\x00\x00\x00%!PS-AdobeFont-1.0", 24),
                               "%!PS-AdobeFont-1.0: Sample 001.000\n", "%!FontType1-1.0: X\n",
                               std::string(pfm.begin(), pfm.end()),
                               std::string(font_mode_pfm.begin(), font_mode_pfm.end())};
  for (const std::string& font : fonts) {
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(font.substr(0, 12) + (verbose ? " /v" : ""));
      Put("victim.pfb", font);
      std::vector<std::string> arguments = {"font.pfm", "victim.pfb"};
      if (verbose) arguments.insert(arguments.begin(), "/v");
      ProcessResult result = Run(arguments);
      EXPECT_EQ(result.standard_output, Banner());
      EXPECT_EQ(result.standard_error, "kelmetra: victim.pfb is a font file; it is not replaced\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(ReadFile(Path("victim.pfb")), font);
      EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm", "victim.pfb"}));
    }
  }
  // Any other file is replaced, an AFM or a PFM that fails the checks.
  Put("old.afm", "StartFontMetrics 2.0\r\n");
  EXPECT_EQ(Run({"font.pfm", "old.afm"}).status, 0);
  EXPECT_EQ(ReadFile(Path("old.afm")), ConvertBytes(pfm, false, "font.pfm").output);
}

// A Type 1 font named as the PFM is refused as before, and one more line
// shows the --font form; small or too large for a PFM.
TEST_F(OutputTest, AType1FontGivenAsThePfmGetsAHint) {
  std::vector<std::uint8_t> small = {0x80, 0x01, 0x10, 0, 0, 0};
  small.resize(600, 'x');
  std::vector<std::uint8_t> large = small;
  large.resize(40000, 'x');
  const std::string hint =
      "kelmetra: f.pfb is a Type 1 font, not a PFM file; for the complete AFM name it with "
      "--font: kelmetra --font f.pfb FILE.pfm\n";
  for (const auto& bytes : {small, large}) {
    WriteFile(Path("f.pfb"), bytes);
    ProcessResult result = Run({"f.pfb"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.standard_error, ::testing::EndsWith(hint));
  }
}

// A create-only commit, as a failed run makes on a name that was free,
// finds the name taken meanwhile and leaves it.
TEST_F(OutputTest, ACreateOnlyCommitLeavesWhatAppearedMeanwhile) {
  std::unique_ptr<OutputFile> output =
      OutputFile::Open(Path("new"), NewFilePolicy::kKeepWhatWasWritten);
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(WriteAll(output->fd(), "partial", 7));
  Put("new", kOld);
  CommitResult result = output->Commit(CommitMode::kCreateOnly);
  EXPECT_EQ(result.status, CommitStatus::kNotCreated);
  EXPECT_THAT(result.reason, ::testing::HasSubstr("appeared"));
  EXPECT_EQ(ReadFile(Path("new")), kOld);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"new"}));
}

// A new name taken meanwhile by a file, for a commit that replaces: that file
// is replaced, unless it is a font, which stays. Nothing else is left.
TEST_F(OutputTest, AFileThatTookANewNameMeanwhileIsReplacedUnlessAFont) {
  struct Case {
    const char* what;
    std::string appeared;
    CommitStatus status;
    std::string holds;
  };
  const std::string font = "%!PS-AdobeFont-1.0: Sample 001.000\n";
  for (const Case& c : {Case{"a file", kOld, CommitStatus::kOk, "whole"},
                        Case{"a font", font, CommitStatus::kKept, font}}) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("new"));
    std::unique_ptr<OutputFile> output =
        OutputFile::Open(Path("new"), NewFilePolicy::kCreateOnlyOnSuccess);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->kind(), OutputKind::kNew);
    ASSERT_TRUE(WriteAll(output->fd(), "whole", 5));
    Put("new", c.appeared);
    const KeepExisting keep_fonts = [](std::span<const std::uint8_t> head) {
      return head.size() > 2 && head[0] == '%' && head[1] == '!';
    };
    EXPECT_EQ(output->Commit(CommitMode::kReplace, keep_fonts).status, c.status);
    EXPECT_EQ(ReadFile(Path("new")), c.holds);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"new"}));
  }
}

// The cleanup's table holds kMaxPending temporary files: one more is refused
// with its number, a freed entry serves again, and nothing is left over.
TEST_F(OutputTest, AtMostTheTableOfTemporaryFilesIsOpenAtOnce) {
  std::set<std::string> names;
  for (std::size_t i = 0; i <= OutputFile::kMaxPending; ++i) {
    names.insert("old" + std::to_string(i));
    Put("old" + std::to_string(i), kOld);
  }
  std::vector<std::unique_ptr<OutputFile>> open;
  for (std::size_t i = 0; i < OutputFile::kMaxPending; ++i) {
    open.push_back(
        OutputFile::Open(Path("old" + std::to_string(i)), NewFilePolicy::kKeepWhatWasWritten));
    ASSERT_NE(open.back(), nullptr) << i;
    ASSERT_EQ(open.back()->kind(), OutputKind::kReplacing);
  }
  const std::string last = Path("old" + std::to_string(OutputFile::kMaxPending));
  std::string reason;
  EXPECT_EQ(OutputFile::Open(last, NewFilePolicy::kKeepWhatWasWritten, &reason), nullptr);
  EXPECT_EQ(reason, "more than " + std::to_string(OutputFile::kMaxPending) +
                        " output files are open at once");
  open.front().reset();
  EXPECT_NE(OutputFile::Open(last, NewFilePolicy::kKeepWhatWasWritten), nullptr);
  open.clear();
  EXPECT_EQ(Entries(dir_), names);
}

#ifndef _WIN32
// Links and files in a sticky directory that others may write, as root sees
// them: only those of root or of the directory's owner are trusted, as the
// kernel's fs.protected_symlinks and fs.protected_regular have it.
TEST_F(OutputTest, AStickyDirectoryProtectsWhatOthersPlantedThere) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can plant a file of another user";
  const uid_t other = 65534;  // nobody
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  const std::string afm = ConvertBytes(Build(PfmFont{}), false, "font.pfm").output;
  struct Case {
    const char* what;
    bool link;            // a link to victim, of the directory's owner; else a regular file
    uid_t owner;          // of the link or file
    uid_t directory_owner;
    bool dangling;        // the link leads to no file
    bool refused;
  };
  const Case cases[] = {
      {"another user's link", true, other, 0, false, true},
      {"another user's dangling link", true, other, 0, true, true},
      {"own link", true, 0, 0, false, false},
      {"the directory owner's link", true, other, other, false, false},
      {"another user's file", false, other, 0, false, true},
      {"own file", false, 0, 0, false, false},
      {"the directory owner's file", false, other, other, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("sticky"));
    fs::remove(Path("victim"));
    fs::create_directory(Path("sticky"));
    ASSERT_EQ(chmod(Path("sticky").c_str(), 01777), 0);
    ASSERT_EQ(chown(Path("sticky").c_str(), c.directory_owner, c.directory_owner), 0);
    if (!c.dangling) {
      Put("victim", kOld, 0600);
      ASSERT_EQ(chown(Path("victim").c_str(), c.directory_owner, c.directory_owner), 0);
    }
    if (c.link) {
      fs::create_symlink(Path("victim"), Path("sticky/report.afm"));
    } else {
      Put("sticky/report.afm", kOld);
    }
    ASSERT_EQ(lchown(Path("sticky/report.afm").c_str(), c.owner, c.owner), 0);

    ProcessResult result = Run({"font.pfm", "sticky/report.afm"});
    const std::string written = c.link ? Path("victim") : Path("sticky/report.afm");
    if (c.refused) {
      EXPECT_EQ(result.standard_output,
                Banner() + "Can not open sticky/report.afm\r\n" + kSyntax);
      EXPECT_THAT(result.standard_error,
                  ::testing::HasSubstr(c.link ? "it is not followed" : "it is not replaced"));
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(fs::exists(written), !c.dangling);
      if (!c.dangling) {
        EXPECT_EQ(ReadFile(written), kOld);
      }
    } else {
      EXPECT_EQ(result.status, 0) << result.standard_error;
      EXPECT_EQ(ReadFile(written), afm);
    }
    EXPECT_EQ(Entries(Path("sticky")), (std::set<std::string>{"report.afm"}));
  }
}

// Links of another user, as the last component or as a folder of the path,
// in every mode that writes: in a folder of neither root nor the user, a
// link (or `..`) is followed only to what the folder's owner owns; in a
// sticky folder that others may write, a link only when the user or the
// folder's owner owns it. A refusal writes nothing anywhere; the same
// folders and links of the user running are followed as before.
TEST_F(OutputTest, AnotherUsersLinkNeverLeadsToSomeoneElsesFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can plant links and folders of another user";
  constexpr uid_t other = 65534;  // nobody
  // An AFM of an earlier run, so that the batch may replace it too.
  const std::string kept = "StartFontMetrics 3.0\r\nComment Kelmetra v 1.0\r\nroot's own\r\n";
  PfmFont pfm;
  pfm.driver_info = Type1Source{}.font_name;
  for (const char* name : {"font.pfm", "in/x.pfm"}) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    WriteFile(Path(name), Build(pfm));
  }
  WriteFile(Path("font.pfb"), BuildType1(Type1Source{}));
  WriteFile(Path("in/x.pfb"), BuildType1(Type1Source{}));
  const std::string victim = Path("victim.afm"), vault = Path("vault");
  const auto plant = [&](uid_t owner) {
    for (const char* name : {"theirs", "sticky", "vault", "victim.afm"}) fs::remove_all(Path(name));
    Put("victim.afm", kept, 0600);
    fs::create_directories(vault + "/inner");
    fs::create_directory(Path("theirs"));
    fs::create_directory(Path("sticky"));
    ASSERT_EQ(chmod(Path("sticky").c_str(), 01777), 0);
    ASSERT_EQ(chown(Path("theirs").c_str(), owner, owner), 0);
    const std::pair<const char*, std::string> links[] = {{"theirs/x.afm", victim},
                                                         {"theirs/new.afm", vault + "/new.afm"},
                                                         {"theirs/up.afm", "../victim.afm"},
                                                         {"theirs/sub", vault},
                                                         {"sticky/sub", vault}};
    for (const auto& [link, to] : links) {
      fs::create_symlink(to, Path(link));
      ASSERT_EQ(lchown(Path(link).c_str(), owner, owner), 0);
    }
  };
  const std::string last = "the symbolic link theirs/x.afm is in a folder of user 65534 and "
                           "leads to " + victim + " of user 0, not to what user 65534 owns";
  const std::string part = "the symbolic link theirs/sub is in a folder of user 65534 and leads "
                           "to " + vault + " of user 0";
  const std::string sticky = "the symbolic link sticky/sub belongs to user 65534, neither you "
                             "nor the owner of its sticky directory that others may write "
                             "(user 0); it is not followed";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string written;  // where the AFM goes when the links are followed
    std::string reason;   // on standard error when they are not
  };
  const Case cases[] = {
      {"the last component", {"font.pfm", "theirs/x.afm"}, victim, last},
      {"a link to a new name",
       {"font.pfm", "theirs/new.afm"},
       vault + "/new.afm",
       "leads to a new file " + vault + "/new.afm in a folder of user 0"},
      {"a link out of their folder",
       {"font.pfm", "theirs/up.afm"},
       victim,
       "theirs/.. leads out of a folder of user 65534 into one of user 0; it is not followed"},
      {"a folder of the path", {"font.pfm", "theirs/sub/x.afm"}, vault + "/x.afm", part},
      {"a folder of the path, more after it",
       {"font.pfm", "theirs/sub/inner/x.afm"},
       vault + "/inner/x.afm",
       part},
      {"--font", {"--font", "font.pfb", "font.pfm", "theirs/x.afm"}, victim, last},
      {"--batch into their folder", {"--batch", "--output-dir", "theirs", "in"}, victim, last},
      {"--output-dir", {"--batch", "--output-dir", "theirs/sub", "in"}, vault + "/x.afm", part},
      {"a sticky folder's link as a folder of the path",
       {"font.pfm", "sticky/sub/x.afm"},
       vault + "/x.afm",
       sticky},
      {"a sticky folder's link as --output-dir",
       {"--batch", "--output-dir", "sticky/sub", "in"},
       vault + "/x.afm",
       sticky},
      {"a sticky folder's link as a parent of --output-dir",
       {"--batch", "--output-dir", "sticky/sub/new", "in"},
       vault + "/new/x.afm",
       sticky},
  };
  for (const Case& c : cases) {
    // A build without the font reader has only the default mode.
    if (!HasFontReader() && c.arguments.front().starts_with("--")) continue;
    for (const bool planted : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (planted ? ", planted by another user" : ", root's own"));
      plant(planted ? other : 0);
      ProcessResult result = Run(c.arguments);
      if (!planted) {
        EXPECT_EQ(result.status, 0) << result.standard_error;
        EXPECT_THAT(ReadFile(c.written), ::testing::StartsWith("StartFontMetrics"));
        EXPECT_NE(ReadFile(c.written), kept);
        continue;
      }
      EXPECT_EQ(result.status, 1);
      EXPECT_THAT(result.standard_error, ::testing::HasSubstr(c.reason));
      if (c.arguments.front() == "font.pfm") {
        EXPECT_EQ(result.standard_output,
                  Banner() + "Can not open " + c.arguments[1] + "\r\n" + kSyntax);
      }
      EXPECT_EQ(ReadFile(victim), kept);
      EXPECT_EQ(Entries(vault), std::set<std::string>{"inner"});
      EXPECT_EQ(Entries(vault + "/inner"), std::set<std::string>{});
      EXPECT_EQ(Entries(Path("theirs")),
                (std::set<std::string>{"new.afm", "sub", "up.afm", "x.afm"}));
      EXPECT_EQ(Entries(Path("sticky")), std::set<std::string>{"sub"});
    }
  }
  // The user's own folder and links, for that user, lead anywhere the user
  // may write: here to a folder of root's that anyone may.
  plant(other);
  ASSERT_EQ(chmod(vault.c_str(), 0777), 0);
  ProcessSetup as_them;
  as_them.in_child = [] {
    umask(022);
    if (setgid(other) != 0 || setuid(other) != 0) _exit(99);
  };
  for (const char* output : {"theirs/sub/x.afm", "sticky/sub/y.afm"}) {
    SCOPED_TRACE(output);
    ProcessResult result = RunProgram({"font.pfm", output}, dir_, as_them);
    EXPECT_EQ(result.status, 0) << result.standard_error;
  }
  EXPECT_EQ(Entries(vault), (std::set<std::string>{"inner", "x.afm", "y.afm"}));
}

// Two runs on one new name at once, a not-valid PFM and a good one: the good
// AFM always survives, whichever run ends first.
TEST_F(OutputTest, ARacingFailedRunNeverReplacesAGoodAfm) {
  WriteFile(Path("good.pfm"), Build(PfmFont{}));
  WriteFile(Path("bad.pfm"), FontBytes(Font::kNotValid));
  const std::string afm = ConvertBytes(Build(PfmFont{}), false, "good.pfm").output;
  const std::string command = "cd " + dir_ + " && for i in $(seq 40); do rm -f new.afm; " +
                              KELMETRA_BINARY + " -q bad.pfm new.afm >/dev/null 2>&1 & " +
                              KELMETRA_BINARY +
                              " -q good.pfm new.afm >/dev/null 2>&1; wait; cat new.afm > "
                              "round-$i; done; rm new.afm";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int round = 1; round <= 40; ++round) {
    EXPECT_EQ(ReadFile(Path("round-" + std::to_string(round))), afm) << "round " << round;
  }
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? "" : std::string(value, static_cast<std::size_t>(length));
}

TEST_F(OutputTest, AReplacedFileKeepsItsExtendedAttributesAndAcl) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  Put("out.afm", kOld, 0640);
  if (setxattr(Path("out.afm").c_str(), "user.kelmetra", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  }
  const std::string acl_command = "setfacl -m u:65534:r " + Path("out.afm") + " 2>/dev/null";
  const bool acl = std::system(acl_command.c_str()) == 0;
  const std::string acl_before = Attribute(Path("out.afm"), "system.posix_acl_access");
  ProcessResult result = Run({"font.pfm", "out.afm"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(ReadFile(Path("out.afm")), ConvertBytes(Build(PfmFont{}), false, "font.pfm").output);
  EXPECT_EQ(Attribute(Path("out.afm"), "user.kelmetra"), "kept");
  if (!acl) GTEST_SKIP() << "no setfacl, or no ACLs here: only the attribute was checked";
  EXPECT_FALSE(acl_before.empty());
  EXPECT_EQ(Attribute(Path("out.afm"), "system.posix_acl_access"), acl_before);
  EXPECT_EQ(ModeOf(Path("out.afm")), 0640u);
}

// The bytes reach the disk before a rename replaces a file, and only then.
TEST_F(OutputTest, AReplaceIsSyncedFirst) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  Put("old.afm", kOld);
  const auto calls = [&](const std::string& output) {
    // LeakSanitizer refuses to run under strace.
    const std::string command = "cd " + dir_ + " && ASAN_OPTIONS=detect_leaks=0 strace -qq " +
                                "-o trace -e trace=fsync,rename," +
                                "renameat,renameat2,linkat " + KELMETRA_BINARY + " font.pfm " +
                                output + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string names;
    std::ifstream trace(Path("trace"));
    for (std::string line; std::getline(trace, line);) names += line.substr(0, line.find('(')) + " ";
    fs::remove(Path("trace"));
    return names;
  };
  EXPECT_EQ(calls("old.afm"), "fsync renameat ");
  // A new name: linked in from an unnamed file, or renamed where the file
  // system has none; never synced.
  EXPECT_THAT(calls("new.afm"), ::testing::AnyOf("linkat ", "renameat "));
}

// A target whose path is near PATH_MAX: the temporary file is made relative
// to its directory, so its longer name does not matter.
TEST_F(OutputTest, ATargetNearPathMaxIsWritten) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  const std::string component(200, 'd');
  std::string deep;  // in dir_, ending with "/"
  while (Path(deep).size() < 3900) {
    deep.append(component).push_back('/');
    ASSERT_EQ(mkdir(Path(deep).c_str(), 0755), 0) << deep.size();
  }
  const std::string name = deep + std::string(4080 - Path(deep).size(), 'n') + ".afm";
  ASSERT_GT(Path(name).size(), 4070u);
  for (int pass = 0; pass < 2; ++pass) {  // a new file, then the same one replaced
    ProcessResult result = Run({"font.pfm", name});
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
  }
  EXPECT_EQ(ReadFile(Path(name)), ConvertBytes(Build(PfmFont{}), false, "font.pfm").output);
}

// Standard output that cannot be written fails the run before the output
// takes its name: an existing file stays.
TEST_F(OutputTest, AFailedStandardOutputLeavesTheOldFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  Put("keep.afm", kOld);
  ProcessSetup setup;
  setup.standard_output_path = "/dev/full";
  ProcessResult result = RunProgram({"font.pfm", "keep.afm"}, dir_, setup);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standard_error, "kelmetra: can not write to standard output: No space left on device\n");
  EXPECT_EQ(ReadFile(Path("keep.afm")), kOld);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm", "keep.afm"}));
}

// /dev/stdout is standard output wherever it points (here a file), shared
// with the banner, and gets no extension.
TEST_F(OutputTest, DevStdoutIsStandardOutput) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  ProcessResult result = Run({"font.pfm", "/dev/stdout"});
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output,
            ConvertBytes(Build(PfmFont{}), false, "font.pfm").output + Banner());
  EXPECT_FALSE(fs::exists("/dev/stdout.afm"));
}

// The rename fails on a name that is a mount point, and says so.
TEST_F(OutputTest, ABusyNameIsReportedAsWhatItIs) {
  WriteFile(Path("font.pfm"), Build(PfmFont{}));
  Put("out.afm", kOld);
  Put("other", "mounted\n");
  if (mount(Path("other").c_str(), Path("out.afm").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
  }
  ProcessResult result = Run({"font.pfm", "out.afm"});
  umount(Path("out.afm").c_str());
  EXPECT_EQ(result.standard_output, Banner() + "Can not close out.afm\r\n" + kSyntax);
  EXPECT_THAT(result.standard_error, ::testing::HasSubstr("out.afm: it is a mount point"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(Path("out.afm")), kOld);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm", "out.afm", "other"}));
}

// Where an unnamed file cannot be linked to its name (no /proc/self/fd, as
// in a bare container), a new name is written through a named temporary
// file: every run ends as it ends elsewhere, and nothing is left beside it.
// Only the program's own fd folder is hidden, which the sanitizers do not
// read.
TEST_F(OutputTest, ANewNameIsWrittenWhereTheUnnamedFileCannotBeLinked) {
  constexpr int kNoNamespace = 77;
  for (Font font : {Font::kGood, Font::kNotValid, Font::kFatal}) {
    SCOPED_TRACE(static_cast<int>(font));
    WriteFile(Path("font.pfm"), FontBytes(font));
    const ProcessResult usual = Run({"font.pfm", "out.afm"});
    const std::set<std::string> usual_entries = Entries(dir_);
    const std::string usual_bytes = ReadFile(Path("out.afm"));
    fs::remove(Path("out.afm"));
    ProcessSetup setup;
    setup.in_child = [] {
      umask(022);
      char fds[64];
      std::snprintf(fds, sizeof fds, "/proc/%d/fd", static_cast<int>(getpid()));
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("none", fds, "tmpfs", 0, nullptr) != 0) {
        _exit(kNoNamespace);
      }
    };
    const ProcessResult bare = RunProgram({"font.pfm", "out.afm"}, dir_, setup);
    if (bare.status == kNoNamespace) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(bare.standard_output, usual.standard_output);
    EXPECT_EQ(bare.standard_error, usual.standard_error);
    EXPECT_EQ(bare.status, usual.status);
    EXPECT_EQ(Entries(dir_), usual_entries);
    if (usual.status == 0) {
      EXPECT_EQ(ReadFile(Path("out.afm")), usual_bytes);
      EXPECT_EQ(ModeOf(Path("out.afm")), 0644u);
    }
    fs::remove(Path("out.afm"));
  }
}

// A character device as the PFM is read as any stream; the reason says
// what it is.
TEST_F(OutputTest, ADeviceAsThePfmIsNamedAsSuch) {
  fs::create_symlink("/dev/zero", Path("zero.pfm"));
  ProcessResult result = Run({"zero.pfm"});
  EXPECT_EQ(result.standard_output,
            Banner() + "Internal buffer to small to read zero.pfm\r\n" + kSyntax);
  EXPECT_EQ(result.standard_error,
            "kelmetra: zero.pfm is a character device and holds more than 32768 bytes\n");
}

// Non-blocking pipes on both sides: every read and write waits its turn.
TEST_F(OutputTest, NonBlockingStreamsAreReadAndWrittenWhole) {
  PfmFont font;
  font.pairs = std::vector<KernPairRecord>(3000, KernPairRecord{'A', 'V', -80});
  const std::vector<std::uint8_t> bytes = Build(font);
  const std::string listing = ConvertBytes(bytes, true, "").output;
  ASSERT_GT(listing.size(), 1u << 17) << "the listing must fill the pipe";
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  fcntl(in[0], F_SETFL, O_NONBLOCK);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    execl(KELMETRA_BINARY, KELMETRA_BINARY, "--quiet", "/v", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Half the PFM, and the rest once the program has read it all and found
  // nothing more for now.
  const std::size_t half = bytes.size() / 2;
  ASSERT_TRUE(WriteAll(in[1], reinterpret_cast<const char*>(bytes.data()), half));
  for (int waiting = 1; waiting > 0;) {
    ASSERT_EQ(ioctl(in[1], FIONREAD, &waiting), 0);
    // A program that ended early would never empty the pipe.
    int early = 0;
    ASSERT_EQ(waitpid(pid, &early, WNOHANG), 0) << "the program ended before reading it all";
    sched_yield();
  }
  ASSERT_TRUE(WriteAll(in[1], reinterpret_cast<const char*>(bytes.data()) + half,
                       bytes.size() - half));
  close(in[1]);
  std::string got;
  char block[4096];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) got.append(block, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got, listing);
}

// A handler that was there before the first output file is called instead
// of the default; when it returns, the run goes on with its temporary file.
// In a process of its own, where no output file was made yet.
TEST_F(OutputTest, AHandlerThatWasThereBeforeIsChained) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the whole test again, in a directory of its own, and
  // tells by its status what it found.
  EXPECT_EXIT(
      {
        static volatile sig_atomic_t seen = 0;
        signal(SIGUSR1, [](int) { seen = 1; });
        // The runner may have blocked it; the test is about the handler.
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
        // A replaced file, as a new one's temporary file may have no name.
        Put("old", kOld);
        std::unique_ptr<OutputFile> output =
            OutputFile::Open(Path("old"), NewFilePolicy::kKeepWhatWasWritten);
        if (output == nullptr || !WriteAll(output->fd(), "whole", 5)) std::_Exit(2);
        kill(getpid(), SIGUSR1);
        int status = !seen ? 3 : Entries(dir_).size() != 2 ? 4 : 0;
        if (status == 0 && output->Commit().status != CommitStatus::kOk) status = 5;
        if (status == 0 && ReadFile(Path("old")) != "whole") status = 6;
        fs::remove_all(dir_);
        std::_Exit(status);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace kelmetra::testing
