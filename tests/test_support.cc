// Test helpers.
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/image.h"
#include "driver/run.h"
#include "core/sink.h"

namespace kelmetra::testing {

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

Conversion ConvertBytes(const std::vector<std::uint8_t>& bytes, bool verbose,
                        std::string_view pfm_file_name) {
  auto image = std::make_unique<PfmImage>();
  EXPECT_TRUE(image->Assign(bytes.data(), bytes.size()));
  Sink out;
  Conversion result;
  result.complete = Convert(*image, verbose, pfm_file_name, out);
  result.output = out.contents();
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void ExpectGolden(const std::string& actual, const std::string& name) {
  const std::string path = std::string(KELMETRA_SOURCE_DIR) + "/tests/golden/" + name;
  const char* regenerate = std::getenv("KELMETRA_REGENERATE");
  if (regenerate != nullptr && std::string(regenerate) == "1") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is missing; run with KELMETRA_REGENERATE=1";
  EXPECT_EQ(actual, ReadFile(path)) << "output differs from " << path;
}

std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelmetra-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  return pattern;
}

ProcessResult RunProgram(const std::vector<std::string>& arguments, const std::string& dir,
                         const std::string& standard_input_file,
                         const std::function<void()>& in_child) {
  const std::string out_path = dir + "/.stdout";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::FILE* in = std::freopen(
        standard_input_file.empty() ? "/dev/null" : standard_input_file.c_str(), "rb", stdin);
    std::FILE* out = std::freopen(out_path.c_str(), "wb", stdout);
    if (in == nullptr || out == nullptr) _exit(127);
    if (in_child) in_child();
    std::vector<char*> argv;
    std::string program = KELMETRA_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProcessResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standard_output = ReadFile(out_path);
  std::filesystem::remove(out_path);
  return result;
}

std::string Banner() {
  return Lines({"", "Kelmetra v 1.5.1", "----------------", "",
                "Special undocumented windows distribution version",
                "-------------------------------------------------"});
}

}  // namespace kelmetra::testing
