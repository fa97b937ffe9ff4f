// The system's text for an error number, safe on any thread: strerror may
// share one buffer between threads, and the batch asks on many at once.
#pragma once

#include <cstring>
#include <string>

namespace kelmetra {

namespace error_text {
// glibc's strerror_r gives its text (the GNU form); others fill the buffer
// and give 0 (the POSIX form).
inline std::string From(const char* text, const char*) { return text; }
inline std::string From(int failed, const char* buffer) {
  return failed == 0 ? buffer : "Unknown error";
}
}  // namespace error_text

inline std::string SystemErrorText(int error) {
  char buffer[256] = {};
#ifdef _WIN32
  return strerror_s(buffer, sizeof buffer, error) == 0 ? buffer : "Unknown error";
#else
  return error_text::From(strerror_r(error, buffer, sizeof buffer), buffer);
#endif
}

}  // namespace kelmetra
