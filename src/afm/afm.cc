// AFM output.
#include "afm/afm.h"

#include <algorithm>

#include "core/fields.h"
#include "core/readers.h"
#include "glyphs/encodings.h"

namespace kelmetra {
namespace {

// The PFM measures these downward from the baseline, the AFM upward; -32768
// has no positive twin in 16 bits and becomes 32767.
std::int16_t Upward(std::int16_t downward) {
  return downward == INT16_MIN ? INT16_MAX : static_cast<std::int16_t>(-downward);
}

// The field's 16 bits are read as signed: 0xFF38 gives -200, not 65336.
std::int16_t Metric(const Run& run, std::uint16_t field) {
  return static_cast<std::int16_t>(MetricField(run, field));
}

}  // namespace

// No blank is added between the two parts, so `keyword` has to end in one, as "CapHeight " does.
void NumberLine(Sink& out, std::string_view keyword, std::int64_t value) {
  out.Put(keyword);
  out.Decimal(value);
  out.EndLine();
}

// The line is left open: the caller puts the keyword before the box and ends the line after it.
void PutBox(Sink& out, std::int64_t left, std::int64_t bottom, std::int64_t right,
            std::int64_t top) {
  out.Decimal(left);
  out.Put(' ');
  out.Decimal(bottom);
  out.Put(' ');
  out.Decimal(right);
  out.Put(' ');
  out.Decimal(top);
}

bool StartsAsKelmetraAfm(std::span<const std::uint8_t> head) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  constexpr std::string_view kFirst = "StartFontMetrics";
  constexpr std::string_view kSecond = "Comment Kelmetra v";
  if (!text.starts_with(kFirst)) return false;
  std::size_t end = text.find_first_of("\r\n");
  // A head cut off before the first line ends can't show the second line, so the answer is no.
  if (end == std::string_view::npos) return false;
  // CR LF has to count as one line end. Stepping over the CR alone would leave the LF in front of
  // "Comment", and the prefix test would fail.
  end += text.substr(end, 2) == "\r\n" ? 2 : 1;
  return text.substr(end).starts_with(kSecond);
}

// `start` marks the first byte not yet written. Each control byte flushes the stretch before it
// and becomes one blank: "A\tB" goes out as "A", " " and "B".
void PutText(Sink& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for a control byte
    // without the cast, blanking accented letters.
    if (static_cast<unsigned char>(text[i]) < 0x20) {
      out.Put(text.substr(start, i - start));
      out.Put(' ');
      start = i + 1;
    }
  }
  out.Put(text.substr(start));
}

void UpdateFontBBox(Run& run, std::int16_t left, std::int16_t bottom, std::int16_t right,
                    std::int16_t top) {
  BoundingBox& box = run.font_bbox;
  box.left = std::min(box.left, left);
  box.bottom = std::min(box.bottom, bottom);
  box.right = std::max(box.right, right);
  box.top = std::max(box.top, top);
}

void WritePrologue(Run& run) {
  Sink& out = run.out;
  out.Line("StartFontMetrics 3.0");
  out.Put("Comment ");
  out.Line(kProgramTitle);
  out.Put("Comment FontMetrics generated from the windows PFM file ");
  PutText(out, run.pfm_file_name);
  out.EndLine();
  out.Line("Comment Warning: these metrics do not contain the complete info");
  out.Line("Comment          normally shipped with a PostScript font, since");
  out.Line("Comment          the PFM contains only limited info.");
  out.Line("EncodingScheme AdobeStandardEncoding");
}

void WriteNotice(Run& run, std::string_view text) {
  run.out.Put("Notice ");
  PutText(run.out, text);
  run.out.EndLine();
}

// Only the low four bits decide: 0x31 gives true, 0x12 gives false, and 3 or more in those bits
// gives none.
std::optional<bool> IsFixedPitch(std::uint8_t raised_pitch_and_family) {
  switch (raised_pitch_and_family & 0x0F) {
    case 0:
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
  }
}

void WriteIsFixedPitch(Run& run) {
  if (std::optional<bool> fixed = IsFixedPitch(run.pitch_and_family)) {
    run.out.Line(*fixed ? "IsFixedPitch true" : "IsFixedPitch false");
  }
}

void WriteFontName(Run& run) {
  run.out.Put("FontName ");
  // dfDriverInfo gives the name's place in the image, cut to its low 16 bits.
  PutText(run.out, CStringAt(run.image, static_cast<std::uint16_t>(
                                            ExtensionField(run, extension::dfDriverInfo))));
  run.out.EndLine();
}

// Only the descent changes sign: 217 in the PFM becomes a Descender of -217.
Heights PfmHeights(const Run& run) {
  return {Metric(run, etm::etmCapHeight), Metric(run, etm::etmXHeight),
          Metric(run, etm::etmLowerCaseAscent), Upward(Metric(run, etm::etmLowerCaseDescent))};
}

