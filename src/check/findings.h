// What --check finds, as data: one report per file, one finding per fault,
// written as text or JSON by the writers of report.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelmetra {

// Errors are the faults that make the default mode refuse the file;
// warnings are what is legal but most likely wrong, or what a converter, a
// driver or a reader will get wrong.
enum class Severity { kError, kWarning };

// A number, or bytes of the file (Latin-1) such as a name.
using FindingValue = std::variant<std::int64_t, std::string>;

struct Finding {
  std::optional<std::uint32_t> offset;  // none: about the file as a whole
  std::string field;
  Severity severity = Severity::kWarning;
  std::string message;  // may hold bytes of the file, taken as Latin-1
  std::vector<std::pair<std::string, FindingValue>> values;
};

struct FileReport {
  std::string file;    // as named on the command line; empty: standard input
  bool read = true;    // false: not read at all, for `reason`
  std::string reason;  // why it could not be read
  std::vector<Finding> findings;

  std::size_t Count(Severity severity) const;
  // In file order, findings about the whole file first; equal offsets keep
  // the order in which they were found.
  void Sort();
};

// How a file is named in reports.
std::string ReportName(const std::string& file);

// A code in a message: "65 (0x41)".
std::string CodeText(unsigned code);
// Bytes of the file in a message, in double quotes: control bytes, quotes
// and backslashes as \xNN, so a finding stays one line; the rest as they are
// (Latin-1, encoded by the writers).
std::string Quoted(std::string_view bytes);

}  // namespace kelmetra
