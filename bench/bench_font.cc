// In-process Type 1 reading, for the AFM and for the OpenType font, and
// complete conversion of three corpus fonts: the URW Helvetica, with
// StandardEncoding and 320 glyphs, Computer Modern Roman, with its own
// encoding, and DejaVu Sans, with 6,108 glyphs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "complete/complete_afm.h"
#include "core/image.h"
#include "core/sink.h"
#include "corpus_file.h"
#include "font/type1_font.h"

namespace {

void LoadFont(benchmark::State& state, const char* relative) {
  const std::vector<std::uint8_t> bytes = CorpusFile(relative);
  if (bytes.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kelmetra::LoadType1Font(bytes));
}

// The program the OpenType font is made from: FreeType's face opening and
// the names, charstrings and subroutines taken from it.
void LoadProgram(benchmark::State& state, const char* relative) {
  const std::vector<std::uint8_t> bytes = CorpusFile(relative);
  if (bytes.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kelmetra::LoadType1Program(bytes));
}

// Font and PFM bytes in memory, to the finished AFM text.
void Convert(benchmark::State& state, const char* font_file, const char* pfm_file) {
  const std::vector<std::uint8_t> font_bytes = CorpusFile(font_file);
  const std::vector<std::uint8_t> pfm_bytes = CorpusFile(pfm_file);
  kelmetra::PfmImage image;
  if (font_bytes.empty() || !image.Assign(pfm_bytes.data(), pfm_bytes.size())) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) {
    kelmetra::Sink out;
    kelmetra::WriteCompleteAfm(image, kelmetra::LoadType1Font(font_bytes), pfm_file, font_file,
                               out);
    benchmark::DoNotOptimize(out.contents().data());
  }
}

BENCHMARK_CAPTURE(LoadFont, uhvr8a, "urw/uhvr8a.pfb")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadFont, cmr10, "ams-cm/cmr10.pfb")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadFont, DejaVuSans, "more/DejaVuSans.pfb")->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(LoadProgram, uhvr8a, "urw/uhvr8a.pfb")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadProgram, cmr10, "ams-cm/cmr10.pfb")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadProgram, DejaVuSans, "more/DejaVuSans.pfb")->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(Convert, uhvr8a, "urw/uhvr8a.pfb", "urw/uhvr8a.pfm")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, cmr10, "ams-cm/cmr10.pfb", "ams-cm/cmr10.pfm")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, DejaVuSans, "more/DejaVuSans.pfb", "more/DejaVuSans.pfm")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
