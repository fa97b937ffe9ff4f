// The family rule of a batch: Windows menus break when two fonts claim one
// (family, style) slot, or when more than four (Regular, Italic, Bold and
// Bold Italic) share a family name.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "opentype/opentype_font.h"

namespace kelmetra {

struct FamilyMember {
  std::string file;  // the PFM, for the warning
  FamilySlot slot;
};

struct FamilyRule {
  // By member: the name ID 1 it takes, empty for its own dfFace.
  std::vector<std::string> family;
  std::vector<std::string> warnings;  // one a family that broke, sorted
};

// Every member of a family that breaks the menus takes its FontName as its
// family name, keeping the family in name IDs 16 and 17. Families are told
// apart as Windows tells them, without regard to letter case. The outcome
// depends on the members alone, never on their order.
FamilyRule ResolveFamilies(std::span<const FamilyMember> members);

}  // namespace kelmetra
