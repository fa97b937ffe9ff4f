// The name index of the model and the text of its strings: the parts of
// the font model that need no font reader.
#include <algorithm>

#include "font/type1_font.h"

namespace kelmetra {

void Type1Font::IndexNames() {
  by_name_.resize(glyphs.size());
  for (std::uint32_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
  // Stable, so a name given twice finds its first glyph.
  std::stable_sort(by_name_.begin(), by_name_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return Name(a) < Name(b); });
}

std::uint32_t Type1Font::Find(std::string_view name) const {
  auto at = std::lower_bound(
      by_name_.begin(), by_name_.end(), name,
      [this](std::uint32_t glyph, std::string_view key) { return Name(glyph) < key; });
  return at != by_name_.end() && Name(*at) == name ? *at : kNoGlyph;
}

std::string PostScriptStringText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      text += raw[i];
      continue;
    }
    const char c = raw[++i];
    switch (c) {
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case '\r':
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      default:
        if (c >= '0' && c <= '7') {
          unsigned value = 0;
          std::size_t digits = 0;
          for (; digits < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++digits, ++i) {
            value = value * 8 + static_cast<unsigned>(raw[i] - '0');
          }
          --i;
          text += static_cast<char>(value & 0xFF);
        } else {
          text += c;  // \( \) \\ and any other character stand for themselves
        }
    }
  }
  return text;
}

}  // namespace kelmetra
