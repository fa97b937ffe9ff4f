// The in-memory PFM image.
#include "core/image.h"

#include <algorithm>
#include <cstring>

namespace kelmetra {

bool PfmImage::Assign(const std::uint8_t* bytes, std::size_t count) {
  if (count > capacity_) return false;
  bytes_.assign(bytes, bytes + count);
  size_ = static_cast<std::uint32_t>(count);
  return true;
}

std::uint8_t* PfmImage::Prepare(std::size_t count) {
  bytes_.resize(std::min(count, capacity_));
  size_ = 0;
  return bytes_.data();
}

void PfmImage::set_size(std::uint32_t size) {
  size_ = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(bytes_.size()));
}

}  // namespace kelmetra
