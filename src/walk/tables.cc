// The width, origin and kerning tables.
#include "walk/tables.h"

#include <charconv>
#include <string>
#include <vector>

#include "afm/afm.h"
#include "core/checks.h"
#include "core/fields.h"
#include "glyphs/encodings.h"
#include "walk/primitives.h"

namespace kelmetra {
namespace {

// Walks the tables whose offsets the extension holds and skips those whose offset is 0. WalkTables
// takes the widths first, because they update the font box and the character count that AFM mode
// needs before it writes its metrics. The two kerning walks each return a line count and a
// function that writes the lines later, so both counts are known before any kerning line is
// written. The walks move run.field_offset as they go, and each one sets it afresh to the start of
// its table.
void RightAligned(Sink& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.Blanks(width - text.size());
  out.Put(text);
}

void ExtentTable(Run& run, std::uint16_t table, std::uint8_t first, std::uint8_t last,
                 std::uint8_t charset) {
  if (run.verbose) SectionHeading(run.out, "EXTENTTABLE");
  run.field_offset = table;
  // Only AFM mode counts, and only codes that TakeAfmCode accepts given those already taken, so
  // the total can be less than last - first + 1.
  run.char_metrics_count = 0;
  std::bitset<256> taken;
  // A byte counter would never pass a `last` of 255 and the loop would not end.
  for (unsigned c = first; c <= last; ++c) {
    auto code = static_cast<std::uint8_t>(c);
    if (!run.verbose && TakeAfmCode(AfmCode(code, charset), taken)) ++run.char_metrics_count;
    // The width must be read before NumericField moves the offset to the next entry.
    UpdateFontBBox(run, 0, 0, run.image.S16(run.field_offset), 0);
    LabelText label;
    label << "Extent[";
    label.Hex4(code) << "] " << GlyphName(code, charset);
    NumericField(run, 2, label.view());
  }
}

void OriginTable(Run& run, std::uint16_t table, std::uint8_t first, std::uint8_t last) {
  if (run.verbose) SectionHeading(run.out, "ORIGINTABLE");
  run.field_offset = table;
  // One entry more than there are characters: codes 32 to 255 give 225 entries.
  for (unsigned c = first; c <= last + 1u; ++c) {
    LabelText label;
    label << "Origin[";
    label.Hex4(static_cast<std::uint16_t>(c)) << "]                 ";
    NumericField(run, 2, label.view());
  }
}

// The heading of a kerning table's walk, and the word that counts its
// records when there is one.
void OpenKernTable(Run& run, std::string_view heading, std::uint16_t table,
                   const TableRecords& records, std::string_view count_label) {
  if (run.verbose) SectionHeading(run.out, heading);
  run.field_offset = table;
  if (records.count_word) {
    // This also moves the offset past the count word, so the records after it are listed at their
    // own offsets.
    NumericField(run, 2, count_label);
    UndocumentedRemark(run);
  }
}

// The walk of the table; in AFM mode, the KPX lines it gives.
KernLines PairKernTable(Run& run, std::uint16_t table, std::uint8_t charset) {
  CheckPairKernMetrics(run, table);
  std::uint16_t pairs = MetricField(run, etm::etmKernPairs);
  // With no pairs the table gets no heading, and the empty result adds no lines.
  if (pairs == 0) return {};
  const TableRecords records = PairRecords(run.image, table, pairs);
  OpenKernTable(run, "PAIRKERNTABLE", table, records, "Number of KernPairs");
  std::uint32_t lines = 0;
  for (std::uint32_t i = 0; i < records.count; ++i) {
    // The record is located from records.first, independently of run.field_offset, which
    // KernPairLine advances for the listing.
    auto at = static_cast<std::uint16_t>(records.first + kKernPairSize * i);
    if (KernPairLine(run, charset, ReadKernPair(run.image, at), static_cast<std::uint16_t>(i)))
      ++lines;
  }
  // The lines are made by a second pass over all records, so the count is right only while
  // WriteKernPair leaves out the same pairs that KernPairLine refuses. The image is held by
  // reference and must outlive the result; the records and character set are copied.
  return {lines, [&image = run.image, records, charset](Sink& out) {
            for (std::uint32_t i = 0; i < records.count; ++i) {
              auto at = static_cast<std::uint16_t>(records.first + kKernPairSize * i);
              WriteKernPair(out, charset, ReadKernPair(image, at));
            }
          }};
}

// The walk of the table; in AFM mode, the TrackKern lines it gives.
KernLines TrackKernTable(Run& run, std::uint16_t table) {
  CheckTrackKernMetrics(run, table);
  std::uint16_t tracks = MetricField(run, etm::etmKernTracks);
  if (tracks == 0) return {};
  const TableRecords records = TrackRecords(run.image, table, tracks);
  OpenKernTable(run, "TRACKKERNTABLE", table, records, "Number of KernTracks");
  for (std::uint32_t i = 0; i < records.count; ++i) {
    // A record is listed as one line for each of its fields, and each call moves the offset by
    // that field's size.
    for (const Field& row : kKernTrack) {
      LabelText label;
      label << "KernTrack[";
      label.Hex4(static_cast<std::uint16_t>(i)) << "]." << row.label;
      NumericField(run, row.size, label.view());
    }
  }
  // No track is filtered out, so the record count is the line count.
  return {records.count, [&image = run.image, records](Sink& out) {
            for (std::uint32_t i = 0; i < records.count; ++i) {
              WriteTrackKern(out, image,
                             static_cast<std::uint16_t>(records.first + kKernTrackSize * i));
            }
          }};
}

}  // namespace

bool KernPairLine(Run& run, std::uint8_t charset, const KernPair& pair, std::uint16_t index) {
  bool result = true;
  if (run.verbose) {
    LabelText label;
    label << "KernPair[";
    label.Hex4(index) << "]     ";
    // The four bytes appear in stored order, unlike the hex of numeric fields, which puts the last
    // byte first.
    label.Hex2(pair[0]) << " ";
    label.Hex2(pair[1]) << " ";
    label.Hex2(pair[2]) << " ";
    label.Hex2(pair[3]);
    FieldPrefix(run, run.field_offset, kKernPairSize, label.view());
    // Glyph names are shown only for PostScript devices; for others the amount follows the label
    // directly.
    if (run.is_postscript_device) {
      RightAligned(run.out, GlyphName(pair[0], charset), 15);
      RightAligned(run.out, GlyphName(pair[1], charset), 15);
    }
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, KernAmount(pair)).ptr;
    RightAligned(run.out, std::string_view(digits, static_cast<std::size_t>(end - digits)), 6);
    run.out.EndLine();
  } else {
    result = KeepsKernPair(charset, pair);
  }
  // Both modes step on, whether or not the pair is kept.
  run.field_offset = static_cast<std::uint16_t>(run.field_offset + kKernPairSize);
  return result;
}

