// Every fault of a PFM file at once, with its place: the default mode's
// refusals as errors, and as warnings what is legal but most likely wrong.
#pragma once

#include <cstdint>
#include <optional>

#include "check/findings.h"
#include "core/image.h"

namespace kelmetra {

// Where the check reads each structure. A font whose device is "PostScript"
// in other letter case is read as --font reads it, with its PFMEXTENSION
// right after the header; every other file as the default mode reads it.
struct PfmReading {
  std::uint16_t default_extension = 0;  // where the default mode reads it
  std::uint16_t extension = 0;
  std::optional<std::uint16_t> metrics;  // the EXTTEXTMETRIC
  std::uint8_t first = 0, last = 0, charset = 0;
  std::uint32_t widths = 0;        // the EXTENTTABLE; 0 for none
  std::uint32_t pair_records = 0;  // the first KernPair record; 0 for no table
  std::uint16_t pair_count = 0;    // etmKernPairs
};
PfmReading ReadPfm(const PfmImage& image);

// Adds every finding about the image to the report. The image is not
// changed.
void CheckPfm(const PfmImage& image, FileReport& report);

// Findings that list records one by one stop after this many of one kind,
// and one more says how many were left out.
inline constexpr std::size_t kListedPerKind = 20;

}  // namespace kelmetra
