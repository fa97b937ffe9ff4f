// One job: one PFM file and its font made into one output, with everything
// that happened returned as data. The --font mode runs one job and the
// batch one for each of its PFM files, so that both give the same bytes;
// they differ only in how they print the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/image.h"
#include "core/sink.h"
#include "driver/steps.h"
#include "font/type1_font.h"
#include "platform/platform.h"

namespace kelmetra {

// What the job makes of its PFM and font.
enum class OutputFormat {
  kAfm,       // the complete AFM
  kOpenType,  // the OpenType font (--otf)
};

struct PfmInput {
  PfmImage& image;   // read already
  std::string path;  // as the user gave it; empty: standard input
};

struct FontInput {
  std::string path;
  // Reads the font; throws RunError with the reason. Unset: the file at
  // `path` is read.
  std::function<Type1Font()> load;
};

struct JobOutput {
  OutputFormat format = OutputFormat::kAfm;
  std::string file;        // empty: written to `stream`
  Sink* stream = nullptr;  // standard output, when no file is named
  // The OpenType font's: its dates (seconds since 1970), and its name ID 1
  // when a batch's family rule sets one (empty: the PFM's dfFace).
  std::int64_t date = 0;
  std::string family;
  // Whether an existing file at `file` stays, given its first bytes; a
  // font file always does.
  KeepExisting keep = IsFontFile;
  // Threads the OpenType font's glyphs may be converted on
  // (kProcessorThreads: the machine's).
  unsigned threads = 1;
};

struct Outcome {
  std::vector<Warning> warnings;    // what was repaired
  std::vector<std::string> errors;  // each for a "kelmetra: " line, before the commit's
  // The output file's commit, when it came to one; DescribeCommit tells it.
  std::optional<CommitResult> commit;
  int status = 1;  // 0 only when the whole output was written and named
  std::string font_name;  // the font's FontName, once it was read: for a map line
};

// Checks that the output is neither input, reads the font, makes the whole
// output in memory and only then writes it: a file takes its name only when
// every byte is written and no font file is there. Prints nothing.
Outcome ConvertOne(const PfmInput& pfm, const FontInput& font, const JobOutput& output);

// The same job for a Type 1 font that has no PFM: its output from the font
// alone.
Outcome ConvertOne(const FontInput& font, const JobOutput& output);

}  // namespace kelmetra
