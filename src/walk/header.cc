// The PFMHEADER walk, with its notes on weight, character set, pitch and
// family, and on what the PostScript driver and ATM make of the font.
#include "walk/header.h"

#include <array>
#include <string>
#include <string_view>

#include "afm/afm.h"
#include "core/fields.h"
#include "walk/primitives.h"

namespace kelmetra {
namespace {

// Walks the header rows and, after certain ones, adds notes worked out from the image. WalkHeader
// settles the device flags first, since most notes branch on them, and its callback then picks the
// note by the offset of the row just walked. The pitch and family byte is raised after its own row
// is printed, and the encoding notes and character offsets that come later depend on the raised
// value in run.pitch_and_family. Notes appear only in the listing; in AFM mode the walk still
// writes the prologue and updates the font box.
constexpr std::array<std::string_view, 10> kWeightNames = {
    "Extra Thin", "Thin",      "Extra Light", "Light",      "Normal",
    "Medium",     "Semi-Bold", "Bold",        "Extra Bold", "Heavy"};

// PCL symbol sets, blank-filled as the notes print them.
constexpr std::array<std::string_view, 19> kPclSymbolSets = {
    "UserDefined", "Roman8     ", "Kana8      ", "Math8      ", "USASCII    ",
    "LineDraw   ", "MathSymbols", "USLegal    ", "RomanExt   ", "ISO_DenNor ",
    "ISO_UK     ", "ISO_France ", "ISO_German ", "ISO_Italy  ", "ISO_SwedFin",
    "ISO_Spain  ", "GENERIC7   ", "GENERIC8   ", "ECMA94     "};

struct FamilyNote {
  std::string_view label;
  std::string_view text;
};
// Indexed by the high four bits of the raised byte; the last entry serves 6 and everything above
// it.
constexpr std::array<FamilyNote, 7> kFamilies = {{
    {"Family = ff_DontCare", "Don't care or don't know."},
    {"Family = ff_Roman", "Variable stroke width, serifed."},
    {"Family = ff_Swiss", "Variable stroke width, sans-serifed."},
    {"Family = ff_Modern", "Constant stroke width."},
    {"Family = ff_Script", "Handwritten, Cursive, etc."},
    {"Family = ff_Decorative", "Old English, etc."},
    {"Family = unknown", "probably unsupported"},
}};

std::uint16_t Weight(const Run& run) { return run.image.U16(header::dfWeight); }
std::uint8_t Charset(const Run& run) { return run.image.U8(header::dfCharset); }

void WeightNotes(Run& run) {
  std::uint16_t w = Weight(run);
  // This return also guards the table below: 999 / 100 is 9, the last index of kWeightNames.
  if (w >= 1000) {
    NoteLine(run, "errror", "must be in range 0..999");
    return;
  }
  NoteLine(run, "Windows 3.x Weight", kWeightNames[w / 100]);
  if (!run.is_postscript_device) return;
  // The two limits differ, so a weight of 450 is Bold on this line and Normal on the next. They
  // must agree with the 401 and 501 that FaceNameNotes passes.
  NoteLine(run, "ATM 1.0 & 1.1 Weight", w <= 400 ? "Normal" : "Bold");
  NoteLine(run, "ATM 1.15 & up Weight", w <= 500 ? "Normal" : "Bold");
}

// The same byte is a Windows character set for a PostScript device and a symbol set index for a
// PCL one. An unlisted value prints no note in the first case and "--unknown--" in the second;
// other devices get no note.
void CharsetNote(Run& run) {
  std::uint8_t c = Charset(run);
  if (run.is_postscript_device) {
    std::string_view name;
    switch (c) {
      case 0: name = "Ansi"; break;
      case 2: name = "Symbol"; break;
      case 128: name = "ShiftJIS"; break;
      case 200: name = "NoTranslate"; break;
      case 255: name = "OEM"; break;
      default: return;
    }
    NoteLine(run, "Characterset", name);
  } else if (run.is_pcl_device) {
    NoteLine(run, "Characterset", c < kPclSymbolSets.size() ? kPclSymbolSets[c] : "--unknown--");
  }
}

// The byte is raised by one in place; everything after reads the raised
// value, so a stored pitch of 0 counts as 1, 1 as 2 and F as 0.
void RaisePitchAndFamily(Run& run) {
  // The carry can reach the family: 0x1F becomes 0x20, which is pitch 0 and family 2, and 0xFF
  // wraps to 0.
  run.pitch_and_family = static_cast<std::uint8_t>(run.image.U8(header::dfPitchAndFamily) + 1);
  // The image itself changes here, so walking the same image a second time would raise the byte
  // again.
  run.image.Store(header::dfPitchAndFamily, run.pitch_and_family);
}

void PitchAndFamilyNotes(Run& run) {
  RaisePitchAndFamily(run);
  // A stored 0x11 arrives as 0x12: the low half 2 gives the variable pitch note, and the high half
  // 1 gives ff_Roman below. Low halves from 3 up get no pitch note.
  switch (run.pitch_and_family & 0x0F) {
    case 0: NoteLine(run, "Pitch = Default", "No pitch defined"); break;
    case 1: NoteLine(run, "Pitch = Fixed", "No width info"); break;
    case 2:
      NoteLine(
          run, "Pitch = Variable",
          run.is_postscript_device ? "Width info is in extent table" : "Width info follows below");
      break;
    default: break;
  }
  if (!run.verbose) WriteIsFixedPitch(run);
  const FamilyNote& family = kFamilies[std::min(run.pitch_and_family >> 4, 6)];
  NoteLine(run, family.label, family.text);
}

// ATM 1.0 and 1.1 take a weight above 400 as bold, later versions above 500.
std::string AtmFaceName(std::string_view face, std::uint16_t w, bool italic,
                        std::uint16_t bold_from) {
  std::string name;
  // A weight out of range gives an empty name, so the note prints its label alone.
  if (w >= 1000) return name;
  name = face;
  // bold_from is the first bold weight. An italic face of weight 450 gets ",BOLDITALIC" with 401
  // but ",ITALIC" with 501.
  if (w >= bold_from) {
    name += italic ? ",BOLDITALIC" : ",BOLD";
  } else if (italic) {
    name += ",ITALIC";
  }
  // The cut comes after the suffix is added, so a long face loses the end of its suffix: 252
  // characters and ",BOLD" keep only ",BO".
  if (name.size() > 255) name.resize(255);
  return name;
}

void FaceNameNotes(Run& run) {
  if (!run.is_postscript_device) return;
  std::string face = CStringAt(run.image, run.image.U16(header::dfFace));
  bool italic = run.image.U8(header::dfItalic) != 0;
  std::uint16_t w = Weight(run);
  NoteLine(run, "ATM 1.0 & 1.1 FaceName", AtmFaceName(face, w, italic, 401));
  NoteLine(run, "ATM 1.15 & up FaceName", AtmFaceName(face, w, italic, 501));
}

// The family outranks the character set: 0x50 and above decide alone, and only lower families
// reach the switch. The mask drops the pitch, so a raised byte of 0x52 still matches 0x50. An
// unlisted character set gives an empty text.
std::string_view EncodingText(const Run& run) {
  std::uint8_t family = run.pitch_and_family & 0xF0;
  if (family == 0x50) return "Native encoding in the PFB file";
  if (family > 0x50) return "unknown";
  switch (Charset(run)) {
    case 0: return "ANSI encoding";
    case 2: return "Symbol encoding";
    case 128: return "JIS encoding (Japanese Characters)";
    case 200: return "Native encoding in the PFB file";
    case 255: return "IBM PC encoding";
    default: return "";
  }
}

void EncodingNotes(Run& run) {
  if (!run.is_postscript_device) return;
  NoteLine(run, "According to the dfCharset and dfPitchAndFamily,", "");
  NoteLine(run, "the following encoding will be used:", "");
  std::string_view encoding = EncodingText(run);
  NoteLine(run, "PSCRPT.DRV v 3.3, 3.4 & 3.4a", encoding);
  NoteLine(run, "ATM 1.0", encoding);
  // The four lines announce a fallback, which would say nothing new when the encoding is ANSI
  // already. An empty encoding also takes this branch.
  if (encoding != "ANSI encoding") {
    NoteLine(run, "ATM 1.1", "Will first check the PFB file for a");
    NoteLine(run, "ATM 1.1", "\"/Encoding StandardEncoding def\"");
    NoteLine(run, "ATM 1.1", "and use the ANSI encoding. Otherwise,");
    NoteLine(run, "ATM 1.1", "it will use the following:");
  }
  NoteLine(run, "ATM 1.1", encoding);
}

// Offsets of the glyph bitmaps of variable-pitch device fonts: one entry
// per code from dfFirstChar to dfLastChar + 1.
void CharOffsetEntries(Run& run) {
  if (!HasCharOffsets(run.is_postscript_device, run.pitch_and_family)) return;
  unsigned first = run.image.U8(header::dfFirstChar);
  unsigned last = run.image.U8(header::dfLastChar);
  // The counter is wider than a byte so that it can pass 255. Codes 32 to 255 give 225 entries,
  // the last one for 256.
  for (unsigned k = first; k <= last + 1; ++k) {
    LabelText label;
    label << "dfCharOffset[";
    label.Hex2(static_cast<std::uint8_t>(k - first)) << "] Char=";
    label.Hex4(static_cast<std::uint16_t>(k));
    // The call is needed in AFM mode too: it prints nothing there but moves the offset by 2, and
    // the extension is taken to start where this loop stops.
    NumericField(run, 2, label.view());
  }
}

}  // namespace

void WalkHeader(Run& run) {
  if (run.verbose) {
    SectionHeading(run.out, "PFMHEADER");
  } else {
    WritePrologue(run);
  }
  // This must come before the rows are walked, because the callbacks and CharOffsetEntries read
  // both flags.
  std::string device = CStringAt(run.image, run.image.U16(header::dfDevice));
  run.is_postscript_device = IsPostScriptDevice(device);
  run.is_pcl_device = device == "PCL / HP Laserjet";

  WalkFields(run, kPfmHeader, [&run](std::uint16_t field) {
    switch (field) {
      case header::dfWeight: WeightNotes(run); break;
      case header::dfCharset: CharsetNote(run); break;
      case header::dfPitchAndFamily: PitchAndFamilyNotes(run); break;
      case header::dfMaxWidth:
        UpdateFontBBox(run, 0, 0, run.image.S16(header::dfMaxWidth), 0);
        break;
      case header::dfFace: FaceNameNotes(run); break;
      // This row only marks the place for the notes; its value is not used. The pitch and family
      // byte must have been raised by now.
      case header::dfBitsOffset: EncodingNotes(run); break;
      default: break;
    }
  });
  CharOffsetEntries(run);
}

}  // namespace kelmetra
