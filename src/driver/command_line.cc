// The command line.
#include "driver/command_line.h"

#include <algorithm>

#include "core/errors.h"
#include "core/platform.h"

namespace kelmetra {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "/" and "-" start switches, except that, where absolute paths begin with
// "/", one such as /home/me/times.pfm is a file name.
bool IsSwitch(std::string_view argument) {
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
  return !SlashPathsAreFileNames() || argument.find('/', 1) == std::string_view::npos;
}

}  // namespace

bool HasExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = name.substr(dot + 1, 64);
  return std::none_of(extension.begin(), extension.end(), IsSeparator);
}

std::string DefaultExtension(std::string_view name, std::string_view extension) {
  std::string result(name);
  if (!name.empty() && !HasExtension(name)) {
    result += '.';
    result += extension.substr(0, 3);
  }
  return result;
}

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  bool any = false;
  for (std::string_view argument : arguments) {
    if (argument.empty()) continue;  // only possible where arguments come as a vector
    any = true;
    if (IsSwitch(argument)) {
      if (argument.size() > 1 && (argument[1] == 'V' || argument[1] == 'v')) {
        line.Verbose = !line.Verbose;
      }
    } else if (line.PfmFileName.empty()) {
      line.PfmFileName = argument;
    } else if (line.OutputFileName.empty()) {
      line.OutputFileName = argument;
    } else {
      throw UsageError("Too many filenames");
    }
  }
  if (!any) throw UsageError("");

  line.pfm_extension_added = !line.PfmFileName.empty() && !HasExtension(line.PfmFileName);
  line.PfmFileName = DefaultExtension(line.PfmFileName, "PFM");
  if (!line.OutputFileName.empty() && !line.Verbose) {
    line.OutputFileName = DefaultExtension(line.OutputFileName, "AFM");
  }
  return line;
}

}  // namespace kelmetra
