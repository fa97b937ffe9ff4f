// The checks of the default modes that both fuzz targets run: Convert into
// memory, in AFM and listing mode, against the output invariants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/image.h"
#include "core/sink.h"

namespace kelmetra::fuzz {

// A finding is a crash libFuzzer keeps.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Outcome {
  bool complete;
  std::string_view text;
};

// Convert on a fresh copy: the walk changes one byte of the image in place.
// The caller's sink is reused across inputs, so multi-megabyte listings do
// not cost fresh pages on every run.
Outcome ConvertCopy(const PfmImage& pristine, bool verbose, std::string_view name, Sink& out);

// Both default modes on the input's image, each output checked; a complete
// AFM must also pass the structure check. When the AFM text is longer than
// `afm_budget` the listing, about fifteen times as long, is left out and the
// result is false.
bool CheckDefaultModes(const PfmImage& pristine, const std::uint8_t* data, std::size_t size,
                       std::uint32_t hash, std::size_t afm_budget = SIZE_MAX);

std::uint32_t Hash(const std::uint8_t* data, std::size_t size);

}  // namespace kelmetra::fuzz
