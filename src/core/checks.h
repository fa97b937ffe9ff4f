// The plausibility checks that every reading of a PFM image makes, and the
// errors of a kerning table without extended metrics. Each failure throws a
// FatalError with the program's message and the reason for standard error.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/image.h"
#include "core/walk_state.h"

namespace kelmetra {

// dfSize must be within a tenth of the real size; exactly a tenth off is
// refused too, and so is an empty file.
inline bool PlausibleSize(std::int32_t stated, std::uint32_t actual) {
  std::int64_t difference = std::int64_t{stated} - std::int64_t{actual};
  if (difference < 0) difference = -difference;
  return 10 * difference < std::int64_t{actual};
}

// dfSize, and the dfDevice and dfFace offsets.
void CheckHeader(const Run& run);
// The offsets of the PFMEXTENSION at run.extension that lead to tables and
// strings.
void CheckExtension(const Run& run);

// A kerning table needs run.ExtMetrics to count its records.
void CheckPairKernMetrics(const Run& run, std::uint16_t table);
void CheckTrackKernMetrics(const Run& run, std::uint16_t table);

// Whether a table's first word counts its records rather than being the
// first record: equal to the count, read unsigned for pairs and signed for
// tracks, so a track word with its top bit set never counts.
inline bool PairCountWord(const PfmImage& image, std::uint16_t table, std::uint16_t pairs) {
  return image.U16(table) == pairs;
}
inline bool TrackCountWord(const PfmImage& image, std::uint16_t table, std::uint16_t tracks) {
  return image.S16(table) == static_cast<int>(tracks);
}

}  // namespace kelmetra
