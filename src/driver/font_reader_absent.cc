// A build without the font reader: the modes that need a font say that this
// build has none, and nothing else.
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/font_signature.h"
#include "driver/batch_mode.h"
#include "driver/check_font.h"
#include "driver/complete_mode.h"
#include "driver/steps.h"

namespace kelmetra {
namespace {

int NoCompleteAfmMode(const char* option, Console& console) {
  Diagnose(console.standard_error, std::string(option) +
                                       ": this build has no complete-AFM mode (it was built "
                                       "without FreeType)");
  return 1;
}

}  // namespace

bool HasFontReader() { return false; }

bool IsForeignSfntFont(std::span<const std::uint8_t> head) { return StartsAsSfntFont(head); }

int RunCompleteMode(Invocation&, Console& console) { return NoCompleteAfmMode("--font", console); }
int RunBatchMode(Invocation&, Console& console) { return NoCompleteAfmMode("--batch", console); }

struct CheckFont {};

std::shared_ptr<const CheckFont> LoadCheckFont(const std::string&) {
  throw UsageError("", {"--font: this build has no font reader (it was built without FreeType)"});
}

void CompareWithFont(const PfmImage&, const CheckFont&, FileReport&) {}

}  // namespace kelmetra
