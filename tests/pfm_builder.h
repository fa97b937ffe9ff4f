// Builds PFM files for the tests: every structure laid out in file order,
// offsets and dfSize filled in, so a test names only what it is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelmetra::testing {

struct KernPairRecord {
  std::uint8_t first;
  std::uint8_t second;
  std::int16_t amount;
};

struct KernTrackRecord {
  std::int16_t degree;
  std::int16_t min_size;
  std::int16_t min_amount;
  std::int16_t max_size;
  std::int16_t max_amount;
};

struct ExtTextMetric {
  std::uint16_t size = 52;
  std::int16_t point_size = 240;
  std::int16_t orientation = 0;
  std::int16_t master_height = 1000;
  std::int16_t min_scale = 3;
  std::int16_t max_scale = 1000;
  std::int16_t master_units = 1000;
  std::int16_t cap_height = 700;
  std::int16_t x_height = 500;
  std::int16_t lower_case_ascent = 720;
  std::int16_t lower_case_descent = 210;
  std::int16_t slant = 0;
  std::int16_t super_script = -500;
  std::int16_t sub_script = 250;
  std::int16_t super_script_size = 500;
  std::int16_t sub_script_size = 500;
  std::int16_t underline_offset = 100;
  std::int16_t underline_width = 50;
  std::int16_t double_upper_underline_offset = 100;
  std::int16_t double_lower_underline_offset = 150;
  std::int16_t double_upper_underline_width = 25;
  std::int16_t double_lower_underline_width = 25;
  std::int16_t strike_out_offset = 250;
  std::int16_t strike_out_thickness = 50;
  std::optional<std::uint16_t> kern_pairs;   // default: the number of pairs
  std::optional<std::uint16_t> kern_tracks;  // default: the number of tracks
};

// A plain ANSI PostScript font with no tables unless a test adds them.
struct PfmFont {
  std::uint16_t version = 0x0100;
  std::optional<std::int32_t> size;         // dfSize; default: the size of the file
  std::string copyright = "Sample notice";  // up to 60 bytes, zero-filled
  std::uint16_t type = 0x0081;
  std::uint16_t points = 10;
  std::uint16_t vert_res = 300;
  std::uint16_t horiz_res = 300;
  std::uint16_t ascent = 200;
  std::uint16_t internal_leading = 0;
  std::uint16_t external_leading = 0;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeout = 0;
  std::uint16_t weight = 400;
  std::uint8_t charset = 0;
  std::uint16_t pix_width = 0;
  std::uint16_t pix_height = 0;
  std::uint8_t pitch_and_family = 0x21;
  std::uint16_t avg_width = 500;
  std::uint16_t max_width = 800;
  std::uint8_t first_char = 0x20;
  std::uint8_t last_char = 0xFF;
  std::uint8_t default_char = 0x95;
  std::uint8_t break_char = 0;
  std::uint16_t width_bytes = 0;
  std::uint32_t bits_pointer = 0;
  std::uint32_t bits_offset = 0;
  std::string device = "PostScript";
  std::string face = "Sample";
  std::vector<std::uint16_t> char_offsets;  // follow the header when given

  std::uint16_t size_fields = 30;
  std::string driver_info = "Sample-Roman";
  std::uint32_t reserved = 0;

  std::optional<ExtTextMetric> metrics = ExtTextMetric{};
  std::optional<std::vector<std::uint16_t>> widths;   // EXTENTTABLE
  std::optional<std::vector<std::uint16_t>> origins;  // ORIGINTABLE
  std::optional<std::vector<KernPairRecord>> pairs;   // PAIRKERNTABLE
  bool pair_count_word = false;
  std::optional<std::vector<KernTrackRecord>> tracks;  // TRACKKERNTABLE
  bool track_count_word = false;
  std::size_t pad_to = 0;  // zero bytes appended up to this size
};

// Where Build put each part; 0 for a part that is absent.
struct PfmLayout {
  std::uint32_t extension = 0;
  std::uint32_t metrics = 0;
  std::uint32_t device = 0;
  std::uint32_t face = 0;
  std::uint32_t driver_info = 0;
  std::uint32_t widths = 0;
  std::uint32_t origins = 0;
  std::uint32_t pairs = 0;
  std::uint32_t tracks = 0;
};

std::vector<std::uint8_t> Build(const PfmFont& font, PfmLayout* layout = nullptr);

// Little-endian patches, for damage the builder does not lay out itself.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// The made-up bold italic font whose header the documentation shows.
PfmFont SampleDemiFont();

}  // namespace kelmetra::testing
