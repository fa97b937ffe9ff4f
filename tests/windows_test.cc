// What only Windows has: drive letters, "\" paths, wide file names, names
// that differ in spelling but reach the same file, file attributes, sharing
// modes and console control events.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/platform.h"
#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

using ::testing::HasSubstr;

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = Backslashed(TempDir()); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
  void WriteFont(const std::string& name) { WriteFile(Path(name), Build(PfmFont{})); }
  std::string dir_;
};

// Through the real program, so the wide command line is what is tested.
TEST_F(WindowsTest, NamesBeyondTheAnsiCodePage) {
  for (std::string stem :
       {"Schrift-\xC3\x84", "\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82-\xE5\xAD\x97"}) {
    SCOPED_TRACE(stem);
    WriteFont(stem + ".pfm");
    ProcessResult run = RunProgram({stem, "Ausgabe-" + stem}, dir_);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_output, Banner());
    EXPECT_THAT(ReadFile(Path("Ausgabe-" + stem + ".AFM")),
                HasSubstr("generated from the windows PFM file " + stem + ".PFM\r\n"));
  }
}

TEST_F(WindowsTest, DriveLetterAndBackslashPaths) {
  WriteFont("font.pfm");
  std::filesystem::create_directory(FsPath(Path("out.d")));
  ASSERT_EQ(dir_[1], ':') << dir_;
  std::string forward = dir_;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  struct Case {
    std::vector<std::string> arguments;
    std::string output;  // the file that must appear
  };
  const Case cases[] = {
      {{Path("font"), Path("out.d\\a")}, Path("out.d\\a.AFM")},
      {{forward + "/font.pfm", forward + "/out.d/b"}, Path("out.d\\b.AFM")},
      {{"/v", Path("font"), Path("out.d\\c")}, Path("out.d\\c")},
      // A drive-relative name: the drive's current directory.
      {{dir_.substr(0, 2) + "font", "out.d\\d"}, Path("out.d\\d.AFM")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ProcessResult run = RunProgram(c.arguments, dir_);
    EXPECT_EQ(run.status, 0) << run.standard_output;
    EXPECT_TRUE(std::filesystem::exists(FsPath(c.output)));
  }
}

TEST_F(WindowsTest, TwoSpellingsOfThePfmFileAreTheSameFile) {
  WriteFont("Fontname-long.pfm");
  const std::string before = ReadFile(Path("Fontname-long.pfm"));
  std::vector<std::string> spellings = {Path("FONTNAME-LONG.PFM"),
                                        Backslashed(dir_) + "\\.\\fontname-Long.Pfm"};
  wchar_t short_name[MAX_PATH];
  if (GetShortPathNameW(Wide(Path("Fontname-long.pfm")).c_str(), short_name, MAX_PATH) > 0) {
    const std::u8string utf8 = std::filesystem::path(short_name).u8string();
    std::string name(utf8.begin(), utf8.end());
    // Wine and volumes without short names give the long name back.
    if (name != Path("Fontname-long.pfm")) spellings.push_back(name);
  }
  for (const std::string& output : spellings) {
    SCOPED_TRACE(output);
    ProcessResult run = RunProgram({"/v", Path("Fontname-long.pfm"), output}, dir_);
    EXPECT_EQ(run.standard_output,
              Banner() + "Can not overwrite the PFM file " + output + "\r\n" + kSyntax);
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_EQ(ReadFile(Path("Fontname-long.pfm")), before);
}

// Standard input and output pass bytes through: CR LF and Ctrl-Z in the PFM
// are read as they are, and the CR LF line ends are written unchanged.
TEST_F(WindowsTest, StandardStreamsAreBinary) {
  PfmFont font;
  font.copyright = "line\r\nbreak\x1A end";
  std::vector<std::uint8_t> bytes = Build(font);
  WriteFile(Path("in.pfm"), bytes);
  ProcessSetup setup;
  setup.standard_input_file = Path("in.pfm");
  ProcessResult run = RunProgram({"/v"}, dir_, setup);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_output, Banner() + ConvertBytes(bytes, true, "").output);
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(dir))) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

// Hidden and system stay, whatever the new bytes are; the new bytes are
// there, and no temporary file is left beside them.
TEST_F(WindowsTest, AReplacedFileKeepsItsAttributes) {
  WriteFont("font.pfm");
  WriteFile(Path("out.afm"), {'o', 'l', 'd'});
  const std::wstring out = Wide(Path("out.afm"));
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(out.c_str(), kept));
  if ((GetFileAttributesW(out.c_str()) & kept) != kept) {
    GTEST_SKIP() << "this file system keeps no DOS attributes";
  }
  ProcessResult run = RunProgram({"font.pfm", "out.afm"}, dir_);
  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(GetFileAttributesW(out.c_str()) & kept, kept);
  EXPECT_EQ(ReadFile(Path("out.afm")), ConvertBytes(Build(PfmFont{}), false, "font.pfm").output);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"font.pfm", "out.afm"}));
}

