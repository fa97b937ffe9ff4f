// The fixed layouts of the PFM structures, declared once: the walks list
// them row by row, and the checks and AFM lines find fields by name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelmetra {

enum class FieldKind : std::uint8_t {
  kNumeric,       // hex and signed decimal
  kFlag,          // a byte that should be 0 or 1
  kStringOffset,  // offset of a zero-terminated string, listed with it
  kFixedText,     // text held in the field itself
};

struct Field {
  std::uint8_t size;
  FieldKind kind;
  std::string_view label;      // as listed; some carry trailing blanks
  std::string_view zero = {};  // flag texts
  std::string_view one = {};
};

namespace detail {
consteval std::string_view Trimmed(std::string_view label) {
  while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
  return label;
}
}  // namespace detail

consteval std::uint16_t SizeOf(std::span<const Field> rows) {
  std::uint16_t size = 0;
  for (const Field& row : rows) size = static_cast<std::uint16_t>(size + row.size);
  return size;
}

// Numbers are 1, 2 or 4 bytes and flags one byte; the primitives read no
// other widths.
consteval bool WellFormed(std::span<const Field> rows) {
  for (const Field& row : rows) {
    if (row.kind == FieldKind::kNumeric && row.size != 1 && row.size != 2 && row.size != 4)
      return false;
    if (row.kind == FieldKind::kFlag && row.size != 1) return false;
    if (row.kind == FieldKind::kStringOffset && row.size != 4) return false;
  }
  return true;
}

// Offset of the named field in its structure; a misspelt name does not compile.
consteval std::uint16_t OffsetOf(std::span<const Field> rows, std::string_view name) {
  std::uint16_t offset = 0;
  for (const Field& row : rows) {
    if (detail::Trimmed(row.label) == name) return offset;
    offset = static_cast<std::uint16_t>(offset + row.size);
  }
  throw "no such field";
}

using enum FieldKind;

// The first 117 bytes of every PFM file.
inline constexpr std::array<Field, 29> kPfmHeader = {{
    {2, kNumeric, "dfVersion"},
    {4, kNumeric, "dfSize"},  // the file's size as it states it
    {60, kFixedText, "dfCopyright"},
    {2, kNumeric, "dfType"},
    {2, kNumeric, "dfPoints"},
    {2, kNumeric, "dfVertRes"},
    {2, kNumeric, "dfHorizRes"},
    {2, kNumeric, "dfAscent"},
    {2, kNumeric, "dfInternalLeading"},
    {2, kNumeric, "dfExternalLeading"},
    {1, kFlag, "dfItalic", "not italic", "italic"},
    {1, kFlag, "dfUnderline", "not underline", "underline"},
    {1, kFlag, "dfStrikeout", "not strikeout", "strikeout"},
    {2, kNumeric, "dfWeight"},   // unsigned for the notes
    {1, kNumeric, "dfCharset"},  // names the glyphs
    {2, kNumeric, "dfPixWidth"},
    {2, kNumeric, "dfPixHeight"},
    {1, kNumeric, "dfPitchAndFamily"},  // low nibble pitch, high nibble family
    {2, kNumeric, "dfAvgWidth"},
    {2, kNumeric, "dfMaxWidth"},
    {1, kNumeric, "dfFirstChar"},
    {1, kNumeric, "dfLastChar"},
    {1, kNumeric, "dfDefaultChar"},
    {1, kNumeric, "dfBreakChar"},
    {2, kNumeric, "dfWidthBytes"},
    {4, kStringOffset, "dfDevice"},
    {4, kStringOffset, "dfFace"},
    {4, kNumeric, "dfBitsPointer"},
    {4, kNumeric, "dfBitsOffset"},
}};
static_assert(SizeOf(kPfmHeader) == 117 && WellFormed(kPfmHeader));

// Offsets of the other structures; only their low 16 bits are positions.
inline constexpr std::array<Field, 8> kPfmExtension = {{
    {2, kNumeric, "dfSizeFields      "},
    {4, kNumeric, "dfExtMetricsOffset"},
    {4, kNumeric, "dfExtentTable     "},
    {4, kNumeric, "dfOriginTable     "},
    {4, kNumeric, "dfPairKernTable   "},
    {4, kNumeric, "dfTrackKernTable  "},
    {4, kStringOffset, "dfDriverInfo      "},  // the PostScript font name
    {4, kNumeric, "dfReserved        "},
}};
static_assert(SizeOf(kPfmExtension) == 30 && WellFormed(kPfmExtension));

