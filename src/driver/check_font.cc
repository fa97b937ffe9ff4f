// --check --font with the font reader.
#include "driver/check_font.h"

#include "check/font_checks.h"
#include "driver/font_steps.h"

namespace kelmetra {

// Keeps the loaded font behind a type that the header only declares, so callers hold it by shared
// pointer and need none of the font reader's headers.
struct CheckFont {
  Type1Font font;
};

std::shared_ptr<const CheckFont> LoadCheckFont(const std::string& name) {
  return std::make_shared<const CheckFont>(CheckFont{LoadFontFile(name)});
}

void CompareWithFont(const PfmImage& image, const CheckFont& font, FileReport& report) {
  CheckAgainstFont(image, font.font, report);
}

}  // namespace kelmetra
