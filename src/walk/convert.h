// One PFM image checked and walked: the AFM text or the listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "core/sink.h"

namespace kelmetra {

// What ended a walk early: the not-valid or fatal message, and the lines for
// standard error.
struct WalkFailure {
  std::string message;
  std::vector<std::string> reasons;
  bool not_valid = false;  // a plausibility check refused the file
};

// Checks and walks a loaded image, writing the AFM text or the listing to
// `out`, and hands back the failure instead of writing its message, for a
// caller that decides where it goes.
std::optional<WalkFailure> Walk(PfmImage& image, bool verbose, std::string_view pfm_file_name,
                                Sink& out);

// The same walk, with a not-valid or fatal message as the last line of
// `out`; the result tells whether the walk ran to its end. After a failure
// `reasons`, when given, holds the lines for standard error.
bool Convert(PfmImage& image, bool verbose, std::string_view pfm_file_name, Sink& out,
             std::vector<std::string>* reasons = nullptr);

}  // namespace kelmetra
