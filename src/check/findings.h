// What --check finds, as data: one report per file, one finding per fault,
// written as text or JSON by the writers of report.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelmetra {

// Errors are what the conversion asked for refuses; warnings, what a reader
// of the file gets wrong; notes, what ordinary writers produce and no reader
// suffers from (finding_kinds.h gives each kind its level).
enum class Severity { kError, kWarning, kNote };

// One kind of finding: its level, the words for many of them ("pairs kerned
// twice"), and why it has that level.
struct FindingKind {
  Severity severity;
  std::string_view plural;
  std::string_view why;
};

// A number, or bytes of the file (Latin-1) such as a name.
using FindingValue = std::variant<std::int64_t, std::string>;

struct Finding {
  std::optional<std::uint32_t> offset;  // none: about the file as a whole
  std::string field;
  Severity severity = Severity::kWarning;
  std::string message;  // may hold bytes of the file, taken as Latin-1
  std::vector<std::pair<std::string, FindingValue>> values;
  const FindingKind* kind = nullptr;
  // Not 0: the line that stands for this many findings of the kind, left
  // out of the list.
  std::size_t left_out = 0;
};

// Findings of one kind listed per file.
inline constexpr std::size_t kListedPerKind = 20;

struct FileReport {
  std::string file;    // as named on the command line; empty: standard input
  bool read = true;    // false: not read at all, for `reason`
  std::string reason;  // why it could not be read
  std::vector<Finding> findings;

  // Whether a finding of the kind found now at `at` is to be listed: true
  // for the first kListedPerKind of the kind; else it is counted on the
  // kind's line of findings left out (made at the first of them, its field
  // `field()`), and the caller makes nothing.
  template <typename FieldText>
  bool Wanted(const FindingKind& kind, std::optional<std::uint32_t> at, FieldText field) {
    Tally& tally = tallies_[&kind];
    if (++tally.found <= kListedPerKind) return true;
    if (tally.line == kNone) {
      tally.line = findings.size();
      findings.push_back({at, field(), kind.severity, "", {}, &kind, 0});
    }
    ++findings[tally.line].left_out;
    return false;
  }

  // Every finding of the level, those left out of the list included.
  std::size_t Count(Severity severity) const;
  // In file order, findings about the whole file first; equal offsets keep
  // the order in which they were found. Then each kind is listed up to
  // kListedPerKind times, and one line more, where the first left out was,
  // says how many were left out.
  void Finish();

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  struct Tally {
    std::size_t found = 0;
    std::size_t line = kNone;  // the index of the kind's line of findings left out
  };
  std::map<const FindingKind*, Tally> tallies_;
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
