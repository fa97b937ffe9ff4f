// The command line: one switch and up to two file names.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kelmetra {

struct CommandLine {
  bool Verbose = false;
  std::string PfmFileName;     // empty: read standard input
  std::string OutputFileName;  // empty: write to standard output
  bool pfm_extension_added = false;
};

// Throws UsageError for an empty command line or a third file name.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

bool HasExtension(std::string_view name);
std::string DefaultExtension(std::string_view name, std::string_view extension);

}  // namespace kelmetra
