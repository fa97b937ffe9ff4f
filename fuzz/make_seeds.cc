// Writes builder fixtures into a directory as the fuzzer's starting corpus:
// one font per structure the walk knows, plus damaged variants.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pfm_builder.h"

namespace fs = std::filesystem;
using namespace kelmetra::testing;

namespace {

bool Write(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(dir / (name + ".pfm"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::uint16_t> Widths(std::size_t count) {
  std::vector<std::uint16_t> widths(count);
  for (std::size_t i = 0; i < count; ++i)
    widths[i] = static_cast<std::uint16_t>(200 + (i * 53) % 700);
  return widths;
}

std::vector<KernPairRecord> Pairs() {
  return {{'A', 'V', -80},  {'T', 'o', -90}, {'L', 'T', -75},
          {0x93, 'A', -20}, {'f', 0x92, 30}, {1, 2, 5}};
}

std::vector<KernTrackRecord> Tracks() {
  return {{-1, 6, 0, 72, -40}, {-2, 6, -10, 72, -80}, {-3, 6, -20, 72, -120}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code error;
  fs::create_directories(dir, error);
  bool ok = true;

  PfmFont plain;
  ok = Write(dir, "plain", Build(plain)) && ok;

  PfmFont full = SampleDemiFont();
  full.origins = std::vector<std::uint16_t>(full.widths->size() + 1, 0);
  full.pairs = Pairs();
  full.tracks = Tracks();
  full.pair_count_word = true;
  full.track_count_word = true;
  const std::vector<std::uint8_t> full_bytes = Build(full);
  ok = Write(dir, "every-table", full_bytes) && ok;

  PfmFont pairs;
  pairs.widths = Widths(224);
  pairs.pairs = Pairs();
  pairs.pair_count_word = true;
  ok = Write(dir, "kern-pairs-count-word", Build(pairs)) && ok;
  pairs.pair_count_word = false;
  ok = Write(dir, "kern-pairs", Build(pairs)) && ok;

  PfmFont tracks;
  tracks.tracks = Tracks();
  ok = Write(dir, "track-table", Build(tracks)) && ok;
  tracks.track_count_word = true;
  ok = Write(dir, "track-table-count-word", Build(tracks)) && ok;

  PfmFont pcl;
  pcl.device = "PCL / HP Laserjet";
  pcl.type = 0x0080;
  pcl.charset = 8;
  pcl.char_offsets.assign(std::size_t{pcl.last_char} - pcl.first_char + 2, 0);
  for (std::size_t i = 0; i < pcl.char_offsets.size(); ++i) {
    pcl.char_offsets[i] = static_cast<std::uint16_t>(0x400 + 16 * i);
  }
  pcl.widths = Widths(224);
  ok = Write(dir, "pcl-char-offsets", Build(pcl)) && ok;

  PfmFont symbol;
  symbol.charset = 2;
  symbol.first_char = 0;
  symbol.last_char = 255;
  symbol.widths = Widths(256);
  symbol.pairs = Pairs();
  ok = Write(dir, "symbol-all-codes", Build(symbol)) && ok;
  PfmFont oem = symbol;
  oem.charset = 255;
  oem.pitch_and_family = 0x30;
  ok = Write(dir, "oem-fixed-pitch", Build(oem)) && ok;

  // The remaining character sets the notes name.
  for (std::uint8_t charset : {128, 200}) {
    PfmFont other;
    other.charset = charset;
    other.pitch_and_family = 0x50;
    ok = Write(dir, "charset-" + std::to_string(charset), Build(other)) && ok;
  }

  PfmFont no_metrics;
  no_metrics.metrics.reset();
  no_metrics.pairs = Pairs();
  ok = Write(dir, "pairs-without-metrics", Build(no_metrics)) && ok;

  // A pair count far past the table: the records wrap and read zeros.
  PfmFont wrap = pairs;
  wrap.metrics->kern_pairs = 65535;
  wrap.metrics->kern_tracks = 40;
  ok = Write(dir, "pair-count-past-file", Build(wrap)) && ok;

  // Cut short by less than a tenth (still plausible) and by more (refused).
  for (std::size_t percent : {97, 93, 60}) {
    std::vector<std::uint8_t> cut(full_bytes.begin(),
                                  full_bytes.begin() + full_bytes.size() * percent / 100);
    ok = Write(dir, "truncated-" + std::to_string(percent), cut) && ok;
  }
  ok = Write(dir, "truncated-header",
             std::vector<std::uint8_t>(full_bytes.begin(), full_bytes.begin() + 40)) &&
       ok;

  ok = Write(dir, "sample", Build(SampleDemiFont())) && ok;
  if (!ok) {
    std::fprintf(stderr, "cannot write seeds into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
