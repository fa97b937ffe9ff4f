// A hash of glyph names, and tables of fixed name lists hashed at compile
// time: a look-up costs one hash and a compare or two, where a sorted list
// costs a string compare a step.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace kelmetra {

namespace name_hash {

// `count` bytes of `name` from `at` as one little-endian number: one load at
// run time, a byte at a time at compile time, the same number either way.
template <std::size_t kCount>
constexpr std::uint64_t Load(std::string_view name, std::size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!std::is_constant_evaluated()) {
      std::conditional_t<kCount == 8, std::uint64_t, std::uint32_t> word;
      std::memcpy(&word, name.data() + at, kCount);
      return word;
    }
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < kCount; ++i)
    word |= std::uint64_t{static_cast<unsigned char>(name[at + i])} << (8 * i);
  return word;
}

constexpr std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 32;
  value *= 0xD6E8FEB86659FD93u;
  return value ^ value >> 32;
}

}  // namespace name_hash

// Whether two names are the same: for names of four bytes or more, two
// overlapping loads of each, within their bytes, in place of a call.
constexpr bool SameName(std::string_view a, std::string_view b) {
  using name_hash::Load;
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  if (std::is_constant_evaluated() || size < 4 || size > 16) return a == b;
  if (size >= 8) {
    return ((Load<8>(a, 0) ^ Load<8>(b, 0)) | (Load<8>(a, size - 8) ^ Load<8>(b, size - 8))) == 0;
  }
  return ((Load<4>(a, 0) ^ Load<4>(b, 0)) | (Load<4>(a, size - 4) ^ Load<4>(b, size - 4))) == 0;
}

// A name read a word at a time, the last word where the one before ends or
// overlapping it, and the few bytes of a short one: every byte counts, and a
// name of up to 16 bytes takes two loads and a few multiplies.
constexpr std::uint32_t NameHash(std::string_view name) {
  using name_hash::Load;
  const std::size_t size = name.size();
  std::uint64_t first = 0, last = 0;
  if (size >= 8) {
    first = Load<8>(name, 0);
    for (std::size_t at = 8; at + 8 < size; at += 8)
      first = (first ^ Load<8>(name, at)) * 0x9E3779B97F4A7C15u;
    last = Load<8>(name, size - 8);
  } else if (size >= 4) {
    first = Load<4>(name, 0);
    last = Load<4>(name, size - 4);
  } else if (size > 0) {
    first = static_cast<unsigned char>(name[0]) |
            std::uint64_t{static_cast<unsigned char>(name[size / 2])} << 8 |
            std::uint64_t{static_cast<unsigned char>(name[size - 1])} << 16;
  }
  const std::uint64_t hash =
      (first ^ 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u ^ (last + size) * 0x94D049BB133111EBu;
  return static_cast<std::uint32_t>(name_hash::Mix(hash));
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
      if (index == kEmpty || SameName(name(index), text)) return index;
    }
  }
};

}  // namespace kelmetra
