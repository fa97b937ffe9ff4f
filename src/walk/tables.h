// The walk over the width, origin and kerning tables.
#pragma once

#include <cstdint>

#include "core/fields.h"
#include "core/walk_state.h"

namespace kelmetra {

// EXTENTTABLE, ORIGINTABLE, PAIRKERNTABLE and TRACKKERNTABLE.
void WalkTables(Run& run);

// Lists one KernPair record at run.field_offset (verbose mode, always true)
// or tells whether both of its glyphs are in StandardEncoding (AFM mode).
bool KernPairLine(Run& run, std::uint8_t charset, const KernPair& pair, std::uint16_t index);

}  // namespace kelmetra
