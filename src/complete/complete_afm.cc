// The complete AFM writer.
#include "complete/complete_afm.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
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

// A pair as the OpenType font takes it too, which then has the plan's.
using Kern = CompleteMetrics::Pair;

// A height line, when the PFM or the font can give it.
struct Height {
  std::string_view keyword;
  std::optional<std::int32_t> value;
};

// What the checks find, so that writing can no longer fail.
struct Plan {
  std::vector<std::uint8_t> written;  // by glyph: whether its name can stand in an AFM line
  std::uint32_t unnamed_glyphs = 0;
  std::vector<Kern> pairs;
  // PfmCodeGlyphs of the PFM's character set, when the kerning needed it.
  std::optional<std::array<std::uint32_t, 256>> code_glyphs;
  std::uint32_t missing_pairs = 0;  // codes without a glyph
  std::uint32_t unnamed_pairs = 0;  // glyphs whose names are left out
  TableRecords tracks;
  std::uint32_t char_lines = 0;
  std::vector<Height> heights;
  ItalicAngleChoice italic_angle;
  std::vector<Warning> warnings;
};

// The shortest text that reads back as the same number: -12, -9.46, 1e+29.
std::string RealText(double value) {
  if (value == 0) value = 0;  // no "-0"
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

std::string DriverInfo(const PfmImage& image) {
  const auto at =
      static_cast<std::uint16_t>(ExtensionField(image, kExtension, extension::dfDriverInfo));
  return at == 0 ? std::string() : CStringAt(image, at);
}

void CheckNames(const Run& run, const Type1Font& font, std::string_view font_file_name) {
  const std::string pfm_name = DriverInfo(run.image);
  if (pfm_name.empty() || pfm_name == font.FontName) return;
  throw FatalError(std::string(run.pfm_file_name) + " holds the metrics of " + pfm_name + ", but " +
                   std::string(font_file_name) + " is the font " + font.FontName);
}

// Whether every byte of `word` is printable ASCII but the semicolon, all of
// them at once: a byte below 0x21, above 0x7E or equal to ';' sets its top
// bit in one of the three terms.
template <typename Word>
bool AfmBytes(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  constexpr Word kTops = kOnes * 0x80;
  const Word below = (word - kOnes * 0x21) & ~word;
  const Word above = (word + kOnes * (0x7F - 0x7E)) | word;
  const Word semicolon = word ^ (kOnes * ';');
  const Word is_semicolon = (semicolon - kOnes) & ~semicolon;
  return ((below | above | is_semicolon) & kTops) == 0;
}

template <typename Word>
Word LoadWord(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// A name an AFM reader takes as one word of a C or KPX line: printable
// ASCII but the semicolon. Eight bytes at a time, the last word overlapping
// the one before; a name of four to seven bytes in two overlapping halves,
// a shorter one by a table.
bool IsAfmName(std::string_view name) {
  const std::size_t size = name.size();
  const char* const at = name.data();
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) {
      if (!AfmBytes(LoadWord<std::uint64_t>(at + i))) return false;
    }
    return AfmBytes(LoadWord<std::uint64_t>(at + size - 8));
  }
  if (size >= 4) {
    return AfmBytes(LoadWord<std::uint32_t>(at)) &&
           AfmBytes(LoadWord<std::uint32_t>(at + size - 4));
  }
  static constexpr std::array<bool, 256> kWordByte = [] {
    std::array<bool, 256> table{};
    for (int c = 0x21; c <= 0x7E; ++c) table[c] = c != ';';
    return table;
  }();
  if (size == 0) return false;
  for (char c : name) {
    if (!kWordByte[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// Printable ASCII, which every AFM reader takes: (c) and (R) for their signs
// in Latin-1, ? for any other byte above 0x7E, a blank for a control byte.
void PutAscii(Sink& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xA9) {
      out.Put("(c)");
    } else if (byte == 0xAE) {
      out.Put("(R)");
    } else if (byte > 0x7E) {
      out.Put('?');
    } else {
      out.Put(byte < 0x20 ? ' ' : c);
    }
  }
}

void PlanGlyphs(const Type1Font& font, Plan& plan) {
  plan.written.resize(font.glyphs.size());
  for (std::uint32_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    const bool written = IsAfmName(font.Name(glyph));
    plan.written[glyph] = written;
    if (!written) ++plan.unnamed_glyphs;
  }
}

// The pairs of glyphs met so far, by open addressing: a table holds up to
// 65535 of them, and a general hash set costs more than the rest of the
// kerning. A pair of a font of fewer than 65535 glyphs takes half the room
// (its table is the memory the kerning touches most).
class PairSet {
 public:
  PairSet(std::size_t count, std::size_t glyphs) : narrow_(glyphs < 0xFFFF) {
    while (std::size_t{1} << bits_ < 2 * count + 1) ++bits_;
    if (narrow_) {
      narrow_slots_.assign(std::size_t{1} << bits_, 0);
    } else {
      wide_slots_.assign(std::size_t{1} << bits_, 0);
    }
  }
  // False when the pair was there already.
  bool Insert(std::uint32_t first, std::uint32_t second) {
    // Glyph indices are below kNoGlyph, and below 0xFFFF in a narrow table,
    // so key + 1 never wraps to the empty 0.
    if (narrow_) return Insert(narrow_slots_, (first << 16 | second) + 1, 0x9E3779B1u);
    return Insert(wide_slots_, (std::uint64_t{first} << 32 | second) + 1, 0x9E3779B97F4A7C15u);
  }

 private:
  template <typename Key>
  bool Insert(std::vector<Key>& slots, Key key, Key multiplier) {
    const std::size_t mask = slots.size() - 1;
    constexpr int kBits = 8 * sizeof(Key);
    for (std::size_t at = static_cast<Key>(key * multiplier) >> (kBits - bits_);;
         at = (at + 1) & mask) {
      if (slots[at] == key) return false;
      if (slots[at] == 0) {
        slots[at] = key;
        return true;
      }
    }
  }

  int bits_ = 1;
  bool narrow_;
  std::vector<std::uint32_t> narrow_slots_;
  std::vector<std::uint64_t> wide_slots_;
};

// A code whose glyph's name is left out; every glyph index is below it.
constexpr std::uint32_t kUnnamedGlyph = Type1Font::kNoGlyph - 1;

// The pairs of the records that `read(i)` gives, through each code's glyph
// (kNoGlyph or kUnnamedGlyph for one left out), written at `out`.
struct TakenPairs {
  std::uint32_t kept = 0, missing = 0, unnamed = 0;
  // The codes of the pairs kept rise, by the first code and then the
  // second, or by the second and then the first.
  bool in_order = true;
  std::array<bool, 256> used{};  // the codes of the pairs kept
};

template <typename Read>
TakenPairs TakePairs(std::uint32_t records, Read read,
                     const std::array<std::uint32_t, 256>& code_glyph, Kern* const out) {
  TakenPairs taken;
  bool by_first = true, by_second = true;
  std::uint32_t first_key = 0, second_key = 0;  // the last pair's
  std::uint32_t kept = 0, missing = 0, unnamed = 0;
  for (std::uint32_t i = 0; i < records; ++i) {
    const KernPair pair = read(i);
    const std::uint32_t first = code_glyph[pair[0]];
    const std::uint32_t second = code_glyph[pair[1]];
    if (first >= kUnnamedGlyph || second >= kUnnamedGlyph) [[unlikely]] {
      if (first == Type1Font::kNoGlyph || second == Type1Font::kNoGlyph)
        ++missing;
      else
        ++unnamed;
      continue;
    }
    const std::uint32_t by_first_key = std::uint32_t{pair[0]} << 8 | pair[1];
    const std::uint32_t by_second_key = std::uint32_t{pair[1]} << 8 | pair[0];
    if (kept != 0) {
      by_first = by_first && by_first_key > first_key;
      by_second = by_second && by_second_key > second_key;
    }
    first_key = by_first_key;
    second_key = by_second_key;
    taken.used[pair[0]] = taken.used[pair[1]] = true;
    out[kept++] = {first, second, KernAmount(pair)};
  }
  taken.kept = kept;
  taken.missing = missing;
  taken.unnamed = unnamed;
  taken.in_order = by_first || by_second;
  return taken;
}

void PlanKerning(Run& run, const Type1Font& font, Plan& plan) {
  const auto pair_table =
      static_cast<std::uint16_t>(ExtensionField(run, extension::dfPairKernTable));
  const auto track_table =
      static_cast<std::uint16_t>(ExtensionField(run, extension::dfTrackKernTable));
  // A table is there when its whole 32-bit offset is not 0.
  const bool pairs_there = ExtensionField(run, extension::dfPairKernTable) != 0;
  const bool tracks_there = ExtensionField(run, extension::dfTrackKernTable) != 0;
  if (pairs_there) CheckPairKernMetrics(run, pair_table);
  if (tracks_there) {
    CheckTrackKernMetrics(run, track_table);
    plan.tracks = TrackRecords(run.image, track_table, MetricField(run, etm::etmKernTracks));
  }
  if (!pairs_there) return;

  const std::uint16_t count = MetricField(run, etm::etmKernPairs);
  const PlausiblePairs reading = PlausiblePairRecords(run.image, pair_table, count);
  // The texts only for a warning: the pairs are most often read as counted.
  auto counted = [&] {
    return "the " + std::to_string(count) + " pairs of etmKernPairs " + reading.counted_problem;
  };
  auto own = [&] {
    return "the " + std::to_string(run.image.U16(pair_table)) + " pairs its first word counts " +
           reading.own_problem;
  };
  if (reading.reading == PairReading::kOwnCount) {
    plan.warnings.push_back({std::string(run.pfm_file_name),
                             "the PAIRKERNTABLE starts with its own count, " +
                                 std::to_string(reading.records.count) + ", and " + counted() +
                                 ": the " + std::to_string(reading.records.count) +
                                 " pairs after the count are read"});
  } else if (reading.reading == PairReading::kNone) {
    plan.warnings.push_back({std::string(run.pfm_file_name),
                             "no reading of the PAIRKERNTABLE gives plausible pairs (" + counted() +
                                 (reading.own_problem.empty() ? "" : "; " + own()) +
                                 "): no kerning pairs are written"});
  }

  const auto& glyphs =
      plan.code_glyphs.emplace(PfmCodeGlyphs(font, run.image.U8(header::dfCharset)));
  // Each code's glyph, or why its pairs are left out: one look-up a code.
  std::array<std::uint32_t, 256> code_glyph;
  for (std::size_t code = 0; code < code_glyph.size(); ++code) {
    const std::uint32_t glyph = glyphs[code];
    code_glyph[code] =
        glyph == Type1Font::kNoGlyph ? glyph : plan.written[glyph] ? glyph : kUnnamedGlyph;
  }
  const std::uint32_t records = reading.records.count;
  plan.pairs.resize(records);
  const std::uint64_t end = reading.records.first + std::uint64_t{kKernPairSize} * records;
  TakenPairs taken;
  if (records != 0 && end <= 0x10000 && end <= run.image.size()) {
    // Every record within the file at a 16-bit position: read in place.
    const std::uint8_t* const first = run.image.buffer() + reading.records.first;
    taken = TakePairs(
        records,
        [first](std::uint32_t i) {
          KernPair pair;
          std::memcpy(pair.data(), first + kKernPairSize * i, pair.size());
          return pair;
        },
        code_glyph, plan.pairs.data());
  } else {
    taken = TakePairs(
        records,
        [&](std::uint32_t i) {
          return ReadKernPair(run.image,
                              static_cast<std::uint16_t>(reading.records.first + kKernPairSize * i));
        },
        code_glyph, plan.pairs.data());
  }
  plan.pairs.resize(taken.kept);
  plan.missing_pairs = taken.missing;
  plan.unnamed_pairs = taken.unnamed;
  // Two codes may name one glyph (space at 32 and at 160 in a font without
  // a no-break space), and a table may give a pair of codes twice: each pair
  // of names once, the first in table order. Most tables give each pair of
  // codes once, in order of the first code or of the second, and none of
  // their codes names the glyph of another; only where that is not so are
  // the pairs looked at again through a table of those seen.
  const std::array<bool, 256>& used = taken.used;
  bool shared = false;  // two of the codes name one glyph
  if (taken.in_order) {
    std::vector<bool> named(font.glyphs.size());
    for (std::size_t code = 0; code < used.size() && !shared; ++code) {
      if (!used[code]) continue;
      shared = named[glyphs[code]];
      named[glyphs[code]] = true;
    }
    if (!shared) return;
  }
  PairSet seen(plan.pairs.size(), font.glyphs.size());
  std::size_t kept = 0;
  for (const Kern& kern : plan.pairs) {
    if (seen.Insert(kern.first, kern.second)) plan.pairs[kept++] = kern;
  }
  plan.pairs.resize(kept);
}

// The top or the bottom of a glyph's box, when the font has the glyph with
// an outline.
std::optional<std::int32_t> GlyphEdge(const Type1Font& font, std::string_view name, bool top) {
  const std::uint32_t glyph = font.Find(name);
  if (glyph == Type1Font::kNoGlyph || !font.glyphs[glyph].has_outline) return std::nullopt;
  return top ? font.glyphs[glyph].box.top : font.glyphs[glyph].box.bottom;
}

// The PFM's heights; one it holds as 0, or all four without an
// EXTTEXTMETRIC, from the font as the AFM format defines them.
void PlanHeights(const Heights& pfm, const Type1Font& font, Plan& plan) {
  const struct {
    std::string_view keyword;
    std::int16_t value;
    std::string_view glyph;
    bool top;
  } rows[] = {{"CapHeight ", pfm.cap_height, "H", true},
              {"XHeight ", pfm.x_height, "x", true},
              {"Ascender ", pfm.ascender, "d", true},
              {"Descender ", pfm.descender, "p", false}};
  for (const auto& row : rows) {
    plan.heights.push_back({row.keyword, row.value != 0 ? std::optional<std::int32_t>(row.value)
                                                        : GlyphEdge(font, row.glyph, row.top)});
  }
}

void PlanWarnings(const Type1Font& font, std::string_view font_file_name, bool kerning,
                  Plan& plan) {
  std::vector<Warning> warnings;
  for (const std::string& text : font.warnings)
    warnings.push_back({std::string(font_file_name), text});
  if (!plan.italic_angle.warning.empty())
    warnings.push_back({std::string(font_file_name), plan.italic_angle.warning});
  if (plan.unnamed_glyphs != 0) {
    warnings.push_back(
        {std::string(font_file_name),
         std::to_string(plan.unnamed_glyphs) +
             " glyphs of the font have names that cannot stand in an AFM line (empty, or with a "
             "';', a blank or a byte outside printable ASCII): they are left out" +
             (kerning ? ", with " + std::to_string(plan.unnamed_pairs) + " kerning pairs"
                      : std::string())});
  }
  warnings.insert(warnings.end(), plan.warnings.begin(), plan.warnings.end());
  plan.warnings = std::move(warnings);
}

void TextLine(Sink& out, std::string_view keyword, std::string_view text) {
  if (text.empty()) return;
  out.Put(keyword);
  PutAscii(out, text);
  out.EndLine();
}

void PutBox(Sink& out, const GlyphBox& box) {
  kelmetra::PutBox(out, box.left, box.bottom, box.right, box.top);
}

void RealLine(Sink& out, std::string_view keyword, double value) {
  out.Put(keyword);
  out.Put(RealText(value));
  out.EndLine();
}

// `pfm_file_name` is empty for the AFM of the font alone.
void WriteHeader(Sink& out, const Type1Font& font, const Plan& plan,
                 std::string_view pfm_file_name, std::string_view font_file_name) {
  out.Line("StartFontMetrics 4.1");
  out.Put("Comment ");
  out.Line(kProgramTitle);
  if (pfm_file_name.empty()) {
    out.Put("Comment Metrics generated from the Type 1 font file ");
    PutAscii(out, font_file_name);
    out.Line(" alone");
    out.Line("Comment No kerning: no PFM file was given, and a Type 1 font holds no kerning pairs");
  } else {
    out.Put("Comment Metrics generated from the windows PFM file ");
    PutAscii(out, pfm_file_name);
    out.EndLine();
    out.Put("Comment and the Type 1 font file ");
    PutAscii(out, font_file_name);
    out.EndLine();
  }
  if (plan.missing_pairs != 0) {
    out.Put("Comment ");
    out.Decimal(plan.missing_pairs);
    out.Line(" kerning pairs of the PFM name codes that have no glyph in the font");
  }
  for (const Warning& warning : plan.warnings) TextLine(out, "Comment ", warning.text);
  TextLine(out, "FontName ", font.FontName);
  TextLine(out, "FullName ", font.FullName);
  TextLine(out, "FamilyName ", font.FamilyName);
  TextLine(out, "Weight ", font.Weight);
  TextLine(out, "Notice ", font.Notice);
  TextLine(out, "Version ", font.Version);
  out.Line(font.StandardEncoded ? "EncodingScheme AdobeStandardEncoding"
                                : "EncodingScheme FontSpecific");
  RealLine(out, "ItalicAngle ", plan.italic_angle.degrees);
  out.Line(font.IsFixedPitch ? "IsFixedPitch true" : "IsFixedPitch false");
  RealLine(out, "UnderlinePosition ", font.UnderlinePosition);
  RealLine(out, "UnderlineThickness ", font.UnderlineThickness);
  out.Put("FontBBox ");
  PutBox(out, font.FontBBox);
  out.EndLine();
  for (const Height& height : plan.heights) {
    if (height.value) NumberLine(out, height.keyword, *height.value);
  }
}

void CharLine(Sink& out, const Type1Font& font, int code, std::uint32_t glyph) {
  const Type1Glyph& g = font.glyphs[glyph];
  out.Put("C ");
  out.Decimal(code);
  out.Put(" ; WX ");
  out.Decimal(g.advance);
  out.Put(" ; N ");
  out.Put(font.Name(g));
  out.Put(" ; B ");
  PutBox(out, g.box);
  out.Line(" ;");
}

// Calls line(code, glyph) for each character line, in order: every code of
// the built-in encoding, then every glyph no code reaches with -1; never
// .notdef, nor a glyph whose name cannot be written.
template <class Line>
void ForEachCharLine(const Type1Font& font, const Plan& plan, Line line) {
  std::vector<bool> encoded(font.glyphs.size());
  auto shown = [&](std::uint32_t glyph) {
    return plan.written[glyph] && font.Name(glyph) != ".notdef";
  };
  for (int code = 0; code < 256; ++code) {
    const std::uint32_t glyph = font.encoding[static_cast<std::size_t>(code)];
    if (glyph == Type1Font::kNoGlyph || !shown(glyph)) continue;
    encoded[glyph] = true;
    line(code, glyph);
  }
  for (std::uint32_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    if (!encoded[glyph] && shown(glyph)) line(-1, glyph);
  }
}

void WriteCharMetrics(Sink& out, const Type1Font& font, const Plan& plan) {
  NumberLine(out, "StartCharMetrics ", plan.char_lines);
  ForEachCharLine(font, plan,
                  [&](int code, std::uint32_t glyph) { CharLine(out, font, code, glyph); });
  out.Line("EndCharMetrics");
}

std::uint32_t CountCharLines(const Type1Font& font, const Plan& plan) {
  std::uint32_t lines = 0;
  ForEachCharLine(font, plan, [&lines](int, std::uint32_t) { ++lines; });
  return lines;
}

void WriteKerning(const Run& run, const Type1Font& font, const Plan& plan) {
  const KernLines pairs{static_cast<std::uint32_t>(plan.pairs.size()), [&](Sink& out) {
                          for (const Kern& kern : plan.pairs) {
                            out.Put("KPX ");
                            out.Put(font.Name(kern.first));
                            out.Put(' ');
                            out.Put(font.Name(kern.second));
                            out.Put(' ');
                            out.Decimal(kern.amount);
                            out.EndLine();
                          }
                        }};
  const KernLines tracks{
      plan.tracks.count, [&](Sink& out) {
        for (std::uint32_t i = 0; i < plan.tracks.count; ++i) {
          WriteTrackKern(out, run.image,
                         static_cast<std::uint16_t>(plan.tracks.first + kKernTrackSize * i));
        }
      }};
  WriteKernData(run.out, pairs, tracks);
}

}  // namespace

std::string PfmFontName(const PfmImage& image) { return DriverInfo(image); }

namespace {

// Giving the font says the PFM is a PostScript font's.
void CheckPfm(Run& run) {
  run.is_postscript_device = true;
  run.extension = kExtension;
  CheckHeader(run);
  CheckExtension(run);
}

}  // namespace

std::array<std::uint32_t, 256> PfmCodeGlyphs(const Type1Font& font, std::uint8_t charset) {
  if (charset != 0) return font.encoding;
  std::array<std::uint32_t, 256> glyphs;
  glyphs.fill(Type1Font::kNoGlyph);
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    for (std::string_view name : Windows1252GlyphNames(static_cast<std::uint8_t>(code))) {
      if (name == ".notdef") break;
      if (const std::uint32_t glyph = font.Find(name); glyph != Type1Font::kNoGlyph) {
        glyphs[code] = glyph;
        break;
      }
    }
  }
  return glyphs;
}

