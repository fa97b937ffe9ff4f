// File names as the batch and the modes handle them.
#include "driver/paths.h"

#include <algorithm>

namespace kelmetra {

namespace fs = std::filesystem;

// Goes through u8string because a path made from a plain std::string is read in the system's
// narrow encoding, which on Windows need not be UTF-8.
fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  // In C++20 this is a string of char8_t, so the bytes are copied one by one into a plain string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

// The cast is needed on Windows, where preferred_separator is a wchar_t.
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

// Windows takes both; elsewhere a backslash is a character of a name.
bool IsSeparator(char c) { return c == '/' || c == kSeparator; }

std::size_t LastSeparator(const std::string& path) {
  // Counts from size down to 1 and looks at i - 1, since an unsigned index can't go below 0 to end
  // the loop.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

// Independent of the locale, and the bytes of a UTF-8 sequence stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes come first: this form of std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A root already ends in its separator: "/" and "x" give "/x", not "//x".
  if (IsSeparator(folder.back())) return folder + name;
  return folder + kSeparator + name;
}

// A root keeps its separator: "/", and on Windows "C:\" (plain "C:" is the
// drive's current folder).
std::string FolderOf(const std::string& path) {
  const std::size_t at = LastSeparator(path);
  if (at == std::string::npos) return "";
  // In "C:\x" the separator is at 2 after a colon, so "C:\" is kept whole. "a/b" gives "a", and
  // "/x" gives "/".
  const bool drive_root = kSeparator == '\\' && at == 2 && path[1] == ':';
  return at == 0 || drive_root ? path.substr(0, at + 1) : path.substr(0, at);
}

std::string ParentFolder(const std::string& folder) {
  if (folder.empty() || folder == ".") return "..";
  const std::size_t at = LastSeparator(folder);
  const std::string last = at == std::string::npos ? folder : folder.substr(at + 1);
  if (last.empty()) return folder;  // the root is its own parent
  // Cutting the last part off ".." would not go up, so another is added: "../.." for "..".
  if (last == "..") return JoinPath(folder, "..");
  // A last "." names the folder before it, so "a/b/." has the parent of "a/b", which is "a".
  if (last == ".") return ParentFolder(at == std::string::npos ? "" : FolderOf(folder));
  return FolderOf(folder);
}

std::string BaseName(const std::string& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string StemOf(const std::string& path) {
  std::string base = BaseName(path);
  const std::size_t dot = base.rfind('.');
  // Only the last extension goes, so "a.b.pfm" gives "a.b"; a name whose one dot comes first, such
  // as ".pfm", stays whole.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

std::string AsciiLowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), Lower);
  return text;
}

bool HasExtensionIgnoringCase(std::string_view name, std::string_view ext) {
  // The size test asks for at least one character before the dot, so "a.pfb" passes and ".pfb"
  // does not; it also keeps the index and the substr within the name.
  return name.size() > ext.size() + 1 && name[name.size() - ext.size() - 1] == '.' &&
         EqualIgnoringCase(name.substr(name.size() - ext.size()), ext);
}

bool IsFontFileName(std::string_view name) {
  return HasExtensionIgnoringCase(name, "pfb") || HasExtensionIgnoringCase(name, "pfa");
}

}  // namespace kelmetra