void WalkTables(Run& run) {
  const std::uint8_t first = run.image.U8(header::dfFirstChar);
  const std::uint8_t last = run.image.U8(header::dfLastChar);
  const std::uint8_t charset = run.image.U8(header::dfCharset);

  const std::uint32_t extent = ExtensionField(run, extension::dfExtentTable);
  if (extent != 0) ExtentTable(run, static_cast<std::uint16_t>(extent), first, last, charset);
  if (!run.verbose) {
    // The box is written only now because the width walk may still have changed it; without a
    // width table it rests on what the header walk gave.
    WriteFontBBox(run);
    if (extent != 0) WriteCharMetrics(run, static_cast<std::uint16_t>(extent));
  }

  if (std::uint32_t origin = ExtensionField(run, extension::dfOriginTable); origin != 0) {
    OriginTable(run, static_cast<std::uint16_t>(origin), first, last);
  }
  // These stay empty when a table is absent, and WriteKernData is called with them all the same.
  KernLines pair_lines, track_lines;
  if (std::uint32_t pairs = ExtensionField(run, extension::dfPairKernTable); pairs != 0) {
    pair_lines = PairKernTable(run, static_cast<std::uint16_t>(pairs), charset);
  }
  if (std::uint32_t tracks = ExtensionField(run, extension::dfTrackKernTable); tracks != 0) {
    track_lines = TrackKernTable(run, static_cast<std::uint16_t>(tracks));
  }
  if (!run.verbose) WriteKernData(run.out, pair_lines, track_lines);
}

}  // namespace kelmetra
