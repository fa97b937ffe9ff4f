// The AFM lines, written in AFM mode at fixed points of the field walk, and
// the bounding-box accumulator.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/fields.h"
#include "core/walk_state.h"

namespace kelmetra {

// The first Comment of every AFM and the banner's first heading: fixed text,
// whatever the version.
inline constexpr std::string_view kProgramTitle = "Kelmetra v 1.5.1";

// Whether a file, given its first bytes, is an AFM that Kelmetra wrote, of
// any version and either form: its first line starts "StartFontMetrics" and
// its second "Comment Kelmetra v". Lines may end in CR LF, LF or CR.
bool StartsAsKelmetraAfm(std::span<const std::uint8_t> head);

// Widens the box: minimum for left and bottom, maximum for right and top.
void UpdateFontBBox(Run& run, std::int16_t left, std::int16_t bottom, std::int16_t right,
                    std::int16_t top);

// Whether a character with `afm_code` gets its line: an AFM code is given to
// the first Windows code, in code order, whose glyph has it.
inline bool TakeAfmCode(std::uint8_t afm_code, std::bitset<256>& taken) {
  if (afm_code == 0 || taken.test(afm_code)) return false;
  taken.set(afm_code);
  return true;
}

// Text from the PFM or the command line, with every byte below 0x20 as a
// blank, so it can neither break nor end an AFM line.
void PutText(Sink& out, std::string_view text);

// The keyword, the number and the line end.
void NumberLine(Sink& out, std::string_view keyword, std::int64_t value);
// Four numbers with blanks between: a box's left, bottom, right and top.
void PutBox(Sink& out, std::int64_t left, std::int64_t bottom, std::int64_t right,
            std::int64_t top);

// What the IsFixedPitch line says for the raised dfPitchAndFamily byte;
// none for a pitch that gives no line.
std::optional<bool> IsFixedPitch(std::uint8_t raised_pitch_and_family);

void WritePrologue(Run& run);
void WriteNotice(Run& run, std::string_view text);
void WriteIsFixedPitch(Run& run);
void WriteFontName(Run& run);
// CapHeight, XHeight, Ascender and Descender of the EXTTEXTMETRIC, with the
// AFM's sign (only while run.ext_metrics is set).
struct Heights {
  std::int16_t cap_height, x_height, ascender, descender;
};
Heights PfmHeights(const Run& run);
// The four lines of PfmHeights, and their offers to the box.
void WriteHeights(Run& run);
// WriteHeights, then ItalicAngle to UnderlineThickness.
void WriteGlobalMetrics(Run& run);
void WriteFontBBox(Run& run);
// StartCharMetrics to EndCharMetrics over the EXTENTTABLE at `table`.
void WriteCharMetrics(Run& run, std::uint16_t table);
// Whether a kerning pair of the PFM is kept: both glyphs in
// StandardEncoding. The one rule for every writer of the pairs: a KPX line,
// its count, and any other table of kerning made from the PFM.
bool KeepsKernPair(std::uint8_t charset, const KernPair& pair);
// One KPX line when KeepsKernPair.
void WriteKernPair(Sink& out, std::uint8_t charset, const KernPair& pair);
// The TrackKern line of the record at `record`.
void WriteTrackKern(Sink& out, const PfmImage& image, std::uint16_t record);

// One section of the kerning: `count` lines, all written by `write`.
struct KernLines {
  std::uint32_t count = 0;
  std::function<void(Sink&)> write;
};
// StartKernData to EndKernData around the pairs (StartKernPairs to
// EndKernPairs) and the tracks (StartTrackKern to EndTrackKern), each section
// when it has lines; nothing when neither has.
void WriteKernData(Sink& out, const KernLines& pairs, const KernLines& tracks);
void EndFontMetrics(Run& run);

}  // namespace kelmetra
