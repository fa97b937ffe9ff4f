// The state of one walk over one PFM image, shared by every subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/image.h"
#include "core/sink.h"

namespace kelmetra {

// Left, bottom, right, top; only ever widened.
struct BoundingBox {
  std::int16_t left = 0;
  std::int16_t bottom = 0;
  std::int16_t right = 0;
  std::int16_t top = 0;
};

// Everything one walk over one PFM image needs and leaves behind. Nothing of
// it is global, so one process can convert any number of files.
struct Run {
  Run(PfmImage& pfm_image, bool verbose_mode, std::string_view pfm_name, Sink& output)
      : image(pfm_image), Verbose(verbose_mode), PfmFileName(pfm_name), out(output) {}

  PfmImage& image;
  const bool Verbose;
  const std::string_view PfmFileName;
  Sink& out;

  std::uint16_t FieldOffset = 0;  // next field of the walk; wraps at 65536
  bool IssuesFound = false;
  bool IsPostScriptDevice = false;
  bool IsPclDevice = false;
  std::uint8_t pitch_and_family = 0;  // the raised byte
  std::uint16_t extension = 0;        // where the PFMEXTENSION starts
  std::optional<std::uint16_t> ExtMetrics;
  std::uint16_t CharMetricsCount = 0;
  BoundingBox FontBBox;
};

}  // namespace kelmetra
