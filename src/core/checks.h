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
std::optional<Refusal> KernMetricsRefusal(KernTable which, std::uint32_t table, bool has_metrics);

// Whether a reading that takes the file for a PostScript font's, whatever
// its device says (the complete AFM's), refuses nothing: the header's rules,
// and the extension's at its place right after the header.
bool PassesAsPostScriptPfm(const PfmImage& image);

// The same rules, throwing the first fault.
void CheckHeader(const Run& run);
void CheckExtension(const Run& run);
void CheckPairKernMetrics(const Run& run, std::uint16_t table);
void CheckTrackKernMetrics(const Run& run, std::uint16_t table);

// Where a kerning table's records start, and how many there are. Offsets
// are 32-bit for --check's larger files; the walks take them modulo 64 KiB.
struct TableRecords {
  std::uint32_t first = 0;  // offset of the first record
  std::uint32_t count = 0;
  bool count_word = false;  // a word before the records counts them
};

// The reading of every mode but the complete AFM: a first word equal to the
// count of the EXTTEXTMETRIC counts the records and is skipped, read unsigned
// for pairs and signed for tracks (so a track word with its top bit set never
// counts); then that many records.
TableRecords PairRecords(const PfmImage& image, std::uint32_t table, std::uint16_t pairs);
TableRecords TrackRecords(const PfmImage& image, std::uint32_t table, std::uint16_t tracks);

// The complete AFM takes a PAIRKERNTABLE only as a reading that is
// plausible: every record inside the file and every amount below 1000 in
// magnitude. Reading A is PairRecords; reading B, only when the first word
// is neither etmKernPairs nor 0, takes that word as the count of the records
// that follow it. A when plausible, else B when plausible, else no pairs.
enum class PairReading { kCounted, kOwnCount, kNone };
struct PlausiblePairs {
  PairReading reading = PairReading::kCounted;
  TableRecords records;  // count 0 for kNone
  // Why a reading was refused, such as "run past the end of the file (1658
  // bytes)"; empty for one taken or never tried.
  std::string counted_problem, own_problem;
};
PlausiblePairs PlausiblePairRecords(const PfmImage& image, std::uint32_t table,
                                    std::uint16_t pairs);
inline constexpr int kPlausibleKernAmount = 1000;

}  // namespace kelmetra
