// A hash of glyph names, and tables of fixed name lists hashed at compile
// time: a look-up costs one hash and a compare or two, where a sorted list
// costs a string compare a step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelmetra {

// FNV-1a.
constexpr std::uint32_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The places of a list's names in an open-addressing table of kSlots (a
// power of two, at least twice the names), each slot an index into the
// list or kEmpty. A name given twice finds its first place.
template <std::size_t kSlots>
struct NameSlots {
  static_assert((kSlots & (kSlots - 1)) == 0);
  static constexpr std::uint16_t kEmpty = 0xFFFF;
  std::array<std::uint16_t, kSlots> slots;

  // `name(i)` is the list's i-th name.
  template <typename Names>
  constexpr NameSlots(std::size_t count, Names name) : slots() {
    for (std::uint16_t& slot : slots) slot = kEmpty;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t at = NameHash(name(i)) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
        if (slots[at] == kEmpty) {
          slots[at] = static_cast<std::uint16_t>(i);
          break;
        }
        if (name(slots[at]) == name(i)) break;
      }
    }
  }

  // The index of `text` in the list, kEmpty when it is not there.
  template <typename Names>
  constexpr std::uint16_t Find(std::string_view text, Names name) const {
    return Find(text, NameHash(text), name);
  }
  // The same with NameHash(text) already at hand.
  template <typename Names>
  constexpr std::uint16_t Find(std::string_view text, std::uint32_t hash, Names name) const {
    for (std::size_t at = hash & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
      const std::uint16_t index = slots[at];
      if (index == kEmpty || name(index) == text) return index;
    }
  }
};

}  // namespace kelmetra
