// What only Windows has: drive letters, "\" paths, wide file names, and
// names that differ in spelling but reach the same file.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

using ::testing::HasSubstr;

const std::string kSyntax = "Syntax: Kelmetra [/Verbose] file[.PFM] [file[.AFM]]\r\n";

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

}  // namespace
}  // namespace kelmetra::testing
#endif
