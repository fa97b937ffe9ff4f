// What the first bytes of a file say about it being a Type 1 font.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelmetra {

// A PFB begins with its first segment's marker, a PFA with the first line
// that the Type 1 format gives it.
inline bool StartsAsType1Font(std::span<const std::uint8_t> head) {
  if (head.size() >= 2 && head[0] == 0x80 && head[1] == 0x01) return true;
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  return text.starts_with("%!PS-AdobeFont") || text.starts_with("%!FontType1");
}

// A TrueType or OpenType font, a collection of them, or either wrapped as a
// web font: the sfnt versions and tags that begin them.
inline bool StartsAsSfntFont(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return false;
  const std::string_view tag(reinterpret_cast<const char*>(head.data()), 4);
  return tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true" ||
         tag == "typ1" || tag == "ttcf" || tag == "wOFF" || tag == "wOF2";
}

}  // namespace kelmetra
