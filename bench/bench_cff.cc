// The CFF table of three corpus fonts, in process: the whole conversion from
// the PFB's bytes (reading the program, converting every charstring, writing
// the table), on one thread and for the large font on several, and the
// table writer alone. Counters give the cost per glyph.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cff/cff_font.h"
#include "cff/from_type1.h"
#include "corpus_file.h"
#include "font/type1_font.h"

namespace {

void PerGlyph(benchmark::State& state, std::size_t glyphs) {
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["per_glyph"] = benchmark::Counter(
      static_cast<double>(glyphs),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Convert(benchmark::State& state, const char* relative, unsigned threads) {
  const std::vector<std::uint8_t> bytes = CorpusFile(relative);
  if (bytes.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  std::size_t glyphs = 0;
  for (auto _ : state) {
    const kelmetra::CffFont font =
        kelmetra::MakeCffFont(kelmetra::LoadType1Program(bytes), threads);
    glyphs = font.glyphs.size();
    benchmark::DoNotOptimize(kelmetra::WriteCffTable(font));
  }
  PerGlyph(state, glyphs);
}

void WriteTable(benchmark::State& state, const char* relative) {
  const std::vector<std::uint8_t> bytes = CorpusFile(relative);
  if (bytes.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  const kelmetra::CffFont font = kelmetra::MakeCffFont(kelmetra::LoadType1Program(bytes));
  for (auto _ : state) benchmark::DoNotOptimize(kelmetra::WriteCffTable(font));
  PerGlyph(state, font.glyphs.size());
}

BENCHMARK_CAPTURE(Convert, uhvr8a, "urw/uhvr8a.pfb", 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, cmr10, "ams-cm/cmr10.pfb", 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, DejaVuSans, "more/DejaVuSans.pfb", 1)->Unit(benchmark::kMicrosecond);
// As a single --otf run converts it: on up to 8 threads.
BENCHMARK_CAPTURE(Convert, DejaVuSans_8_threads, "more/DejaVuSans.pfb", 8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WriteTable, uhvr8a, "urw/uhvr8a.pfb")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WriteTable, cmr10, "ams-cm/cmr10.pfb")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WriteTable, DejaVuSans, "more/DejaVuSans.pfb")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
