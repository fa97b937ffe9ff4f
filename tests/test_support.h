// Shared helpers of the tests: running a conversion in memory, and golden
// output.
#pragma once

#include <cstdint>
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
};
Conversion ConvertBytes(const std::vector<std::uint8_t>& bytes, bool verbose,
                        std::string_view pfm_file_name = "font.PFM");

// Compares with tests/golden/NAME byte for byte; KELMETRA_REGENERATE=1
// rewrites the file instead, so a change of output is reviewed as a diff.
void ExpectGolden(const std::string& actual, const std::string& name);

// Runs the real executable with arguments and optional standard input; the
// caller's working directory is `dir`. `in_child` runs in the child just
// before the program starts (limits, umask).
struct ProcessResult {
  std::string standard_output;
  int status = -1;
};
ProcessResult RunProgram(const std::vector<std::string>& arguments, const std::string& dir,
                         const std::string& standard_input_file = "",
                         const std::function<void()>& in_child = nullptr);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A fresh empty directory for one test.
std::string TempDir();

// The six banner lines every run starts with.
std::string Banner();

}  // namespace kelmetra::testing
