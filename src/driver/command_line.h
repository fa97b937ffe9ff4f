// The command line: switches, long options and up to two file names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace kelmetra {

struct CommandLine {
  bool verbose = false;
  bool quiet = false;                         // --quiet: no banner
  bool verbose_asked = false;                 // any verbose switch or --verbose, even an even number
  std::optional<std::string> font_file_name;  // --font: the complete-AFM mode
  bool otf = false;                           // --otf: an OpenType font instead of the AFM
  bool no_pfm = false;  // --no-pfm: from the font alone; the one file name is the output
  std::optional<std::string> map_file_name;  // --map FILE: the font's map line
  std::string pfm_file_name;                  // empty: read standard input
  std::string output_file_name;               // empty: write to standard output
  bool pfm_extension_added = false;
};

// What the command line asks for before anything else is looked at: --help
// and --version anywhere before a lone "--" win over every other argument,
// errors included, and --quiet there silences the banner even of a run that
// ends in a usage error.
enum class Request { kRun, kHelp, kVersion };
struct FirstLook {
  Request request = Request::kRun;
  bool quiet = false;
  bool font = false;   // --font: no banner, messages on standard error
  bool batch = false;  // --batch: a folder of fonts, and another command line
  bool check = false;  // --check: a report of every fault, nothing else
  bool otf = false;    // --otf: OpenType fonts instead of AFM files
};
FirstLook LookAtCommandLine(std::span<const std::string_view> arguments);

// Reads the arguments in order. Throws UsageError for an empty command line,
// a third file name, an unknown long option or one without its value,
// whichever comes first.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The command line of --batch, where every argument that is not a long
// option is a path: PFM files and folders to search for them.
struct BatchCommandLine {
  std::string output_dir;
  unsigned jobs = 0;  // 0: one thread a processor
  bool quiet = false;
  bool otf = false;  // OpenType fonts instead of AFM files
  bool replace = false;  // --replace: files that Kelmetra did not write are replaced too
  std::optional<std::string> map_file;  // --map FILE: a map line for every font written
  std::vector<std::string> paths;
  // The places (from 1, among the arguments) of empty PATHs, which name
  // nothing and are skipped with a warning.
  std::vector<std::size_t> empty_paths;
};
// Throws UsageError for an unknown option, a missing or bad value, a
// missing --output-dir or no path.
BatchCommandLine ParseBatchCommandLine(std::span<const std::string_view> arguments);

// --check: the report's form, the font to compare with, and the files (none:
// standard input). Every argument but --check, --json, --notes, --font and "--" is a
// file name, switches included; any other long option, or --font with more
// than one file, is a UsageError.
struct CheckCommandLine {
  bool json = false;
  bool notes = false;  // list the notes too, not only count them
  std::optional<std::string> font_file_name;
  std::vector<std::string> files;
};
CheckCommandLine ParseCheckCommandLine(std::span<const std::string_view> arguments);

// The modes of a run; --help and --version win over the rest, then --check,
// --batch and --font in that order.
enum class Mode {
  kHelp,
  kVersion,
  kDefault,   // the AFM or the listing of one PFM file
  kComplete,  // --font: the complete AFM of one PFM file and its font
  kBatch,     // --batch: the complete AFM of every PFM file under the paths given
  kCheck,     // --check: a report of every fault
};

// The command line read once: the mode and that mode's own reading of it. A
// wrong command line is kept as its UsageError, for the mode to tell in its
// own form (the default mode prints its banner first).
struct Invocation {
  Mode mode = Mode::kDefault;
  bool quiet = false;        // --quiet before any "--", even on a wrong command line
  CommandLine line;          // kDefault and kComplete
  BatchCommandLine batch;    // kBatch
  CheckCommandLine check;    // kCheck
  std::optional<UsageError> error;
};
Invocation ReadCommandLine(std::span<const std::string_view> arguments);

bool HasExtension(std::string_view name);
std::string DefaultExtension(std::string_view name, std::string_view extension);

// The long options the parser knows, without their "--".
std::vector<std::string_view> LongOptionNames();

// The texts of --help and --version, lines ending with LF.
std::string_view HelpText();
std::string_view VersionText();

}  // namespace kelmetra
