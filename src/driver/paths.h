// File names as the batch and the modes handle them: UTF-8 strings, the
// folder and the parent as the user would write them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// Whether two names are the same in any letter case (A to Z only).
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kelmetra