ItalicAngleChoice CompleteItalicAngle(const PfmImage& image, const Type1Font& font) {
  auto upright_enough = [](double degrees) { return degrees >= -90 && degrees <= 90; };
  if (upright_enough(font.ItalicAngle)) return {font.ItalicAngle, ""};
  const std::string found =
      "the font's ItalicAngle " + RealText(font.ItalicAngle) + " is outside -90..90 degrees; ";
  // Only the low 16 bits locate the EXTTEXTMETRIC; 0 there means none.
  const auto metrics =
      static_cast<std::uint16_t>(ExtensionField(image, kExtension, extension::dfExtMetricsOffset));
  if (metrics == 0) return {0, found + "the PFM has no EXTTEXTMETRIC, and 0 is written"};
  const auto slant = static_cast<std::int16_t>(MetricField(image, metrics, etm::etmSlant));
  const double degrees = slant / 10.0;
  const std::string pfm = "the PFM's etmSlant " + std::to_string(slant);
  if (!upright_enough(degrees)) return {0, found + pfm + " is as far out, and 0 is written"};
  return {degrees, found + pfm + ", " + RealText(degrees) + " degrees, is written"};
}

void CheckCompletePfm(PfmImage& image, std::string_view pfm_file_name) {
  Sink unused;
  Run run(image, false, pfm_file_name, unused);
  CheckPfm(run);
}

