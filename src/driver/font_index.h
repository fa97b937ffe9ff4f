// The fonts of a batch, read once before any PFM file is converted: each
// font's FontName from its clear text, and a digest of its bytes, so that
// the pairing never loads a font to learn its name and two copies compare
// by what was read.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kelmetra {

// What the bytes of a font file were when the index read them.
struct FontBytes {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  friend bool operator==(const FontBytes&, const FontBytes&) = default;
};
FontBytes DigestOf(std::span<const std::uint8_t> bytes);

struct IndexedFont {
  std::string path;
  bool read = false;   // false: `reason` says why not
  bool type1 = false;  // it begins as a Type 1 font does; false: `reason` says so
  std::string reason;  // as the font's own load would give it
  std::string font_name;   // from the clear text; empty when it names none
  FontBytes bytes;
  bool under_paths = false;  // found under the paths given, not only beside a PFM
};

class FontIndex {
 public:
  // Lists the font files (.pfb, .pfa) of each folder, and reads each of
  // them and of `fonts_under_paths` once, on up to `jobs` threads. A folder
  // that cannot be listed has no fonts to offer.
  FontIndex(const std::vector<std::string>& fonts_under_paths,
            const std::vector<std::string>& folders, unsigned jobs);
  // The look-up by name points into the fonts: never copied or moved.
  FontIndex(const FontIndex&) = delete;
  FontIndex& operator=(const FontIndex&) = delete;

  // The names of a folder's font files, sorted; empty for a folder not
  // listed.
  const std::vector<std::string>& FontsIn(const std::string& folder) const;
  // The font at that path as it was read; nullptr when the index has none.
  const IndexedFont* At(const std::string& path) const;
  // Every Type 1 font of that FontName, sorted by path.
  std::span<const IndexedFont* const> Named(const std::string& font_name) const;
  const std::vector<std::string>& fonts_under_paths() const { return fonts_under_paths_; }

 private:
  std::vector<std::string> fonts_under_paths_;
  std::map<std::string, std::vector<std::string>> folders_;
  std::vector<IndexedFont> fonts_;  // sorted by path
  std::map<std::string, std::vector<const IndexedFont*>> by_name_;
};

}  // namespace kelmetra
