// Finding each PFM file's font.
#include "driver/pairing.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/errors.h"
#include "driver/font_steps.h"
#include "driver/steps.h"
#include "platform/platform.h"

namespace kelmetra {

namespace {

// The current folder is the empty string in paths, which would leave a gap in a message.
std::string Shown(const std::string& folder) { return folder.empty() ? "." : folder; }

// The names of a folder's listing that spell `wanted`: the exact spelling,
// then every other letter case in listing order.
std::vector<std::string> Spellings(const std::vector<std::string>& names,
                                   const std::string& wanted) {
  // The order matters: Find takes the first spelling that fits, so "cmr10.pfb" must come before
  // "CMR10.PFB" when a folder lists both.
  std::vector<std::string> found;
  if (std::find(names.begin(), names.end(), wanted) != names.end()) found.push_back(wanted);
  for (const std::string& name : names) {
    if (name != wanted && EqualIgnoringCase(name, wanted)) found.push_back(name);
  }
  return found;
}

bool IsSeparator(char c) {
  return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator);
}

}  // namespace

// Walks the parts of the folder from last to first and swaps the first one found. In
// "fonts/pfm/public/cm" the parts "cm" and "public" are passed over, then "pfm" at 6 to 9 gives
// "fonts/" + "type1" + "/public/cm".
std::string TexFontFolder(const std::string& pfm_folder) {
  std::size_t end = pfm_folder.size();
  while (end > 0) {
    std::size_t start = end;
    while (start > 0 && !IsSeparator(pfm_folder[start - 1])) --start;
    // The whole part is compared, so "pfm2" is no match, and neither is the empty part that a
    // doubled or trailing separator makes.
    if (EqualIgnoringCase(std::string_view(pfm_folder).substr(start, end - start), "pfm")) {
      return pfm_folder.substr(0, start) + "type1" + pfm_folder.substr(end);
    }
    // The next part ends where the separator before this one stands; a part that starts at 0 was
    // the last to look at.
    end = start > 0 ? start - 1 : 0;
  }
  return "";
}

std::vector<std::string> PairingFolders(const std::string& pfm_folder) {
  std::vector<std::string> folders{pfm_folder};
  // ParentFolder gives a root back unchanged, and the root is then listed once.
  if (std::string parent = ParentFolder(pfm_folder); parent != pfm_folder) {
    folders.push_back(std::move(parent));
  }
  // Empty means here that there is no such folder, while an empty entry in the list would mean the
  // current folder, so it must not be added.
  if (std::string fonts = TexFontFolder(pfm_folder);
      !fonts.empty() && std::find(folders.begin(), folders.end(), fonts) == folders.end()) {
    folders.push_back(std::move(fonts));
  }
  return folders;
}

bool FontFinder::Listed(const std::string& folder, const std::string& path) const {
  const std::vector<std::string>& names = index_.FontsIn(folder);
  const std::string name = BaseName(path);
  // The binary search relies on FontsIn being sorted. The name alone is not enough: with a/x.pfb
  // listed, b/x.pfb would be found in folder "a" too, so the path is put together again and
  // compared.
  return std::binary_search(names.begin(), names.end(), name) && JoinPath(folder, name) == path;
}

// Works in two stages: candidates named after the PFM, folder by folder, then a search by FontName
// through SearchByName. What the first stage rejects is remembered in `found`, to explain a
// failure of the second.
FontChoice FontFinder::Find(const std::string& pfm_path, const std::string& font_name) const {
  const std::string folder = FolderOf(pfm_path);
  const std::vector<std::string> folders = PairingFolders(folder);
  const std::string stem = StemOf(pfm_path);

  FontChoice choice;
  std::vector<std::string> found;  // what each candidate turned out to be
  for (const std::string& in : folders) {
    for (const char* extension : {".pfb", ".pfa"}) {
      for (const std::string& name : Spellings(index_.FontsIn(in), stem + extension)) {
        const std::string path = JoinPath(in, name);
        const IndexedFont* font = index_.At(path);
        if (font == nullptr) continue;
        if (!font->read || !font->type1) {
          // Without a font name nothing can tell a better candidate from this one, so an
          // unreadable first candidate settles the matter with its own reason. With a name, the
          // reason is noted and the look goes on.
          if (font_name.empty()) {
            choice.reasons = {font->reason};
            return choice;
          }
          found.push_back(font->reason);
          continue;
        }
        if (font_name.empty() || font->font_name == font_name) {
          choice.path = path;
          // One copy is enough for a font found by its file name; Load then has no other to fall
          // back on.
          choice.copies = {font};
          return choice;
        }
        found.push_back(path + " is the font " + font->font_name);
      }
    }
  }
  std::string places = Shown(folders.front());
  // Three folders read "A, B or C", two read "A or B".
  for (std::size_t i = 1; i < folders.size(); ++i) {
    places += (i + 1 == folders.size() ? " or " : ", ") + Shown(folders[i]);
  }
  // The second stage searches by FontName, so a PFM without one ends here.
  if (font_name.empty()) {
    choice.reasons = {"the PFM file names no font (dfDriverInfo is empty), and there is no " +
                      stem + ".pfb or " + stem + ".pfa in " + places};
    return choice;
  }
  std::size_t searched = 0;
  choice = SearchByName(folders, font_name, searched);
  // A path means success, and reasons mean that two different fonts clash. Only when both are
  // empty has `searched` been counted, which the message below needs.
  if (!choice.path.empty() || !choice.reasons.empty()) return choice;
  std::string where = "in " + Shown(folders.front()) + ", ";
  for (std::size_t i = 1; i < folders.size(); ++i) {
    where += "in " + Shown(folders[i]) + (i + 1 == folders.size() ? " " : ", ");
  }
  choice.reasons = {"no Type 1 font found with the FontName " + font_name +
                    " of its dfDriverInfo: none of the fonts " + where +
                    "or under the paths given has it (" + std::to_string(searched) + " searched)"};
  choice.reasons.insert(choice.reasons.end(), found.begin(), found.end());
  // A candidate that was unreadable or had another FontName makes this false, though no font was
  // chosen.
  choice.none_found = found.empty();
  return choice;
}

