// In-process conversion benchmarks over builder fonts: a typical Latin text
// font, a worst case, and a series over the number of kerning pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/check_pfm.h"
#include "check/report.h"
#include "core/image.h"
#include "core/sink.h"
#include "pfm_builder.h"
#include "walk/convert.h"

namespace {

using kelmetra::PfmImage;
using kelmetra::testing::Build;
using kelmetra::testing::KernPairRecord;
using kelmetra::testing::PfmFont;

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kLetterCount = sizeof kLetters - 1;

// Distinct pairs of ANSI letters, so every record becomes a KPX line.
std::vector<KernPairRecord> LetterPairs(std::size_t count) {
  std::vector<KernPairRecord> pairs;
  pairs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t k = i % (kLetterCount * kLetterCount);
    pairs.push_back({static_cast<std::uint8_t>(kLetters[k / kLetterCount]),
                     static_cast<std::uint8_t>(kLetters[k % kLetterCount]),
                     static_cast<std::int16_t>(-10 - static_cast<int>(i % 120))});
  }
  return pairs;
}

std::vector<std::uint16_t> Widths(std::size_t count) {
  std::vector<std::uint16_t> widths(count);
  for (std::size_t i = 0; i < count; ++i)
    widths[i] = static_cast<std::uint16_t>(250 + (i * 37) % 550);
  return widths;
}

PfmFont LatinFont() {
  PfmFont font;
  font.face = "Bench";
  font.driver_info = "Bench-Roman";
  font.first_char = 32;
  font.last_char = 255;
  font.widths = Widths(224);
  return font;
}

// A file holds at most 32768 bytes, so a larger pair count keeps as many
// real records as fit and lets etmKernPairs claim the rest: those records
// lie past the end (read as zeros) or wrap round to the file's start.
std::vector<std::uint8_t> WithPairs(PfmFont font, std::size_t wanted) {
  font.pairs = std::vector<KernPairRecord>{};
  const std::size_t bare = Build(font).size();
  const std::size_t fit = (PfmImage::kCapacity - bare) / 4;
  font.pairs = LetterPairs(std::min(wanted, fit));
  font.metrics->kern_pairs = static_cast<std::uint16_t>(wanted);
  return Build(font);
}

std::vector<std::uint8_t> TypicalFont() {
  PfmFont font = LatinFont();
  font.pairs = LetterPairs(1000);
  font.tracks = std::vector<kelmetra::testing::KernTrackRecord>{
      {-1, 6, 0, 72, -40}, {-2, 6, -10, 72, -80}, {-3, 6, -20, 72, -120}};
  return Build(font);
}

std::vector<std::uint8_t> WorstCaseFont() {
  PfmFont font = LatinFont();
  font.first_char = 0;
  font.last_char = 255;
  font.widths = Widths(256);
  return WithPairs(font, 65535);
}

// Time per file: a fresh image per call (the walk changes a byte in place),
// one output buffer reused as the program's own is.
void ConvertFile(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool verbose) {
  PfmImage image;
  kelmetra::Sink out;
  std::size_t output_size = 0;
  for (auto _ : state) {
    image.Assign(bytes.data(), bytes.size());
    out.clear();
    bool complete = kelmetra::Convert(image, verbose, "bench.pfm", out);
    if (!complete) {
      state.SkipWithError("the font did not convert");
      return;
    }
    output_size = out.contents().size();
    benchmark::DoNotOptimize(out.contents().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output_size));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["pfm_bytes"] = static_cast<double>(bytes.size());
  state.counters["out_bytes"] = static_cast<double>(output_size);
}

void Typical(benchmark::State& state, bool verbose) {
  static const std::vector<std::uint8_t> bytes = TypicalFont();
  ConvertFile(state, bytes, verbose);
}

void WorstCase(benchmark::State& state, bool verbose) {
  static const std::vector<std::uint8_t> bytes = WorstCaseFont();
  ConvertFile(state, bytes, verbose);
}

void KernPairs(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes =
      WithPairs(LatinFont(), static_cast<std::size_t>(state.range(0)));
  ConvertFile(state, bytes, false);
}

// --check of a file as the mode runs it: the image loaded, every check,
// the text report written.
void CheckFile(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  PfmImage image(PfmImage::kCheckCapacity);
  kelmetra::Sink out;
  for (auto _ : state) {
    image.Assign(bytes.data(), bytes.size());
    kelmetra::FileReport report;
    report.file = "bench.pfm";
    kelmetra::CheckPfm(image, kelmetra::CheckFor::kBothModes, report);
    report.Finish();
    out.clear();
    kelmetra::WriteTextReport(std::span(&report, 1), false, out);
    benchmark::DoNotOptimize(out.contents().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["out_bytes"] = static_cast<double>(out.contents().size());
}

void TypicalCheck(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = TypicalFont();
  CheckFile(state, bytes);
}

void WorstCaseCheck(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = WorstCaseFont();
  CheckFile(state, bytes);
}

BENCHMARK_CAPTURE(Typical, afm, false);
BENCHMARK_CAPTURE(Typical, verbose, true);
BENCHMARK_CAPTURE(WorstCase, afm, false);
BENCHMARK_CAPTURE(WorstCase, verbose, true);
BENCHMARK(TypicalCheck)->Name("Typical/check");
BENCHMARK(WorstCaseCheck)->Name("WorstCase/check");
BENCHMARK(KernPairs)->Arg(100)->Arg(1000)->Arg(10000)->Arg(65535);

bool WriteFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

// `--write-typical PATH` writes the typical font for the whole-program
// comparison instead of running the benchmarks.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-typical") == 0) {
    if (WriteFile(argv[2], TypicalFont())) return 0;
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
