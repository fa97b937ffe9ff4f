// The command line: one switch and up to two file names.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kelmetra {

struct CommandLine {
  bool verbose = false;
  std::string pfm_file_name;     // empty: read standard input
  std::string output_file_name;  // empty: write to standard output
  bool pfm_extension_added = false;
};

// Throws UsageError for an empty command line or a third file name.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

bool HasExtension(std::string_view name);
std::string DefaultExtension(std::string_view name, std::string_view extension);

}  // namespace kelmetra
