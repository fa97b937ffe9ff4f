// The map file that dvips and pdfTeX read: which file holds each font.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelmetra {

// "TEXNAME FONTNAME <FONTFILE": the TFM's name (the AFM's without .afm), the
// font's FontName and the base name of its file, which TeX searches for.
// Empty when a part holds a blank, a '%' or a control byte, which no map
// reader takes in a name.
std::string MapLine(const std::string& tex_name, const std::string& font_name,
                    const std::string& font_file);

// Why MapLine gave no line, for a warning.
std::string MapLineRefusal(const std::string& tex_name, const std::string& font_name,
                           const std::string& font_file);

// The lines sorted, each once, each ending with LF.
std::string MapText(std::vector<std::string> lines);

// Writes the map as every other output is written: whole or not at all, and
// never over a font file (nor, in a batch without --replace, over a file
// that Kelmetra did not write). Returns the error lines, empty when written;
// `losses` gets what a replaced file lost.
std::vector<std::string> WriteMapFile(const std::string& name, const std::string& text,
                                      KeepExisting keep, std::vector<std::string>& losses);

// Whether a file, given its first bytes, is a map file that Kelmetra wrote.
bool StartsAsKelmetraMap(std::span<const std::uint8_t> head);

}  // namespace kelmetra
