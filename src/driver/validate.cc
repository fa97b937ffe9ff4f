// The plausibility checks, placed around the field walk.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "afm/afm.h"
#include "core/errors.h"
#include "core/fields.h"
#include "core/plausible.h"
#include "driver/run.h"
#include "listing/primitives.h"
#include "listing/walks.h"

namespace kelmetra {
namespace {

std::string Subject(const Run& run) {
  return run.PfmFileName.empty() ? "standard input" : std::string(run.PfmFileName);
}

[[noreturn]] void NotValidPfm(const Run& run, const std::string& reason) {
  throw FatalError(std::string(run.PfmFileName) + " is not a valid PFM file.",
                   {Subject(run) + ": " + reason});
}

std::string PastTheEnd(std::string_view field, std::uint32_t value, std::uint32_t size) {
  return std::string(field) + " points to offset " + std::to_string(value) +
         ", past the end of the file (" + std::to_string(size) + " bytes)";
}

void ValidateAndWalk(Run& run) {
  const std::uint32_t size = run.image.size();
  run.FieldOffset = 0;
  if (const std::int32_t stated = run.image.S32(header::dfSize); !PlausibleSize(stated, size)) {
    NotValidPfm(run, size == 0
                         ? std::string("the file is empty")
                         : "dfSize says " + std::to_string(stated) + " bytes, but the file has " +
                               std::to_string(size) + " (they must differ by less than a tenth)");
  }
  struct Named {
    std::uint16_t offset;
    std::string_view name;
  };
  for (Named field : {Named{header::dfDevice, "dfDevice"}, Named{header::dfFace, "dfFace"}}) {
    if (std::uint32_t value = run.image.U32(field.offset); value > size) {
      NotValidPfm(run, PastTheEnd(field.name, value, size));
    }
  }
  WalkHeader(run);
  run.extension = run.FieldOffset;
  for (Named field : {Named{extension::dfPairKernTable, "dfPairKernTable"},
                      Named{extension::dfTrackKernTable, "dfTrackKernTable"},
                      Named{extension::dfDriverInfo, "dfDriverInfo"}}) {
    if (std::uint32_t value = ExtensionField(run, field.offset); value > size) {
      NotValidPfm(run, PastTheEnd(field.name, value, size) + " (PFMEXTENSION at offset " +
                           std::to_string(run.extension) + ")");
    }
  }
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
    return WalkFailure{error.what(), error.reasons().empty()
                                         ? std::vector<std::string>{error.what()}
                                         : error.reasons()};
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
