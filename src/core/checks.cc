// The plausibility checks.
#include "core/checks.h"

#include <cstring>

#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/fields.h"
#include "core/readers.h"

namespace kelmetra {
namespace {

// The kelmetra:: is needed: unqualified, the name would find this overload first, which hides the
// one in the enclosing namespace that takes a file name.
std::string Subject(const Run& run) { return kelmetra::Subject(run.pfm_file_name); }

// Both kinds carry the same reason line; they differ in the message. A kerning refusal brings its
// own, while every other one gets the fixed sentence built from the file's name.
[[noreturn]] void Throw(const Run& run, const Refusal& refusal) {
  std::vector<std::string> reasons{Subject(run) + ": " + refusal.reason};
  if (refusal.kind == Refusal::Kind::kKernMetrics) {
    throw FatalError(std::string(refusal.message), std::move(reasons));
  }
  throw NotValidError(std::string(run.pfm_file_name) + " is not a valid PFM file.",
                      std::move(reasons));
}

// Returns normally when the list is empty. Otherwise the front entry decides the error, so the
// order in which the rules run decides which fault the user is told about.
void ThrowFirst(const Run& run, const std::vector<Refusal>& refusals) {
  if (!refusals.empty()) Throw(run, refusals.front());
}

std::string PastTheEnd(std::string_view field, std::uint32_t value, std::uint32_t size) {
  return std::string(field) + " points to offset " + std::to_string(value) +
         ", past the end of the file (" + std::to_string(size) + " bytes)";
}

// The name is copied as a view into each Refusal, which outlives the Named, so it must point at
// lasting storage such as the string literals used here.
struct Named {
  std::uint16_t offset;
  std::string_view name;
};

// An offset may point at the end of the file, not past it.
void OffsetRule(const PfmImage& image, Named field, std::uint32_t at, std::uint32_t value,
                std::string_view where, Scope scope, std::vector<Refusal>& found) {
  // In a file of 1000 bytes the value 1000 passes and 1001 is refused. Under kFirst a fault
  // already in `found`, even one from another rule, silences this one, so the list stays at one
  // entry.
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
  // A file of 1000 bytes accepts a dfSize from 901 to 1099: off by 99 gives 990 < 1000, off by 100
  // gives 1000 and fails. With a size of 0 nothing is less than 0, so an empty file always enters
  // this branch.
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
    // The sum is an int; the cast brings the reported place back to 16 bits, so an extension at
    // 65530 and a field offset of 10 give 4.
    OffsetRule(image, field, static_cast<std::uint16_t>(extension + field.offset),
               ExtensionField(image, extension, field.offset), where, scope, found);
  }
  return found;
}

// The message says which table; the reason says where it is and why no
// EXTTEXTMETRIC was found.
std::optional<Refusal> KernMetricsRefusal(KernTable which, std::uint32_t table, bool has_metrics) {
  // The table's offset is not tested, so 0 is refused too when there are no metrics. The caller
  // decides whether there is a table to ask about.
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

// The extension is read only once the header has passed. One fault settles the answer, hence
// kFirst.
bool PassesAsPostScriptPfm(const PfmImage& image) {
  return HeaderRefusals(image, Scope::kFirst).empty() &&
         ExtensionRefusals(image, SizeOf(kPfmHeader), Scope::kFirst).empty();
}

void CheckHeader(const Run& run) { ThrowFirst(run, HeaderRefusals(run.image, Scope::kFirst)); }

void CheckExtension(const Run& run) {
  ThrowFirst(run, ExtensionRefusals(run.image, run.extension, Scope::kFirst));
}

void CheckPairKernMetrics(const Run& run, std::uint16_t table) {
  if (auto refusal = KernMetricsRefusal(KernTable::kPairs, table, run.ext_metrics.has_value())) {
    Throw(run, *refusal);
  }
}

void CheckTrackKernMetrics(const Run& run, std::uint16_t table) {
  if (auto refusal = KernMetricsRefusal(KernTable::kTracks, table, run.ext_metrics.has_value())) {
    Throw(run, *refusal);
  }
}

TableRecords PairRecords(const PfmImage& image, std::uint32_t table, std::uint16_t pairs) {
  // With 40 pairs and a table at 500, a first word of 40 puts the records at 502; any other word
  // is taken as the start of the first record, at 500.
  const bool count_word = image.U16(table) == pairs;
  return {table + (count_word ? 2 : 0), pairs, count_word};
}

TableRecords TrackRecords(const PfmImage& image, std::uint32_t table, std::uint16_t tracks) {
  // For 40000 tracks a word of 0x9C40 reads as -25536, so it does not match and the records start
  // at the table itself.
  const bool count_word = image.S16(table) == static_cast<int>(tracks);
  return {table + (count_word ? 2 : 0), tracks, count_word};
}

namespace {

// Why the records are no plausible kerning, or nothing.
std::string Implausible(const PfmImage& image, const TableRecords& records) {
  // No records are plausible wherever the table points, so this comes before the bounds test.
  if (records.count == 0) return "";
  // The 64-bit sum cannot wrap round to a small value and pass. Records that end exactly at the
  // end of the file are accepted.
  if (std::uint64_t{records.first} + records.count * std::uint64_t{kKernPairSize} > image.size()) {
    return "run past the end of the file (" + std::to_string(image.size()) + " bytes)";
  }
  // Every record is within the file: each amount read in place, and the
  // loop kept free of calls.
  const std::uint8_t* record = image.buffer() + records.first;
  for (std::uint32_t i = 0; i < records.count; ++i, record += kKernPairSize) {
    KernPair pair;
    std::memcpy(pair.data(), record, pair.size());
    const int amount = KernAmount(pair);
    // Amounts from -999 to 999 pass; the first one outside ends the search and is the one named.
    if (amount <= -kPlausibleKernAmount || amount >= kPlausibleKernAmount) [[unlikely]] {
      return "hold an amount of " + std::to_string(amount);
    }
  }
  return "";
}

}  // namespace

// counted_problem stays filled when the second reading is taken, so a caller can still say why the
// first was not.
PlausiblePairs PlausiblePairRecords(const PfmImage& image, std::uint32_t table,
                                    std::uint16_t pairs) {
  PlausiblePairs result;
  const TableRecords counted = PairRecords(image, table, pairs);
  result.counted_problem = Implausible(image, counted);
  if (result.counted_problem.empty()) {
    result.records = counted;
    return result;
  }
  // A word equal to `pairs` would only repeat the reading that just failed, and a 0 would pass as
  // an empty table. With 300 pairs and a word of 120 at 800, the first reading took 300 records
  // from 800, this one takes 120 from 802.
  if (const std::uint16_t word = image.U16(table); word != pairs && word != 0) {
    const TableRecords own{table + 2, word, true};
    result.own_problem = Implausible(image, own);
    if (result.own_problem.empty()) {
      result.reading = PairReading::kOwnCount;
      result.records = own;
      return result;
    }
  }
  // The count of 0 leaves a caller nothing to walk. own_problem is empty here if the second
  // reading was never tried.
  result.reading = PairReading::kNone;
  result.records = {table, 0, false};
  return result;
}

}  // namespace kelmetra
