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

TableRecords PairRecords(const PfmImage& image, std::uint16_t table, std::uint16_t pairs) {
  const bool count_word = image.U16(table) == pairs;
  return {static_cast<std::uint16_t>(table + (count_word ? 2 : 0)), pairs, count_word};
}

TableRecords TrackRecords(const PfmImage& image, std::uint16_t table, std::uint16_t tracks) {
  const bool count_word = image.S16(table) == static_cast<int>(tracks);
  return {static_cast<std::uint16_t>(table + (count_word ? 2 : 0)), tracks, count_word};
}

namespace {

// Why the records are no plausible kerning, or nothing.
std::string Implausible(const PfmImage& image, const TableRecords& records) {
  if (records.count == 0) return "";
  if (std::uint32_t{records.first} + records.count * std::uint32_t{kKernPairSize} > image.size()) {
    return "run past the end of the file (" + std::to_string(image.size()) + " bytes)";
  }
  for (std::uint32_t i = 0; i < records.count; ++i) {
    const auto at = static_cast<std::uint16_t>(records.first + kKernPairSize * i);
    const int amount = KernAmount(ReadKernPair(image, at));
    if (amount <= -kPlausibleKernAmount || amount >= kPlausibleKernAmount) {
      return "hold an amount of " + std::to_string(amount);
    }
  }
  return "";
}

}  // namespace

PlausiblePairs PlausiblePairRecords(const PfmImage& image, std::uint16_t table,
                                    std::uint16_t pairs) {
  PlausiblePairs result;
  const TableRecords counted = PairRecords(image, table, pairs);
  result.counted_problem = Implausible(image, counted);
  if (result.counted_problem.empty()) {
    result.records = counted;
    return result;
  }
  if (const std::uint16_t word = image.U16(table); word != pairs && word != 0) {
    const TableRecords own{static_cast<std::uint16_t>(table + 2), word, true};
    result.own_problem = Implausible(image, own);
    if (result.own_problem.empty()) {
      result.reading = PairReading::kOwnCount;
      result.records = own;
      return result;
    }
  }
  result.reading = PairReading::kNone;
  result.records = {table, 0, false};
  return result;
}

}  // namespace kelmetra
