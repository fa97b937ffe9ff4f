// The PFM fixture builder.
#include "pfm_builder.h"

#include <algorithm>

namespace kelmetra::testing {
namespace {

// Appends values to a growing byte vector, low byte first, so at() is both the current file length
// and the offset of whatever is written next. Build records at() as each part begins, writes zeros
// where an offset belongs to a part not yet placed, and patches those zeros through Put32 once the
// positions are known. Reordering the writes therefore moves the recorded offsets along with the
// data, but not the fixed positions 2, 101 and 105 that are patched in the header.
class Writer {
 public:
  std::size_t at() const { return bytes.size(); }
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  // The terminator is added here, so "PostScript" takes 11 bytes and an empty string still takes
  // one.
  void Text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    U8(0);
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace

// Overwrites bytes in place and never grows the vector: at() throws std::out_of_range when the
// value does not fit. If only the second byte is outside, the first has already been changed.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  Put16(bytes, offset, static_cast<std::uint16_t>(value));
  Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Every optional part that is absent keeps the layout's initial 0, and that 0 is what gets patched
// into its offset field. A table that is present but empty still gets a nonzero offset, equal to
// that of whatever follows it.
std::vector<std::uint8_t> Build(const PfmFont& font, PfmLayout* layout_out) {
  Writer w;
  PfmLayout layout;
  w.U16(font.version);
  w.U32(0);  // dfSize, below
  // The field is 60 bytes whatever the length of the text. A notice of 60 bytes or more fills it
  // completely, leaving no zero at its end.
  std::string copyright = font.copyright.substr(0, 60);
  copyright.resize(60, '\0');
  w.bytes.insert(w.bytes.end(), copyright.begin(), copyright.end());
  for (std::uint16_t v : {font.type, font.points, font.vert_res, font.horiz_res, font.ascent,
                          font.internal_leading, font.external_leading}) {
    w.U16(v);
  }
  w.U8(font.italic);
  w.U8(font.underline);
  w.U8(font.strikeout);
  w.U16(font.weight);
  w.U8(font.charset);
  w.U16(font.pix_width);
  w.U16(font.pix_height);
  w.U8(font.pitch_and_family);
  w.U16(font.avg_width);
  w.U16(font.max_width);
  w.U8(font.first_char);
  w.U8(font.last_char);
  w.U8(font.default_char);
  w.U8(font.break_char);
  w.U16(font.width_bytes);
  // This lands at offset 101 and dfFace at 105, the positions patched at the end. Adding, removing
  // or resizing a field above breaks those numbers.
  w.U32(0);  // dfDevice
  w.U32(0);  // dfFace
  w.U32(font.bits_pointer);
  w.U32(font.bits_offset);
  for (std::uint16_t v : font.char_offsets) w.U16(v);

  // The fixed header is 117 bytes, so the extension starts at 117 without char_offsets and two
  // bytes later for each entry given.
  layout.extension = static_cast<std::uint32_t>(w.at());
  w.U16(font.size_fields);
  // One slot each for metrics, widths, origins, pairs, tracks and driver info, at 2, 6, 10, 14, 18
  // and 22 from the extension's start. With size_fields before them and reserved after, the block
  // takes 30 bytes.
  for (int i = 0; i < 6; ++i) w.U32(0);  // offsets, below
  w.U32(font.reserved);

  if (font.metrics) {
    const ExtTextMetric& m = *font.metrics;
    layout.metrics = static_cast<std::uint32_t>(w.at());
    // Only the stored number changes with m.size. The block written is 52 bytes in any case: this
    // word, 23 signed values and two counts.
    w.U16(m.size);
    for (std::int16_t v : {m.point_size,
                           m.orientation,
                           m.master_height,
                           m.min_scale,
                           m.max_scale,
                           m.master_units,
                           m.cap_height,
                           m.x_height,
                           m.lower_case_ascent,
                           m.lower_case_descent,
                           m.slant,
                           m.super_script,
                           m.sub_script,
                           m.super_script_size,
                           m.sub_script_size,
                           m.underline_offset,
                           m.underline_width,
                           m.double_upper_underline_offset,
                           m.double_lower_underline_offset,
                           m.double_upper_underline_width,
                           m.double_lower_underline_width,
                           m.strike_out_offset,
                           m.strike_out_thickness}) {
      w.U16(static_cast<std::uint16_t>(v));
    }
    // An explicit count wins over the real one, so a test can make the metrics disagree with the
    // table that follows.
    w.U16(m.kern_pairs.value_or(static_cast<std::uint16_t>(font.pairs ? font.pairs->size() : 0)));
    w.U16(
        m.kern_tracks.value_or(static_cast<std::uint16_t>(font.tracks ? font.tracks->size() : 0)));
  }
  layout.device = static_cast<std::uint32_t>(w.at());
  w.Text(font.device);
  layout.face = static_cast<std::uint32_t>(w.at());
  w.Text(font.face);
  layout.driver_info = static_cast<std::uint32_t>(w.at());
  w.Text(font.driver_info);
  if (font.widths) {
    layout.widths = static_cast<std::uint32_t>(w.at());
    for (std::uint16_t v : *font.widths) w.U16(v);
  }
  if (font.origins) {
    layout.origins = static_cast<std::uint32_t>(w.at());
    for (std::uint16_t v : *font.origins) w.U16(v);
  }
  if (font.pairs) {
    layout.pairs = static_cast<std::uint32_t>(w.at());
    // The optional leading count belongs to the table: layout.pairs points at the count when there
    // is one, otherwise at the first pair.
    if (font.pair_count_word) w.U16(static_cast<std::uint16_t>(font.pairs->size()));
    for (const KernPairRecord& p : *font.pairs) {
      w.U8(p.first);
      w.U8(p.second);
      w.U16(static_cast<std::uint16_t>(p.amount));
    }
  }
  if (font.tracks) {
    layout.tracks = static_cast<std::uint32_t>(w.at());
    if (font.track_count_word) w.U16(static_cast<std::uint16_t>(font.tracks->size()));
    for (const KernTrackRecord& t : *font.tracks) {
      for (std::int16_t v : {t.degree, t.min_size, t.min_amount, t.max_size, t.max_amount}) {
        w.U16(static_cast<std::uint16_t>(v));
      }
    }
  }
  // Padding comes before the size is patched, so the default dfSize includes it. A pad_to below
  // the current length does nothing; the file is never cut.
  if (w.bytes.size() < font.pad_to) w.bytes.resize(font.pad_to, 0);

  std::vector<std::uint8_t>& bytes = w.bytes;
  Put32(bytes, 2,
        static_cast<std::uint32_t>(font.size.value_or(static_cast<std::int32_t>(bytes.size()))));
  Put32(bytes, 101, layout.device);
  Put32(bytes, 105, layout.face);
  const std::size_t ext = layout.extension;
  Put32(bytes, ext + 2, layout.metrics);
  Put32(bytes, ext + 6, layout.widths);
  Put32(bytes, ext + 10, layout.origins);
  Put32(bytes, ext + 14, layout.pairs);
  Put32(bytes, ext + 18, layout.tracks);
  Put32(bytes, ext + 22, layout.driver_info);
  if (layout_out) *layout_out = layout;
  return bytes;
}

PfmFont SampleDemiFont() {
  PfmFont font;
  font.italic = 1;
  font.weight = 700;
  font.face = "Sample-Demi";
  font.driver_info = "Sample-DemiItalic";
  std::vector<std::uint16_t> widths(224);
  // 224 widths cover the default range 0x20 to 0xFF. The remainder keeps them between 250 and 799,
  // under the default max_width of 800: entry 14 is 250 + 518 = 768, and entry 15 wraps to 250 + 5
  // = 255.
  for (std::size_t i = 0; i < widths.size(); ++i) {
    widths[i] = static_cast<std::uint16_t>(250 + (i * 37) % 550);
  }
  font.widths = widths;
  font.pairs = std::vector<KernPairRecord>{
      {'A', 'V', -80}, {'A', 'W', -60}, {'A', 'Y', -90}, {'A', 'T', -50},
      {'F', 'A', -70}, {'L', 'T', -80}, {'L', 'V', -70}, {'L', 'Y', -90},
      {'P', 'A', -80}, {'T', 'A', -50}, {'T', 'o', -90}, {'V', 'A', -80},
      {'V', 'a', -60}, {'W', 'A', -60}, {'Y', 'A', -90}, {'Y', 'o', -100}};
  // Dereferencing is valid because PfmFont starts with metrics engaged; the pair count is left
  // unset, so Build stores 16.
  font.metrics->cap_height = 700;
  font.metrics->slant = -120;
  return font;
}

}  // namespace kelmetra::testing
