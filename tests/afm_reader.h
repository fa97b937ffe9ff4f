// One reader of AFM text for the tests: the character lines, the kerning
// pairs and the other keywords, from our output and from the makers' files
// alike. It is lenient; afm_check.h holds the structure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmetra::testing {

// Left, bottom, right, top.
struct AfmBox {
  long left = 0, bottom = 0, right = 0, top = 0;
  friend bool operator==(const AfmBox&, const AfmBox&) = default;
};

struct AfmCharacter {
  long code = -1;
  long width = 0;
  std::string name;
  std::optional<AfmBox> box;  // none without a B entry
};

struct AfmKernPair {
  std::string first, second;
  long amount = 0;
};

struct AfmText {
  std::vector<AfmCharacter> characters;  // in line order
  std::vector<AfmKernPair> pairs;        // in line order, repeats kept
  // Every other keyword with the rest of its line; a repeated one keeps
  // its last line.
  std::map<std::string, std::string> values;

  // Each glyph name's lines, in line order.
  std::map<std::string, std::vector<AfmCharacter>> ByName() const;
  // Each pair's amount; a pair listed twice keeps its last, as readers do.
  std::map<std::pair<std::string, std::string>, long> PairAmounts() const;
  // A keyword's whole number, if it has one.
  std::optional<long> Number(const std::string& keyword) const;
};

AfmText ReadAfm(std::string_view text);

}  // namespace kelmetra::testing
