// Readers of PFM values.
#include "core/readers.h"

#include <algorithm>
#include <cctype>

namespace kelmetra {

namespace {

// Turns text at image offsets into strings and works out from the header where the extension
// structure begins. Both string readers share this loop, which stops at the first zero or at the
// limit; since U8 yields 0 past the loaded size, text cut off by the file's end stops there.
std::string TextAt(const PfmImage& image, std::uint32_t offset, std::uint32_t limit) {
  std::string text;
  for (std::uint32_t i = 0; i < limit; ++i) {
    std::uint8_t byte = image.U8(offset + i);
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

}  // namespace

bool PostScriptButForCase(std::string_view device) {
  constexpr std::string_view kPostScript = "PostScript";
  const auto same_letters = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  return device != kPostScript && std::equal(device.begin(), device.end(), kPostScript.begin(),
                                             kPostScript.end(), same_letters);
}

std::uint16_t DefaultExtensionOffset(const PfmImage& image) {
  constexpr std::uint16_t kAfterHeader = SizeOf(kPfmHeader);
  // The cast keeps the sum to one byte, so 0xFF wraps to 0; a stored low nibble of 1 becomes pitch
  // 2.
  const auto raised = static_cast<std::uint8_t>(image.U8(header::dfPitchAndFamily) + 1);
  const bool postscript = IsPostScriptDevice(CStringAt(image, image.U16(header::dfDevice)));
  if (!HasCharOffsets(postscript, raised)) return kAfterHeader;
  const unsigned first = image.U8(header::dfFirstChar);
  const unsigned last = image.U8(header::dfLastChar);
  // Codes 32 to 255 give 225 entries, so the result is 117 + 450 = 567; first equal to last + 1
  // still gives one entry, anything higher none.
  const unsigned entries = first <= last + 1 ? last + 2 - first : 0;
  return static_cast<std::uint16_t>(kAfterHeader + 2 * entries);
}

std::string CStringAt(const PfmImage& image, std::uint32_t offset) {
  return TextAt(image, offset, 255);
}

std::string FixedTextAt(const PfmImage& image, std::uint32_t offset, std::uint32_t size) {
  return TextAt(image, offset, size);
}

}  // namespace kelmetra
