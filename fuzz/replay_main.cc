// Runs every fuzz target's entry point over every file in the given
// directories (or over single files), so regression inputs replay without
// libFuzzer. An input found by one target is also fed to the others.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzConvert(const std::uint8_t* data, std::size_t size);
#ifdef KELMETRA_REPLAY_INPROCESS
extern "C" int FuzzInProcess(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzCharstrings(const std::uint8_t* data, std::size_t size);
#endif

namespace fs = std::filesystem;

namespace {

bool Replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Printed first, so a trap names the input that caused it.
  std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  FuzzConvert(data, bytes.size());
#ifdef KELMETRA_REPLAY_INPROCESS
  FuzzInProcess(data, bytes.size());
  FuzzCharstrings(data, bytes.size());
#endif
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY_OR_FILE...\n", argv[0]);
    return 2;
  }
  std::size_t count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    fs::path root = argv[i];
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
      ok = Replay(root) && ok;
      ++count;
      continue;
    }
    if (!fs::is_directory(root, error)) {
      std::fprintf(stderr, "no such file or directory: %s\n", root.c_str());
      ok = false;
      continue;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      ok = Replay(file) && ok;
      ++count;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", count);
  return ok ? 0 : 1;
}
