// Scans of the font's clear text, which FreeType does not report exactly.
#include "font/clear_text.h"

#include <charconv>
#include <cstring>

namespace kelmetra {
namespace {

bool IsPostScriptSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) { return IsPostScriptSpace(c) || std::strchr("()<>[]{}/%", c); }

// The clear text: a PFB's first segment, or a PFA up to eexec.
std::string_view ClearText(std::span<const std::uint8_t> bytes) {
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (all.size() >= 6 && bytes[0] == 0x80 && bytes[1] == 0x01) {
    const std::size_t length =
        bytes[2] | bytes[3] << 8 | bytes[4] << 16 | static_cast<std::size_t>(bytes[5]) << 24;
    return all.substr(6, length);
  }
  return all.substr(0, all.find("eexec"));
}

}  // namespace

std::optional<double> ClearTextItalicAngle(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kKey = "/ItalicAngle";
  const std::string_view text = ClearText(bytes);
  for (std::size_t at = text.find(kKey); at != std::string_view::npos;
       at = text.find(kKey, at + 1)) {
    std::size_t begin = at + kKey.size();
    // /ItalicAngleX is another name.
    if (begin < text.size() && !IsDelimiter(text[begin])) continue;
    while (begin < text.size() && IsPostScriptSpace(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < text.size() && !IsDelimiter(text[end])) ++end;
    std::string_view token = text.substr(begin, end - begin);
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc() && ptr == token.data() + token.size() && !token.empty()) return value;
  }
  return std::nullopt;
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
