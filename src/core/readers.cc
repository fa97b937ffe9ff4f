// Readers of PFM values.
#include "core/readers.h"

namespace kelmetra {

std::string CStringAt(const PfmImage& image, std::uint32_t offset) {
  std::string text;
  for (std::uint32_t i = 0; i < 255; ++i) {
    std::uint8_t byte = image.U8(offset + i);
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

}  // namespace kelmetra
