// Every fault of a PFM file at once, with its place: what the conversion
// refuses as errors, what a reader gets wrong as warnings, and the rest as
// notes.
#pragma once

#include <cstdint>
#include <optional>

#include "check/findings.h"
#include "core/image.h"

namespace kelmetra {

// What the check is for: both modes (the check alone), or --font.
enum class CheckFor { kBothModes, kFontMode };

// Where the check reads each structure. With --font, and for a font whose
// device is "PostScript" in other letter case, as --font reads it, with its
// PFMEXTENSION right after the header; every other file as the default mode
// reads it.
struct PfmReading {
  std::uint16_t default_extension = 0;  // where the default mode reads it
  std::uint16_t extension = 0;
  std::optional<std::uint16_t> metrics;  // the EXTTEXTMETRIC
  std::uint8_t first = 0, last = 0, charset = 0;
  std::uint32_t widths = 0;        // the EXTENTTABLE; 0 for none
  std::uint32_t pair_records = 0;  // the first KernPair record; 0 for no table
  std::uint16_t pair_count = 0;    // etmKernPairs
};
PfmReading ReadPfm(const PfmImage& image, CheckFor check_for);

// Adds every finding about the image to the report, unfinished (see
// FileReport::Finish). The image is not changed. A Type 1 font gets the one
// finding that says so.
void CheckPfm(const PfmImage& image, CheckFor check_for, FileReport& report);

}  // namespace kelmetra
