// The plausibility checks, placed around the field walk.
#include "walk/convert.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "afm/afm.h"
#include "core/checks.h"
#include "core/errors.h"
#include "core/fields.h"
#include "core/readers.h"
#include "walk/extension.h"
#include "walk/header.h"
#include "walk/primitives.h"

namespace kelmetra {
namespace {

// A Type 1 font's PFM whose device is "PostScript" in other letter case is
// walked as another device's and often refused; given the font, the
// complete-AFM mode reads it as a PostScript font.
void AddFontModeHint(const Run& run, WalkFailure& failure) {
  const std::string device = CStringAt(run.image, run.image.U16(header::dfDevice));
  if (!PostScriptButForCase(device)) return;
  const std::string subject = run.pfm_file_name.empty() ? "this PFM" : std::string(run.pfm_file_name);
  failure.reasons.push_back(subject + " names its device \"" + device +
                            "\", not \"PostScript\": if it belongs to a Type 1 font, "
                            "convert it with --font FONT.pfb");
}

void ValidateAndWalk(Run& run) {
  run.field_offset = 0;
  CheckHeader(run);
  WalkHeader(run);
  run.extension = run.field_offset;
  CheckExtension(run);
  WalkExtension(run);
  CompatibilityNotice(run);
  // An AFM file ends with this line; readers look for it.
  if (!run.verbose) EndFontMetrics(run);
}

}  // namespace

std::optional<WalkFailure> Walk(PfmImage& image, bool verbose, std::string_view pfm_file_name,
                                Sink& out) {
  Run run(image, verbose, pfm_file_name, out);
  try {
    ValidateAndWalk(run);
  } catch (const FatalError& error) {
    WalkFailure failure{error.what(), error.reasons().empty()
                                          ? std::vector<std::string>{error.what()}
                                          : error.reasons()};
    failure.not_valid = dynamic_cast<const NotValidError*>(&error) != nullptr;
    if (failure.not_valid) AddFontModeHint(run, failure);
    return failure;
  }
  return std::nullopt;
}

bool Convert(PfmImage& image, bool verbose, std::string_view pfm_file_name, Sink& out,
             std::vector<std::string>* reasons) {
  std::optional<WalkFailure> failure = Walk(image, verbose, pfm_file_name, out);
  if (!failure) return true;
  out.Line(failure->message);
  if (reasons != nullptr) *reasons = std::move(failure->reasons);
  return false;
}

}  // namespace kelmetra