// Extended text metrics, in font units; the last two are record counts.
inline constexpr std::array<Field, 26> kExtTextMetric = {{
    {2, kNumeric, "etmSize                      "},
    {2, kNumeric, "etmPointSize                 "},
    {2, kNumeric, "etmOrientation               "},
    {2, kNumeric, "etmMasterHeight              "},
    {2, kNumeric, "etmMinScale                  "},
    {2, kNumeric, "etmMaxScale                  "},
    {2, kNumeric, "etmMasterUnits               "},
    {2, kNumeric, "etmCapHeight                 "},
    {2, kNumeric, "etmXHeight                   "},
    {2, kNumeric, "etmLowerCaseAscent           "},
    {2, kNumeric, "etmLowerCaseDescent          "},  // positive below the baseline
    {2, kNumeric, "etmSlant                     "},  // tenths of a degree
    {2, kNumeric, "etmSuperScript               "},
    {2, kNumeric, "etmSubScript                 "},
    {2, kNumeric, "etmSuperScriptSize           "},
    {2, kNumeric, "etmSubScriptSize             "},
    {2, kNumeric, "etmUnderlineOffset           "},  // positive below the baseline
    {2, kNumeric, "etmUnderlineWidth            "},
    {2, kNumeric, "etmDoubleUpperUnderlineOffset"},
    {2, kNumeric, "etmDoubleLowerUnderlineOffset"},
    {2, kNumeric, "etmDoubleUpperUnderlineWidth "},
    {2, kNumeric, "etmDoubleLowerUnderlineWidth "},
    {2, kNumeric, "etmStrikeOutOffset           "},
    {2, kNumeric, "etmStrikeOutThickness        "},
    {2, kNumeric, "etmKernPairs                 "},  // KernPair records, at most 512
    {2, kNumeric, "etmKernTracks                "},  // KernTrack records, at most 16
}};
static_assert(SizeOf(kExtTextMetric) == 52 && WellFormed(kExtTextMetric));

// One record of the PAIRKERNTABLE: the two codes and the signed amount.
inline constexpr std::array<Field, 3> kKernPair = {{
    {1, kNumeric, "kpFirst"},
    {1, kNumeric, "kpSecond"},
    {2, kNumeric, "kpKernAmount"},
}};
static_assert(SizeOf(kKernPair) == 4 && WellFormed(kKernPair));

// One record of the TRACKKERNTABLE; the labels are listed after the index.
inline constexpr std::array<Field, 5> kKernTrack = {{
    {2, kNumeric, "ktDegree     "},
    {2, kNumeric, "ktMinSize    "},
    {2, kNumeric, "ktMinAmount  "},
    {2, kNumeric, "ktMaxSize    "},
    {2, kNumeric, "ktMaxAmount  "},
}};
static_assert(SizeOf(kKernTrack) == 10 && WellFormed(kKernTrack));

inline constexpr std::uint16_t kKernPairSize = SizeOf(kKernPair);
inline constexpr std::uint16_t kKernTrackSize = SizeOf(kKernTrack);

// A KernPair record as its bytes, read in one go.
using KernPair = std::array<std::uint8_t, kKernPairSize>;
inline std::int16_t KernAmount(const KernPair& pair) {
  constexpr std::uint16_t at = OffsetOf(kKernPair, "kpKernAmount");
  return static_cast<std::int16_t>(pair[at] | pair[at + 1] << 8);
}

namespace header {
#define KELMETRA_FIELD(name) inline constexpr std::uint16_t name = OffsetOf(kPfmHeader, #name)
KELMETRA_FIELD(dfSize);
KELMETRA_FIELD(dfCopyright);
KELMETRA_FIELD(dfItalic);
KELMETRA_FIELD(dfWeight);
KELMETRA_FIELD(dfCharset);
KELMETRA_FIELD(dfPitchAndFamily);
KELMETRA_FIELD(dfMaxWidth);
KELMETRA_FIELD(dfFirstChar);
KELMETRA_FIELD(dfLastChar);
KELMETRA_FIELD(dfDevice);
KELMETRA_FIELD(dfFace);
KELMETRA_FIELD(dfBitsOffset);
#undef KELMETRA_FIELD
}  // namespace header

namespace extension {
#define KELMETRA_FIELD(name) inline constexpr std::uint16_t name = OffsetOf(kPfmExtension, #name)
KELMETRA_FIELD(dfExtMetricsOffset);
KELMETRA_FIELD(dfExtentTable);
KELMETRA_FIELD(dfOriginTable);
KELMETRA_FIELD(dfPairKernTable);
KELMETRA_FIELD(dfTrackKernTable);
KELMETRA_FIELD(dfDriverInfo);
#undef KELMETRA_FIELD
}  // namespace extension

namespace etm {
#define KELMETRA_FIELD(name) inline constexpr std::uint16_t name = OffsetOf(kExtTextMetric, #name)
KELMETRA_FIELD(etmCapHeight);
KELMETRA_FIELD(etmXHeight);
KELMETRA_FIELD(etmLowerCaseAscent);
KELMETRA_FIELD(etmLowerCaseDescent);
KELMETRA_FIELD(etmSlant);
KELMETRA_FIELD(etmUnderlineOffset);
KELMETRA_FIELD(etmUnderlineWidth);
KELMETRA_FIELD(etmKernPairs);
KELMETRA_FIELD(etmKernTracks);
#undef KELMETRA_FIELD
}  // namespace etm

}  // namespace kelmetra
