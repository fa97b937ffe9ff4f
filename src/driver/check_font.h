// --check --font: the font read once and compared with the PFM, in a build
// with FreeType; elsewhere a usage error that says the build has no reader.
#pragma once

#include <memory>
#include <string>

#include "check/findings.h"
#include "core/image.h"

namespace kelmetra {

struct CheckFont;  // the font as the comparisons need it

// Throws the UsageError of the font's reason when it cannot be read.
std::shared_ptr<const CheckFont> LoadCheckFont(const std::string& name);
void CompareWithFont(const PfmImage& image, const CheckFont& font, FileReport& report);

}  // namespace kelmetra