FontChoice FontFinder::SearchByName(const std::vector<std::string>& folders,
                                    const std::string& font_name, std::size_t& searched) const {
  FontChoice choice;
  for (const IndexedFont* font : index_.Named(font_name)) {
    // The index also holds fonts from outside the paths given. Such a font counts only when it
    // lies directly in one of this PFM's folders; otherwise another PFM's folder could supply it.
    if (!font->under_paths && std::none_of(folders.begin(), folders.end(),
                                           [&](const std::string& folder) {
                                             return Listed(folder, font->path);
                                           })) {
      continue;
    }
    if (choice.copies.empty()) {
      // The first font accepted becomes the choice, and each later one is compared with it by
      // digest.
      choice.path = font->path;
    } else if (font->bytes != choice.copies.front()->bytes) {
      // A copy of the same font is no choice to make; another font is.
      choice.reasons = {"two fonts have the FontName " + font_name + " and differ: " + choice.path +
                        " and " + font->path};
      // Path and copies are emptied so that a clash can't be taken for a choice; Find knows it by
      // the reasons.
      choice.path.clear();
      choice.copies.clear();
      return choice;
    }
    choice.copies.push_back(font);
  }
  if (choice.copies.empty()) {
    // Only a search that found nothing says how many it looked at.
    std::vector<std::string> scope = index_.fonts_under_paths();
    // A folder of the PFM may itself be under the paths given, so the same font can enter the list
    // twice.
    for (const std::string& folder : folders) {
      for (const std::string& name : index_.FontsIn(folder)) scope.push_back(JoinPath(folder, name));
    }
    std::sort(scope.begin(), scope.end());
    // Only the number of distinct paths is wanted, so the tail that unique leaves is not erased.
    searched = static_cast<std::size_t>(std::unique(scope.begin(), scope.end()) - scope.begin());
  }
  return choice;
}

// Tries the copies in order. A copy that can't be read or has changed adds its reason and gives
// way to the next, so losing one file need not cost the PFM its font.
ChosenFont FontFinder::Load(const FontChoice& choice) const {
  std::vector<std::string> reasons;
  for (const IndexedFont* copy : choice.copies) {
    std::vector<std::uint8_t> bytes;
    if (LoadStatus status = LoadBytes(copy->path, bytes, kFontCapacity);
        status != LoadStatus::kOk) {
      reasons.push_back(LoadReason(status, copy->path, kFontCapacity));
      continue;
    }
    // The choice was made from what the index read, so other bytes could be another font. The two
    // sizes in the message may be equal, as the digest also tells a change of content.
    if (DigestOf(bytes) != copy->bytes) {
      reasons.push_back(copy->path + " changed while the batch ran (" +
                        std::to_string(copy->bytes.size) + " bytes when it was first read, " +
                        std::to_string(bytes.size()) + " now); it is not read again");
      continue;
    }
    try {
      return {copy->path, LoadType1Font(bytes)};
    } catch (const FontError& error) {
      // The bytes match the index's, and the other copies were chosen for having the same digest,
      // so trying them would not help.
      throw FileError("", {copy->path + ": " + error.what()});
    }
  }
  // Reached when no copy had the expected bytes, with one reason for each.
  throw FileError("", std::move(reasons));
}

}  // namespace kelmetra
