// The in-memory PFM image.
#include "core/image.h"

#include <algorithm>
#include <cstring>

namespace kelmetra {

// The buffer only grows: an image that serves file after file keeps the
// old bytes past a shorter file's end, where no read may reach them.
bool PfmImage::Assign(const std::uint8_t* bytes, std::size_t count) {
  if (count > capacity_) return false;
  if (bytes_.size() < count) bytes_.resize(count);
  if (count != 0) std::memcpy(bytes_.data(), bytes, count);
  size_ = static_cast<std::uint32_t>(count);
  return true;
}

std::uint8_t* PfmImage::Prepare(std::size_t count) {
  const std::size_t room = std::min(count, capacity_);
  if (bytes_.size() < room) bytes_.resize(room);
  size_ = 0;
  return bytes_.data();
}

void PfmImage::set_size(std::uint32_t size) {
  size_ = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(bytes_.size()));
}

}  // namespace kelmetra
