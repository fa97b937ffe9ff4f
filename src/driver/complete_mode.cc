// The complete-AFM mode: one job, and every message on standard error, so
// standard output carries the AFM alone.
#include "driver/complete_mode.h"

#include <memory>
#include <string>
#include <vector>

#include "cff/from_type1.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/image.h"
#include "driver/convert_one.h"
#include "driver/font_steps.h"
#include "driver/map_file.h"
#include "driver/paths.h"
#include "driver/steps.h"

namespace kelmetra {
namespace {

void Tell(Sink& standard_error, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Diagnose(standard_error, line);
}

// The map file is checked before anything is written: it is neither input
// nor the output.
void CheckMapFile(const CommandLine& line) {
  const std::string& map = *line.map_file_name;
  RefuseToOverwrite(map, *line.font_file_name, "font file");
  if (!line.no_pfm) RefuseToOverwrite(map, line.pfm_file_name, "PFM file");
  if (!line.output_file_name.empty()) {
    RefuseToOverwrite(map, line.output_file_name, "output file");
  }
}

// Written only after the output was: a failed run replaces no map.
int WriteMap(const CommandLine& line, const Outcome& outcome, Console& console) {
  const std::string tex_name =
      StemOf(line.output_file_name.empty() ? *line.font_file_name : line.output_file_name);
  const std::string map_line = MapLine(tex_name, outcome.font_name, *line.font_file_name);
  if (map_line.empty()) {
    Diagnose(console.standard_error,
             *line.font_file_name + ": " +
                 MapLineRefusal(tex_name, outcome.font_name, *line.font_file_name));
    return 1;
  }
  std::vector<std::string> losses;
  const std::vector<std::string> errors =
      WriteMapFile(*line.map_file_name, MapText({map_line}), IsFontFile, losses);
  for (const std::string& loss : losses) Diagnose(console.standard_error, "warning: " + loss);
  Tell(console.standard_error, errors);
  return errors.empty() ? 0 : 1;
}

int Run(Invocation& invocation, Console& console) {
  if (invocation.error) throw *invocation.error;
  CommandLine& line = invocation.line;
  if (line.otf && !line.font_file_name) {
    throw UsageError("", {"--otf makes an OpenType font of a PFM and its Type 1 font: it needs "
                          "--font FONT, or --batch (see 'kelmetra --help')"});
  }
  if (line.verbose_asked) {
    throw UsageError(
        "", {line.otf ? "--otf makes an OpenType font; it does not combine with verbose mode"
                           : "--font makes an AFM file; it does not combine with verbose mode"});
  }
  // A font is no text for a terminal: without OUT it is NAME.otf here.
  if (line.otf && line.output_file_name.empty() && line.pfm_file_name.empty()) {
    throw UsageError("", {"--otf needs the name of the font to write when the PFM comes from "
                          "standard input (see 'kelmetra --help')"});
  }
  JobOutput output{OutputFormat::kAfm, line.output_file_name, &console.standard_output, 0, ""};
  if (line.otf) {
    output.format = OutputFormat::kOpenType;
    output.date = OpenTypeDate();
    // One job: its glyphs may take the processors (a batch runs one job a thread).
    output.threads = kProcessorThreads;
  }
  auto image = std::make_unique<PfmImage>();
  if (!line.no_pfm) LoadPfmImage(line, *image, console.standard_input);
  if (line.otf && line.output_file_name.empty()) {
    line.output_file_name = StemOf(line.no_pfm ? *line.font_file_name : line.pfm_file_name) + ".otf";
    output.file = line.output_file_name;
  }
  if (line.map_file_name) CheckMapFile(line);
  const FontInput font{*line.font_file_name, {}};
  const Outcome outcome =
      line.no_pfm ? ConvertOne(font, output) : ConvertOne({*image, line.pfm_file_name}, font, output);
  // --quiet: nothing on the streams but the output and the errors.
  if (!line.quiet) {
    for (const Warning& warning : outcome.warnings) Warn(console.standard_error, warning);
  }
  Tell(console.standard_error, outcome.errors);
  if (outcome.commit) {
    const CommitLines told = DescribeCommit(*outcome.commit, line.output_file_name);
    for (const std::string& loss : told.losses) Diagnose(console.standard_error, "warning: " + loss);
    Tell(console.standard_error, told.errors);
  }
  if (outcome.status == 0 && line.map_file_name) {
    // An AFM on standard output must be out whole before the map says it is.
    if (line.output_file_name.empty() && !console.standard_output.Flush()) return 1;
    return WriteMap(line, outcome, console);
  }
  return outcome.status;
}

}  // namespace

int RunCompleteMode(Invocation& invocation, Console& console) {
  try {
    return Run(invocation, console);
  } catch (const RunError& error) {
    Tell(console.standard_error, MessageLines(error));
    return 1;
  }
}

}  // namespace kelmetra
