// The plausibility checks, placed around the field walk.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "afm/afm.h"
#include "core/checks.h"
#include "core/errors.h"
#include "core/fields.h"
#include "driver/run.h"
#include "listing/primitives.h"
#include "listing/walks.h"

namespace kelmetra {
namespace {

// Sets the order of one run: the header is checked and walked from offset 0, the offset where that
// walk stopped becomes run.extension, and the extension is then checked before its own walk. Walk
// turns a FatalError from here into a value, and Convert writes that failure's message to the same
// sink.
void ValidateAndWalk(Run& run) {
  run.FieldOffset = 0;
  CheckHeader(run);
  WalkHeader(run);
  run.extension = run.FieldOffset;
  CheckExtension(run);
  WalkExtension(run);
  CompatibilityNotice(run);
  // An AFM file ends with this line; readers look for it.
  if (!run.Verbose) EndFontMetrics(run);
}

}  // namespace

std::optional<WalkFailure> Walk(PfmImage& image, bool verbose, std::string_view pfm_file_name,
                                Sink& out) {
  Run run(image, verbose, pfm_file_name, out);
  try {
    ValidateAndWalk(run);
  } catch (const FatalError& error) {
    // An error without reasons gives its own message as the single reason, so the list is not
    // empty.
    return WalkFailure{error.what(), error.reasons().empty()
                                         ? std::vector<std::string>{error.what()}
                                         : error.reasons()};
  }
  return std::nullopt;
}

// On success `reasons` is left untouched; a caller that passes null gets the message in the output
// alone.
bool Convert(PfmImage& image, bool verbose, std::string_view pfm_file_name, Sink& out,
             std::vector<std::string>* reasons) {
  std::optional<WalkFailure> failure = Walk(image, verbose, pfm_file_name, out);
  if (!failure) return true;
  out.Line(failure->message);
  if (reasons != nullptr) *reasons = std::move(failure->reasons);
  return false;
}

}  // namespace kelmetra