// Another program holds the output open and lets no one write it: the file
// is refused as an unwritable one, before anything is made beside it.
TEST_F(WindowsTest, AFileHeldOpenWithoutSharingWritesIsRefused) {
  WriteFont("font.pfm");
  WriteFile(Path("busy.afm"), {'o', 'l', 'd'});
  HANDLE holder = CreateFileW(Wide(Path("busy.afm")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ProcessResult run = RunProgram({"font.pfm", "busy.afm"}, dir_);
  CloseHandle(holder);
  EXPECT_EQ(run.standard_output, Banner() + "Can not open busy.afm\r\n" + kSyntax);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.standard_error, HasSubstr("can not create busy.afm: "));
  EXPECT_EQ(ReadFile(Path("busy.afm")), "old");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"busy.afm", "font.pfm"}));
}

// Ctrl+Break while the temporary file exists: it is removed, and the process
// ends as Ctrl+C ends a console program. The child leaves the runner's
// console for one of its own, so the event reaches the child alone.
TEST_F(WindowsTest, AConsoleBreakRemovesTheTemporaryFile) {
  if (GetConsoleCP() == 0) {
    if (!AllocConsole()) GTEST_SKIP() << "no console can be made here (Wine without a display)";
    FreeConsole();
  }
  WriteFile(Path("old"), {'o', 'l', 'd'});
  for (const char* name : {"old", "new"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    EXPECT_EXIT(
        {
          FreeConsole();
          if (!AllocConsole()) std::_Exit(2);
          std::unique_ptr<OutputFile> output =
              OutputFile::Open(path, NewFilePolicy::kKeepWhatWasWritten);
          if (output == nullptr || !WriteAll(output->fd(), "partial", 7)) std::_Exit(3);
          if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) std::_Exit(4);
          Sleep(10000);
          std::_Exit(5);  // survived
        },
        ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"old"}));
    EXPECT_EQ(ReadFile(Path("old")), "old");
  }
}

// Under a name longer than MAX_PATH the messages still have what they need:
// the size of a PFM too large, and that the output is the PFM itself.
TEST_F(WindowsTest, LongPathsKeepTheirMessages) {
  std::string deep = dir_;
  for (int i = 0; i < 3; ++i) {
    deep += "\\" + std::string(100, 'd');
    ASSERT_TRUE(CreateDirectoryW(Wide("\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
  }
  const std::string big = deep + "\\big.pfm", pfm = deep + "\\font.pfm";
  const std::vector<std::uint8_t> font = Build(PfmFont{});
  for (const auto& [name, bytes] :
       {std::pair{big, std::vector<std::uint8_t>(40000, 'x')}, std::pair{pfm, font}}) {
    HANDLE file = CreateFileW(Wide("\\\\?\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
  }
  ProcessResult run = RunProgram({"--quiet", big}, dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.standard_error, HasSubstr(big + " is 40000 bytes; at most 32768 fit"));
  run = RunProgram({"--quiet", pfm, pfm}, dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.standard_error, HasSubstr(pfm + " is the PFM file " + pfm + " itself"));
  for (const std::string& name : {big, pfm}) {
    EXPECT_TRUE(DeleteFileW(Wide("\\\\?\\" + name).c_str()));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(RemoveDirectoryW(Wide("\\\\?\\" + deep).c_str()));
    deep.resize(deep.rfind('\\'));
  }
}

// A name longer than MAX_PATH, with the longer temporary file beside it:
// both are \\?\ paths inside the program.
TEST_F(WindowsTest, LongPathsAreWritten) {
  WriteFont("font.pfm");
  std::string deep = dir_;
  for (int i = 0; i < 3; ++i) {
    deep += "\\" + std::string(100, 'd');
    ASSERT_TRUE(CreateDirectoryW(Wide("\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
  }
  const std::string name = deep + "\\out.afm";
  ASSERT_GT(name.size(), static_cast<std::size_t>(MAX_PATH));
  for (int pass = 0; pass < 2; ++pass) {  // a new file, then the same one replaced
    ProcessResult run = RunProgram({"font.pfm", name}, dir_);
    EXPECT_EQ(run.status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
  }
  HANDLE file = CreateFileW(Wide("\\\\?\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::string got(1 << 16, '\0');
  DWORD read = 0;
  ::ReadFile(file, got.data(), static_cast<DWORD>(got.size()), &read, nullptr);
  CloseHandle(file);
  got.resize(read);
  EXPECT_EQ(got, ConvertBytes(Build(PfmFont{}), false, "font.pfm").output);
  // std::filesystem cannot remove what is this deep; the \\?\ path can.
  EXPECT_TRUE(DeleteFileW(Wide("\\\\?\\" + name).c_str()));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(RemoveDirectoryW(Wide("\\\\?\\" + deep).c_str()));
    deep.resize(deep.rfind('\\'));
  }
}

}  // namespace
}  // namespace kelmetra::testing
#endif
