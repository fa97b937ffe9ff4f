// Reports and findings.
#include "check/findings.h"

#include <algorithm>

#include "core/diagnostics.h"

namespace kelmetra {

std::size_t FileReport::Count(Severity severity) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(),
                    [severity](const Finding& finding) { return finding.severity == severity; }));
}

void FileReport::Sort() {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    const std::int64_t left = a.offset ? std::int64_t{*a.offset} : -1;
    const std::int64_t right = b.offset ? std::int64_t{*b.offset} : -1;
    return left < right;
  });
}

std::string ReportName(const std::string& file) { return Subject(file); }

std::string CodeText(unsigned code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::to_string(code) + " (0x" + kHex[code >> 4 & 0x0F] + kHex[code & 0x0F] + ")";
}

std::string Quoted(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (char c : bytes) {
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
