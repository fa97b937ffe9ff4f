// One job: everything is checked and the whole output made in memory before
// the output is touched, so a failed job leaves no file behind.
#include "driver/convert_one.h"

#include <memory>
#include <utility>

#include "complete/complete_afm.h"
#include "core/errors.h"
#include "driver/font_steps.h"
#include "driver/steps.h"

namespace kelmetra {
namespace {

void Fail(Outcome& outcome, const RunError& error) {
  std::vector<std::string> lines = MessageLines(error);
  outcome.errors.insert(outcome.errors.end(), lines.begin(), lines.end());
}

// The file exists only when it is whole, and a font file there stays.
void WriteFile(const std::string& name, const std::string& text, Outcome& outcome) {
  std::unique_ptr<OutputFile> output = OpenOutputFile(name, NewFilePolicy::kCreateOnlyOnSuccess);
  Sink sink(output->fd(), WriteBlock);
  sink.Put(text);
  if (!sink.Flush()) {
    output->Discard();
    throw WriteError(name, sink);
  }
  outcome.commit = EndOutput(*output, true);
  if (outcome.commit->status == CommitStatus::kOk) outcome.status = 0;
}

}  // namespace

Outcome ConvertOne(const PfmInput& pfm, const FontInput& font, const JobOutput& output) {
  Outcome outcome;
  try {
    if (!output.file.empty()) {
      for (const auto& [input, what] : {std::pair{&pfm.path, "PFM file"}, {&font.path, "font file"}}) {
        if (std::optional<RunError> refusal = OverwriteRefusal(output.file, *input, what)) {
          Fail(outcome, *refusal);
          return outcome;
        }
      }
    }
    const Type1Font type1 = font.load ? font.load() : LoadFontFile(font.path);
    Sink text;
    switch (output.format) {
      case OutputFormat::kAfm:
        outcome.warnings = WriteCompleteAfm(pfm.image, type1, Subject(pfm.path), font.path, text);
        break;
    }
    if (output.file.empty()) {
      output.stream->Put(text.contents());
      outcome.status = 0;
      return outcome;
    }
    WriteFile(output.file, text.contents(), outcome);
  } catch (const RunError& error) {
    Fail(outcome, error);
  }
  return outcome;
}

}  // namespace kelmetra