void WriteHeights(Run& run) {
  Sink& out = run.out;
  const auto [cap_height, x_height, ascender, descender] = PfmHeights(run);
  NumberLine(out, "CapHeight ", cap_height);
  NumberLine(out, "XHeight ", x_height);
  NumberLine(out, "Ascender ", ascender);
  NumberLine(out, "Descender ", descender);
  // The zeros fill the sides that a height says nothing about. They can't shrink the box, but they
  // do stretch it to take in the origin. The descender alone is offered as a bottom, the other
  // three as tops.
  UpdateFontBBox(run, 0, 0, 0, cap_height);
  UpdateFontBBox(run, 0, 0, 0, x_height);
  UpdateFontBBox(run, 0, 0, 0, ascender);
  UpdateFontBBox(run, 0, descender, 0, 0);
}

void WriteGlobalMetrics(Run& run) {
  Sink& out = run.out;
  WriteHeights(run);
  // Integer division drops the last digit toward zero: -125 gives -12.
  NumberLine(out, "ItalicAngle ", Metric(run, etm::etmSlant) / 10);
  NumberLine(out, "UnderlinePosition ", Upward(Metric(run, etm::etmUnderlineOffset)));
  NumberLine(out, "UnderlineThickness ", Metric(run, etm::etmUnderlineWidth));
}

// Prints the box as it stands, so every UpdateFontBBox call that should count, those of
// WriteHeights included, must come first.
void WriteFontBBox(Run& run) {
  Sink& out = run.out;
  const BoundingBox& box = run.font_bbox;
  out.Put("FontBBox ");
  PutBox(out, box.left, box.bottom, box.right, box.top);
  out.EndLine();
}

void WriteCharMetrics(Run& run, std::uint16_t table) {
  Sink& out = run.out;
  const unsigned first = run.image.U8(header::dfFirstChar);
  const unsigned last = run.image.U8(header::dfLastChar);
  const std::uint8_t charset = run.image.U8(header::dfCharset);
  // The count goes out before the loop, so run.char_metrics_count must already be set, and by the
  // same TakeAfmCode rule, to match the lines that follow.
  NumberLine(out, "StartCharMetrics ", run.char_metrics_count);
  std::bitset<256> taken;
  // The counter is wider than a byte: with dfLastChar at 255, an 8-bit one would wrap to 0 and
  // never end. A first above last gives no lines.
  for (unsigned c = first; c <= last; ++c) {
    auto code = static_cast<std::uint8_t>(c);
    std::uint8_t afm_code = AfmCode(code, charset);
    if (!TakeAfmCode(afm_code, taken)) continue;
    out.Put("C ");
    out.Decimal(afm_code);
    out.Put(" ; WX ");
    // The place in the table comes from the Windows code, not from the lines written, as skipped
    // characters keep their two-byte entries. With first 32, code 65 is read at table + 66.
    out.Decimal(run.image.U16(static_cast<std::uint16_t>(table + 2 * (c - first))));
    out.Put(" ; N ");
    out.Put(GlyphName(code, charset));
    out.Line(" ;");
  }
  out.Line("EndCharMetrics");
}

bool KeepsKernPair(std::uint8_t charset, const KernPair& pair) {
  return AfmCode(pair[0], charset) != 0 && AfmCode(pair[1], charset) != 0;
}

void WriteKernPair(Sink& out, std::uint8_t charset, const KernPair& pair) {
  if (!KeepsKernPair(charset, pair)) return;
  out.Put("KPX ");
  out.Put(GlyphName(pair[0], charset));
  out.Put(' ');
  out.Put(GlyphName(pair[1], charset));
  out.Put(' ');
  out.Decimal(KernAmount(pair));
  out.EndLine();
}

void WriteTrackKern(Sink& out, const PfmImage& image, std::uint16_t record) {
  out.Put("TrackKern");
  // Each number's place follows from the sizes of the kKernTrack rows before it, so their order is
  // also the order on the line.
  std::uint16_t at = record;
  for (const Field& row : kKernTrack) {
    out.Put(' ');
    out.Decimal(image.S16(at));
    at = static_cast<std::uint16_t>(at + row.size);
  }
  out.EndLine();
}

void WriteKernData(Sink& out, const KernLines& pairs, const KernLines& tracks) {
  // A section's `write` is called only when its count isn't 0, so a KernLines left at its defaults
  // is fine; calling its empty function would throw.
  if (pairs.count == 0 && tracks.count == 0) return;
  out.Line("StartKernData");
  if (pairs.count != 0) {
    // The count is printed before `write` runs and isn't checked against it: `write` must give
    // exactly that many lines.
    NumberLine(out, "StartKernPairs ", pairs.count);
    pairs.write(out);
    out.Line("EndKernPairs");
  }
  if (tracks.count != 0) {
    NumberLine(out, "StartTrackKern ", tracks.count);
    tracks.write(out);
    out.Line("EndTrackKern");
  }
  out.Line("EndKernData");
}

void EndFontMetrics(Run& run) { run.out.Line("EndFontMetrics"); }

}  // namespace kelmetra
