// One job: everything is checked and the whole output made in memory before
// the output is touched, so a failed job leaves no file behind.
#include "driver/convert_one.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cff/cff_font.h"
#include "cff/cff_table.h"
#include "cff/from_type1.h"
#include "complete/complete_afm.h"
#include "core/errors.h"
#include "driver/font_steps.h"
#include "driver/steps.h"
#include "opentype/opentype_font.h"

namespace kelmetra {
namespace {

void Fail(Outcome& outcome, const RunError& error) {
  std::vector<std::string> lines = MessageLines(error);
  outcome.errors.insert(outcome.errors.end(), lines.begin(), lines.end());
}

// The file exists only when it is whole, and a font file there stays. The
// output is made whole in memory first, so it goes out as it stands.
void WriteFile(const std::string& name, std::string_view bytes, KeepExisting keep,
               Outcome& outcome) {
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, NewFilePolicy::kCreateOnlyOnSuccess);
  if (std::string reason; !WriteBlock(output->fd(), bytes, reason)) {
    output->Discard();
    throw WriteError(name, reason);
  }
  outcome.commit = EndOutput(*output, true, keep);
  if (outcome.commit->status == CommitStatus::kOk) outcome.status = 0;
}

// The converted font and its table, checked and laid out; the table's
// bytes are written into the OpenType file itself.
struct CffParts {
  // On the heap, where the table that refers to it still finds it when the
  // parts move.
  std::unique_ptr<CffFont> cff;
  std::optional<CffTable> table;
  std::uint16_t fs_type = 0;
};

CffParts ConvertProgram(const Type1Program& program, const std::string& font_path,
                        unsigned threads) {
  CffParts parts;
  try {
    parts.fs_type = static_cast<std::uint16_t>(program.FSType);
    parts.cff = std::make_unique<CffFont>(MakeCffFont(program, threads));
    // In an OpenType font the cmap maps characters to glyphs, and readers
    // ignore the CFF's own Encoding, which some of them cannot even parse
    // when a glyph has two codes.
    parts.cff->standard_encoding = true;
    parts.table.emplace(*parts.cff);
  } catch (const CffError& error) {
    throw FileError("", {font_path + ": " + error.what()});
  }
  return parts;
}

// The CFF comes from the font's program, which only this output reads (read
// and converted here when the caller has not); the rest of the font from the
// same PFM and Type 1 data as the complete AFM.
// `pfm` is null for the font alone.
OpenTypeFont MakeOpenTypeFile(const PfmInput* pfm, const std::string& font_path,
                              const Type1Font& type1, const Type1Program* read,
                              std::optional<CffParts> parts, const JobOutput& output,
                              std::vector<std::uint8_t>& room) {
  if (!parts && read) parts = ConvertProgram(*read, font_path, output.threads);
  if (!parts) {
    std::vector<std::uint8_t> bytes;
    if (LoadStatus status = LoadBytes(font_path, bytes, kFontCapacity); status != LoadStatus::kOk)
      throw FileError("", {LoadReason(status, font_path, kFontCapacity)});
    try {
      parts = ConvertProgram(LoadType1Program(bytes), font_path, output.threads);
    } catch (const FontError& error) {
      throw FileError("", {font_path + ": " + error.what()});
    }
  }
  OpenTypeOptions options;
  if (pfm) options.pfm_file_name = Subject(pfm->path);
  options.font_file_name = font_path;
  options.date = output.date;
  options.fs_type = parts->fs_type;
  options.family = output.family;
  options.room = &room;
  if (!pfm) return MakeFontAloneOpenType(type1, *parts->cff, *parts->table, options);
  return MakeOpenTypeFont(pfm->image, type1, *parts->cff, *parts->table, options);
}


// `pfm` is null for the output of the font alone.
Outcome Convert(const PfmInput* pfm, const FontInput& font, const JobOutput& output) {
  Outcome outcome;
  try {
    if (!output.file.empty()) {
      const std::string no_pfm;
      for (const auto& [input, what] :
           {std::pair{pfm ? &pfm->path : &no_pfm, "PFM file"}, {&font.path, "font file"}}) {
        if (input->empty() && input == &no_pfm) continue;
        if (std::optional<RunError> refusal = OverwriteRefusal(output.file, *input, what)) {
          Fail(outcome, *refusal);
          return outcome;
        }
      }
    }
    // The OpenType font needs the program too: one reading gives both, and
    // the converted glyphs give the metrics where they are sure to be the
    // reader's.
    const bool otf = output.format == OutputFormat::kOpenType;
    Type1FontAndProgram loaded;
    std::optional<CffParts> parts;
    // The font file's bytes once read: the memory the OpenType file is
    // written into, its pages touched already.
    std::vector<std::uint8_t> room;
    if (font.load) {
      loaded.font = font.load();
    } else if (otf) {
      loaded = LoadFontAndProgramFile(
          font.path,
          [&](const Type1Program& program, Type1Font& metrics) {
            parts = ConvertProgram(program, font.path, output.threads);
            return MeasureFromCff(program, *parts->cff, metrics);
          },
          &room);
    } else {
      loaded.font = LoadFontFile(font.path);
    }
    const Type1Font& type1 = loaded.font;
    // The program converted already is no longer needed: its memory goes
    // back before the OpenType tables are made.
    if (parts) loaded.program = Type1Program{};
    const Type1Program* program = otf && !font.load && !parts ? &loaded.program : nullptr;
    Sink text;
    FileBytes font_bytes;  // the OpenType font, not copied into `text`
    std::string_view contents;
    switch (output.format) {
      case OutputFormat::kAfm:
        outcome.warnings =
            pfm ? WriteCompleteAfm(pfm->image, type1, Subject(pfm->path), font.path, text)
                : WriteFontAloneAfm(type1, font.path, text);
        contents = text.contents();
        break;
      case OutputFormat::kOpenType: {
        OpenTypeFont otf =
            MakeOpenTypeFile(pfm, font.path, type1, program, std::move(parts), output, room);
        font_bytes = std::move(otf.bytes);
        contents = {reinterpret_cast<const char*>(font_bytes.data()), font_bytes.size()};
        outcome.warnings = std::move(otf.warnings);
        break;
      }
    }
    outcome.font_name = type1.FontName;
    if (output.file.empty()) {
      output.stream->Put(contents);
      outcome.status = 0;
      return outcome;
    }
    WriteFile(output.file, contents, output.keep, outcome);
  } catch (const RunError& error) {
    Fail(outcome, error);
  }
  return outcome;
}

}  // namespace

Outcome ConvertOne(const PfmInput& pfm, const FontInput& font, const JobOutput& output) {
  return Convert(&pfm, font, output);
}

Outcome ConvertOne(const FontInput& font, const JobOutput& output) {
  return Convert(nullptr, font, output);
}

}  // namespace kelmetra
