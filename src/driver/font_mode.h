// The complete-AFM mode: the AFM from a PFM and its Type 1 font.
#pragma once

#include <string>

#include "driver/run.h"
#include "font/type1_font.h"

namespace kelmetra {

// The mode to hand to Console::font_mode; nullptr in a build without
// FreeType.
FontMode CompleteAfmMode();

// Reads a Type 1 font file; throws the UsageError of its reason. Only in a
// build with FreeType.
Type1Font LoadFontFile(const std::string& name);

}  // namespace kelmetra
