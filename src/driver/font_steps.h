// The step that needs the font reader: reading a Type 1 font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "font/type1_font.h"

namespace kelmetra {

// A font larger than any real one is refused before it costs the memory.
inline constexpr std::size_t kFontCapacity = std::size_t{64} << 20;

// Reads the named Type 1 font; a FileError with the reason when it cannot.
Type1Font LoadFontFile(const std::string& name);
// Reads the named Type 1 font for the OpenType font: its metrics and its
// program, from one reading; a FileError with the reason when it cannot.
// `measure` as LoadType1FontAndProgram takes it. `file_bytes`, when given,
// receives the file's bytes once they are read, for a caller with a use for
// the memory.
Type1FontAndProgram LoadFontAndProgramFile(const std::string& name,
                                           const GlyphMeasure& measure = {},
                                           std::vector<std::uint8_t>* file_bytes = nullptr);

// The dates of an OpenType font: SOURCE_DATE_EPOCH's, in seconds since 1970,
// when it is set and not empty, else one fixed date, so that an input gives
// the same bytes wherever it is converted. A UsageError when it is not a
// number of seconds.
std::int64_t OpenTypeDate();

}  // namespace kelmetra
