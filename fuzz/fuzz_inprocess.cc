// The in-process target: no process starts, no file is touched, so long runs
// reach tens of millions of inputs. Each input is a PFM, a Type 1 font or
// both (see inprocess_input.h); the default modes and the complete AFM run
// on it, and every complete AFM must pass the structure check. A font is
// also converted to CFF: every glyph ends in endchar, and the table is
// written, reading back whole, or refused with its reason.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "afm_check.h"
#include "cff/cff_font.h"
#include "cff/from_type1.h"
#include "cff_reader.h"
#include "cff_stand_in.h"
#include "check/check_pfm.h"
#include "check/font_checks.h"
#include "check/report.h"
#include "complete/complete_afm.h"
#include "convert_checks.h"
#include "core/errors.h"
#include "core/fields.h"
#include "core/image.h"
#include "core/readers.h"
#include "core/sink.h"
#include "font/type1_font.h"
#include "inprocess_input.h"
#include "opentype/opentype_font.h"
#include "opentype/sfnt.h"

namespace {

using kelmetra::PfmImage;
using kelmetra::Sink;
using kelmetra::Type1Font;
using kelmetra::fuzz::Check;

struct Fixtures {
  std::vector<std::optional<Type1Font>> fonts;  // empty where the corpus is absent
  std::vector<std::unique_ptr<PfmImage>> pfms;
};

std::optional<Type1Font> LoadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return kelmetra::LoadType1Font(bytes);
}

// Made once, before the first input.
const Fixtures& TheFixtures() {
  static const Fixtures fixtures = [] {
    Fixtures f;
    for (const auto& source : kelmetra::fuzz::BuiltFonts()) {
      f.fonts.push_back(kelmetra::LoadType1Font(kelmetra::testing::BuildType1(source)));
    }
    for (const char* name : kelmetra::fuzz::kCorpusFonts) {
      f.fonts.push_back(LoadFile(kelmetra::fuzz::CorpusDir() / name));
    }
    for (const auto& pfm : kelmetra::fuzz::FixedPfms()) {
      const std::vector<std::uint8_t> bytes = kelmetra::testing::Build(pfm);
      auto image = std::make_unique<PfmImage>();
      Check(image->Assign(bytes.data(), bytes.size()));
      f.pfms.push_back(std::move(image));
    }
    return f;
  }();
  return fixtures;
}

// A font FreeType refuses is an expected outcome; anything else thrown is a
// finding.
std::optional<Type1Font> LoadFont(std::span<const std::uint8_t> bytes) {
  try {
    return kelmetra::LoadType1Font(bytes);
  } catch (const kelmetra::FontError&) {
    return std::nullopt;
  } catch (...) {
    Check(false);
  }
  return std::nullopt;
}

// A font FreeType reads converts glyph by glyph, an unconvertible charstring
// becoming a bare endchar; the table is written, or refused as CffError.
void CheckCff(std::span<const std::uint8_t> bytes) {
  kelmetra::Type1Program program;
  try {
    program = kelmetra::LoadType1Program(bytes);
  } catch (const kelmetra::FontError&) {
    return;
  } catch (...) {
    Check(false);
  }
  try {
    const kelmetra::CffFont font = kelmetra::MakeCffFont(program);
    Check(font.glyphs.size() == program.font.glyphs.size());
    for (const kelmetra::CffGlyph& glyph : font.glyphs) {
      Check(!glyph.charstring.empty() && glyph.charstring.back() == 14);
      Check(!glyph.has_outline || (glyph.x_min <= glyph.x_max && glyph.y_min <= glyph.y_max));
    }
    try {
      const std::vector<std::uint8_t> table = kelmetra::WriteCffTable(font);
      const kelmetra::testing::ReadCff read = kelmetra::testing::ReadCffTable(table);
      Check(read.charstrings.size() == font.glyphs.size());
      Check(read.end == table.size());
    } catch (const kelmetra::CffError& e) {
      Check(*e.what() != '\0');
    }
  } catch (...) {
    Check(false);
  }
}

// The OpenType font of a pair the complete AFM takes, around a stand-in for
// the CFF: whole, summed right and recognised as this program's, or refused
// for a limit of the format.
void CheckOpenType(const PfmImage& pristine, const Type1Font& font) {
  static PfmImage work;
  work = pristine;
  const kelmetra::CffFont cff = kelmetra::testing::StandInCffFont(font);
  kelmetra::OpenTypeOptions options;
  options.pfm_file_name = "fuzz.pfm";
  options.font_file_name = "fuzz.pfb";
  // The font is built around a CFF table that takes the stand-in.
  std::optional<kelmetra::CffTable> table;
  try {
    table.emplace(cff);
  } catch (const kelmetra::CffError& e) {
    Check(*e.what() != '\0');
    return;
  }
  try {
    const kelmetra::OpenTypeFont otf = kelmetra::MakeOpenTypeFont(work, font, cff, *table, options);
    Check(otf.bytes.size() % 4 == 0);
    Check(kelmetra::TableChecksum(otf.bytes) == 0xB1B0AFBA);
    Check(kelmetra::IsKelmetraOpenType(otf.bytes));
  } catch (const kelmetra::FatalError& e) {
    Check(!e.reasons().empty());
  } catch (...) {
    Check(false);
  }
}

