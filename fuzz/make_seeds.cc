// Writes builder fixtures into a directory as the whole-program fuzzer's
// starting corpus: one font per structure the walk knows, plus damaged
// variants. A second directory gets the in-process target's: fuzzed PFM
// files with each fixed font, fonts with each fixed PFM, and pairs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pfm_builder.h"
#ifdef KELMETRA_INPROCESS_SEEDS
#include "inprocess_input.h"
#include "type1_builder.h"
#endif

namespace fs = std::filesystem;
using namespace kelmetra::testing;

namespace {

bool Write(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(dir / (name + ".pfm"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Fixed arithmetic, so each run writes the same seeds. Values stay within 200 to 899: index 1
// gives 253, and index 14 gives 200 + 742 % 700 = 242. As 53 and 700 share no factor, the first
// 700 widths are all different.
std::vector<std::uint16_t> Widths(std::size_t count) {
  std::vector<std::uint16_t> widths(count);
  for (std::size_t i = 0; i < count; ++i)
    widths[i] = static_cast<std::uint16_t>(200 + (i * 53) % 700);
  return widths;
}

// Besides plain letters, the pairs use 0x93 and 0x92, which are quotation marks in the Windows
// ANSI set, and the control codes 1 and 2, so that kerning also meets codes whose glyph depends on
// the character set or may not exist.
std::vector<KernPairRecord> Pairs() {
  return {{'A', 'V', -80},  {'T', 'o', -90}, {'L', 'T', -75},
          {0x93, 'A', -20}, {'f', 0x92, 30}, {1, 2, 5}};
}

std::vector<KernTrackRecord> Tracks() {
  return {{-1, 6, 0, 72, -40}, {-2, 6, -10, 72, -80}, {-3, 6, -20, 72, -120}};
}

#ifdef KELMETRA_INPROCESS_SEEDS

using Bytes = std::vector<std::uint8_t>;
using kelmetra::fuzz::Mode;
using kelmetra::fuzz::Selector;

// A missing file gives nothing, which the caller can tell from an empty one, so a machine without
// the corpus can still make the other seeds.
std::optional<Bytes> CorpusFile(const fs::path& name) {
  std::ifstream in(kelmetra::fuzz::CorpusDir() / name, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lays the bytes out as the in-process target takes them apart: selector, for kRandomBoth the
// length of the first part, then the parts themselves.
bool WriteInput(const fs::path& dir, const std::string& name, Mode mode, unsigned choice,
                const Bytes& first, const Bytes& second = {}) {
  Bytes input = {Selector(mode, choice)};
  if (mode == kelmetra::fuzz::kRandomBoth) {
    // Low byte first, as the target rejoins them: 700 bytes is 0x02BC, written as BC 02. Two bytes
    // hold at most 65535, so the first part must not be longer.
    input.push_back(static_cast<std::uint8_t>(first.size()));
    input.push_back(static_cast<std::uint8_t>(first.size() >> 8));
  }
  input.insert(input.end(), first.begin(), first.end());
  input.insert(input.end(), second.begin(), second.end());
  std::ofstream out(dir / (name + ".bin"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()),
            static_cast<std::streamsize>(input.size()));
  return static_cast<bool>(out);
}

bool WriteInProcessSeeds(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  bool ok = true;
  const auto fonts = kelmetra::fuzz::BuiltFonts();
  const auto pfms = kelmetra::fuzz::FixedPfms();
  for (unsigned f = 0; f < fonts.size(); ++f) {
    const Bytes font = BuildType1(fonts[f]);
    for (unsigned p = 0; p < pfms.size(); ++p) {
      PfmFont pfm = pfms[p];
      // The complete AFM compares the PFM's font name with the font's, so a named PFM takes the
      // name of the font it is paired with. A nameless one stays nameless.
      if (!pfm.driver_info.empty()) pfm.driver_info = fonts[f].font_name;
      const std::string name = "font" + std::to_string(f) + "-pfm" + std::to_string(p);
      // The write stands before && ok so that it still runs after an earlier failure; the other
      // way round, one failure would skip the seeds that follow.
      ok = WriteInput(dir, "pfm-" + name, kelmetra::fuzz::kRandomPfm, f, Build(pfm)) && ok;
      // A fixed PFM with a name holds the first font's.
      if (pfms[p].driver_info.empty() || f == 0) {
        // This mode takes the target's own fixed PFM number p, not the renamed copy above, so a
        // named PFM is of use only with font 0.
        ok = WriteInput(dir, "font-" + name, kelmetra::fuzz::kRandomFont, p, font) && ok;
      }
    }
    // The target ignores the choice in this mode, hence 0. PFM 1 has no font name and so suits
    // each font.
    ok = WriteInput(dir, "both-font" + std::to_string(f), kelmetra::fuzz::kRandomBoth, 0,
                    Build(pfms[1]), font) &&
         ok;
  }
  // The corpus fonts, where it is: the PFM with its own font, the font with
  // a fixed PFM that names none, and the two together.
  const unsigned first_corpus = static_cast<unsigned>(fonts.size());
  // The target keeps a place for each corpus font even when its file is absent, so the numbers
  // hold everywhere. After four built fonts, the second corpus font is choice 5 and its kRandomPfm
  // selector is 3 * 5 = 15.
  for (unsigned c = 0; c < std::size(kelmetra::fuzz::kCorpusFonts); ++c) {
    fs::path pfb = kelmetra::fuzz::kCorpusFonts[c], pfm = pfb;
    pfm.replace_extension(".pfm");
    const auto font = CorpusFile(pfb), metrics = CorpusFile(pfm);
    // A pair with either file missing is skipped without counting as a failure.
    if (!font || !metrics) continue;
    const std::string stem = pfb.stem().string();
    ok = WriteInput(dir, "pfm-" + stem, kelmetra::fuzz::kRandomPfm, first_corpus + c, *metrics) &&
         ok;
    ok = WriteInput(dir, "font-" + stem, kelmetra::fuzz::kRandomFont, 1, *font) && ok;
    ok = WriteInput(dir, "both-" + stem, kelmetra::fuzz::kRandomBoth, 0, *metrics, *font) && ok;
  }
  return ok;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DIRECTORY [IN_PROCESS_DIRECTORY]\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code error;
  // With an error code the call does not throw; a directory that could not be made shows up as
  // failed writes below, and so in the exit status.
  fs::create_directories(dir, error);
  bool ok = true;

  PfmFont plain;
  ok = Write(dir, "plain", Build(plain)) && ok;

  PfmFont full = SampleDemiFont();
  // One origin more than there are widths, all zero. SampleDemiFont must have widths set, since
  // they are dereferenced here.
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
  // The same pairs once more without the count word. The later copies, wrap and tiny, start from
  // this state.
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
  // One offset for each code and one more after the last. They rise by 16 from 0x400, so 224 codes
  // take 225 offsets and end at 0x1200.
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
  // Codes 0 to 255 need 256 widths. Here the pair of codes 1 and 2 lies inside the font's range.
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
  // Pairs() supplies six records, while this count is the largest that 16 bits hold.
  wrap.metrics->kern_pairs = 65535;
  wrap.metrics->kern_tracks = 40;
  ok = Write(dir, "pair-count-past-file", Build(wrap)) && ok;

  // Cut short by less than a tenth (still plausible) and by more (refused).
  for (std::size_t percent : {97, 93, 60}) {
    // Multiplying before dividing matters in whole numbers: percent / 100 alone would be 0. The
    // result rounds down, so 97 percent of 999 bytes is 969.
    std::vector<std::uint8_t> cut(full_bytes.begin(),
                                  full_bytes.begin() + full_bytes.size() * percent / 100);
    ok = Write(dir, "truncated-" + std::to_string(percent), cut) && ok;
  }
  // Forty bytes end well inside the 117-byte PFM header.
  ok = Write(dir, "truncated-header",
             std::vector<std::uint8_t>(full_bytes.begin(), full_bytes.begin() + 40)) &&
       ok;

  ok = Write(dir, "sample", Build(SampleDemiFont())) && ok;

  // For --font with the tiny test font: its name, and none.
  for (const char* name : {"Tiny-Regular", ""}) {
    PfmFont tiny = pairs;
    tiny.driver_info = name;
    tiny.pairs = {{{'A', 'O', -50}, {'O', 'A', -40}, {'A', 'B', -30}}};
    tiny.tracks = Tracks();
    ok = Write(dir, std::string("font-mode-") + (*name ? "named" : "unnamed"), Build(tiny)) && ok;
  }
  if (argc == 3) {
    // Empty in a build without the font reader, which has no such target.
    fs::create_directories(argv[2], error);
#ifdef KELMETRA_INPROCESS_SEEDS
    ok = WriteInProcessSeeds(argv[2]) && ok;
#endif
  }
  if (!ok) {
    std::fprintf(stderr, "cannot write seeds into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
