// Finding the Type 1 font of each PFM file of a batch, and the file names
// the search goes through.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font/type1_font.h"

namespace kelmetra {

// Names are UTF-8 strings everywhere else in the program.
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);

// `name` inside `folder`, where an empty folder is the current one.
std::string JoinPath(const std::string& folder, const std::string& name);
// The folder part of a path ("" for the current folder), and the folder
// above a folder, both as the user would write them.
std::string FolderOf(const std::string& path);
std::string ParentFolder(const std::string& folder);
// The last part of a path, and that part without its extension.
std::string BaseName(const std::string& path);
std::string StemOf(const std::string& path);

// Letters A to Z in lower case; every other byte as it is.
std::string AsciiLowerCase(std::string text);

// Whether a name ends in ".ext" in any letter case (ext in lower case).
bool HasExtensionIgnoringCase(std::string_view name, std::string_view ext);
// Whether a name is a Type 1 font's by its extension: .pfb or .pfa.
bool IsFontFileName(std::string_view name);

// The font a search chose for one PFM file, or why there is none.
struct FontChoice {
  std::string path;                  // empty when none was found
  std::optional<Type1Font> font;     // read, when one was found
  std::vector<std::string> reasons;  // when none was: what was tried and found
};

// The fonts of a batch. Each PFM's font is, in this order, the first of
// NAME.pfb and NAME.pfa (NAME the PFM's base name; the exact letter case
// before other cases) in the PFM's folder, then in its parent, whose
// FontName is the PFM's font name; else the one font with that FontName
// among those under the paths given, in the PFM's folder and its parent.
// A PFM without a font name takes the first NAME candidate. Safe to use
// from many threads at once; each folder is listed and each font's name
// read once.
class FontFinder {
 public:
  // `fonts_under_paths`: every font file found under the paths given.
  explicit FontFinder(std::vector<std::string> fonts_under_paths);

  FontChoice Find(const std::string& pfm_path, const std::string& font_name);

 private:
  const std::vector<std::string>& FontsIn(const std::string& folder);
  // The FontName of a font file; nullopt when it cannot be read as one.
  std::optional<std::string> FontNameOf(const std::string& path);
  // `searched`: how many fonts it looked at.
  FontChoice SearchByName(const std::string& pfm_folder, const std::string& font_name,
                          std::size_t& searched);

  std::vector<std::string> fonts_under_paths_;
  std::mutex mutex_;  // guards the two caches
  std::map<std::string, std::vector<std::string>> folders_;
  std::map<std::string, std::optional<std::string>> names_;
};

}  // namespace kelmetra
