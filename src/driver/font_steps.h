// The step that needs the font reader: reading a Type 1 font.
#pragma once

#include <cstddef>
#include <string>

#include "font/type1_font.h"

namespace kelmetra {

// A font larger than any real one is refused before it costs the memory.
inline constexpr std::size_t kFontCapacity = std::size_t{64} << 20;

// Reads the named Type 1 font; a FileError with the reason when it cannot.
Type1Font LoadFontFile(const std::string& name);

}  // namespace kelmetra
