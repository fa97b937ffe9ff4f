// The steps of a run that both the default mode and the complete-AFM mode
// take: loading the PFM, and opening and ending the output file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/image.h"
#include "core/platform.h"
#include "core/sink.h"
#include "driver/command_line.h"

namespace kelmetra {

// "standard input" for the empty name, which stands for it.
std::string Subject(const std::string& name);

// The standard-error line for one failed load of `name` (empty: standard
// input), a file of at most `capacity` bytes; the system's reason is read
// at once.
std::string LoadReason(LoadStatus status, const std::string& name,
                       std::uint64_t capacity = PfmImage::kCapacity);

// The standard-error line for a Type 1 font given where a PFM belongs.
std::string FontModeHint(const std::string& name);

// Reads the PFM file, or standard input when none is named; throws the
// UsageError of the load message. A name that got the default extension
// falls back to the lower-case one where names differ by case, and then
// becomes that name.
void LoadPfmImage(CommandLine& line, PfmImage& image, int standard_input);

// "Can not open " when the name may not be written, or no temporary file can
// be made beside the file it names.
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& name, NewFilePolicy policy);

// "Can not overwrite the " + what + " " + output when the output is the
// file that `input` names: a conversion never destroys its own input.
void RefuseToOverwrite(const std::string& output, const std::string& input,
                       const std::string& what);

// Whether a file, given its first bytes, is a font file that no output
// replaces: a Type 1 font, or a PFM that the default mode or --font would
// read (one that passes the plausibility checks of either reading).
bool IsFontFile(std::span<const std::uint8_t> head);

// "Can not write to " + name, with the reason of the sink's failed write.
UsageError WriteError(const std::string& name, const Sink& sink);

// What became of an output file's name.
enum class OutputEnd {
  kNamed,         // the output has it
  kDiscarded,     // a failed run left it as it was
  kLeft,          // a failed run found it taken meanwhile, or could not tell
  kFontFileKept,  // a complete output was not put over a font file
};

// The end of an output file in either mode, once everything else is
// written: a complete output takes the name unless a font file is there; an
// incomplete one takes it only where a failed run may keep what it wrote,
// and only while the name is still free; anything else is discarded. Tells
// standard error what it must; a name that cannot be given throws the
// UsageError "Can not close " + name.
OutputEnd EndOutput(OutputFile& output, const std::string& name, bool complete,
                    Sink& standard_error);

}  // namespace kelmetra
