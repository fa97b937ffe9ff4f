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

[[noreturn]] void Throw(const Run& run, const Refusal& refusal) {
  std::vector<std::string> reasons{Subject(run) + ": " + refusal.reason};
  if (refusal.kind == Refusal::Kind::kKernMetrics) {
    throw FatalError(std::string(refusal.message), std::move(reasons));
  }
  throw NotValidError(std::string(run.PfmFileName) + " is not a valid PFM file.",
                      std::move(reasons));
}

void ThrowFirst(const Run& run, const std::vector<Refusal>& refusals) {
  if (!refusals.empty()) Throw(run, refusals.front());
}

std::string PastTheEnd(std::string_view field, std::uint32_t value, std::uint32_t size) {
  return std::string(field) + " points to offset " + std::to_string(value) +
         ", past the end of the file (" + std::to_string(size) + " bytes)";
}

struct Named {
  std::uint16_t offset;
  std::string_view name;
};

// An offset may point at the end of the file, not past it.
void OffsetRule(const PfmImage& image, Named field, std::uint32_t at, std::uint32_t value,
                std::string_view where, Scope scope, std::vector<Refusal>& found) {
  if (value <= image.size() || (scope == Scope::kFirst && !found.empty())) return;
  found.push_back({Refusal::Kind::kNotValid,
                   field.name,
                   at,
                   PastTheEnd(field.name, value, image.size()) + std::string(where),
                   {},
                   {{field.name, value}, {"file size", image.size()}}});
}

}  // namespace

std::vector<Refusal> HeaderRefusals(const PfmImage& image, Scope scope) {
  std::vector<Refusal> found;
  const std::uint32_t size = image.size();
  if (const std::int32_t stated = image.S32(header::dfSize); !PlausibleSize(stated, size)) {
    if (size == 0) {
      found.push_back({Refusal::Kind::kNotValid,
                       "dfSize",
                       std::nullopt,
                       "the file is empty",
                       {},
                       {{"file size", 0}}});
    } else {
      found.push_back({Refusal::Kind::kNotValid,
                       "dfSize",
                       header::dfSize,
                       "dfSize says " + std::to_string(stated) + " bytes, but the file has " +
                           std::to_string(size) + " (they must differ by less than a tenth)",
                       {},
                       {{"dfSize", stated}, {"file size", size}}});
    }
  }
  for (Named field : {Named{header::dfDevice, "dfDevice"}, Named{header::dfFace, "dfFace"}}) {
    OffsetRule(image, field, field.offset, image.U32(field.offset), "", scope, found);
  }
  return found;
}

std::vector<Refusal> ExtensionRefusals(const PfmImage& image, std::uint16_t extension,
                                       Scope scope) {
  std::vector<Refusal> found;
  const std::string where = " (PFMEXTENSION at offset " + std::to_string(extension) + ")";
  for (Named field : {Named{extension::dfPairKernTable, "dfPairKernTable"},
                      Named{extension::dfTrackKernTable, "dfTrackKernTable"},
                      Named{extension::dfDriverInfo, "dfDriverInfo"}}) {
    OffsetRule(image, field, static_cast<std::uint16_t>(extension + field.offset),
               ExtensionField(image, extension, field.offset), where, scope, found);
  }
  return found;
}

// The message says which table; the reason says where it is and why no
// EXTTEXTMETRIC was found.
std::optional<Refusal> KernMetricsRefusal(KernTable which, std::uint16_t table, bool has_metrics) {
  if (has_metrics) return std::nullopt;
  const bool pairs = which == KernTable::kPairs;
  const std::string_view field = pairs ? "dfPairKernTable" : "dfTrackKernTable";
  return Refusal{
      Refusal::Kind::kKernMetrics,
      field,
      std::nullopt,
      std::string(field) + " points to offset " + std::to_string(table) +
          ", but dfExtMetricsOffset is 0: there is no EXTTEXTMETRIC to count its entries",
      pairs ? "dfPairKernTable specified, but no etmFields.etmKernPairs present"
            : "dfTrackKernTable specified, but no etmFields.etmKernTracks present",
      {{field, table}, {"dfExtMetricsOffset", 0}}};
}

void CheckHeader(const Run& run) { ThrowFirst(run, HeaderRefusals(run.image, Scope::kFirst)); }

void CheckExtension(const Run& run) {
  ThrowFirst(run, ExtensionRefusals(run.image, run.extension, Scope::kFirst));
}

void CheckPairKernMetrics(const Run& run, std::uint16_t table) {
  if (auto refusal = KernMetricsRefusal(KernTable::kPairs, table, run.ExtMetrics.has_value())) {
    Throw(run, *refusal);
  }
}

void CheckTrackKernMetrics(const Run& run, std::uint16_t table) {
  if (auto refusal = KernMetricsRefusal(KernTable::kTracks, table, run.ExtMetrics.has_value())) {
    Throw(run, *refusal);
  }
}

}  // namespace kelmetra
