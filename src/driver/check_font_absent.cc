// A build without FreeType cannot read the font for --check --font.
#include "core/errors.h"
#include "driver/check_font.h"

namespace kelmetra {

struct CheckFont {};

std::shared_ptr<const CheckFont> LoadCheckFont(const std::string&) {
  throw UsageError("", {"--font: this build has no font reader (it was built without FreeType)"});
}

void CompareWithFont(const PfmImage&, const CheckFont&, FileReport&) {}

}  // namespace kelmetra
