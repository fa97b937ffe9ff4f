// The complete AFM writer.
#include "complete/complete_afm.h"

#include <charconv>
#include <string>
#include <vector>

#include "afm/afm.h"
#include "core/checks.h"
#include "core/errors.h"
#include "core/fields.h"
#include "core/readers.h"
#include "core/walk_state.h"
#include "glyphs/encodings.h"

namespace kelmetra {
namespace {

// Giving the font says the PFM is a PostScript font's: its PFMEXTENSION
// follows the header directly, whatever dfDevice says.
constexpr std::uint16_t kExtension = SizeOf(kPfmHeader);

struct Kern {
  std::uint32_t first;
  std::uint32_t second;
  std::int16_t amount;
};

// What the checks find, so that writing can no longer fail.
struct Plan {
  std::uint16_t pair_table = 0;
  std::uint16_t track_table = 0;
  std::vector<Kern> pairs;
  std::uint32_t missing_pairs = 0;
  std::uint32_t char_lines = 0;
};

void CheckNames(const Run& run, const Type1Font& font, std::string_view font_file_name) {
  const auto at = static_cast<std::uint16_t>(ExtensionField(run, extension::dfDriverInfo));
  const std::string pfm_name = at == 0 ? std::string() : CStringAt(run.image, at);
  if (pfm_name.empty() || pfm_name == font.FontName) return;
  throw FatalError(std::string(run.PfmFileName) + " holds the metrics of " + pfm_name + ", but " +
                   std::string(font_file_name) + " is the font " + font.FontName);
}

void PlanKerning(Run& run, const Type1Font& font, Plan& plan) {
  plan.pair_table = static_cast<std::uint16_t>(ExtensionField(run, extension::dfPairKernTable));
  plan.track_table = static_cast<std::uint16_t>(ExtensionField(run, extension::dfTrackKernTable));
  // A table is there when its whole 32-bit offset is not 0.
  const bool pair_table = ExtensionField(run, extension::dfPairKernTable) != 0;
  if (pair_table) CheckPairKernMetrics(run, plan.pair_table);
  if (ExtensionField(run, extension::dfTrackKernTable) != 0) {
    CheckTrackKernMetrics(run, plan.track_table);
  }
  if (!pair_table) return;
  const std::uint16_t count = MetricField(run, etm::etmKernPairs);
  std::uint16_t record = plan.pair_table;
  if (count != 0 && PairCountWord(run.image, record, count)) {
    record = static_cast<std::uint16_t>(record + 2);
  }
  const auto glyphs = PfmCodeGlyphs(font, run.image.U8(header::dfCharset));
  plan.pairs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const KernPair pair = ReadKernPair(run.image, record);
    record = static_cast<std::uint16_t>(record + kKernPairSize);
    const std::uint32_t first = glyphs[pair[0]];
    const std::uint32_t second = glyphs[pair[1]];
    if (first == Type1Font::kNoGlyph || second == Type1Font::kNoGlyph) {
      ++plan.missing_pairs;
    } else {
      plan.pairs.push_back({first, second, KernAmount(pair)});
    }
  }
  run.KernPairCount = static_cast<std::uint16_t>(plan.pairs.size());
}

bool IsNotdef(const Type1Font& font, std::uint32_t glyph) { return font.Name(glyph) == ".notdef"; }

void TextLine(Sink& out, std::string_view keyword, std::string_view text) {
  if (text.empty()) return;
  out.Put(keyword);
  PutText(out, text);
  out.EndLine();
}

void PutBox(Sink& out, const GlyphBox& box) {
  kelmetra::PutBox(out, box.left, box.bottom, box.right, box.top);
}

// The shortest text that reads back as the same number: -12, -9.46.
void PutNumber(Sink& out, double value) {
  if (value == 0) value = 0;  // no "-0"
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void WriteHeader(Run& run, const Type1Font& font, const Plan& plan,
                 std::string_view font_file_name) {
  Sink& out = run.out;
  out.Line("StartFontMetrics 4.1");
  out.Put("Comment ");
  out.Line(kProgramTitle);
  out.Put("Comment Metrics generated from the windows PFM file ");
  PutText(out, run.PfmFileName);
  out.EndLine();
  out.Put("Comment and the Type 1 font file ");
  PutText(out, font_file_name);
  out.EndLine();
  if (plan.missing_pairs != 0) {
    out.Put("Comment ");
    out.Decimal(plan.missing_pairs);
    out.Line(" kerning pairs of the PFM name glyphs that the font lacks");
  }
  TextLine(out, "FontName ", font.FontName);
  TextLine(out, "FullName ", font.FullName);
  TextLine(out, "FamilyName ", font.FamilyName);
  TextLine(out, "Weight ", font.Weight);
  TextLine(out, "Notice ", font.Notice);
  TextLine(out, "Version ", font.Version);
  out.Line(font.StandardEncoded ? "EncodingScheme AdobeStandardEncoding"
                                : "EncodingScheme FontSpecific");
  out.Put("ItalicAngle ");
  PutNumber(out, font.ItalicAngle);
  out.EndLine();
  out.Line(font.IsFixedPitch ? "IsFixedPitch true" : "IsFixedPitch false");
  NumberLine(out, "UnderlinePosition ", font.UnderlinePosition);
  NumberLine(out, "UnderlineThickness ", font.UnderlineThickness);
  out.Put("FontBBox ");
  PutBox(out, font.FontBBox);
  out.EndLine();
  if (run.ExtMetrics) WriteHeights(run);
}

void CharLine(Sink& out, const Type1Font& font, int code, std::uint32_t glyph) {
  const Type1Glyph& g = font.glyphs[glyph];
  out.Put("C ");
  out.Decimal(code);
  out.Put(" ; WX ");
  out.Decimal(g.advance);
  out.Put(" ; N ");
  PutText(out, font.Name(g));
  out.Put(" ; B ");
  PutBox(out, g.box);
  out.Line(" ;");
}

// Calls line(code, glyph) for each character line, in order: every code of
// the built-in encoding, then every glyph no code reaches with -1; never
// .notdef.
template <class Line>
void ForEachCharLine(const Type1Font& font, Line line) {
  std::vector<bool> encoded(font.glyphs.size());
  for (int code = 0; code < 256; ++code) {
    const std::uint32_t glyph = font.encoding[static_cast<std::size_t>(code)];
    if (glyph == Type1Font::kNoGlyph || IsNotdef(font, glyph)) continue;
    encoded[glyph] = true;
    line(code, glyph);
  }
  for (std::uint32_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    if (!encoded[glyph] && !IsNotdef(font, glyph)) line(-1, glyph);
  }
}

void WriteCharMetrics(Sink& out, const Type1Font& font, const Plan& plan) {
  NumberLine(out, "StartCharMetrics ", plan.char_lines);
  ForEachCharLine(font, [&](int code, std::uint32_t glyph) { CharLine(out, font, code, glyph); });
  out.Line("EndCharMetrics");
}

std::uint32_t CountCharLines(const Type1Font& font) {
  std::uint32_t lines = 0;
  ForEachCharLine(font, [&lines](int, std::uint32_t) { ++lines; });
  return lines;
}

void WriteKerning(Run& run, const Type1Font& font, const Plan& plan) {
  Sink& out = run.out;
  if (!plan.pairs.empty()) {
    out.Line("StartKernData");
    NumberLine(out, "StartKernPairs ", static_cast<std::int64_t>(plan.pairs.size()));
    for (const Kern& kern : plan.pairs) {
      out.Put("KPX ");
      PutText(out, font.Name(kern.first));
      out.Put(' ');
      PutText(out, font.Name(kern.second));
      out.Put(' ');
      out.Decimal(kern.amount);
      out.EndLine();
    }
    out.Line("EndKernPairs");
  }
  if (ExtensionField(run, extension::dfTrackKernTable) != 0) {
    const std::uint16_t tracks = MetricField(run, etm::etmKernTracks);
    if (tracks != 0) {
      OpenTrackKerning(run, tracks);
      std::uint16_t record = plan.track_table;
      if (TrackCountWord(run.image, record, tracks)) {
        record = static_cast<std::uint16_t>(record + 2);
      }
      for (std::uint32_t i = 0; i < tracks; ++i) {
        WriteTrackKern(run, static_cast<std::uint16_t>(record + kKernTrackSize * i));
      }
      CloseTrackKerning(run);
    }
  }
  EndKernData(run);
}

}  // namespace

std::array<std::uint32_t, 256> PfmCodeGlyphs(const Type1Font& font, std::uint8_t charset) {
  if (charset != 0 && charset != 255) return font.encoding;
  const EncodingVector& vector = charset == 0 ? AnsiEncoding : OemEncoding;
  std::array<std::uint32_t, 256> glyphs;
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    glyphs[code] = vector[code] == ".notdef" ? Type1Font::kNoGlyph : font.Find(vector[code]);
  }
  return glyphs;
}

void WriteCompleteAfm(PfmImage& image, const Type1Font& font, std::string_view pfm_file_name,
                      std::string_view font_file_name, Sink& out) {
  Run run(image, false, pfm_file_name, out);
  run.IsPostScriptDevice = true;
  run.extension = kExtension;
  CheckHeader(run);
  CheckExtension(run);
  // Only the low 16 bits locate the EXTTEXTMETRIC; 0 there means none.
  if (auto metrics = static_cast<std::uint16_t>(ExtensionField(run, extension::dfExtMetricsOffset));
      metrics != 0) {
    run.ExtMetrics = metrics;
  }
  CheckNames(run, font, font_file_name);
  Plan plan;
  PlanKerning(run, font, plan);
  plan.char_lines = CountCharLines(font);

  WriteHeader(run, font, plan, font_file_name);
  WriteCharMetrics(out, font, plan);
  WriteKerning(run, font, plan);
  EndFontMetrics(run);
}

}  // namespace kelmetra
