// Test helpers.
#include "test_support.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/image.h"
#include "core/sink.h"
#include "walk/convert.h"

namespace kelmetra::testing {

// The CR LF goes after the last line too, so `Lines({"a", "b"})` is "a\r\nb\r\n" and an empty list
// gives an empty string.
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
  // A failed Assign marks the test as failed but does not stop it; the conversion below still
  // runs.
  EXPECT_TRUE(image->Assign(bytes.data(), bytes.size()));
  Sink out;
  Conversion result;
  result.complete = Convert(*image, verbose, pfm_file_name, out, &result.reasons);
  result.output = out.contents();
  return result;
}

// The char8_t string tells std::filesystem that the bytes are UTF-8. A plain narrow string would
// be read in the system's code page on Windows, and names outside ASCII would go wrong.
std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A file that cannot be opened reads as an empty string, without an error. RunProgram relies on
// this when it reads an output file that was never made.
std::string ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void ExpectGolden(const std::string& actual, const std::string& name) {
  const std::string path = std::string(KELMETRA_SOURCE_DIR) + "/tests/golden/" + name;
  const char* regenerate = std::getenv("KELMETRA_REGENERATE");
  // Only the exact value "1" rewrites the golden file, and then nothing is compared, so the call
  // passes. `name` may contain subfolders, which are made as needed.
  if (regenerate != nullptr && std::string(regenerate) == "1") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // ASSERT_TRUE returns from this function at once, so a missing file is reported as missing and
  // not also as a difference from empty text.
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is missing; run with KELMETRA_REGENERATE=1";
  EXPECT_EQ(actual, ReadFile(path)) << "output differs from " << path;
}

std::string TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (;;) {
    std::filesystem::path dir = base / ("kelmetra-" + std::to_string(random()));
    // create_directory returns false when the name is already taken, and the loop then draws
    // another number. The directory returned is therefore one this call made, and so empty. Other
    // errors, such as a missing base, throw and end the loop.
    if (std::filesystem::create_directory(dir)) return dir.string();
  }
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
  // UTF-16 needs no more units than UTF-8 has bytes, so this size is enough, with one more for the
  // terminator. The length -1 below makes the count include that terminator: "é" has 2 bytes, the
  // buffer 3 units, the count is 2 and the result 1 unit long. Text that cannot be converted gives
  // an empty string.
  std::wstring wide(utf8.size() + 1, L'\0');
  int count =
      MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(count > 0 ? static_cast<std::size_t>(count - 1) : 0);
  return wide;
}

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument must be quoted as well, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character is known, since they are special only
  // before a quote. Before an ordinary character they are written as they are.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote itself: one
    // backslash and a quote become three backslashes and a quote.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so backslashes at the end are doubled too; otherwise the last one
  // would escape that quote and the argument would run on into the next.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The child can use the handle only because it is marked inheritable here and CreateProcessW is
// told to inherit handles. Writing empties an existing file. On failure the result is
// INVALID_HANDLE_VALUE, which RunProgram checks.
HANDLE Inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

ProcessResult RunProgram(const std::vector<std::string>& arguments, const std::string& dir,
                         const ProcessSetup& setup) {
  const std::string out_path =
      setup.standard_output_path.empty() ? dir + "/.stdout" : setup.standard_output_path;
  const std::string err_path = dir + "/.stderr";
  // CreateProcessW gets no separate program name and takes it from the start of this line, so the
  // path is quoted like any argument in case it holds a space.
  std::wstring command = Quoted(Wide(KELMETRA_BINARY));
  for (const std::string& a : arguments) command += L" " + Quoted(Wide(a));
  HANDLE in =
      Inheritable(setup.standard_input_file.empty() ? "NUL" : setup.standard_input_file, false);
  HANDLE out = Inheritable(out_path, true);
  HANDLE err = Inheritable(err_path, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  ProcessResult result;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "the standard streams for " << KELMETRA_BINARY
                  << " cannot be opened: error " << GetLastError();
  } else {
    // Under load Wine now and then loses a new process before its start is
    // complete: CreateProcessW fails with ERROR_INTERNAL_ERROR, and nothing
    // of the program, not even its DLLs' setup, has run. Such a start is made
    // again; any other failure fails the test, never passing for a program
    // that wrote nothing.
    DWORD error = ERROR_INTERNAL_ERROR;
    for (int attempt = 0; attempt < 3 && error == ERROR_INTERNAL_ERROR; ++attempt) {
      // CreateProcessW may write into the command line, so it is given the string's own buffer and
      // not a constant.
      error = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             Wide(dir).c_str(), &startup, &process)
                  ? ERROR_SUCCESS
                  : GetLastError();
    }
    if (error == ERROR_SUCCESS) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD status = 0;
      // An exit code above the range of int turns negative: 0xC0000005, an access violation, is
      // seen as -1073741819. The signal field stays 0 on Windows.
      if (GetExitCodeProcess(process.hProcess, &status)) result.status = static_cast<int>(status);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      ADD_FAILURE() << KELMETRA_BINARY << " does not start: CreateProcessW fails with error "
                    << error;
    }
  }
  // The handles are closed before the files are removed, because they were opened without delete
  // sharing and Windows would refuse the removal.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (setup.standard_output_path.empty()) {
    result.standard_output = ReadFile(out_path);
    std::filesystem::remove(out_path);
  }
  result.standard_error = ReadFile(err_path);
  std::filesystem::remove(err_path);
  return result;
}

