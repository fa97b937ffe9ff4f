// Reports and findings.
#include "check/findings.h"

#include <algorithm>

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

std::string ReportName(const std::string& file) { return file.empty() ? "standard input" : file; }

}  // namespace kelmetra
