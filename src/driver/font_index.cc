// The batch's one reading of its fonts.
#include "driver/font_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "driver/font_steps.h"
#include "driver/paths.h"
#include "driver/steps.h"
#include "font/clear_text.h"
#include "platform/platform.h"

namespace kelmetra {

namespace fs = std::filesystem;

// A 64-bit mix of the bytes, eight at a time, beside their count: two
// copies of a font are the same bytes, and a font that changed while a
// batch ran is told apart from what was read at its start. Not meant to
// stand against a font made to collide; a wrong pairing is all it could do.
FontBytes DigestOf(std::span<const std::uint8_t> bytes) {
  std::uint64_t digest = 0x9E3779B97F4A7C15u ^ bytes.size();
  const auto mix = [&digest](std::uint64_t word) {
    digest ^= word;
    digest *= 0xFF51AFD7ED558CCDu;
    digest ^= digest >> 32;
  };
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    mix(word);
  }
  std::uint64_t last = 0;
  if (at < bytes.size()) std::memcpy(&last, bytes.data() + at, bytes.size() - at);
  mix(last);
  digest ^= digest >> 33;
  digest *= 0xC4CEB9FE1A85EC53u;
  digest ^= digest >> 29;
  return {bytes.size(), digest};
}

namespace {

std::vector<std::string> ListFonts(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(FsPath(folder.empty() ? "." : folder), error), end;
       !error && it != end; it.increment(error)) {
    std::string name = Utf8(it->path().filename());
    std::error_code kind_error;
    if (IsFontFileName(name) && it->is_regular_file(kind_error)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Read(IndexedFont& font) {
  std::vector<std::uint8_t> bytes;
  if (LoadStatus status = LoadBytes(font.path, bytes, kFontCapacity); status != LoadStatus::kOk) {
    font.reason = LoadReason(status, font.path, kFontCapacity);
    return;
  }
  font.read = true;
  font.bytes = DigestOf(bytes);
  // As the reader's own first look: a PFB's segment marker or a PFA's "%!".
  const bool pfb = bytes.size() >= 2 && bytes[0] == 0x80 && bytes[1] == 0x01;
  const bool pfa = bytes.size() >= 2 && bytes[0] == '%' && bytes[1] == '!';
  font.type1 = pfb || pfa;
  if (!font.type1) {
    font.reason = font.path + (bytes.empty() ? ": not a Type 1 font (empty file)"
                                             : ": not a Type 1 font");
    return;
  }
  font.font_name = ClearTextFontName(ClearText(bytes)).value_or("");
}

// Each on the first thread free; the calling thread works too.
void ReadAll(std::vector<IndexedFont>& fonts, unsigned jobs) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < fonts.size();) Read(fonts[i]);
  };
  std::vector<std::thread> threads;
  jobs = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), fonts.size()));
  for (unsigned j = 1; j < jobs; ++j) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, the same index
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

FontIndex::FontIndex(const std::vector<std::string>& fonts_under_paths,
                     const std::vector<std::string>& folders, unsigned jobs)
    : fonts_under_paths_(fonts_under_paths) {
  std::map<std::string, bool> paths;  // each font's path, and whether it is under the paths
  for (const std::string& path : fonts_under_paths) paths[path] = true;
  for (const std::string& folder : folders) {
    if (folders_.count(folder) != 0) continue;
    std::vector<std::string>& names = folders_[folder] = ListFonts(folder);
    for (const std::string& name : names) paths.emplace(JoinPath(folder, name), false);
  }
  fonts_.reserve(paths.size());
  for (const auto& [path, under_paths] : paths) {
    IndexedFont font;
    font.path = path;
    font.under_paths = under_paths;
    fonts_.push_back(std::move(font));
  }
  ReadAll(fonts_, jobs);
  for (const IndexedFont& font : fonts_) {
    if (font.read && font.type1) by_name_[font.font_name].push_back(&font);
  }
}

const std::vector<std::string>& FontIndex::FontsIn(const std::string& folder) const {
  static const std::vector<std::string> kNone;
  const auto at = folders_.find(folder);
  return at == folders_.end() ? kNone : at->second;
}

const IndexedFont* FontIndex::At(const std::string& path) const {
  const auto at = std::lower_bound(
      fonts_.begin(), fonts_.end(), path,
      [](const IndexedFont& font, const std::string& key) { return font.path < key; });
  return at != fonts_.end() && at->path == path ? &*at : nullptr;
}

std::span<const IndexedFont* const> FontIndex::Named(const std::string& font_name) const {
  const auto at = by_name_.find(font_name);
  if (at == by_name_.end()) return {};
  return at->second;
}

}  // namespace kelmetra