#else

// The child redirects its own streams after the fork, so the test runner's are untouched. It opens
// them after changing to `dir`, so `dir` should be absolute, as TempDir's is, and a relative input
// file is looked up inside it.
ProcessResult RunProgram(const std::vector<std::string>& arguments, const std::string& dir,
                         const ProcessSetup& setup) {
  const std::string out_path = dir + "/.stdout";
  const std::string err_path = dir + "/.stderr";
  // The read end is closed before the child exists, so no process ever
  // holds it: the child's first write raises SIGPIPE whatever the timing.
  int pipe_ends[2] = {-1, -1};
  if (setup.standard_output_to_closed_pipe) {
    if (pipe(pipe_ends) != 0) ADD_FAILURE() << "no pipe";
    close(pipe_ends[0]);
  }
  pid_t pid = fork();
  if (pid < 0) {
    // Without a child, waitpid would take any other child's end for this one's.
    ADD_FAILURE() << "no process for " << KELMETRA_BINARY << ": " << std::strerror(errno);
    if (setup.standard_output_to_closed_pipe) close(pipe_ends[1]);
    return {};
  }
  if (pid == 0) {
    // Status 127 stands for a child that could not be set up or whose program did not start. _exit
    // is used so that the copied process neither flushes the test runner's buffers nor runs its
    // exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::FILE* in = std::freopen(
        setup.standard_input_file.empty() ? "/dev/null" : setup.standard_input_file.c_str(), "rb",
        stdin);
    std::FILE* err = std::freopen(err_path.c_str(), "wb", stderr);
    bool out = true;
    if (setup.standard_output_to_closed_pipe) {
      out = dup2(pipe_ends[1], 1) == 1;
      // When the pipe's end already is descriptor 1, dup2 changes nothing, and closing it would
      // close standard output itself.
      if (pipe_ends[1] != 1) close(pipe_ends[1]);
    } else {
      const std::string& path =
          setup.standard_output_path.empty() ? out_path : setup.standard_output_path;
      out = std::freopen(path.c_str(), "wb", stdout) != nullptr;
    }
    if (in == nullptr || err == nullptr || !out) _exit(127);
    // The default action, unblocked, whatever the test runner set.
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    // This runs after the redirections, so a limit or umask set here does not affect how the
    // output files are opened.
    if (setup.in_child) setup.in_child();
    std::vector<char*> argv;
    std::string program = KELMETRA_BINARY;
    argv.push_back(program.data());
    // execv wants pointers to writable strings. The loop goes by reference, so the pointers lead
    // into `copies`, which must not change before the call.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (setup.standard_output_to_closed_pipe) close(pipe_ends[1]);
  ProcessResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  // Exactly one of the two fields tells how the program ended: after death by SIGPIPE, status is
  // -1 and signal is SIGPIPE; after a normal exit, signal is 0.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // When output went to another path or to the pipe, this file does not exist: the text is then
  // empty and the removal below does nothing.
  result.standard_output = ReadFile(out_path);
  result.standard_error = ReadFile(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return result;
}

#endif

std::filesystem::path CorpusDir() {
  const char* setting = std::getenv("KELMETRA_CORPUS");
  if (setting != nullptr && *setting != '\0') return setting;
  return FsPath(KELMETRA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir,
                                           std::string_view extension) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty loop and not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    // The extension includes its dot and is compared with case, so ".pfb" does not match "A.PFB".
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the tests the same order on every run.
  std::sort(files.begin(), files.end());
  return files;
}

std::string Banner() {
  return Lines({"", "Kelmetra v 1.5.1", "----------------", "",
                "Special undocumented windows distribution version",
                "-------------------------------------------------"});
}

std::string Why(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += "kelmetra: ").append(line) += '\n';
  return text;
}

// The braces choose the list overload; without them this function would call itself for ever.
std::string Why(std::string_view line) { return Why({line}); }

}  // namespace kelmetra::testing
