// Reads one Type 1 font file into the model and prints its glyph count: the
// whole-process cost of the font half of a conversion, for hyperfine.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "font/type1_font.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  try {
    const kelmetra::Type1Font font = kelmetra::LoadType1Font(bytes);
    std::printf("%zu\n", font.glyphs.size());
  } catch (const kelmetra::FontError& error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
