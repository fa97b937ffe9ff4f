// The output file: a failed run never replaces an existing file, and no
// temporary file outlives the run. Modes, owners, links, FIFOs, signals and
// file-size limits are POSIX's; the rest holds on Windows too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "core/platform.h"
#include "pfm_builder.h"
#include "test_support.h"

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
// output name.
TEST_F(OutputTest, AFailedRunLeavesAnExistingFileAsItWas) {
  struct Case {
    const char* what;
    Font font;
    bool limit_size;
    bool existing;
    std::string tail;  // standard output after the banner
    int status;
    // What the output holds: the old bytes, or the in-memory output (cut to
    // the size limit for a failed write).
    enum { kOldBytes, kWhole, kCut } holds;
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
      {"new: not valid", Font::kNotValid, false, false, "", 1, Case::kWhole},
      {"new: fatal", Font::kFatal, false, false, "", 1, Case::kWhole},
      {"new: failed write", Font::kGood, true, false, cannot_write, 1, Case::kCut},
      {"new: fatal after a failed write", Font::kFatal, true, false, cannot_write, 1, Case::kCut},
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
    const std::string holds = c.holds == Case::kOldBytes ? kOld
                              : c.holds == Case::kWhole  ? whole
                                                         : whole.substr(0, kSizeLimit);
    EXPECT_EQ(ReadFile(Path("out.lst")), holds);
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
  EXPECT_EQ(output->Commit(), CommitStatus::kOk);
  EXPECT_EQ(ReadFile(Path("new")), "whole");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"new", "old"}));

  std::string reason;
  EXPECT_EQ(OutputFile::Open(Path("no/such/dir"), NewFilePolicy::kKeepWhatWasWritten, &reason),
            nullptr);
  EXPECT_FALSE(reason.empty());
}

#ifndef _WIN32
// A signal while the temporary file exists removes it, and the program dies
// of that signal; the user's file and a new name are as before.
TEST_F(OutputTest, ASignalRemovesTheTemporaryFile) {
  Put("old", kOld);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* name : {"old", "new"}) {
      SCOPED_TRACE(std::string(name) + " " + strsignal(signal_number));
      pid_t pid = fork();
      if (pid == 0) {
        // The default action, unblocked, whatever the runner inherited
        // (nohup, a background job): an ignored signal is left ignored.
        signal(signal_number, SIG_DFL);
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, signal_number);
        sigprocmask(SIG_UNBLOCK, &mask, nullptr);
        std::unique_ptr<OutputFile> output =
            OutputFile::Open(Path(name), NewFilePolicy::kKeepWhatWasWritten);
        if (output == nullptr || !WriteAll(output->fd(), "partial", 7)) _exit(2);
        kill(getpid(), signal_number);
        _exit(3);  // survived
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      EXPECT_EQ(Entries(dir_), (std::set<std::string>{"old"}));
      EXPECT_EQ(ReadFile(Path("old")), kOld);
    }
  }
}
#endif

}  // namespace
}  // namespace kelmetra::testing
