// Finding the Type 1 font of each PFM file of a batch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/font_index.h"
#include "driver/paths.h"
#include "font/type1_font.h"

namespace kelmetra {

// The font a search chose for one PFM file, or why there is none.
struct FontChoice {
  std::string path;  // empty when none was found
  // The chosen font as the index read it, then every other copy of the
  // same bytes that the search could take, in path order.
  std::vector<const IndexedFont*> copies;
  std::vector<std::string> reasons;  // when none was: what was tried and found
  bool none_found = false;  // no font of its name or FontName anywhere searched
};

// Where a TeX tree keeps the fonts of a PFM folder: the same place under
// the sibling `type1` of the folder's last part named `pfm` (any letter
// case), as fonts/pfm/public/cm holds the metrics of fonts/type1/public/cm.
// Empty when no part of the folder is named so.
std::string TexFontFolder(const std::string& pfm_folder);

// The folders that pairing looks in for a PFM in `pfm_folder`, in order:
// that folder, its parent, and its TeX font folder, each once.
std::vector<std::string> PairingFolders(const std::string& pfm_folder);

// The chosen font, read for its job.
struct ChosenFont {
  std::string path;  // the copy that was read
  Type1Font font;
};

// The fonts of a batch. Each PFM's font is, in this order, the first of
// NAME.pfb and NAME.pfa (NAME the PFM's base name; the exact letter case
// before other cases) in the PFM's folder, then in its parent, then in its
// TeX font folder, whose FontName is the PFM's font name; else the one font
// with that FontName among those under the paths given and in those
// folders. The TeX font folder is only looked in, never searched below.
// A PFM without a font name takes the first NAME candidate. Names come from
// the index, which read every font once; nothing here changes, so any
// number of threads may use it at once.
class FontFinder {
 public:
  // The index must hold every folder of PairingFolders for every PFM.
  explicit FontFinder(const FontIndex& index) : index_(index) {}

  FontChoice Find(const std::string& pfm_path, const std::string& font_name) const;

  // Reads the first copy whose bytes are still those the index read; a
  // FileError with each copy's reason when none is (it was removed, or it
  // changed, while the batch ran).
  ChosenFont Load(const FontChoice& choice) const;

 private:
  FontChoice SearchByName(const std::vector<std::string>& folders, const std::string& font_name,
                          std::size_t& searched) const;
  bool Listed(const std::string& folder, const std::string& path) const;

  const FontIndex& index_;
};

}  // namespace kelmetra
