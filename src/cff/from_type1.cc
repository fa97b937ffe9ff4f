#include "cff/from_type1.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cff/type1_charstrings.h"

namespace kelmetra {
namespace {

std::string NumberText(double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// FreeType cannot say which Private values the font gave; one equal to the
// format's default means the same left out, so only the others are written.
CffPrivate PrivateOf(const Type1Private& p) {
  CffPrivate out;
  out.BlueValues = p.BlueValues;
  out.OtherBlues = p.OtherBlues;
  out.FamilyBlues = p.FamilyBlues;
  out.FamilyOtherBlues = p.FamilyOtherBlues;
  out.StemSnapH = p.StemSnapH;
  out.StemSnapV = p.StemSnapV;
  if (p.BlueScale != 0.039625) out.BlueScale = p.BlueScale;
  if (p.BlueShift != 7) out.BlueShift = p.BlueShift;
  if (p.BlueFuzz != 1) out.BlueFuzz = p.BlueFuzz;
  if (p.StdHW != 0) out.StdHW = p.StdHW;
  if (p.StdVW != 0) out.StdVW = p.StdVW;
  if (p.ExpansionFactor != 0.06) out.ExpansionFactor = p.ExpansionFactor;
  if (p.ForceBold) out.ForceBold = true;
  if (p.LanguageGroup != 0) out.LanguageGroup = p.LanguageGroup;
  return out;
}

struct GlyphRange {
  std::uint32_t begin = 0, end = 0;
  std::vector<std::pair<std::uint32_t, std::string>> problems;  // by glyph, in order
  std::exception_ptr failure;  // what ended the range early, for the caller
};

void ConvertRange(const Type1Program& program, GlyphRange& range, std::vector<CffGlyph>& glyphs) {
  try {
    CharstringScratch scratch;
    std::string problem;
    for (std::uint32_t index = range.begin; index < range.end; ++index) {
      glyphs[index] = ConvertType1Glyph(program, index, problem, scratch);
      if (!problem.empty()) range.problems.emplace_back(index, problem);
    }
  } catch (...) {
    range.failure = std::current_exception();
  }
}

}  // namespace

CffFont MakeCffFont(const Type1Program& program, unsigned threads, std::size_t glyphs_per_thread) {
  const Type1Font& font = program.font;
  CffFont out;
  out.FontName = font.FontName;
  out.version = font.Version;
  out.Notice = font.Notice;
  out.Copyright = program.Copyright;
  out.FullName = font.FullName;
  out.FamilyName = font.FamilyName;
  out.Weight = font.Weight;
  out.isFixedPitch = font.IsFixedPitch;
  out.ItalicAngle = font.ItalicAngle;
  out.UnderlinePosition = font.UnderlinePosition;
  out.UnderlineThickness = font.UnderlineThickness;
  out.PaintType = program.PaintType;
  out.FontMatrix = program.FontMatrix;
  out.standard_encoding = font.StandardEncoded;
  for (unsigned code = 0; code < 256; ++code) {
    const std::uint32_t glyph = font.encoding[code];
    out.encoding[code] = glyph == Type1Font::kNoGlyph ? -1 : static_cast<std::int32_t>(glyph);
  }
  out.private_dict = PrivateOf(program.private_values);
  out.warnings = font.warnings;

  // The glyphs in contiguous ranges, one a thread, each result in its
  // place: the same bytes and warnings for any count.
  const std::size_t count = font.glyphs.size();
  out.glyphs.resize(count);
  const std::size_t wanted = count / std::max<std::size_t>(glyphs_per_thread, 1);
  // Asking for the processors reads a file on some systems: only when it counts.
  if (threads == kProcessorThreads && wanted > 1) {
    threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  }
  const std::size_t parts = std::clamp<std::size_t>(wanted, 1, std::max(threads, 1u));
  std::vector<GlyphRange> ranges(parts);
  for (std::size_t k = 0; k < parts; ++k) {
    ranges[k].begin = static_cast<std::uint32_t>(count * k / parts);
    ranges[k].end = static_cast<std::uint32_t>(count * (k + 1) / parts);
  }
  {
    std::vector<std::thread> workers;
    // Whatever happens here, the workers finish before their ranges go.
    struct JoinAll {
      std::vector<std::thread>& threads;
      ~JoinAll() {
        for (std::thread& thread : threads) thread.join();
      }
    } join_all{workers};
    std::size_t started = 1;  // range 0 is this thread's
    for (; started < parts; ++started) {
      try {
        workers.emplace_back(ConvertRange, std::cref(program), std::ref(ranges[started]),
                             std::ref(out.glyphs));
      } catch (const std::system_error&) {
        break;  // the ranges left are converted here
      }
    }
    ConvertRange(program, ranges[0], out.glyphs);
    for (std::size_t k = started; k < parts; ++k) ConvertRange(program, ranges[k], out.glyphs);
  }
  for (const GlyphRange& range : ranges) {
    if (range.failure) std::rethrow_exception(range.failure);
  }
  for (const GlyphRange& range : ranges) {
    for (const auto& [index, problem] : range.problems) {
      const CffGlyph& glyph = out.glyphs[index];
      out.warnings.push_back("the charstring of glyph " + glyph.name + " cannot be converted (" +
                             problem + "); the glyph is written empty, " + NumberText(glyph.width) +
                             " wide");
    }
  }
  return out;
}

bool MeasureFromCff(const Type1Program& program, const CffFont& cff, Type1Font& metrics) {
  constexpr std::array<double, 6> kThousandPerEm{0.001, 0, 0, 0.001, 0, 0};
  if (program.FontMatrix != kThousandPerEm || cff.FontMatrix != kThousandPerEm) return false;
  // A glyph that could not be converted added a warning to the font's.
  if (cff.warnings.size() != program.font.warnings.size()) return false;
  if (cff.glyphs.size() != metrics.glyphs.size()) return false;
  for (const CffGlyph& glyph : cff.glyphs) {
    if (!glyph.whole_points || glyph.width != std::floor(glyph.width) ||
        std::abs(glyph.width) > 1e9) {
      return false;
    }
  }
  // The reader's rounding: a value within a billionth of a whole unit is
  // that unit, so noise never widens a box.
  constexpr double kSlack = 1e-9;
  auto whole = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
  };
  for (std::size_t i = 0; i < cff.glyphs.size(); ++i) {
    const CffGlyph& from = cff.glyphs[i];
    Type1Glyph& to = metrics.glyphs[i];
    to.advance = static_cast<std::int32_t>(from.width);
    to.has_outline = from.has_outline;
    to.box = {};
    if (from.has_outline) {
      to.box = {whole(std::floor(from.x_min + kSlack)), whole(std::floor(from.y_min + kSlack)),
                whole(std::ceil(from.x_max - kSlack)), whole(std::ceil(from.y_max - kSlack))};
    }
  }
  return true;
}

}  // namespace kelmetra
