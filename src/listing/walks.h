// The three walks over the PFM structures, in file order.
#pragma once

#include <cstdint>

#include "driver/run.h"
#include "listing/fields.h"

namespace kelmetra {

// PFMHEADER and any dfCharOffset entries; leaves run.FieldOffset on the
// PFMEXTENSION.
void WalkHeader(Run& run);
// PFMEXTENSION and EXTTEXTMETRIC, then WalkTables.
void WalkExtension(Run& run);
// EXTENTTABLE, ORIGINTABLE, PAIRKERNTABLE and TRACKKERNTABLE.
void WalkTables(Run& run);

// Lists one KernPair record at run.FieldOffset (verbose mode, always true)
// or tells whether both of its glyphs are in StandardEncoding (AFM mode).
bool KernPairLine(Run& run, std::uint8_t charset, const KernPair& pair, std::uint16_t index);

}  // namespace kelmetra

namespace kelmetra {

// Fields of the PFMEXTENSION and EXTTEXTMETRIC, read where the run found
// them; field positions wrap at 65536 like every other.
inline std::uint32_t ExtensionField(const Run& run, std::uint16_t field) {
  return run.image.U32(static_cast<std::uint16_t>(run.extension + field));
}
// The four bytes of the KernPair record at `at`; they run on past 65535.
inline KernPair ReadKernPair(const PfmImage& image, std::uint16_t at) {
  return {image.U8(at), image.U8(at + 1), image.U8(at + 2), image.U8(at + 3)};
}
// Only while run.ExtMetrics is set.
inline std::uint16_t MetricField(const Run& run, std::uint16_t field) {
  return run.image.U16(static_cast<std::uint16_t>(*run.ExtMetrics + field));
}

}  // namespace kelmetra
