// Readers of PFM values.
#include "core/readers.h"

namespace kelmetra {

namespace {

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

std::string CStringAt(const PfmImage& image, std::uint32_t offset) {
  return TextAt(image, offset, 255);
}

std::string FixedTextAt(const PfmImage& image, std::uint32_t offset, std::uint32_t size) {
  return TextAt(image, offset, size);
}

}  // namespace kelmetra
