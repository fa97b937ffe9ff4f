// The complete-AFM mode. Everything is checked and the whole AFM made in
// memory before the output is touched, and every message goes to standard
// error, so standard output carries the AFM alone and a failed run leaves
// no file behind.
#include "driver/font_mode.h"

#include <memory>
#include <string>
#include <vector>

#include "complete/complete_afm.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/sink.h"
#include "driver/batch.h"
#include "driver/command_line.h"
#include "driver/steps.h"
#include "font/type1_font.h"

namespace kelmetra {

std::vector<std::string> MessageLines(const RunError& error) {
  std::vector<std::string> lines;
  if (*error.what() != '\0') lines.push_back(error.what());
  lines.insert(lines.end(), error.reasons().begin(), error.reasons().end());
  return lines;
}

Type1Font LoadFontFile(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (LoadStatus status = LoadBytes(name, bytes, kFontCapacity); status != LoadStatus::kOk) {
    throw UsageError("", {LoadReason(status, name, kFontCapacity)});
  }
  try {
    return LoadType1Font(bytes);
  } catch (const FontError& error) {
    throw UsageError("", {name + ": " + error.what()});
  }
}

// The file exists only when it is whole, and a font file there stays.
int WriteAfmFile(const std::string& name, const std::string& afm, Sink& standard_error) {
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, NewFilePolicy::kCreateOnlyOnSuccess);
  Sink sink(output->fd());
  sink.Put(afm);
  if (!sink.Flush()) {
    output->Discard();
    throw WriteError(name, sink);
  }
  return EndOutput(*output, name, true, standard_error) == OutputEnd::kNamed ? 0 : 1;
}

CompleteAfm MakeCompleteAfm(PfmImage& image, const std::string& pfm_name, const Type1Font& font,
                            const std::string& font_name) {
  CompleteAfm result;
  Sink afm;
  try {
    result.warnings = WriteCompleteAfm(image, font, pfm_name, font_name, afm);
  } catch (const RunError& error) {
    result.errors = MessageLines(error);
    return result;
  }
  result.text = afm.contents();
  return result;
}

namespace {

int Run(std::span<const std::string_view> arguments, Console& console) {
  CommandLine line = ParseCommandLine(arguments);
  if (line.verbose_asked) {
    throw UsageError("", {"--font makes an AFM file; it does not combine with verbose mode"});
  }
  const std::string& font_name = *line.FontFileName;
  auto image = std::make_unique<PfmImage>();
  LoadPfmImage(line, *image, console.standard_input);
  if (!line.OutputFileName.empty()) {
    RefuseToOverwrite(line.OutputFileName, line.PfmFileName, "PFM file");
    RefuseToOverwrite(line.OutputFileName, font_name, "font file");
  }
  const Type1Font font = LoadFontFile(font_name);
  // Every message of this mode is for standard error, where standard input
  // has its name.
  const CompleteAfm afm = MakeCompleteAfm(*image, Subject(line.PfmFileName), font, font_name);
  // --quiet: nothing on the streams but the output and the errors.
  if (!line.Quiet) {
    for (const Warning& warning : afm.warnings) Warn(console.standard_error, warning);
  }
  if (!afm.errors.empty()) {
    for (const std::string& error : afm.errors) Diagnose(console.standard_error, error);
    return 1;
  }
  if (line.OutputFileName.empty()) {
    console.standard_output.Put(afm.text);
    return 0;
  }
  return WriteAfmFile(line.OutputFileName, afm.text, console.standard_error);
}

int RunCompleteAfm(std::span<const std::string_view> arguments, Console& console) {
  if (LookAtCommandLine(arguments).batch) return RunBatch(arguments, console);
  try {
    return Run(arguments, console);
  } catch (const RunError& error) {
    for (const std::string& line : MessageLines(error)) Diagnose(console.standard_error, line);
    return 1;
  }
}

}  // namespace

FontMode CompleteAfmMode() { return RunCompleteAfm; }

}  // namespace kelmetra
