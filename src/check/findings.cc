// Reports and findings.
#include "check/findings.h"

#include <algorithm>
#include <map>

#include "core/diagnostics.h"

namespace kelmetra {

// A line for findings left out counts as that many, so 20 listed and a line for 5 give 25, before
// Finish as well as after it.
std::size_t FileReport::Count(Severity severity) const {
  std::size_t count = 0;
  for (const Finding& finding : findings) {
    if (finding.severity == severity) count += finding.left_out != 0 ? finding.left_out : 1;
  }
  return count;
}

// Call it once, after the last Wanted: the sort and the new list make the indexes held in tallies_
// stale. The sort is stable to keep equal offsets in the order found.
void FileReport::Finish() {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    // 64 bits hold each 32-bit offset and leave -1 free to sort findings without one first.
    const std::int64_t left = a.offset ? std::int64_t{*a.offset} : -1;
    const std::int64_t right = b.offset ? std::int64_t{*b.offset} : -1;
    return left < right;
  });
  // The count of a kind's line is what was really left out of the list:
  // what Wanted left out as it was found, and what lies past the limit here.
  std::map<const FindingKind*, std::size_t> listed;
  std::map<const FindingKind*, std::size_t> more;  // the kind's line, by index
  std::vector<Finding> kept;
  for (Finding& finding : findings) {
    const std::size_t left_out = finding.left_out;
    if (left_out == 0 && ++listed[finding.kind] <= kListedPerKind) {
      kept.push_back(std::move(finding));
      continue;
    }
    // The index is taken before the push below, so it is that of the line about to be added.
    const auto [line, first] = more.try_emplace(finding.kind, kept.size());
    if (first) {
      kept.push_back(
          {finding.offset, std::move(finding.field), finding.severity, "", {}, finding.kind, 0});
    }
    kept[line->second].left_out += left_out != 0 ? left_out : 1;
  }
  // Messages wait until here because the counts are complete only after the loop.
  for (const auto& [kind, index] : more) {
    Finding& line = kept[index];
    const auto count = static_cast<std::int64_t>(line.left_out);
    line.message = std::to_string(count) + " more " + std::string(kind->plural) +
                   " from here on are not listed";
    line.values = {{"not listed", count}};
  }
  findings = std::move(kept);
}

std::string ReportName(const std::string& file) { return Subject(file); }

std::string CodeText(unsigned code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Two digits cover codes 0 to 255: 200 gives 12 and 8, so "200 (0xC8)".
  return std::to_string(code) + " (0x" + kHex[code >> 4 & 0x0F] + kHex[code & 0x0F] + ")";
}

std::string Quoted(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    } else {
      text += c;
    }
  }
  return text + "\"";
}

}  // namespace kelmetra
