// A corpus font's bytes for the in-process benchmarks; empty when the corpus
// is absent, which the benchmark reports as a skip.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::vector<std::uint8_t> CorpusFile(const char* relative) {
  const char* dir = std::getenv("KELMETRA_CORPUS");
  std::filesystem::path path =
      std::filesystem::path(dir && *dir ? dir : KELMETRA_SOURCE_DIR "/../shared/corpus") / relative;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
