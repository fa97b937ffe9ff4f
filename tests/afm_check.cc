// The AFM structure check.
#include "afm_check.h"

#include <charconv>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace kelmetra::testing {
namespace {

// A "B llx lly urx ury" entry among the line's "; "-separated items.
bool HasBox(std::string_view line) {
  // Items are taken from the left and the first "B " item decides. Without a further ';' the find
  // gives npos and substr takes the rest, so a last item with no semicolon is still examined.
  while (!line.empty()) {
    std::size_t end = line.find(';');
    std::string_view item = line.substr(0, end);
    while (item.starts_with(' ')) item.remove_prefix(1);
    if (item.starts_with("B ")) {
      item.remove_prefix(2);
      for (int i = 0; i < 4; ++i) {
        while (item.starts_with(' ')) item.remove_prefix(1);
        long value = 0;
        auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // from_chars accepts no leading space, hence the trimming before each number, and it reads
        // whole numbers only: "0.5" leaves ".5", which fails the next read or the final empty
        // check.
        if (ec != std::errc()) return false;
        item.remove_prefix(static_cast<std::size_t>(ptr - item.data()));
      }
      while (item.starts_with(' ')) item.remove_prefix(1);
      return item.empty();
    }
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

// Works in two passes: the first cuts the text into lines and refuses bad line ends and control
// bytes, the second walks the lines with a stack of open sections. The lines, names and keys are
// views into `afm`, so messages copy what they quote.
std::string AfmStructureProblem(const std::string& afm) {
  std::vector<std::string_view> lines;
  std::string_view rest = afm;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return "last line has no CR LF";
    std::string_view line = rest.substr(0, end);
    for (char c : line) {
      // The cast matters where char is signed: a byte such as 0xA9 would be negative and count as
      // a control byte. A lone CR or LF is caught here too.
      if (static_cast<unsigned char>(c) < 0x20) return "control byte in " + std::string(line);
    }
    lines.push_back(line);
    rest.remove_prefix(end + 2);
  }
  if (lines.empty() ||
      (lines.front() != "StartFontMetrics 3.0" && lines.front() != "StartFontMetrics 4.1")) {
    return "no StartFontMetrics 3.0 or 4.1 first";
  }
  // Version 4.1 is the complete AFM: every character has its box.
  const bool boxes = lines.front() == "StartFontMetrics 4.1";
  if (lines.back() != "EndFontMetrics") return "no EndFontMetrics last";

  // The sections whose opening line carries the number of lines inside.
  const std::map<std::string_view, std::string_view> counted = {
      {"CharMetrics", "C "}, {"KernPairs", "KPX "}, {"TrackKern", "TrackKern "}};
  struct Open {
    std::string_view name;
    long expected;  // -1: not counted
    long seen;
  };
  // The innermost open section is at the back. Its `seen` grows only when the section is counted.
  std::vector<Open> open;
  std::set<std::string_view> seen_sections;
  std::set<long> codes;
  for (std::string_view line : lines) {
    std::string_view keyword = line.substr(0, line.find(' '));
    if (keyword.starts_with("Start")) {
      std::string_view name = keyword.substr(5);
      // Names stay in the set after their section closes, so a second section of the same name is
      // refused even when the first has ended.
      if (!seen_sections.insert(name).second) return "Start" + std::string(name) + " twice";
      long expected = -1;
      if (counted.count(name)) {
        std::string_view number = line.substr(keyword.size() + 1);
        auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), expected);
        // The number must fill the rest of the line: "StartKernPairs 2x" is refused.
        if (ec != std::errc() || ptr != number.data() + number.size()) {
          return "bad count in " + std::string(line);
        }
      }
      open.push_back({name, expected, 0});
      continue;
    }
    if (keyword.starts_with("End")) {
      std::string_view name = keyword.substr(3);
      // Only the innermost section may close, which is what enforces the nesting.
      if (open.empty() || open.back().name != name) return "unmatched " + std::string(line);
      if (open.back().expected >= 0 && open.back().expected != open.back().seen) {
        return "Start" + std::string(name) + " says " + std::to_string(open.back().expected) +
               " but " + std::to_string(open.back().seen) + " lines follow";
      }
      open.pop_back();
      continue;
    }
    if (open.empty()) return "line outside StartFontMetrics: " + std::string(line);
    Open& inner = open.back();
    if (inner.expected >= 0) {
      if (!line.starts_with(counted.at(inner.name))) {
        return "unexpected line in " + std::string(inner.name) + ": " + std::string(line);
      }
      if (boxes && inner.name == "CharMetrics" && !HasBox(line)) {
        return "no B box in " + std::string(line);
      }
      ++inner.seen;
      // Stays -1 when no number follows "C ". Negative codes are not entered in the set, so many
      // characters may share -1.
      long code = -1;
      if (inner.name == "CharMetrics") {
        std::from_chars(line.data() + 2, line.data() + line.size(), code);
        if (code >= 0 && !codes.insert(code).second) return "code twice: " + std::string(line);
      }
    } else if (inner.name == "KernData") {
      return "line directly in KernData: " + std::string(line);
    }
  }
  if (!open.empty()) return "Start" + std::string(open.back().name) + " never closed";
  return "";
}

}  // namespace kelmetra::testing