namespace {

// Every check, then everything the writing needs.
Plan MakePlan(Run& run, const Type1Font& font, std::string_view font_file_name) {
  CheckPfm(run);
  // Only the low 16 bits locate the EXTTEXTMETRIC; 0 there means none.
  if (auto metrics = static_cast<std::uint16_t>(ExtensionField(run, extension::dfExtMetricsOffset));
      metrics != 0) {
    run.ext_metrics = metrics;
  }
  CheckNames(run, font, font_file_name);
  Plan plan;
  PlanGlyphs(font, plan);
  PlanKerning(run, font, plan);
  Heights pfm{};
  if (run.ext_metrics) pfm = PfmHeights(run);
  PlanHeights(pfm, font, plan);
  plan.italic_angle = CompleteItalicAngle(run.image, font);
  PlanWarnings(font, font_file_name, true, plan);
  return plan;
}

}  // namespace

CompleteMetrics PlanCompleteMetrics(PfmImage& image, const Type1Font& font,
                                    std::string_view pfm_file_name,
                                    std::string_view font_file_name) {
  Sink unused;
  Run run(image, false, pfm_file_name, unused);
  Plan plan = MakePlan(run, font, font_file_name);
  CompleteMetrics metrics;
  metrics.pairs = std::move(plan.pairs);
  metrics.cap_height = plan.heights[0].value;
  metrics.x_height = plan.heights[1].value;
  metrics.ext_metrics = run.ext_metrics;
  metrics.code_glyphs = std::move(plan.code_glyphs);
  metrics.italic_angle = plan.italic_angle.degrees;
  metrics.warnings = std::move(plan.warnings);
  return metrics;
}

