// The plausibility checks.
#include "core/checks.h"

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fields.h"
#include "core/readers.h"

namespace kelmetra {
namespace {

std::string Subject(const Run& run) {
  return run.PfmFileName.empty() ? "standard input" : std::string(run.PfmFileName);
}

[[noreturn]] void NotValidPfm(const Run& run, const std::string& reason) {
  throw NotValidError(std::string(run.PfmFileName) + " is not a valid PFM file.",
                      {Subject(run) + ": " + reason});
}

std::string PastTheEnd(std::string_view field, std::uint32_t value, std::uint32_t size) {
  return std::string(field) + " points to offset " + std::to_string(value) +
         ", past the end of the file (" + std::to_string(size) + " bytes)";
}

struct Named {
  std::uint16_t offset;
  std::string_view name;
};

// The kerning-table message says which table; the reason says where it is
// and why no EXTTEXTMETRIC was found.
void CheckKernMetrics(const Run& run, std::string_view message, std::string_view table,
                      std::uint16_t offset) {
  if (run.ExtMetrics) return;
  throw FatalError(
      std::string(message),
      {Subject(run) + ": " + std::string(table) + " points to offset " + std::to_string(offset) +
       ", but dfExtMetricsOffset is 0: there is no EXTTEXTMETRIC to count its "
       "entries"});
}

}  // namespace

void CheckHeader(const Run& run) {
  const std::uint32_t size = run.image.size();
  if (const std::int32_t stated = run.image.S32(header::dfSize); !PlausibleSize(stated, size)) {
    NotValidPfm(run, size == 0
                         ? std::string("the file is empty")
                         : "dfSize says " + std::to_string(stated) + " bytes, but the file has " +
                               std::to_string(size) + " (they must differ by less than a tenth)");
  }
  for (Named field : {Named{header::dfDevice, "dfDevice"}, Named{header::dfFace, "dfFace"}}) {
    if (std::uint32_t value = run.image.U32(field.offset); value > size) {
      NotValidPfm(run, PastTheEnd(field.name, value, size));
    }
  }
}

void CheckExtension(const Run& run) {
  const std::uint32_t size = run.image.size();
  for (Named field : {Named{extension::dfPairKernTable, "dfPairKernTable"},
                      Named{extension::dfTrackKernTable, "dfTrackKernTable"},
                      Named{extension::dfDriverInfo, "dfDriverInfo"}}) {
    if (std::uint32_t value = ExtensionField(run, field.offset); value > size) {
      NotValidPfm(run, PastTheEnd(field.name, value, size) + " (PFMEXTENSION at offset " +
                           std::to_string(run.extension) + ")");
    }
  }
}

void CheckPairKernMetrics(const Run& run, std::uint16_t table) {
  CheckKernMetrics(run, "dfPairKernTable specified, but no etmFields.etmKernPairs present",
                   "dfPairKernTable", table);
}

void CheckTrackKernMetrics(const Run& run, std::uint16_t table) {
  CheckKernMetrics(run, "dfTrackKernTable specified, but no etmFields.etmKernTracks present",
                   "dfTrackKernTable", table);
}

}  // namespace kelmetra
