// The OpenType font of a PFM and its Type 1 font: the CFF outlines wrapped
// in the tables that carry what the PFM gave Windows (the menu names and
// style links, the line spacing, the code page, the kerning).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cff/cff_font.h"
#include "cff/cff_table.h"
#include "core/diagnostics.h"
#include "core/image.h"
#include "font/type1_font.h"
#include "opentype/sfnt.h"

namespace kelmetra {

// The date of every font made without SOURCE_DATE_EPOCH, so that one input
// gives the same bytes wherever and whenever it is converted: 2000-01-01.
inline constexpr std::int64_t kFixedFontDate = 946684800;

struct OpenTypeOptions {
  // The names of the two files as the user gave them: the messages show
  // them, name ID 10 their last components. Empty for standard input.
  std::string pfm_file_name;
  std::string font_file_name;
  std::int64_t date = kFixedFontDate;  // seconds since 1970, UTC
  std::uint16_t fs_type = 0;           // the font's FSType, 0 when it has none
  // Name ID 1 as a batch's family rule sets it; empty for the PFM's dfFace.
  std::string family;
  // Set by MakeFontAloneOpenType: there is no PFM.
  bool font_alone = false;
  // Memory the caller has done with (the font file's bytes, once read),
  // which the file is written into while it fits; taken when given.
  std::vector<std::uint8_t>* room = nullptr;
};

struct OpenTypeFont {
  FileBytes bytes;                  // the whole file
  std::vector<Warning> warnings;    // what was repaired or left out, for standard error
};

// Checks the PFM and that it belongs to the font as the complete AFM does
// (the same FatalError), then builds the font around `cff_table`, made of
// `cff`, whose bytes go straight into the file. Same input, same bytes.
OpenTypeFont MakeOpenTypeFont(PfmImage& image, const Type1Font& font, const CffFont& cff,
                              const CffTable& cff_table, const OpenTypeOptions& options);

// The OpenType font of a Type 1 font that has no PFM: the names, weight and
// style from its FontInfo, the line spacing from its FontBBox, no kerning,
// and a warning that says what a PFM would have added.
OpenTypeFont MakeFontAloneOpenType(const Type1Font& font, const CffFont& cff,
                                   const CffTable& cff_table, OpenTypeOptions options);

// The Windows menu slot a font takes, from its PFM alone: name IDs 1 and 2,
// and the FontName (dfDriverInfo) that a batch's family rule falls back on.
struct FamilySlot {
  std::string family;  // ID 1: dfFace
  std::string style;   // ID 2: Regular, Italic, Bold or Bold Italic
  std::string font_name;
};
FamilySlot OpenTypeSlot(const PfmImage& image);

// Whether a file's first bytes are an OpenType font that Kelmetra made: its
// name ID 10 says so. The name table comes right after the few small tables
// at the start of every font written here, so the first
// kOpenTypeRecognitionBytes of a file are enough; a font whose name table
// lies further on is not recognised.
inline constexpr std::size_t kOpenTypeRecognitionBytes = 16384;
bool IsKelmetraOpenType(std::span<const std::uint8_t> head);

}  // namespace kelmetra
