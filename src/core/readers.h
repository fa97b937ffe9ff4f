// Readers of PFM values that take an image and a position. Positions are
// 16-bit and wrap at 65536 like every offset of the walk.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "core/image.h"
#include "core/walk_state.h"

namespace kelmetra {

// The zero-terminated string at an image offset, at most 255 bytes.
std::string CStringAt(const PfmImage& image, std::uint32_t offset);

// The text held in a field of `size` bytes: up to its first zero byte, and
// never past the field.
std::string FixedTextAt(const PfmImage& image, std::uint32_t offset, std::uint32_t size);

// A field of the PFMEXTENSION that starts at `extension`.
inline std::uint32_t ExtensionField(const PfmImage& image, std::uint16_t extension,
                                    std::uint16_t field) {
  return image.U32(static_cast<std::uint16_t>(extension + field));
}
inline std::uint32_t ExtensionField(const Run& run, std::uint16_t field) {
  return ExtensionField(run.image, run.extension, field);
}

// A field of the EXTTEXTMETRIC that starts at `metrics`.
inline std::uint16_t MetricField(const PfmImage& image, std::uint16_t metrics,
                                 std::uint16_t field) {
  return image.U16(static_cast<std::uint16_t>(metrics + field));
}
// Only while run.ext_metrics is set.
inline std::uint16_t MetricField(const Run& run, std::uint16_t field) {
  return MetricField(run.image, *run.ext_metrics, field);
}

// A device named "PostScript" exactly: the walks take its font for a
// PostScript font's.
inline bool IsPostScriptDevice(std::string_view device) { return device == "PostScript"; }
// "PostScript" in other letter case, as the AMS fonts' "Postscript": walked
// as another device's.
bool PostScriptButForCase(std::string_view device);

// Whether the header walk takes dfCharOffset entries after the PFMHEADER:
// a variable-pitch font (pitch 2 in the raised byte) of another device.
inline bool HasCharOffsets(bool postscript_device, std::uint8_t raised_pitch_and_family) {
  return !postscript_device && (raised_pitch_and_family & 0x0F) == 2;
}
// Where the header walk leaves the PFMEXTENSION: after the header and any
// dfCharOffset entries (one per code from dfFirstChar to dfLastChar + 1).
std::uint16_t DefaultExtensionOffset(const PfmImage& image);

// The bytes of the KernPair record at `at`; they run on past 65535. The
// walks pass 16-bit positions, --check any offset of a larger file.
inline KernPair ReadKernPair(const PfmImage& image, std::uint32_t at) {
  KernPair pair;
  // Within the file, as nearly every record is, one test for the record.
  if (std::uint64_t{at} + pair.size() <= image.size()) {
    std::memcpy(pair.data(), image.buffer() + at, pair.size());
    return pair;
  }
  for (std::uint32_t i = 0; i < pair.size(); ++i) pair[i] = image.U8(at + i);
  return pair;
}

}  // namespace kelmetra
