// The map file.
#include "driver/map_file.h"

#include <algorithm>
#include <memory>

#include "core/sink.h"
#include "driver/paths.h"
#include "driver/steps.h"

namespace kelmetra {
namespace {

// Its first line: a comment to map readers, and the mark that a later run
// may replace the file.
constexpr std::string_view kFirstLine = "% Map file written by Kelmetra";

// A word passes when it has at least one byte and none that would end it or start something else
// in a map line. The empty word has to fail by itself, since none_of is true for an empty range.
bool IsMapWord(const std::string& word) {
  return !word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
    // As a signed char, a UTF-8 byte such as 0xC3 would be negative and count as a control byte;
    // through unsigned char it passes.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '%' || c == '"' || c == '<';
  });
}

}  // namespace

std::string MapLineRefusal(const std::string& tex_name, const std::string& font_name,
                           const std::string& font_file) {
  // The base name is what MapLine writes, so a blank in a folder's name refuses nothing.
  const std::string file = BaseName(font_file);
  // The first word that fails gives the reason; later ones are not looked at.
  for (const auto& [word, what] : {std::pair{&tex_name, "TeX name"}, {&font_name, "FontName"},
                                   {&file, "file name"}}) {
    if (!IsMapWord(*word)) {
      return std::string("its ") + what + " '" + *word +
             "' is empty or holds a blank, a '%', a '\"', a '<' or a control byte, which a map "
             "line cannot hold; the map has no line for it";
    }
  }
  return "";
}

std::string MapLine(const std::string& tex_name, const std::string& font_name,
                    const std::string& font_file) {
  // Both functions rest on this one test, so a line is empty exactly when there is a refusal to
  // report.
  if (!MapLineRefusal(tex_name, font_name, font_file).empty()) return "";
  // For "cmr10", "CMR10" and "fonts/cmr10.pfb" this gives "cmr10 CMR10 <cmr10.pfb".
  return tex_name + " " + font_name + " <" + BaseName(font_file);
}

std::string MapText(std::vector<std::string> lines) {
  // unique drops only neighbours that are equal, so the sort must come first; it also makes the
  // text independent of the order in which the lines were gathered.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::string text(kFirstLine);
  text += '\n';
  for (const std::string& line : lines) {
    // An empty line is what MapLine returns for a refused font.
    if (line.empty()) continue;
    text += line;
    text += '\n';
  }
  return text;
}

// A head shorter than the first line can't match, so the caller must pass at least that many
// bytes.
bool StartsAsKelmetraMap(std::span<const std::uint8_t> head) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  return text.starts_with(kFirstLine);
}

std::vector<std::string> WriteMapFile(const std::string& name, const std::string& text,
                                      KeepExisting keep, std::vector<std::string>& losses) {
  try {
    std::unique_ptr<OutputFile> output = OpenOutputFile(name, NewFilePolicy::kCreateOnlyOnSuccess);
    Sink sink(output->fd(), WriteBlock);
    sink.Put(text);
    if (!sink.Flush()) {
      // The output is discarded before the throw, so a partly written map is not committed under
      // the name.
      output->Discard();
      throw WriteError(name, sink);
    }
    const std::optional<CommitResult> commit = EndOutput(*output, true, keep);
    if (!commit) return {"the map file " + name + " was not written"};
    CommitLines told = DescribeCommit(*commit, name);
    losses = std::move(told.losses);
    // kKept has two causes, and DescribeCommit words it as a font file. The file's head is read
    // again to tell them apart: a font file keeps that wording, another file gets this one.
    if (commit->status == CommitStatus::kKept && !IsFontFile(FileHead(name, kExistingHeadSize))) {
      return {name + " is not a map file that Kelmetra wrote; it is kept, and no map is written"};
    }
    return std::move(told.errors);
  } catch (const RunError& error) {
    // A RunError on the way comes back as lines, like the other failures, so the caller has one
    // kind of result to handle.
    return MessageLines(error);
  }
}

}  // namespace kelmetra