// The complete AFM refuses with FatalError before writing anything, or
// writes a well-formed AFM 4.1; false when it refused.
bool CheckComplete(const PfmImage& pristine, const Type1Font& font) {
  static PfmImage work;
  static Sink out;
  work = pristine;
  out.clear();
  try {
    kelmetra::WriteCompleteAfm(work, font, "fuzz.pfm", "fuzz.pfb", out);
  } catch (const kelmetra::FatalError&) {
    Check(out.contents().empty());
    return false;
  } catch (...) {
    Check(false);
  }
  Check(out.contents().starts_with("StartFontMetrics 4.1\r\n"));
  Check(kelmetra::testing::AfmStructureProblem(out.contents()).empty());
  CheckOpenType(pristine, font);
  return true;
}

// --check on the same bytes: every finding reported, in both forms, with
// the font when there is one; the report never comes out empty. With the
// font, an error exactly when the complete AFM refuses the pair.
void CheckReport(const PfmImage& image, const Type1Font* font) {
  static Sink out;
  kelmetra::FileReport report;
  report.file = "fuzz.pfm";
  const auto check_for =
      font != nullptr ? kelmetra::CheckFor::kFontMode : kelmetra::CheckFor::kBothModes;
  kelmetra::CheckPfm(image, check_for, report);
  if (font != nullptr) kelmetra::CheckAgainstFont(image, *font, report);
  report.Finish();
  for (const kelmetra::Finding& finding : report.findings) Check(!finding.message.empty());
  if (font != nullptr) {
    Check((report.Count(kelmetra::Severity::kError) != 0) == !CheckComplete(image, *font));
  }
  out.clear();
  kelmetra::WriteTextReport(std::span(&report, 1), true, out);
  Check(out.contents().ends_with(" notes\n") || out.contents().ends_with(" note\n"));
  out.clear();
  kelmetra::WriteJsonReport(std::span(&report, 1), true, out);
  Check(out.contents().starts_with("[") && out.contents().ends_with("]\n"));
}

// A PFM that declares tens of thousands of kerning records gives outputs of
// many megabytes, and such inputs would take most of the run. Real files hold
// at most 512 pairs and 16 tracks, and their AFM text stays well below 256 KB;
// the whole-program target takes the rest.
constexpr std::size_t kAfmBudget = 256 * 1024;

// The counts where the complete AFM takes them; the default modes may find
// them elsewhere, and kAfmBudget stops those.
bool WithinBudget(const PfmImage& image) {
  using namespace kelmetra;
  constexpr std::uint16_t kExtension = SizeOf(kPfmHeader);  // a PostScript font's
  const auto metrics =
      static_cast<std::uint16_t>(ExtensionField(image, kExtension, extension::dfExtMetricsOffset));
  return metrics == 0 || (MetricField(image, metrics, etm::etmKernPairs) <= 1024 &&
                          MetricField(image, metrics, etm::etmKernTracks) <= 64);
}

// The PFM bytes as an image, checked in both default modes on the way;
// false for an input past the budget.
bool RandomPfm(const std::uint8_t* data, std::size_t size, PfmImage& image) {
  if (size > PfmImage::kCapacity || !image.Assign(data, size) || !WithinBudget(image)) {
    return false;
  }
  return kelmetra::fuzz::CheckDefaultModes(image, data, size, kelmetra::fuzz::Hash(data, size),
                                           kAfmBudget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Fixtures& fixtures = TheFixtures();
  const unsigned mode = data[0] % kelmetra::fuzz::kModes;
  const unsigned choice = data[0] / kelmetra::fuzz::kModes;
  ++data;
  --size;
  static PfmImage pfm;
  switch (mode) {
    case kelmetra::fuzz::kRandomPfm: {
      const auto& font = fixtures.fonts[choice % fixtures.fonts.size()];
      if (!RandomPfm(data, size, pfm)) return 0;
      CheckReport(pfm, font ? &*font : nullptr);
      break;
    }
    case kelmetra::fuzz::kRandomFont: {
      const auto font = LoadFont({data, size});
      if (font) CheckComplete(*fixtures.pfms[choice % fixtures.pfms.size()], *font);
      CheckCff({data, size});
      break;
    }
    default: {
      if (size < 2) return 0;
      const std::size_t pfm_size = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
      data += 2;
      size -= 2;
      if (!RandomPfm(data, pfm_size, pfm)) return 0;
      const auto font = LoadFont({data + pfm_size, size - pfm_size});
      CheckReport(pfm, font ? &*font : nullptr);
      break;
    }
  }
  return 0;
}
