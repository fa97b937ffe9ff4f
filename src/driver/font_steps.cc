// Reading a Type 1 font, in a build with the font reader.
#include "driver/font_steps.h"
#include "driver/steps.h"

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace kelmetra {

bool HasFontReader() { return true; }

Type1Font LoadFontFile(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (LoadStatus status = LoadBytes(name, bytes, kFontCapacity); status != LoadStatus::kOk) {
    throw FileError("", {LoadReason(status, name, kFontCapacity)});
  }
  try {
    return LoadType1Font(bytes);
  } catch (const FontError& error) {
    throw FileError("", {name + ": " + error.what()});
  }
}

}  // namespace kelmetra
