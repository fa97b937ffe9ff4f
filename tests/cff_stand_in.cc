// The stand-in CFF font.
#include "cff_stand_in.h"

#include <string>
#include <utility>

namespace kelmetra::testing {

// Copies names, metrics and boxes and puts .notdef first, which WriteCffTable demands. Of the
// encoding, only the standard flag is carried over.
CffFont StandInCffFont(const Type1Font& font) {
  CffFont cff;
  cff.FontName = font.FontName;
  cff.FullName = font.FullName;
  cff.FamilyName = font.FamilyName;
  cff.isFixedPitch = font.IsFixedPitch;
  cff.ItalicAngle = font.ItalicAngle;
  cff.UnderlinePosition = font.UnderlinePosition;
  cff.UnderlineThickness = font.UnderlineThickness;
  cff.standard_encoding = font.StandardEncoded;
  auto add = [&](std::uint32_t i) {
    const Type1Glyph& g = font.glyphs[i];
    CffGlyph glyph;
    glyph.name = std::string(font.Name(g));
    // 14 is endchar, the shortest complete charstring.
    glyph.charstring = {14};
    glyph.width = g.advance;
    glyph.has_outline = g.has_outline;
    glyph.x_min = g.box.left;
    glyph.y_min = g.box.bottom;
    glyph.x_max = g.box.right;
    glyph.y_max = g.box.top;
    cff.glyphs.push_back(std::move(glyph));
  };
  const std::uint32_t notdef = font.Find(".notdef");
  if (notdef != Type1Font::kNoGlyph) {
    add(notdef);
  } else {
    // A font without .notdef gets one of zero width.
    cff.glyphs.push_back({".notdef", {14}, 0, 0, 0, 0, 0, false});
  }
  for (std::uint32_t i = 0; i < font.glyphs.size(); ++i) {
    // The remaining glyphs keep their order, and .notdef, already added, is passed over.
    if (i != notdef) add(i);
  }
  return cff;
}

}  // namespace kelmetra::testing
