// The three walks over the PFM structures, in file order.
#pragma once

#include <cstdint>

#include "core/fields.h"
#include "core/walk_state.h"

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
