// The stand-in CFF: a valid CFF 1 table with one endchar per glyph.
#include "cff_stand_in.h"

#include <string>

namespace kelmetra::testing {
namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// An INDEX with 4-byte offsets.
std::vector<std::uint8_t> Index(const std::vector<std::vector<std::uint8_t>>& items) {
  std::vector<std::uint8_t> out;
  Put(out, static_cast<std::uint32_t>(items.size()), 2);
  if (items.empty()) return out;
  out.push_back(4);
  std::uint32_t offset = 1;
  Put(out, offset, 4);
  for (const auto& item : items) Put(out, offset += static_cast<std::uint32_t>(item.size()), 4);
  for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

// A DICT integer in its five-byte form, so that offsets have a fixed size.
void Integer(std::vector<std::uint8_t>& out, std::int32_t value) {
  out.push_back(29);
  Put(out, static_cast<std::uint32_t>(value), 4);
}

}  // namespace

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
    cff.glyphs.push_back({".notdef", {14}, 0, 0, 0, 0, 0, false});
  }
  for (std::uint32_t i = 0; i < font.glyphs.size(); ++i) {
    if (i != notdef) add(i);
  }
  return cff;
}

std::vector<std::uint8_t> StandInCffTable(const CffFont& font) {
  std::vector<std::vector<std::uint8_t>> strings, charstrings;
  std::vector<std::uint8_t> charset = {0};
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    charstrings.push_back(font.glyphs[i].charstring);
    if (i == 0) continue;
    Put(charset, static_cast<std::uint32_t>(391 + strings.size()), 2);
    strings.emplace_back(font.glyphs[i].name.begin(), font.glyphs[i].name.end());
  }
  const std::vector<std::uint8_t> name =
      Index({std::vector<std::uint8_t>(font.FontName.begin(), font.FontName.end())});
  const std::vector<std::uint8_t> string_index = Index(strings);
  const std::vector<std::uint8_t> global_subrs = Index({});
  const std::vector<std::uint8_t> charstring_index = Index(charstrings);
  const std::vector<std::uint8_t> private_dict = {139, 20};  // defaultWidthX 0
  // The Top DICT has a fixed size: charset, CharStrings, Private.
  constexpr std::size_t kTopDict = 5 + 1 + 5 + 1 + 5 + 5 + 1;
  const std::size_t top_index = 2 + 1 + 8 + kTopDict;
  const std::size_t charset_at = 4 + name.size() + top_index + string_index.size() +
                                 global_subrs.size();
  const std::size_t charstrings_at = charset_at + charset.size();
  const std::size_t private_at = charstrings_at + charstring_index.size();
  std::vector<std::uint8_t> top;
  Integer(top, static_cast<std::int32_t>(charset_at));
  top.push_back(15);
  Integer(top, static_cast<std::int32_t>(charstrings_at));
  top.push_back(17);
  Integer(top, static_cast<std::int32_t>(private_dict.size()));
  Integer(top, static_cast<std::int32_t>(private_at));
  top.push_back(18);

  std::vector<std::uint8_t> out = {1, 0, 4, 4};
  const std::vector<std::uint8_t> top_dict = Index({top});
  const std::vector<std::uint8_t>* parts[] = {&name,    &top_dict,         &string_index, &global_subrs,
                                              &charset, &charstring_index, &private_dict};
  for (const std::vector<std::uint8_t>* part : parts) {
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

}  // namespace kelmetra::testing
