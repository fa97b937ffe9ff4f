// Finding the CFF's predefined strings by their text.
#include "cff/cff_strings.h"

#include "glyphs/name_hash.h"

namespace kelmetra {
namespace {

constexpr auto kStandardName = [](std::size_t sid) { return kCffStandardStrings[sid]; };
// Built at compile time from the predefined strings; Find gets the same kStandardName to turn a
// SID back into its text.
constexpr NameSlots<1024> kStandardSlots(kCffStandardStrings.size(), kStandardName);

}  // namespace

std::string_view CffStandardString(std::uint16_t sid) {
  // The bound matters because a font's own strings are numbered from 391 up.
  return sid < kCffStandardStrings.size() ? kCffStandardStrings[sid] : std::string_view();
}

std::optional<std::uint16_t> CffStandardSid(std::string_view text) {
  return CffStandardSid(text, NameHash(text));
}

std::optional<std::uint16_t> CffStandardSid(std::string_view text, std::uint32_t hash) {
  // `hash` must be NameHash(text), or a predefined string can be missed.
  const std::uint16_t sid = kStandardSlots.Find(text, hash, kStandardName);
  if (sid == kStandardSlots.kEmpty) return std::nullopt;
  return sid;
}

}  // namespace kelmetra
