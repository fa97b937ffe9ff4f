// The tests' AFM reader.
#include "afm_reader.h"

#include <sstream>

namespace kelmetra::testing {

// Turns AFM text into plain records and answers lookups on them. ReadAfm sorts each line by its
// first word into characters, kerning pairs or the map of other keywords. The lookups work on
// those containers afresh at each call and change nothing, so they also suit an AfmText filled by
// hand.
std::map<std::string, std::vector<AfmCharacter>> AfmText::ByName() const {
  std::map<std::string, std::vector<AfmCharacter>> names;
  for (const AfmCharacter& character : characters) names[character.name].push_back(character);
  return names;
}

std::map<std::pair<std::string, std::string>, long> AfmText::PairAmounts() const {
  std::map<std::pair<std::string, std::string>, long> amounts;
  for (const AfmKernPair& pair : pairs) amounts[{pair.first, pair.second}] = pair.amount;
  return amounts;
}

std::optional<long> AfmText::Number(const std::string& keyword) const {
  const auto found = values.find(keyword);
  if (found == values.end()) return std::nullopt;
  std::istringstream words(found->second);
  long value = 0;
  // Reading stops at the first character that does not fit: "-12.5" gives -12, while "true" gives
  // no number.
  if (!(words >> value)) return std::nullopt;
  return value;
}

AfmText ReadAfm(std::string_view text) {
  AfmText afm;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    // getline cuts at LF only, so a CR LF file leaves a CR that would otherwise end up in the
    // stored values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    if (keyword == "C") {
      // "C code ; WX width ; N name ; B llx lly urx ury ;", in any order.
      AfmCharacter character;
      std::istringstream items(line);
      for (std::string item; std::getline(items, item, ';');) {
        std::istringstream parts(item);
        std::string key;
        parts >> key;
        if (key == "C") parts >> character.code;
        if (key == "WX") parts >> character.width;
        if (key == "N") parts >> character.name;
        if (key == "B") {
          AfmBox box;
          // The box is stored only when all four numbers were read; a shorter B entry counts as
          // none.
          if (parts >> box.left >> box.bottom >> box.right >> box.top) character.box = box;
        }
      }
      afm.characters.push_back(character);
    } else if (keyword == "KPX") {
      AfmKernPair pair;
      words >> pair.first >> pair.second >> pair.amount;
      afm.pairs.push_back(pair);
    } else {
      std::string rest;
      // A keyword alone on its line is still recorded, with an empty value.
      std::getline(words >> std::ws, rest);
      afm.values[keyword] = rest;
    }
  }
  return afm;
}

}  // namespace kelmetra::testing
