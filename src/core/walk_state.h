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
      : image(pfm_image), verbose(verbose_mode), pfm_file_name(pfm_name), out(output) {}

  PfmImage& image;
  const bool verbose;
  const std::string_view pfm_file_name;
  Sink& out;

  std::uint16_t field_offset = 0;  // next field of the walk; wraps at 65536
  bool issues_found = false;
  bool is_postscript_device = false;
  bool is_pcl_device = false;
  std::uint8_t pitch_and_family = 0;  // the raised byte
  std::uint16_t extension = 0;        // where the PFMEXTENSION starts
  std::optional<std::uint16_t> ext_metrics;
  std::uint16_t char_metrics_count = 0;
  BoundingBox font_bbox;
};

}  // namespace kelmetra
