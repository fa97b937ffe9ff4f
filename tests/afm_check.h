// A small structural check of AFM text, for every AFM the tests produce.
#pragma once

#include <string>

namespace kelmetra::testing {

// Empty when `afm` is well formed: CR LF line ends, StartFontMetrics first
// and EndFontMetrics last, every Start/End pair opened and closed once and
// properly nested, and the counts after StartCharMetrics, StartKernPairs and
// StartTrackKern equal to the lines that follow; for version 4.1, a B box on
// every character line. Otherwise the first problem.
std::string AfmStructureProblem(const std::string& afm);

}  // namespace kelmetra::testing
