// The in-memory PFM image.
#include "core/image.h"

#include <cstring>

namespace kelmetra {

bool PfmImage::Assign(const std::uint8_t* bytes, std::size_t count) {
  if (count > kCapacity) return false;
  if (count != 0) std::memcpy(bytes_.data(), bytes, count);
  size_ = static_cast<std::uint32_t>(count);
  return true;
}

}  // namespace kelmetra
