// A PFM against its Type 1 font: names, widths, kerning, heights, slant,
// underline, pitch and encoding. Every disagreement is a warning.
#pragma once

#include "check/findings.h"
#include "core/image.h"
#include "font/type1_font.h"

namespace kelmetra {

// Reads the PFM as CheckPfm does and codes as the complete mode maps them.
// For a Type 1 font given as the PFM only the name is compared, and its one
// finding becomes the error when --font refuses the names.
void CheckAgainstFont(const PfmImage& image, const Type1Font& font, FileReport& report);

}  // namespace kelmetra
