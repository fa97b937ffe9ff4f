// Reading a Type 1 font, in a build with the font reader.
#include "driver/font_steps.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/font_signature.h"
#include "driver/steps.h"
#include "opentype/opentype_font.h"
#include "platform/platform.h"

namespace kelmetra {

bool HasFontReader() { return true; }

namespace {

// `kept`, when given, takes the bytes once they are read.
template <class Load>
auto LoadFromFile(const std::string& name, Load load, std::vector<std::uint8_t>* kept = nullptr) {
  std::vector<std::uint8_t> bytes;
  if (LoadStatus status = LoadBytes(name, bytes, kFontCapacity); status != LoadStatus::kOk) {
    throw FileError("", {LoadReason(status, name, kFontCapacity)});
  }
  try {
    auto loaded = load(bytes);
    if (kept != nullptr) *kept = std::move(bytes);
    return loaded;
  } catch (const FontError& error) {
    throw FileError("", {name + ": " + error.what()});
  }
}

}  // namespace

Type1Font LoadFontFile(const std::string& name) {
  return LoadFromFile(name, [](std::span<const std::uint8_t> bytes) { return LoadType1Font(bytes); });
}

Type1FontAndProgram LoadFontAndProgramFile(const std::string& name, const GlyphMeasure& measure,
                                           std::vector<std::uint8_t>* file_bytes) {
  return LoadFromFile(
      name,
      [&measure](std::span<const std::uint8_t> bytes) {
        return LoadType1FontAndProgram(bytes, measure);
      },
      file_bytes);
}

std::int64_t OpenTypeDate() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return kFixedFontDate;
  // Up to the last second of 9999, the last year a date of the head table
  // is usually shown with.
  constexpr std::int64_t kLast = 253402300799;
  std::int64_t seconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || seconds > kLast) {
      seconds = -1;
      break;
    }
    seconds = seconds * 10 + (*c - '0');
  }
  if (seconds < 0 || seconds > kLast) {
    throw UsageError("", {"SOURCE_DATE_EPOCH is '" + std::string(value) +
                          "', not a number of seconds since 1970 up to " + std::to_string(kLast)});
  }
  return seconds;
}

bool IsForeignSfntFont(std::span<const std::uint8_t> head) {
  return StartsAsSfntFont(head) && !IsKelmetraOpenType(head);
}

}  // namespace kelmetra
