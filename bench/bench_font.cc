// In-process Type 1 reading of two corpus fonts: the URW Helvetica, with
// StandardEncoding and 316 glyphs, and Computer Modern Roman, with its own
// encoding.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "font/type1_font.h"

namespace {

std::vector<std::uint8_t> CorpusFile(const char* relative) {
  const char* dir = std::getenv("KELMETRA_CORPUS");
  std::filesystem::path path =
      std::filesystem::path(dir ? dir : KELMETRA_SOURCE_DIR "/../shared/corpus") / relative;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void LoadFont(benchmark::State& state, const char* relative) {
  const std::vector<std::uint8_t> bytes = CorpusFile(relative);
  if (bytes.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kelmetra::LoadType1Font(bytes));
}

BENCHMARK_CAPTURE(LoadFont, uhvr8a, "urw/uhvr8a.pfb")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadFont, cmr10, "ams-cm/cmr10.pfb")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
