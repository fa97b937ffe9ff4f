// The plausibility checks that every reading of a PFM image makes, and the
// errors of a kerning table without extended metrics. Each rule finds its
// fault as data, a Refusal: the default and complete modes throw the first
// as a FatalError with the program's message and the reason for standard
// error, and --check reports them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/image.h"
#include "core/walk_state.h"

namespace kelmetra {

// dfSize must be within a tenth of the real size; exactly a tenth off is
// refused too, and so is an empty file.
inline bool PlausibleSize(std::int32_t stated, std::uint32_t actual) {
  std::int64_t difference = std::int64_t{stated} - std::int64_t{actual};
  if (difference < 0) difference = -difference;
  return 10 * difference < std::int64_t{actual};
}

// A named number a rule looked at, for the reports that list them.
using RuleValue = std::pair<std::string_view, std::int64_t>;

// One fault that makes the default mode refuse a file.
struct Refusal {
  enum class Kind {
    kNotValid,     // "... is not a valid PFM file."
    kKernMetrics,  // a kerning table that nothing counts
  };
  Kind kind = Kind::kNotValid;
  std::string_view field;               // the field the rule tests
  std::optional<std::uint32_t> offset;  // where that field is; none for the file as a whole
  std::string reason;                   // standard error's line, without the file's name
  std::string_view message;             // kKernMetrics: the program's message
  std::vector<RuleValue> values;
};

// kFirst stops at the first fault, as the default mode does.
enum class Scope { kFirst, kAll };

// dfSize against the file's size, then the dfDevice and dfFace offsets.
std::vector<Refusal> HeaderRefusals(const PfmImage& image, Scope scope);
// The offsets of the PFMEXTENSION at `extension` that lead to tables and
// strings.
std::vector<Refusal> ExtensionRefusals(const PfmImage& image, std::uint16_t extension, Scope scope);
// A kerning table at `table` needs an EXTTEXTMETRIC to count its records.
enum class KernTable { kPairs, kTracks };
std::optional<Refusal> KernMetricsRefusal(KernTable which, std::uint16_t table, bool has_metrics);

// The same rules, throwing the first fault.
void CheckHeader(const Run& run);
void CheckExtension(const Run& run);
void CheckPairKernMetrics(const Run& run, std::uint16_t table);
void CheckTrackKernMetrics(const Run& run, std::uint16_t table);

// Whether a table's first word counts its records rather than being the
// first record: equal to the count, read unsigned for pairs and signed for
// tracks, so a track word with its top bit set never counts.
inline bool PairCountWord(const PfmImage& image, std::uint16_t table, std::uint16_t pairs) {
  return image.U16(table) == pairs;
}
inline bool TrackCountWord(const PfmImage& image, std::uint16_t table, std::uint16_t tracks) {
  return image.S16(table) == static_cast<int>(tracks);
}

}  // namespace kelmetra
