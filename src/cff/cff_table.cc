// The CFF table: one font, no CID, no subroutines.
#include "cff/cff_font.h"

namespace kelmetra {

std::vector<std::uint8_t> WriteCffTable(const CffFont& font) {
  if (font.glyphs.empty()) throw CffError("the font has no glyphs");
  throw CffError("the CFF writer is not built yet");
}

}  // namespace kelmetra