std::vector<Warning> WriteCompleteAfm(PfmImage& image, const Type1Font& font,
                                      std::string_view pfm_file_name,
                                      std::string_view font_file_name, Sink& out) {
  Run run(image, false, pfm_file_name, out);
  Plan plan = MakePlan(run, font, font_file_name);
  plan.char_lines = CountCharLines(font, plan);

  WriteHeader(out, font, plan, run.pfm_file_name, font_file_name);
  WriteCharMetrics(out, font, plan);
  WriteKerning(run, font, plan);
  EndFontMetrics(run);
  return std::move(plan.warnings);
}

ItalicAngleChoice FontAloneItalicAngle(const Type1Font& font) {
  if (font.ItalicAngle >= -90 && font.ItalicAngle <= 90) return {font.ItalicAngle, ""};
  return {0, "the font's ItalicAngle " + RealText(font.ItalicAngle) +
                 " is outside -90..90 degrees; with no PFM to give etmSlant, 0 is written"};
}

CompleteMetrics FontAloneMetrics(const Type1Font& font, std::string_view font_file_name) {
  Plan plan;
  PlanGlyphs(font, plan);
  PlanHeights(Heights{}, font, plan);
  plan.italic_angle = FontAloneItalicAngle(font);
  PlanWarnings(font, font_file_name, false, plan);
  CompleteMetrics metrics;
  metrics.cap_height = plan.heights[0].value;
  metrics.x_height = plan.heights[1].value;
  metrics.italic_angle = plan.italic_angle.degrees;
  metrics.warnings = std::move(plan.warnings);
  return metrics;
}

std::vector<Warning> WriteFontAloneAfm(const Type1Font& font, std::string_view font_file_name,
                                       Sink& out) {
  Plan plan;
  PlanGlyphs(font, plan);
  PlanHeights(Heights{}, font, plan);
  plan.italic_angle = FontAloneItalicAngle(font);
  PlanWarnings(font, font_file_name, false, plan);
  plan.char_lines = CountCharLines(font, plan);

  WriteHeader(out, font, plan, "", font_file_name);
  WriteCharMetrics(out, font, plan);
  out.Line("EndFontMetrics");
  return std::move(plan.warnings);
}

}  // namespace kelmetra
