// Shared helpers of the tests: running a conversion in memory, and golden
// output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelmetra::testing {

// Each line followed by CR LF, as the program ends every line.
std::string Lines(std::initializer_list<std::string_view> lines);

struct Conversion {
  std::string output;
  bool complete = false;
  std::vector<std::string> reasons;  // the lines for standard error
};
Conversion ConvertBytes(const std::vector<std::uint8_t>& bytes, bool verbose,
                        std::string_view pfm_file_name = "font.PFM");

// Compares with tests/golden/NAME byte for byte; KELMETRA_REGENERATE=1
// rewrites the file instead, so a change of output is reviewed as a diff.
void ExpectGolden(const std::string& actual, const std::string& name);

// Runs the real executable with arguments in the working directory `dir`.
// Standard input comes from a file (default /dev/null); standard output goes
// to a file that is read back, or to a given path such as /dev/full, or to a
// pipe whose reader has already gone. `in_child` runs in the child just
// before the program starts (limits, umask; POSIX only).
struct ProcessResult {
  std::string standard_output;
  std::string standard_error;
  int status = -1;  // the exit status; -1 when a signal ended the program
  int signal = 0;   // the signal that ended it
};
struct ProcessSetup {
  std::string standard_input_file;
  std::string standard_output_path;
  bool standard_output_to_closed_pipe = false;
  std::function<void()> in_child;
};
ProcessResult RunProgram(const std::vector<std::string>& arguments, const std::string& dir,
                         const ProcessSetup& setup = {});

// Where the tests that use real fonts find them: $KELMETRA_CORPUS when set
// and not empty, else ../shared/corpus beside the source tree.
std::filesystem::path CorpusDir();

// The files of `dir` (not of its subfolders) whose extension is `extension`,
// such as ".pfb", sorted; none when `dir` is absent.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir,
                                           std::string_view extension);

// File names are UTF-8 on every system.
std::filesystem::path FsPath(const std::string& utf8);
#ifdef _WIN32
std::wstring Wide(const std::string& utf8);
#endif

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A fresh empty directory for one test.
std::string TempDir();

// The six banner lines every run starts with.
std::string Banner();

// The syntax line that follows every usage error, with its CR LF.
inline const std::string kSyntax = "Syntax: Kelmetra [/Verbose] file[.PFM] [file[.AFM]]\r\n";

// The program's lines for standard error: "kelmetra: " + text + LF each.
std::string Why(std::initializer_list<std::string_view> lines);
std::string Why(std::string_view line);

}  // namespace kelmetra::testing
