// The comparisons with the font.
#include "check/font_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "afm/afm.h"
#include "check/check_pfm.h"
#include "check/finding_kinds.h"
#include "check/report.h"
#include "complete/complete_afm.h"
#include "core/checks.h"
#include "core/fields.h"
#include "core/font_signature.h"
#include "core/readers.h"
#include "glyphs/encodings.h"

namespace kelmetra {
namespace {

using Values = std::vector<std::pair<std::string, FindingValue>>;

// Heights further apart than this are another design, not a rounding.
constexpr int kHeightSlack = 20;

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string Decimal(double value) {
  std::string text = std::to_string(value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

class FontChecker {
 public:
  FontChecker(const PfmImage& image, const Type1Font& font, FileReport& report)
      : image_(image),
        font_(font),
        report_(report),
        reading_(ReadPfm(image, CheckFor::kFontMode)),
        glyphs_(PfmCodeGlyphs(font, reading_.charset)) {}

  void Run() {
    if (StartsAsType1Font({image_.buffer(), std::min<std::size_t>(image_.size(), 16)})) {
      NameOfAType1Font();
      return;
    }
    // What the font reader repaired on the way, as the complete AFM says it.
    for (const std::string& warning : font_.warnings) {
      Add(finding::kFontRepaired, std::nullopt, "font", warning);
    }
    Name();
    Widths();
    Kerning();
    if (reading_.metrics && *reading_.metrics < image_.size()) {
      Heights();
      Slant();
      Underline();
    }
    Pitch();
    Encoding();
  }

 private:
  void Add(const FindingKind& kind, std::optional<std::uint32_t> at, std::string field,
           std::string message, Values values = {}) {
    report_.findings.push_back(
        {at, std::move(field), kind.severity, std::move(message), std::move(values), &kind});
  }
  std::int16_t Metric(std::uint16_t field) const {
    return static_cast<std::int16_t>(MetricField(image_, *reading_.metrics, field));
  }
  std::uint16_t MetricAt(std::uint16_t field) const {
    return static_cast<std::uint16_t>(*reading_.metrics + field);
  }
  // The glyph name a code asks for where the mapping goes by name (character
  // set 0); empty where it goes by the font's encoding.
  std::string_view Requested(std::uint8_t code) const {
    return reading_.charset == 0 ? Windows1252Encoding[code] : std::string_view();
  }
  std::string CodeName(std::uint8_t code) const {
    const std::string_view name = Requested(code);
    return name.empty() || name == ".notdef" ? std::string() : " (" + std::string(name) + ")";
  }
  // By name, a code without one asks for no glyph; by the font's encoding
  // every code asks for one.
  bool Named(std::uint8_t code) const { return Requested(code) != ".notdef"; }

  // The PFM's font name, read as --font reads it, when it is another font's.
  std::optional<std::string> OtherName() const;
  void Name();
  void NameOfAType1Font();
  void Widths();
  void Kerning();
  void Heights();
  void Slant();
  void Underline();
  void Pitch();
  void Encoding();

  const PfmImage& image_;
  const Type1Font& font_;
  FileReport& report_;
  const PfmReading reading_;
  const std::array<std::uint32_t, 256> glyphs_;
};

std::optional<std::string> FontChecker::OtherName() const {
  // None when the low 16 bits of dfDriverInfo are 0.
  std::string name = PfmFontName(image_);
  if (name.empty() || name == font_.FontName) return std::nullopt;
  return name;
}

void FontChecker::Name() {
  const std::uint16_t at = static_cast<std::uint16_t>(reading_.extension + extension::dfDriverInfo);
  const std::optional<std::string> other = OtherName();
  if (!other) return;
  const std::string& name = *other;
  Add(finding::kFontNameRefused, at, "dfDriverInfo",
      "the PFM holds the metrics of " + Quoted(name) + ", but the font is " +
          Quoted(font_.FontName) + ": Windows pairs them by this name, and --font refuses them",
      {{"dfDriverInfo", name}, {"FontName", font_.FontName}});
}

// The file's one finding stays one: an error, with the reason, when --font
// refuses the pair by its names.
void FontChecker::NameOfAType1Font() {
  const std::optional<std::string> other = OtherName();
  if (!other) return;
  for (Finding& finding : report_.findings) {
    if (finding.kind != &finding::kType1 && finding.kind != &finding::kType1Refused) continue;
    finding.kind = &finding::kType1Refused;
    finding.severity = finding::kType1Refused.severity;
    finding.message += "; --font refuses it with this font, whose FontName is " +
                       Quoted(font_.FontName) + ", not " + Quoted(*other);
  }
}

void FontChecker::Widths() {
  const std::uint32_t table = reading_.widths;
  if (table == 0 || table > image_.size() || reading_.first > reading_.last) return;
  for (unsigned code = reading_.first; code <= reading_.last; ++code) {
    const std::uint32_t at = table + 2 * (code - reading_.first);
    if (at + 2 > image_.size()) break;
    const auto c = static_cast<std::uint8_t>(code);
    const std::string field = "Extent[" + OffsetText(code) + "]";
    const std::uint16_t width = image_.U16(at);
    const std::uint32_t glyph = glyphs_[c];
    if (glyph == Type1Font::kNoGlyph) {
      // A width of 0 says as much as a missing glyph.
      if (!Named(c) || width == 0) continue;
      if (!report_.Wanted(finding::kWidthWithoutGlyph, at, [&] { return field; })) continue;
      Add(finding::kWidthWithoutGlyph, at, field,
          "code " + CodeText(code) + CodeName(c) + " is " + Number(width) +
              " wide, but the font has no glyph for it",
          {{"code", code}, {"width", width}});
      continue;
    }
    const std::int32_t advance = font_.glyphs[glyph].advance;
    if (std::abs(advance - static_cast<std::int32_t>(width)) <= 1) continue;
    if (!report_.Wanted(finding::kWidth, at, [&] { return field; })) continue;
    const std::string name(font_.Name(glyph));
    Add(finding::kWidth, at, field,
        "code " + CodeText(code) + " is " + Number(width) + " wide, but its glyph " + name +
            " advances " + Number(advance),
        {{"code", code}, {"width", width}, {"glyph", name}, {"advance", advance}});
  }
}

// The pairs as the complete mode takes them: its plausible reading of the
// table, none when it finds none.
void FontChecker::Kerning() {
  if (reading_.pair_records == 0) return;
  const std::uint32_t table =
      ExtensionField(image_, reading_.extension, extension::dfPairKernTable);
  const TableRecords records = PlausiblePairRecords(image_, table, reading_.pair_count).records;
  for (std::uint32_t i = 0; i < records.count; ++i) {
    const std::uint32_t record = records.first + kKernPairSize * i;
    const KernPair pair = ReadKernPair(image_, record);
    std::string missing;
    for (std::uint8_t code : {pair[0], pair[1]}) {
      if (glyphs_[code] == Type1Font::kNoGlyph && missing.empty()) {
        missing = CodeText(code) + CodeName(code);
      }
    }
    if (missing.empty()) continue;
    const auto name = [&] { return "KernPair[" + OffsetText(i) + "]"; };
    if (!report_.Wanted(finding::kPairWithoutGlyph, record, name)) continue;
    Add(finding::kPairWithoutGlyph, record, name(),
        "the pair of codes " + CodeText(pair[0]) + " and " + CodeText(pair[1]) + " names code " +
            missing + ", which has no glyph in the font: the pair kerns nothing",
        {{"first", pair[0]}, {"second", pair[1]}, {"amount", KernAmount(pair)}});
  }
}

void FontChecker::Heights() {
  struct Height {
    std::uint16_t field;
    std::string_view name;
    std::string_view glyph;
    bool bottom;
  };
  for (Height height : {Height{etm::etmCapHeight, "etmCapHeight", "H", false},
                        Height{etm::etmXHeight, "etmXHeight", "x", false},
                        Height{etm::etmLowerCaseAscent, "etmLowerCaseAscent", "d", false},
                        Height{etm::etmLowerCaseDescent, "etmLowerCaseDescent", "p", true}}) {
    const std::uint32_t glyph = font_.Find(height.glyph);
    if (glyph == Type1Font::kNoGlyph || !font_.glyphs[glyph].has_outline) continue;
    const GlyphBox& box = font_.glyphs[glyph].box;
    // The descent is stored below the baseline.
    const int pfm = height.bottom ? -Metric(height.field) : Metric(height.field);
    const int font = height.bottom ? box.bottom : box.top;
    if (std::abs(pfm - font) <= kHeightSlack) continue;
    Add(finding::kHeight, MetricAt(height.field), std::string(height.name),
        std::string(height.name) + " gives " + Number(pfm) + ", but the font's " +
            std::string(height.glyph) + (height.bottom ? " reaches down to " : " reaches up to ") +
            Number(font),
        {{std::string(height.name), Metric(height.field)}, {"font", font}});
  }
}

void FontChecker::Slant() {
  const int slant = Metric(etm::etmSlant);
  const double pfm = slant / 10.0;
  const double font = font_.ItalicAngle;
  const bool other_sign = (pfm < 0 && font > 0) || (pfm > 0 && font < 0);
  // The same angle with the other sign is a convention of some writers.
  constexpr double kSlack = 0.5;
  if (std::fabs(pfm - font) <= kSlack) return;
  const bool same_angle = other_sign && std::fabs(pfm + font) <= kSlack;
  Add(same_angle ? finding::kSlantSign : finding::kSlant, MetricAt(etm::etmSlant), "etmSlant",
      "etmSlant " + Number(slant) + " is " + Decimal(pfm) +
          " degrees, but the font's ItalicAngle is " + Decimal(font) +
          (same_angle ? ": the same angle with the other sign (PFM writers disagree on it; the "
                        "AFM takes the PFM's)"
                      : ""),
      {{"etmSlant", slant}, {"ItalicAngle tenths", std::lround(font * 10)}});
}

void FontChecker::Underline() {
  const int stored = Metric(etm::etmUnderlineOffset);
  const double font = font_.UnderlinePosition;
  // The PFM may give the line's top where the font gives its centre: they
  // differ by half the thickness, and a unit of rounding.
  const double thickness =
      font_.UnderlineThickness != 0 ? font_.UnderlineThickness : Metric(etm::etmUnderlineWidth);
  const double allowed = std::fabs(thickness) / 2 + 1;
  if (std::fabs(-stored - font) <= allowed) return;
  Add(finding::kUnderline, MetricAt(etm::etmUnderlineOffset), "etmUnderlineOffset",
      "etmUnderlineOffset " + Number(stored) + " puts the underline at " + Number(-stored) +
          ", but the font's UnderlinePosition is " + Decimal(font) + ", more than half the " +
          "thickness (" + Decimal(thickness) + ") and a unit away",
      {{"etmUnderlineOffset", stored}, {"UnderlinePosition", std::lround(font)}});
}

void FontChecker::Pitch() {
  const auto stored = image_.U8(header::dfPitchAndFamily);
  const std::optional<bool> fixed = IsFixedPitch(static_cast<std::uint8_t>(stored + 1));
  if (!fixed || *fixed == font_.IsFixedPitch) return;
  Add(finding::kPitch, header::dfPitchAndFamily, "dfPitchAndFamily",
      std::string("the PFM says ") + (*fixed ? "fixed" : "variable") +
          " pitch, but the font says " + (font_.IsFixedPitch ? "fixed" : "variable") +
          " (isFixedPitch " + (font_.IsFixedPitch ? "true" : "false") + ")",
      {{"dfPitchAndFamily", stored}});
}

// An encoding of the font's own whose names are mostly Windows-1252's (a
// text font's Latin-1 encoding) loses little when Windows re-encodes it.
void FontChecker::Encoding() {
  const std::uint8_t charset = reading_.charset;
  if (charset == 0 && !font_.StandardEncoded) {
    // Every name the mapping by name takes, the other names of the no-break
    // space and the soft hyphen included.
    std::set<std::string_view> ansi;
    for (unsigned code = 0; code < 256; ++code) {
      for (std::string_view name : Windows1252GlyphNames(static_cast<std::uint8_t>(code))) {
        if (name != ".notdef") ansi.insert(name);
      }
    }
    std::int64_t encoded = 0, named = 0;
    for (std::uint32_t glyph : font_.encoding) {
      if (glyph == Type1Font::kNoGlyph || font_.Name(glyph) == ".notdef") continue;
      ++encoded;
      if (ansi.contains(font_.Name(glyph))) ++named;
    }
    // A share of at least nine in ten is Windows-1252-like.
    if (encoded == 0 || 10 * named >= 9 * encoded) return;
    Add(finding::kCharsetHides, header::dfCharset, "dfCharset",
        "dfCharset is 0 (ANSI), so Windows re-encodes the font to Windows ANSI by glyph "
        "name, but the font has an encoding of its own, and only " +
            Number(named) + " of its " + Number(encoded) +
            " encoded names are Windows-1252 names: the other glyphs are not reached",
        {{"dfCharset", charset}, {"encoded", encoded}, {"Windows-1252 names", named}});
  } else if (charset != 0 && font_.StandardEncoded) {
    Add(finding::kCharsetStandard, header::dfCharset, "dfCharset",
        "dfCharset is " + Number(charset) +
            ", so Windows uses the font's own encoding, and the font has StandardEncoding: "
            "accented letters and the other glyphs outside it are not reached",
        {{"dfCharset", charset}});
  }
}

}  // namespace

void CheckAgainstFont(const PfmImage& image, const Type1Font& font, FileReport& report) {
  FontChecker(image, font, report).Run();
}

}  // namespace kelmetra
