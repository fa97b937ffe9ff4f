// The plausibility checks, placed around the field walk.
#include <cstdint>
#include <string>

#include "afm/afm.h"
#include "core/errors.h"
#include "core/fields.h"
#include "driver/run.h"
#include "listing/primitives.h"
#include "listing/walks.h"

namespace kelmetra {
namespace {

[[noreturn]] void NotValidPfm(const Run& run) {
  throw FatalError(std::string(run.PfmFileName) + " is not a valid PFM file.");
}

// dfSize must be within a tenth of the real size; exactly a tenth off is
// refused too, and so is an empty file.
bool PlausibleSize(std::int32_t stated, std::uint32_t actual) {
  std::int64_t difference = std::int64_t{stated} - std::int64_t{actual};
  if (difference < 0) difference = -difference;
  return 10 * difference < std::int64_t{actual};
}

void ValidateAndWalk(Run& run) {
  const std::uint32_t size = run.image.size();
  run.FieldOffset = 0;
  if (!PlausibleSize(run.image.S32(header::dfSize), size) ||
      run.image.U32(header::dfDevice) > size || run.image.U32(header::dfFace) > size) {
    NotValidPfm(run);
  }
  WalkHeader(run);
  run.extension = run.FieldOffset;
  for (std::uint16_t field :
       {extension::dfPairKernTable, extension::dfTrackKernTable, extension::dfDriverInfo}) {
    if (ExtensionField(run, field) > size) NotValidPfm(run);
  }
  WalkExtension(run);
  CompatibilityNotice(run);
  // An AFM file ends with this line; readers look for it.
  if (!run.Verbose) EndFontMetrics(run);
}

}  // namespace

std::optional<std::string> Walk(PfmImage& image, bool verbose, std::string_view pfm_file_name,
                                Sink& out) {
  Run run(image, verbose, pfm_file_name, out);
  try {
    ValidateAndWalk(run);
  } catch (const FatalError& error) {
    return error.what();
  }
  return std::nullopt;
}

bool Convert(PfmImage& image, bool verbose, std::string_view pfm_file_name, Sink& out) {
  std::optional<std::string> message = Walk(image, verbose, pfm_file_name, out);
  if (message) out.Line(*message);
  return !message;
}

}  // namespace kelmetra
