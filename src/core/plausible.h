// The size test every reading of a PFM starts with.
#pragma once

#include <cstdint>

namespace kelmetra {

// dfSize must be within a tenth of the real size; exactly a tenth off is
// refused too, and so is an empty file.
inline bool PlausibleSize(std::int32_t stated, std::uint32_t actual) {
  std::int64_t difference = std::int64_t{stated} - std::int64_t{actual};
  if (difference < 0) difference = -difference;
  return 10 * difference < std::int64_t{actual};
}

}  // namespace kelmetra
