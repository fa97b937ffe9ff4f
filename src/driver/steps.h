// The steps of a run that both the default mode and the complete-AFM mode
// take: loading the PFM, and opening the output file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/platform.h"
#include "driver/command_line.h"

namespace kelmetra {

// The standard-error line for one failed load of `name` (empty: standard
// input); the system's reason is read at once.
std::string LoadReason(LoadStatus status, const std::string& name,
                       std::size_t capacity = PfmImage::kCapacity);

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

}  // namespace kelmetra
