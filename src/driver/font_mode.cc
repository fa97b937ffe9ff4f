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
#include "driver/command_line.h"
#include "driver/steps.h"
#include "font/type1_font.h"

namespace kelmetra {

// A font larger than any real one is refused before it costs the memory.
constexpr std::size_t kFontCapacity = std::size_t{64} << 20;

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

namespace {

// The file exists only when it is whole, and a font file there stays.
int WriteOutput(const std::string& name, const std::string& afm, Sink& standard_error) {
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, NewFilePolicy::kCreateOnlyOnSuccess);
  Sink sink(output->fd());
  sink.Put(afm);
  if (!sink.Flush()) {
    output->Discard();
    throw WriteError(name, sink);
  }
  return EndOutput(*output, name, true, standard_error) == OutputEnd::kNamed ? 0 : 1;
}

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
  Sink afm;
  // Every message of this mode is for standard error, where standard input
  // has its name.
  const std::vector<Warning> warnings =
      WriteCompleteAfm(*image, font, Subject(line.PfmFileName), font_name, afm);
  // --quiet: nothing on the streams but the output and the errors.
  if (!line.Quiet) {
    for (const Warning& warning : warnings) Warn(console.standard_error, warning);
  }
  if (line.OutputFileName.empty()) {
    console.standard_output.Put(afm.contents());
    return 0;
  }
  return WriteOutput(line.OutputFileName, afm.contents(), console.standard_error);
}

int RunCompleteAfm(std::span<const std::string_view> arguments, Console& console) {
  try {
    return Run(arguments, console);
  } catch (const RunError& error) {
    // The program's own message first, then what it cannot say.
    if (*error.what() != '\0') Diagnose(console.standard_error, error.what());
    for (const std::string& reason : error.reasons()) Diagnose(console.standard_error, reason);
    return 1;
  }
}

}  // namespace

FontMode CompleteAfmMode() { return RunCompleteAfm; }

}  // namespace kelmetra
