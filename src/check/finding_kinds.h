// Every kind of finding --check makes, with its level and why it has it.
// The level goes by what the fault does to the readers of the file: Windows
// and the ATM-era tools that read the PFM, TeX through afm2tfm and the AFM,
// FreeType (which reads a PFM's kerning beside a Type 1 font) and fontTools.
// An error is what the conversion asked for refuses; a warning, what one of
// those readers gets wrong; a note, what ordinary writers produce and no
// reader suffers from.
#pragma once

#include <string_view>

#include "check/findings.h"

namespace kelmetra::finding {

// What the conversion refuses.
inline constexpr FindingKind kRefused{Severity::kError, "refusals",
                                      "the conversion asked for stops at it"};
// The plural is the same as that of kRefused, yet the two are tallied apart: FileReport keys its
// tallies by the address of the kind, not by its words, so each kind has its own kListedPerKind
// places. The constants are inline so that each has one address in the whole program; with a copy
// per source file, the findings of one kind could split over several tallies.
inline constexpr FindingKind kType1Refused{
    Severity::kError, "refusals",
    "a font given as a PFM: the conversion refuses it, and its other fields are "
    "PostScript text"};
inline constexpr FindingKind kFontNameRefused{
    Severity::kError, "refusals", "--font refuses a PFM whose font name is another font's"};
// A kind has one fixed level, so a fact whose level depends on the conversion asked for needs two
// kinds. This is the warning beside the error kType1Refused.
inline constexpr FindingKind kType1{
    Severity::kWarning, "files",
    "a font given as a PFM: what is read of it is PostScript text, not metrics"};
// A warning here and a note in kDefaultModeOnlyWithFont: the same failing of the default mode
// matters less once --font is the conversion asked for.
inline constexpr FindingKind kDefaultModeOnly{
    Severity::kWarning, "readings",
    "the default mode refuses or misreads a PostScript font's PFM that --font reads"};
inline constexpr FindingKind kDefaultModeOnlyWithFont{
    Severity::kNote, "readings",
    "the default mode's reading, when --font is the conversion asked for"};
// The reverse of kDefaultModeOnly. The device decides the level: for a PostScript font --font
// ought to work, so its refusal is a warning, while for another device it is expected and
// kFontModeOnlyOtherDevice makes it a note.
inline constexpr FindingKind kFontModeOnly{
    Severity::kWarning, "readings",
    "--font refuses a PostScript font's PFM that the default mode converts"};
inline constexpr FindingKind kFontModeOnlyOtherDevice{
    Severity::kNote, "readings",
    "--font refuses the PFM of another device, which it is not meant for"};

// The file and the header.
inline constexpr FindingKind kShort{Severity::kWarning, "files",
                                    "every reader takes the fields past the end as 0"};
// The size the file states is the measure for this kind and for kPadded. With 700 bytes stated, a
// file of 650 is cut and loses data, hence a warning; one of 720 has 20 bytes too many and loses
// nothing, hence a note.
inline constexpr FindingKind kCut{Severity::kWarning, "sizes",
                                  "the file is shorter than it says: what was cut off reads as 0"};
inline constexpr FindingKind kPadded{
    Severity::kNote, "sizes", "bytes after what the file says it holds, which no reader reaches"};
inline constexpr FindingKind kVersion{
    Severity::kWarning, "versions",
    "Windows and the tools that go by the version may refuse one they do not know"};
// A note because 1 and 255 mean the same to a reader that tests for not 0.
inline constexpr FindingKind kFlag{Severity::kNote, "flags",
                                   "Windows and every reader take any value but 0 as set"};
inline constexpr FindingKind kWeight{Severity::kWarning, "weights",
                                     "font menus and ATM cannot place the weight"};
inline constexpr FindingKind kCharsetUnknown{
    Severity::kWarning, "character sets",
    "Windows may map the font to another's glyphs, and the AFM names none"};
inline constexpr FindingKind kNoWidths{Severity::kWarning, "ranges",
                                       "every reader finds no character at all"};
inline constexpr FindingKind kMaxWidth{
    Severity::kWarning, "widths",
    "Windows sizes text by dfMaxWidth, and the AFM's FontBBox comes from it"};
inline constexpr FindingKind kFixedPitch{
    Severity::kWarning, "pitches",
    "Windows and the AFM's readers set every character at one width"};

// Strings.
inline constexpr FindingKind kStringEmpty{Severity::kWarning, "strings",
                                          "font menus, the driver and the AFM get an empty name"};
// A warning, unlike kCopyrightUnterminated, because these strings have no fixed size that would
// stop a reader where the terminator is missing.
inline constexpr FindingKind kStringUnterminated{
    Severity::kWarning, "strings", "a reader of C strings runs past the end of the file"};
// A name of 300 bytes, for example, reaches the AFM without its last 45.
inline constexpr FindingKind kStringLong{Severity::kWarning, "strings",
                                         "the AFM gets the name cut at 255 bytes"};
inline constexpr FindingKind kStringControl{
    Severity::kWarning, "strings", "a control byte in a name breaks font menus and the AFM's line"};
inline constexpr FindingKind kCopyrightUnterminated{
    Severity::kNote, "notices",
    "the field has a fixed size, and every reader stops at its end; most writers "
    "fill it"};
// The same fault as kStringControl at a lower level, since the notice is not a name that menus or
// drivers look up.
inline constexpr FindingKind kCopyrightControl{Severity::kNote, "notices",
                                               "only the AFM's Notice shows it, as a blank"};

// The extension and the extended metrics.
inline constexpr FindingKind kExtensionCut{
    Severity::kWarning, "structures",
    "every reader takes the PFMEXTENSION's fields past the end as 0"};
// The value of the size field decides between this kind and kSizeFields: one small enough to make
// FreeType skip the kerning is a warning, another unexpected one changes no reading and is a note.
inline constexpr FindingKind kSizeFieldsSmall{
    Severity::kWarning, "structures",
    "FreeType takes a PFMEXTENSION this small for none and reads no kerning"};
inline constexpr FindingKind kSizeFields{
    Severity::kNote, "structures",
    "readers take the PFMEXTENSION at its fixed size whatever the field says"};
inline constexpr FindingKind kNoDriverInfo{
    Severity::kWarning, "names",
    "the PFM names no PostScript font: Windows cannot find it, the AFM has no "
    "FontName"};
inline constexpr FindingKind kNoMetrics{
    Severity::kWarning, "structures",
    "the AFM gets none of the heights, the slant or the underline"};
// Part of the structure is there, so the fields before the end of the file still count; with
// kNoMetrics there is nothing to read at all.
inline constexpr FindingKind kMetricsCut{
    Severity::kWarning, "structures",
    "every reader takes the EXTTEXTMETRIC's fields past the end as 0"};
inline constexpr FindingKind kEtmSize{
    Severity::kNote, "sizes",
    "readers take the EXTTEXTMETRIC at its fixed size; common writers leave 0 here"};
// With 2048 units to the em, for instance, a width of 1024 is half an em, but an AFM reader takes
// it as 1024 thousandths, more than a whole one.
inline constexpr FindingKind kMasterUnits{
    Severity::kWarning, "units",
    "an AFM's numbers are thousandths of an em, so every metric is scaled wrong"};
inline constexpr FindingKind kLeading{
    Severity::kNote, "leadings",
    "dfAscent and dfPixHeight fix the line height, which the OpenType font follows"};
// A note because the PFM alone cannot tell a missing letter from a missing value; kHeight is the
// warning for a height that differs from the font's.
inline constexpr FindingKind kHeightZero{
    Severity::kNote, "heights",
    "right for a font without that letter (symbols, TeX's maths); with --font the "
    "heights are compared with the glyphs"};
inline constexpr FindingKind kBelowBaseline{
    Severity::kWarning, "signs", "the AFM's Descender or UnderlinePosition gets the other sign"};
inline constexpr FindingKind kKernMaximum{
    Severity::kNote, "counts",
    "a limit of the Windows 3.0 tools only: ATM, later drivers and FreeType read "
    "more, and makers ship such files"};

// The tables.
inline constexpr FindingKind kNoExtentTable{
    Severity::kWarning, "tables",
    "the AFM gets no widths, and Windows sets every character at dfAvgWidth"};
// Nothing of the table lies inside the file here; in kTableCut the entries before the end keep
// their values.
inline constexpr FindingKind kTablePastEnd{Severity::kWarning, "tables",
                                           "every entry of the table reads as 0"};
inline constexpr FindingKind kTableCut{Severity::kWarning, "tables",
                                       "the entries past the end read as 0"};
inline constexpr FindingKind kEmptyKernTable{
    Severity::kNote, "tables",
    "a table that counts nothing: every reader finds no kerning, as meant"};
inline constexpr FindingKind kCountWord{
    Severity::kNote, "tables",
    "the count word FreeType and the default mode expect, which common writers "
    "write"};
// If the table's own count is 100 and etmKernPairs is 120, one reader stops 20 records before the
// other. That difference in result makes it a warning, where kCountWord is a note.
inline constexpr FindingKind kOwnCount{
    Severity::kWarning, "tables",
    "FreeType reads the table's own count and the default mode etmKernPairs: they "
    "get other pairs"};
inline constexpr FindingKind kNoPlausibleReading{
    Severity::kWarning, "tables", "every reading gives impossible pairs, so the kerning is lost"};
inline constexpr FindingKind kRecordsCut{
    Severity::kWarning, "tables", "the records past the end read as 0, pairs or tracks of nothing"};
// The plural has to read well inside the line that FileReport::Finish builds, as in "7 more
// kerning amounts of an em or more from here on are not listed". Keep such phrases in the plural
// and without a full stop.
inline constexpr FindingKind kKernAmount{Severity::kWarning, "kerning amounts of an em or more",
                                         "no real pair kerns an em: the record is damage"};
inline constexpr FindingKind kKernTwice{
    Severity::kWarning, "pairs kerned twice",
    "readers keep one of the two amounts, not all the same one"};
// Measured against the PFM's own range of codes, so no font is needed; kPairWithoutGlyph is the
// counterpart that looks at the glyphs of the font.
inline constexpr FindingKind kKernOutside{Severity::kWarning, "pairs of codes outside the widths",
                                          "a pair of a character the font has no width for"};
inline constexpr FindingKind kOverlap{
    Severity::kWarning, "overlaps", "two structures share bytes, so at least one of them is wrong"};

// The PFM against its font.
inline constexpr FindingKind kFontRepaired{
    Severity::kWarning, "faults of the font",
    "a fault of the font itself, which the complete AFM repairs or leaves out"};
// Kept apart from kWidth because without a glyph there is no true width to compare with, and a
// filled range can give many of these.
inline constexpr FindingKind kWidthWithoutGlyph{
    Severity::kNote, "widths of codes without a glyph",
    "the code prints nothing whatever its width; writers fill the whole range"};
inline constexpr FindingKind kWidth{
    Severity::kWarning, "widths that differ from the glyph's",
    "Windows sets text by the PFM's width while the printer draws the glyph's"};
inline constexpr FindingKind kPairWithoutGlyph{
    Severity::kNote, "pairs of codes without a glyph",
    "a pair of a glyph the font lacks kerns nothing in any reader"};
inline constexpr FindingKind kHeight{
    Severity::kWarning, "heights",
    "TeX and the AFM's readers place accents and lines by the PFM's heights"};
// About the size of the angle; where the sign alone differs, kSlantSign applies and the level
// drops to a note.
inline constexpr FindingKind kSlant{Severity::kWarning, "slants",
                                    "the AFM's ItalicAngle, taken from the PFM, is wrong"};
inline constexpr FindingKind kSlantSign{Severity::kNote, "slants",
                                        "writers disagree on the sign; the angle is the same"};
inline constexpr FindingKind kUnderline{
    Severity::kWarning, "underlines",
    "Windows and the AFM put the underline where the font does not"};
inline constexpr FindingKind kPitch{
    Severity::kWarning, "pitches",
    "Windows and the AFM's readers take the font for the other pitch"};
// For a font with an encoding of its own; kCharsetStandard has the same plural but concerns
// accented letters lost through StandardEncoding.
inline constexpr FindingKind kCharsetHides{
    Severity::kWarning, "character sets",
    "Windows re-encodes by name, so the glyphs of a font with an encoding of its "
    "own are not reached"};
inline constexpr FindingKind kCharsetStandard{
    Severity::kWarning, "character sets",
    "Windows uses the font's StandardEncoding, which has no accented letters"};

}  // namespace kelmetra::finding
