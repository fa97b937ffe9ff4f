// Lines for standard error. They face Unix tools and people, not the
// DOS-era output, so they end with LF alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/sink.h"

namespace kelmetra {

inline constexpr std::string_view kProgramName = "kelmetra";

// The name a message gives a file: as the user gave it, and "standard
// input" for the empty name, which stands for it.
std::string Subject(std::string_view name);

// Writes "kelmetra: " + text + LF and hands it to the system at once, so a
// reason is never lost to a crash or an exit that follows.
void Diagnose(Sink& standard_error, std::string_view text);

// Every reason, or the message itself when there is none: a failed run
// always says something.
void DiagnoseFailure(Sink& standard_error, std::string_view message,
                     const std::vector<std::string>& reasons);

// A fault a run found in a file and read past: the file's name as the user
// gave it (empty for standard input) and one sentence. Kept as data with the
// run, so that whoever runs many files decides when each is written.
struct Warning {
  std::string file;
  std::string text;
};

// "kelmetra: warning: FILE: TEXT" + LF.
void Warn(Sink& standard_error, const Warning& warning);

}  // namespace kelmetra
