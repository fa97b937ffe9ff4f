// The bare CFF table of a Type 1 font, for the comparisons in bench/ and the
// corpus tests: kelmetra_cff_dump FONT.pfb OUT.cff [OUT.cff ...]. More than
// one output writes the same table again, to show the bytes do not change.
// The conversion's warnings go to standard error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "cff/cff_font.h"
#include "cff/from_type1.h"
#include "font/type1_font.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kelmetra_cff_dump FONT.pfb OUT.cff...\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (!in.eof() && !in) {
    std::fprintf(stderr, "kelmetra_cff_dump: cannot read %s\n", argv[1]);
    return 2;
  }
  try {
    const kelmetra::CffFont font = kelmetra::MakeCffFont(kelmetra::LoadType1Program(bytes));
    for (const std::string& warning : font.warnings)
      std::fprintf(stderr, "warning: %s\n", warning.c_str());
    const std::vector<std::uint8_t> table = kelmetra::WriteCffTable(font);
    for (int i = 2; i < argc; ++i) {
      std::ofstream out(argv[i], std::ios::binary);
      out.write(reinterpret_cast<const char*>(table.data()),
                static_cast<std::streamsize>(table.size()));
      if (!out) {
        std::fprintf(stderr, "kelmetra_cff_dump: cannot write %s\n", argv[i]);
        return 2;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kelmetra_cff_dump: %s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
