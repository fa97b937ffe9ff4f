// The complete-AFM mode: the AFM from a PFM and its Type 1 font.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "driver/run.h"
#include "font/type1_font.h"

namespace kelmetra {

class PfmImage;
class RunError;
class Sink;

// The mode to hand to Console::font_mode (it serves --font and --batch);
// nullptr in a build without FreeType.
FontMode CompleteAfmMode();

// One PFM and its font made into the complete AFM in memory: what --font
// does for its one pair and --batch for each of its pairs, so that both
// give the same bytes. Nothing is printed.
struct CompleteAfm {
  std::string text;                 // the whole AFM; empty after a failure
  std::vector<Warning> warnings;    // what was repaired, for standard error
  std::vector<std::string> errors;  // each for a "kelmetra: " line; empty when made
};
CompleteAfm MakeCompleteAfm(PfmImage& image, const std::string& pfm_name, const Type1Font& font,
                            const std::string& font_name);

// The lines for standard error of an error that ends a run: the program's
// own message first, when it has one, then what it cannot say.
std::vector<std::string> MessageLines(const RunError& error);

// A font larger than any real one is refused before it costs the memory.
inline constexpr std::size_t kFontCapacity = std::size_t{64} << 20;

// Reads the named Type 1 font; a UsageError with the reason when it cannot.
Type1Font LoadFontFile(const std::string& name);

// Writes a whole AFM to the named file, which takes its name only when every
// byte is written and no font file is there. Returns 0 when it has the name,
// 1 when a font file there was kept; what standard error must know (a font
// file kept, what a replaced file loses) goes to `standard_error`. A
// UsageError with the reason when it cannot be written; the name is then as
// it was.
int WriteAfmFile(const std::string& name, const std::string& afm, Sink& standard_error);

}  // namespace kelmetra
