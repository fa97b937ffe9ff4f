// The state of one conversion, and the entry points that drive it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/image.h"
#include "driver/sink.h"

namespace kelmetra {

inline constexpr std::string_view kProgramTitle = "Kelmetra v 1.5.1";
inline constexpr std::string_view kSecondTitle =
    "Special undocumented windows distribution version";
inline constexpr std::string_view kSyntaxLine =
    "Syntax: Kelmetra [/Verbose] file[.PFM] [file[.AFM]]";

// Ends the run with a message (possibly empty) and the syntax line on
// standard output.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the run with a message on the current output.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Left, bottom, right, top; only ever widened.
struct BoundingBox {
  std::int16_t left = 0;
  std::int16_t bottom = 0;
  std::int16_t right = 0;
  std::int16_t top = 0;
};

// Everything one walk over one PFM image needs and leaves behind. Nothing of
// it is global, so one process can convert any number of files.
struct Run {
  Run(PfmImage& pfm_image, bool verbose_mode, std::string_view pfm_name, Sink& output)
      : image(pfm_image), Verbose(verbose_mode), PfmFileName(pfm_name), out(output) {}

  PfmImage& image;
  const bool Verbose;
  const std::string_view PfmFileName;
  Sink& out;

  std::uint16_t FieldOffset = 0;  // next field of the walk; wraps at 65536
  bool IssuesFound = false;
  bool IsPostScriptDevice = false;
  bool IsPclDevice = false;
  std::uint8_t pitch_and_family = 0;  // the raised byte
  std::uint16_t extension = 0;        // where the PFMEXTENSION starts
  std::optional<std::uint16_t> ExtMetrics;
  std::uint16_t CharMetricsCount = 0;
  std::uint16_t KernPairCount = 0;
  BoundingBox FontBBox;
};

// Checks and walks a loaded image, writing the AFM text or the listing to
// `out`. A not-valid or fatal message ends the output; the result tells
// whether the walk ran to its end.
bool Convert(PfmImage& image, bool verbose, std::string_view pfm_file_name, Sink& out);

// The whole program: banner, command line, loading, output file, walk.
// Returns the exit status.
struct Console {
  Sink& standard_output;
  int standard_input = 0;
};
int RunKelmetra(std::span<const std::string_view> arguments, Console console);

}  // namespace kelmetra
