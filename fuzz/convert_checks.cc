// The default modes' output invariants.
#include "convert_checks.h"

#include <cstdint>
#include <string>
#include <vector>

#include "afm_check.h"
#include "walk/convert.h"

namespace kelmetra::fuzz {
namespace {

constexpr std::string_view kName = "fuzz.pfm";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kAfmStart = "StartFontMetrics 3.0\r\n";
constexpr std::string_view kAfmEnd = "EndFontMetrics\r\n";
// The walk's own fatal messages; each ends the output.
constexpr std::string_view kFatalEnds[] = {
    "dfPairKernTable specified, but no etmFields.etmKernPairs present\r\n",
    "dfTrackKernTable specified, but no etmFields.etmKernTracks present\r\n"};

std::string NotValidMessage(std::string_view name) {
  return std::string(name) + " is not a valid PFM file.\r\n";
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Every LF the program writes has its CR. Bytes copied from the file may
// carry a bare LF of their own, so `strict` is only set when the input has
// none.
void CheckLineEnds(std::string_view text, bool strict) {
  Check(EndsWith(text, kCrLf));
  if (!strict) return;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    Check(i > 0 && text[i - 1] == '\r');
  }
}

void CheckOutcome(const Outcome& o, bool verbose, std::string_view name, bool strict) {
  CheckLineEnds(o.text, strict);
  const std::string not_valid = NotValidMessage(name);
  if (o.text == not_valid) {
    Check(!o.complete);
    return;
  }
  // The extension's offsets are checked only after the header is out, so a
  // not-valid message may also end a started output.
  if (!o.complete) {
    bool fatal_end = EndsWith(o.text, not_valid);
    for (std::string_view end : kFatalEnds) fatal_end = fatal_end || EndsWith(o.text, end);
    Check(fatal_end);
  }
  if (verbose) return;
  Check(StartsWith(o.text, kAfmStart));
  if (o.complete) {
    Check(EndsWith(o.text, kAfmEnd));
    Check(testing::AfmStructureProblem(std::string(o.text)).empty());
  }
}

}  // namespace

Outcome ConvertCopy(const PfmImage& pristine, bool verbose, std::string_view name, Sink& out) {
  static PfmImage work;
  work = pristine;
  out.clear();
  bool complete = false;
  try {
    complete = Convert(work, verbose, name, out);
  } catch (...) {
    Check(false);
  }
  return {complete, out.contents()};
}

bool CheckDefaultModes(const PfmImage& pristine, const std::uint8_t* data, std::size_t size,
                       std::uint32_t hash, std::size_t afm_budget) {
  bool has_lf = false;
  for (std::size_t i = 0; i < size && !has_lf; ++i) has_lf = data[i] == '\n';

  static Sink afm_out, listing_out;
  Outcome afm = ConvertCopy(pristine, false, kName, afm_out);
  CheckOutcome(afm, false, kName, !has_lf);
  if (afm.text.size() > afm_budget) return false;
  Outcome listing = ConvertCopy(pristine, true, kName, listing_out);
  CheckOutcome(listing, true, kName, !has_lf);
  // Both modes run the same checks over the same fields.
  Check(afm.complete == listing.complete);

  if (has_lf && (hash & 0x30) == 0) {
    // The same input without its LF bytes, for the strict line-end check;
    // a quarter of the inputs, as a long listing is slow to repeat.
    static PfmImage scrubbed;
    static std::vector<std::uint8_t> bytes;
    bytes.assign(data, data + size);
    for (std::uint8_t& b : bytes) b = b == '\n' ? 0x0B : b;
    Check(scrubbed.Assign(bytes.data(), bytes.size()));
    static Sink scrubbed_out;
    CheckOutcome(ConvertCopy(scrubbed, false, kName, scrubbed_out), false, kName, true);
    CheckOutcome(ConvertCopy(scrubbed, true, kName, scrubbed_out), true, kName, true);
  }
  return true;
}

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h ^ static_cast<std::uint32_t>(size);
}

}  // namespace kelmetra::fuzz
