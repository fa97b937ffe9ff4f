// The layout of an input of the in-process target, and the fixed fonts and
// PFM files it pairs fuzzed bytes with. Shared with the program that makes
// the seeds, so that seeds and target agree on what each selector means.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pfm_builder.h"
#include "type1_builder.h"

namespace kelmetra::fuzz {

// The first byte: mode = byte % kModes, choice = byte / kModes.
//   kRandomPfm:  the rest is a PFM, paired with fixed font `choice`;
//   kRandomFont: the rest is a font, paired with fixed PFM `choice`;
//   kRandomBoth: two bytes of PFM length (little-endian), the PFM, then
//                the font.
enum Mode : std::uint8_t { kRandomPfm = 0, kRandomFont = 1, kRandomBoth = 2, kModes = 3 };

inline std::uint8_t Selector(Mode mode, unsigned choice) {
  return static_cast<std::uint8_t>(mode + kModes * choice);
}

// The fixed fonts: tiny built ones first, then corpus fonts, present only
// where the corpus is.
std::vector<testing::Type1Source> BuiltFonts();
// The last is the largest corpus font (570 KB, 6,108 glyphs): fuzz/run.sh's
// -max_len lets it in whole.
inline constexpr const char* kCorpusFonts[] = {"urw/uhvr8a.pfb", "ams-cm/cmr10.pfb",
                                               "more/DejaVuSans.pfb"};
std::filesystem::path CorpusDir();

// The fixed PFM files, all of the tiny font: kerning and tracks through each
// character set; some without a font name, so that any font matches them.
std::vector<testing::PfmFont> FixedPfms();

}  // namespace kelmetra::fuzz
