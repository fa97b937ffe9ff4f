// The family rule of a batch.
#include "opentype/family.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kelmetra {
namespace {

// Only the ASCII letters change; bytes of accented letters stay as they are, so two families that
// differ in the case of such a letter remain separate groups.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

FamilyRule ResolveFamilies(std::span<const FamilyMember> members) {
  FamilyRule rule;
  rule.family.resize(members.size());
  std::map<std::string, std::vector<std::size_t>> families;
  for (std::size_t i = 0; i < members.size(); ++i) {
    families[Folded(members[i].slot.family)].push_back(i);
  }
  // The map runs in order of the folded name, which is what puts the warnings in order.
  for (const auto& [key, group] : families) {
    std::map<std::string, std::vector<std::size_t>> styles;
    for (std::size_t i : group) styles[members[i].slot.style].push_back(i);
    std::string why;
    if (group.size() > 4) {
      why = "more than the four that one Windows family holds";
    } else {
      // Styles come in string order, so with two Bold and two Regular fonts the text names Bold,
      // whatever the input order.
      for (const auto& [style, claims] : styles) {
        if (claims.size() > 1) {
          why = std::to_string(claims.size()) + " of them as " + style;
          break;
        }
      }
    }
    // Members of an unbroken family keep the empty string that resize gave them.
    if (why.empty()) continue;
    std::string spelling = members[group.front()].slot.family;
    std::vector<std::string> files;
    for (std::size_t i : group) {
      // Members may differ in letter case: of "Garden" and "GARDEN" the bytewise least, "GARDEN",
      // is quoted.
      spelling = std::min(spelling, members[i].slot.family);
      rule.family[i] = members[i].slot.font_name;
      files.push_back(members[i].file + " (" + members[i].slot.font_name + ")");
    }
    std::sort(files.begin(), files.end());
    std::string text = std::to_string(group.size()) + " fonts claim the Windows family \"" +
                       spelling + "\", " + why +
                       ": each takes its FontName as its family name (name ID 1), and keeps "
                       "the family in name IDs 16 and 17:";
    for (const std::string& file : files) text += " " + file;
    rule.warnings.push_back(std::move(text));
  }
  return rule;
}

}  // namespace kelmetra
