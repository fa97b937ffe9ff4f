// The few operating-system calls the program makes, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelmetra {

class PfmImage;

// Sets standard input and output to pass bytes through unchanged (no CR LF
// translation); called once, before anything is read or written.
void PrepareStandardStreams();
// The program's arguments in UTF-8, without the program's own name. Where
// the system hands them over in another form, `argv` is not used.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether an argument that begins with "/" and holds a further "/" is a
// file name (an absolute path) instead of a switch.
bool SlashPathsAreFileNames();
// Whether file names differ by case, so that NAME.pfm is worth a try when
// NAME.PFM is missing.
bool FileNamesAreCaseSensitive();

enum class LoadStatus {
  kOk,
  kNotFound,  // no such file: the caller may try another spelling
  kCannotOpen,
  kCannotGetSize,
  kTooLarge,
  kCannotRead,
  kCannotClose,
};

// Reads the named file whole into the image.
LoadStatus LoadFile(const std::string& name, PfmImage& image);
// Reads an already open descriptor (standard input) to its end; not closed.
LoadStatus LoadStream(int fd, PfmImage& image);

// The file's size, when the system can tell it; for the message that says how
// much too large a file is.
std::optional<std::uint64_t> FileSize(const std::string& name);

// The system's reason (strerror) for the last call of this layer that failed.
std::string LastErrorText();

bool IsTerminal(int fd);
// Whether two names reach the same file on disk; false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// Creates or empties a file for writing; -1 on failure.
int CreateFile(const std::string& name);
bool CloseFile(int fd);
// Writes every byte, retrying short writes; false on any failure.
bool WriteAll(int fd, const char* data, std::size_t count);

}  // namespace kelmetra
