// The command line.
#include "driver/command_line.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/errors.h"
#include "driver/version.h"
#include "platform/platform.h"

namespace kelmetra {
namespace {

// Turns the raw arguments into an Invocation: one mode and the settings read for it.
// ReadCommandLine first has LookAtCommandLine scan them leniently to find the mode, then gives the
// same arguments to that mode's strict parser, which throws UsageError at a fault; the error is
// caught and kept in the Invocation. The default and complete modes share one parser, while check
// and batch have their own. The option table serves the first look and the parsers other than
// batch, which matches its option names itself.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "/" and "-" start switches, except that, where absolute paths begin with
// "/", one such as /home/me/times.pfm is a file name.
bool IsSwitch(std::string_view argument) {
  // Reads the first character unchecked, so the argument must not be empty; ParseCommandLine skips
  // empty ones first. Where slash paths are file names, a second slash decides: "/home/x" is a
  // file, while "/V" and "/times.pfm" are still switches.
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
  return !SlashPathsAreFileNames() || argument.find('/', 1) == std::string_view::npos;
}

constexpr std::string_view kEndOfOptions = "--";

bool IsLongOption(std::string_view argument) {
  // The length test keeps a lone "--" out, so callers can treat it as the end of the options.
  return argument.size() > 2 && argument.starts_with(kEndOfOptions);
}

enum class LongOption {
  kHelp,
  kVersion,
  kVerbose,
  kQuiet,
  kFont,
  kBatch,
  kCheck,
  kJson,
  kNotes,
  kOtf,
  kNoPfm,
  kMap
};

// Long options are matched whole, never abbreviated. One that takes a value
// gets it after "=" or as the next argument.
struct LongOptionName {
  std::string_view name;
  LongOption option;
  bool takes_value;
};
// A new row also needs a case in the switches of LookAtCommandLine and ParseCommandLine.
// ParseCheckCommandLine refuses whatever it does not list, and ParseBatchCommandLine compares
// names without this table, so an option for batch must be added there as well.
constexpr LongOptionName kLongOptions[] = {
    {"help", LongOption::kHelp, false},       {"version", LongOption::kVersion, false},
    {"verbose", LongOption::kVerbose, false}, {"quiet", LongOption::kQuiet, false},
    {"font", LongOption::kFont, true},        {"batch", LongOption::kBatch, false},
    {"check", LongOption::kCheck, false},     {"json", LongOption::kJson, false},
    {"notes", LongOption::kNotes, false},     {"otf", LongOption::kOtf, false},
    {"no-pfm", LongOption::kNoPfm, false},    {"map", LongOption::kMap, true},
};

struct LongArgument {
  const LongOptionName* known = nullptr;  // null: an unknown option
  // No value and an empty value differ: "--font" leaves this unset, so the next argument may fill
  // it, while "--font=" sets it to an empty string. The view points into the argument's own
  // characters.
  std::optional<std::string_view> value;
};

LongArgument ReadLongOption(std::string_view argument) {
  std::string_view body = argument.substr(2);
  LongArgument result;
  std::size_t equals = body.find('=');
  if (equals != std::string_view::npos) result.value = body.substr(equals + 1);
  // Without "=" the position is npos and the whole body is the name. The first "=" splits, so
  // "--font=a=b" gives the name "font" and the value "a=b".
  std::string_view name = body.substr(0, equals);
  for (const LongOptionName& option : kLongOptions) {
    // A value attached to an option that takes none leaves known null, so "--quiet=1" is treated
    // as an unknown option and not as --quiet.
    if (option.name == name && (option.takes_value || !result.value)) result.known = &option;
  }
  return result;
}

[[noreturn]] void UnknownOption(std::string_view argument) {
  std::string text(argument);
  throw UsageError("Unknown option " + text,
                   {"unknown option '" + text + "' (see 'kelmetra --help')"});
}

}  // namespace

// A separator after the last dot means that the dot belongs to a folder: "fonts.d/times" has no
// extension. A name that ends in a dot, such as "times.", counts as having one, which lets a user
// keep a default extension from being added.
bool HasExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = name.substr(dot + 1, 64);
  return std::none_of(extension.begin(), extension.end(), IsSeparator);
}

// An empty name stays empty, because it stands for a standard stream. Otherwise "times" with "PFM"
// becomes "times.PFM", and a name that has an extension comes back unchanged. No more than three
// characters of the extension are used.
std::string DefaultExtension(std::string_view name, std::string_view extension) {
  std::string result(name);
  if (!name.empty() && !HasExtension(name)) {
    result += '.';
    result += extension.substr(0, 3);
  }
  return result;
}

FirstLook LookAtCommandLine(std::span<const std::string_view> arguments) {
  FirstLook look;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == kEndOfOptions) break;
    if (!IsLongOption(argument)) continue;
    LongArgument option = ReadLongOption(argument);
    // Names missing from the table, batch's --jobs and --output-dir among them, pass without
    // complaint here; the parser of the chosen mode judges them.
    if (option.known == nullptr) continue;
    switch (option.known->option) {
      case LongOption::kHelp:
      case LongOption::kVersion:
        // The first of the two wins: "--version --help" prints the version.
        if (look.request == Request::kRun) {
          look.request =
              option.known->option == LongOption::kHelp ? Request::kHelp : Request::kVersion;
        }
        break;
      case LongOption::kQuiet: look.quiet = true; break;
      case LongOption::kFont: look.font = true; break;
      case LongOption::kBatch: look.batch = true; break;
      case LongOption::kCheck: look.check = true; break;
      case LongOption::kOtf: look.otf = true; break;
      case LongOption::kVerbose:
      case LongOption::kJson:
      case LongOption::kNotes: break;
      // Options of the --font mode alone: without --font it says what is missing.
      case LongOption::kNoPfm:
      case LongOption::kMap: look.font = true; break;
    }
    // A value given as the next argument is not an option itself.
    if (option.known->takes_value && !option.value) ++i;
  }
  return look;
}

namespace {

// An option's value is one choice: given twice, the user meant one of them.
[[noreturn]] void GivenTwice(std::string_view name) {
  throw UsageError("", {"--" + std::string(name) + " is given twice (see 'kelmetra --help')"});
}

std::string FontFileValue(const LongArgument& option) {
  // Refuses both a missing value and an empty one, so a font name that is set is never empty. The
  // result is a copy that does not depend on the argument's storage.
  if (!option.value || option.value->empty()) {
    throw UsageError("", {"--font needs the name of a Type 1 font file (see 'kelmetra --help')"});
  }
  return std::string(*option.value);
}

}  // namespace

// The loop collects options and names in order; the rules about combinations come after it, so
// they hold whatever order the options were given in. Those later steps depend on each other's
// order, since they move and then extend the file names.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  bool any = false;
  bool options_ended = false;
  bool verbose_option = false;
  std::size_t names = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument.empty()) continue;  // only possible where arguments come as a vector
    // Set for every argument that is not empty, ignored switches included. So "-x" alone is a
    // valid command line that reads standard input, while a list of nothing but empty arguments is
    // refused as having no arguments.
    any = true;
    if (!options_ended) {
      if (argument == kEndOfOptions) {
        // From here on every argument is a file name, even one that begins with "-" or "/".
        options_ended = true;
        continue;
      }
      if (IsLongOption(argument)) {
        LongArgument option = ReadLongOption(argument);
        if (option.known == nullptr) UnknownOption(argument);
        if (option.known->takes_value && !option.value && i + 1 < arguments.size()) {
          // The next argument is taken whatever it looks like: "--font --otf" names a font file
          // "--otf". When nothing follows, the value stays unset and the option's own case refuses
          // it.
          option.value = arguments[++i];
        }
        switch (option.known->option) {
          case LongOption::kVerbose:
            // Kept apart from line.verbose and applied after the loop, so that a later switch
            // cannot undo it: "--verbose /V" still ends in verbose mode.
            verbose_option = true;
            line.verbose_asked = true;
            break;
          case LongOption::kQuiet: line.quiet = true; break;
          case LongOption::kFont:
            // The optional itself records that the option was seen; an empty value is refused
            // before it could be stored.
            if (line.font_file_name) GivenTwice("font");
            line.font_file_name = FontFileValue(option);
            break;
          case LongOption::kOtf: line.otf = true; break;
          case LongOption::kNoPfm: line.no_pfm = true; break;
          case LongOption::kMap:
            if (line.map_file_name) GivenTwice("map");
            if (!option.value || option.value->empty()) {
              throw UsageError("", {"--map needs the name of the map file to write (see "
                                    "'kelmetra --help')"});
            }
            line.map_file_name = std::string(*option.value);
            break;
          case LongOption::kJson:
          case LongOption::kNotes:
            throw UsageError("", {"--" + std::string(option.known->name) +
                                  " is for the report of --check (see 'kelmetra --help')"});
          case LongOption::kCheck:
          case LongOption::kHelp:
          case LongOption::kVersion:
          case LongOption::kBatch: break;  // --batch runs before this is read
        }
        continue;
      }
      if (IsSwitch(argument)) {
        // The second character alone decides, so "-v", "/V" and "/Verbose" act alike. Two of them
        // leave verbose off but verbose_asked on, and the complete mode refuses the run by the
        // latter.
        if (argument.size() > 1 && (argument[1] == 'V' || argument[1] == 'v')) {
          line.verbose = !line.verbose;
          line.verbose_asked = true;
        }
        // Any other switch ends here without effect, and so does a lone "-"; neither counts as a
        // file name.
        continue;
      }
    }
    ++names;
    if (names == 1) {
      line.pfm_file_name = argument;
    } else if (names == 2) {
      line.output_file_name = argument;
    } else {
      throw UsageError("Too many filenames", {"too many file names: '" + std::string(argument) +
                                              "' is a third one (see 'kelmetra --help')"});
    }
  }
  if (!any) throw UsageError("", {"no arguments (see 'kelmetra --help')"});
  if (verbose_option) line.verbose = true;
  // Must come before the swap below. The one name allowed with --no-pfm was stored as the PFM
  // name, so a name in the output's place can only be a second one.
  if (line.no_pfm && !line.output_file_name.empty()) {
    throw UsageError("", {"too many file names: with --no-pfm the one file name is the output, and '" +
                      line.output_file_name + "' is a second one (see 'kelmetra --help')"});
  }
  // The output name is known to be empty here, so the swap makes the single name the output and
  // leaves the PFM name empty: "--no-pfm out" gives the output "out" and no PFM.
  if (line.no_pfm) std::swap(line.output_file_name, line.pfm_file_name);
  if (line.no_pfm && !line.font_file_name) {
    throw UsageError("", {"--no-pfm writes the AFM of a Type 1 font alone: it needs --font FONT "
                          "(see 'kelmetra --help')"});
  }
  if (line.map_file_name && line.otf) {
    throw UsageError("", {"--map writes the lines that tell TeX which file holds a Type 1 font; "
                          "an OpenType font needs none, so --map does not combine with --otf "
                          "(see 'kelmetra --help')"});
  }
  if (line.map_file_name && !line.font_file_name) {
    throw UsageError("", {"--map writes the map line of the font of --font FONT, or of every "
                          "font of --batch (see 'kelmetra --help')"});
  }

  // Recorded before the extension is added, since afterwards every name that is not empty has one.
  // It comes after the swap, so an output name moved by --no-pfm is not given .PFM.
  line.pfm_extension_added = !line.pfm_file_name.empty() && !HasExtension(line.pfm_file_name);
  line.pfm_file_name = DefaultExtension(line.pfm_file_name, "PFM");
  // Lower case, where TeX's case-sensitive file search and other tools look.
  // A device is named as it is (/dev/stdout, NUL).
  if (!line.output_file_name.empty() && !line.verbose && !NamesADevice(line.output_file_name)) {
    // "times" becomes "times.afm", or "times.otf" with --otf. A listing in verbose mode goes to
    // the name exactly as given.
    line.output_file_name = DefaultExtension(line.output_file_name, line.otf ? "otf" : "afm");
  }
  return line;
}

// Only long options are special here: "-v" or "/V" is the name of a file to check. With no names
// the list stays empty, and RunCheckMode turns that into standard input.
CheckCommandLine ParseCheckCommandLine(std::span<const std::string_view> arguments) {
  CheckCommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument.empty()) continue;
    if (!options_ended && argument == kEndOfOptions) {
      options_ended = true;
      continue;
    }
    if (options_ended || !IsLongOption(argument)) {
      line.files.emplace_back(argument);
      continue;
    }
    LongArgument option = ReadLongOption(argument);
    if (option.known == nullptr) UnknownOption(argument);
    if (option.known->takes_value && !option.value && i + 1 < arguments.size()) {
      option.value = arguments[++i];
    }
    switch (option.known->option) {
      case LongOption::kCheck: break;
      case LongOption::kJson: line.json = true; break;
      case LongOption::kNotes: line.notes = true; break;
      case LongOption::kFont:
        if (line.font_file_name) GivenTwice("font");
        line.font_file_name = FontFileValue(option);
        break;
      // Reached by options that the table knows but this mode does not take, such as --quiet or
      // --batch. Names outside the table were refused before the switch.
      default:
        throw UsageError("", {"'" + std::string(argument) +
                              "' does not combine with --check, which takes --json, --notes, "
                              "--font and -- (see 'kelmetra --help')"});
    }
  }
  // Tested after the loop because files may come before or after --font. Without any file the
  // comparison is still allowed, with the PFM read from standard input.
  if (line.font_file_name && line.files.size() > 1) {
    throw UsageError("", {"--check --font compares one PFM file with the font, not " +
                          std::to_string(line.files.size()) + " (see 'kelmetra --help')"});
  }
  return line;
}

Invocation ReadCommandLine(std::span<const std::string_view> arguments) {
  const FirstLook look = LookAtCommandLine(arguments);
  Invocation invocation;
  // Taken from the first look because the parser may throw before it reaches --quiet, and the
  // setting must hold for a wrong command line too.
  invocation.quiet = look.quiet;
  // The order of these tests is the order of precedence: "--batch --check" runs the check mode,
  // and --batch wins over --font.
  if (look.request == Request::kHelp) {
    invocation.mode = Mode::kHelp;
  } else if (look.request == Request::kVersion) {
    invocation.mode = Mode::kVersion;
  } else if (look.check) {
    invocation.mode = Mode::kCheck;
  } else if (look.batch) {
    invocation.mode = Mode::kBatch;
  } else if (look.font || look.otf) {
    // --otf alone is the OpenType output of --font without its font: that
    // mode says what is missing.
    invocation.mode = Mode::kComplete;
  }
  // When a parser throws, its result is not assigned and that mode's settings keep their defaults,
  // so a mode must look at the error before it uses them. Help and version parse nothing further
  // and therefore carry no error.
  try {
    switch (invocation.mode) {
      case Mode::kHelp:
      case Mode::kVersion: break;
      case Mode::kDefault:
      case Mode::kComplete: invocation.line = ParseCommandLine(arguments); break;
      case Mode::kBatch: invocation.batch = ParseBatchCommandLine(arguments); break;
      case Mode::kCheck: invocation.check = ParseCheckCommandLine(arguments); break;
    }
  } catch (const UsageError& error) {
    invocation.error = error;
  }
  return invocation;
}

std::vector<std::string_view> LongOptionNames() {
  std::vector<std::string_view> names;
  // The views point at string literals of the table, so they stay valid as long as the program
  // runs. Options known to batch alone are not among them.
  for (const LongOptionName& option : kLongOptions) names.push_back(option.name);
  return names;
}

namespace {

[[noreturn]] void BatchUsage(const std::string& reason) {
  throw UsageError("", {reason + " (see 'kelmetra --help')"});
}

// A number of threads; each holds one output file at a time, and the
// signal cleanup knows of 256 at once.
constexpr unsigned kMostJobs = 256;

// Accepts decimal digits and nothing else: "007" is 7, while an empty text, "+4" and "0" end with
// a count of 0 and are refused by the range test.
unsigned JobCount(std::string_view text) {
  unsigned jobs = 0;
  for (char c : text) {
    // The limit is tested before each further digit, so the count is at most 256 when it is
    // multiplied and cannot overflow, however long the text. "3000" stops at its fourth digit with
    // 300 already read; "300" leaves the loop and fails the range test.
    if (c < '0' || c > '9' || jobs > kMostJobs) {
      jobs = 0;
      break;
    }
    jobs = jobs * 10 + static_cast<unsigned>(c - '0');
  }
  if (jobs < 1 || jobs > kMostJobs) {
    BatchUsage("--jobs takes a number of threads from 1 to " + std::to_string(kMostJobs) +
               ", not '" + std::string(text) + "'");
  }
  return jobs;
}

}  // namespace

BatchCommandLine ParseBatchCommandLine(std::span<const std::string_view> arguments) {
  BatchCommandLine line;
  bool options_ended = false;
  bool output_dir_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument.empty()) {
      // Counted from 1, for a message to the user. An empty argument that was taken as an option's
      // value does not come here, since take_value has stepped past it.
      line.empty_paths.push_back(i + 1);
      continue;
    }
    if (options_ended || !IsLongOption(argument)) {
      // A lone "--" is no long option, so it arrives in this branch. Only the first one ends the
      // options; a second "--" is a path, as is any argument with a single dash.
      if (!options_ended && argument == kEndOfOptions) {
        options_ended = true;
      } else {
        line.paths.emplace_back(argument);
      }
      continue;
    }
    std::string_view body = argument.substr(2);
    std::optional<std::string_view> value;
    if (std::size_t equals = body.find('='); equals != std::string_view::npos) {
      value = body.substr(equals + 1);
      body = body.substr(0, equals);
    }
    // Call this only for an option that takes a value, and once: it may advance i past the next
    // argument. It makes "--jobs 4" and "--jobs=4" the same. A missing value comes back as an
    // empty string, which each of its users refuses.
    const auto take_value = [&]() -> std::string_view {
      if (!value && i + 1 < arguments.size()) value = arguments[++i];
      return value.value_or("");
    };
    // Options that take no value are matched only without "=", so "--quiet=1" falls through to the
    // unknown-option message at the end of the chain.
    if (body == "batch" && !value) continue;
    if (body == "quiet" && !value) {
      line.quiet = true;
    } else if (body == "otf" && !value) {
      line.otf = true;
    } else if (body == "replace" && !value) {
      line.replace = true;
    } else if (body == "map") {
      if (line.map_file) GivenTwice("map");
      line.map_file = std::string(take_value());
      if (line.map_file->empty()) BatchUsage("--map needs the name of the map file to write");
    } else if (body == "no-pfm" && !value) {
      BatchUsage("--batch converts the fonts that no PFM pairs with by itself; it does not take "
                 "--no-pfm");
    } else if (body == "output-dir") {
      if (output_dir_given) GivenTwice("output-dir");
      output_dir_given = true;
      line.output_dir = take_value();
      if (line.output_dir.empty()) BatchUsage("--output-dir needs the name of a folder");
    } else if (body == "jobs") {
      // 0 serves as "not given yet". JobCount never returns 0, so a second --jobs is noticed
      // without a separate flag.
      if (line.jobs != 0) GivenTwice("jobs");
      line.jobs = JobCount(take_value());
    } else if (body == "font") {
      BatchUsage("--batch finds the font of each PFM file itself; it does not combine with --font");
    } else if (body == "verbose") {
      BatchUsage("--batch makes AFM files; it does not combine with verbose mode");
    } else {
      BatchUsage("unknown option '" + std::string(argument) + "'");
    }
  }
  // What is missing is reported only after every argument was read, so an unknown option or a bad
  // value is told first.
  if (!output_dir_given) BatchUsage("--batch needs --output-dir DIR, the folder for the AFM files");
  if (line.paths.empty()) BatchUsage("--batch needs the PFM files or folders to convert");
  if (line.map_file && line.otf) {
    BatchUsage("--map writes the lines that tell TeX which file holds a Type 1 font; an OpenType "
               "font needs none, so --map does not combine with --otf");
  }
  return line;
}

std::string_view VersionText() {
  // Built on the first call and kept until the program ends, which is what keeps the returned view
  // valid.
  static const std::string text = "kelmetra " + std::string(kVersion) + "\n";
  return text;
}

std::string_view HelpText() {
  // One string literal, so the view stays valid. Nothing here is made from the option table or
  // from kMostJobs, so a new or changed option has to be written into this text by hand.
  return "Usage: kelmetra [OPTION]... [/Verbose] [--] file[.PFM] [file[.afm]]\n"
         "       kelmetra --font FONT.pfb [OPTION]... [--] [file[.PFM]] [file[.afm]]\n"
         "       kelmetra --font FONT.pfb --no-pfm [--map FILE] [--] [file[.afm]]\n"
         "       kelmetra --otf --font FONT.pfb [--quiet] [--] [file[.PFM]] [file[.otf]]\n"
         "       kelmetra --batch --output-dir DIR [--jobs N] [--replace] [--map FILE]\n"
         "                [--quiet] [--] PATH...\n"
         "       kelmetra --batch --otf --output-dir DIR [OPTION]... [--] PATH...\n"
         "       kelmetra --check [--json] [--notes] [--font FONT] [--] [file[.PFM]...]\n"
         "Convert a Windows Printer Font Metrics (PFM) file to an Adobe Font Metrics\n"
         "(AFM) file, or list every structure and field of it (verbose mode).\n"
         "\n"
         "The AFM text or the listing goes to the second file when one is named,\n"
         "otherwise to standard output after a six-line banner. With no file name\n"
         "the PFM file is read from standard input (kelmetra -x < font.pfm).\n"
         "The first name gets .PFM when it has no extension (NAME.pfm is read when\n"
         "NAME.PFM does not exist); the second gets .afm, in AFM mode only.\n"
         "\n"
         "Switches begin with / or - and only their second character counts:\n"
         "  /V, /v, -v, /Verbose  turn verbose mode over (given twice: off again)\n"
         "  any other switch      is ignored\n"
         "\n"
         "Long options (never abbreviated):\n"
         "  --verbose   verbose mode on, whatever the switches say\n"
         "  --quiet     no banner, and no warnings on standard error\n"
         "  --font FONT, --font=FONT\n"
         "              write the complete AFM 4.1 from the PFM and its Type 1 font\n"
         "              (PFB or PFA): every glyph with its box, every kerning pair;\n"
         "              no banner, and every message on standard error\n"
         "  --batch     write the complete AFM of every PFM file that the PATHs name\n"
         "              or hold (folders are searched) as NAME.afm in --output-dir\n"
         "              DIR; each PFM's font is NAME.pfb or NAME.pfa beside it or one\n"
         "              folder up (for fonts/pfm/X, also in fonts/type1/X), else the\n"
         "              font of its FontName under the PATHs; a file in DIR that\n"
         "              Kelmetra did not write stays, and fails its PFM, unless\n"
         "              --replace (a font file stays even then); --jobs N threads\n"
         "              (default: one a processor); --quiet: the errors alone. No\n"
         "              switches here: every other argument is a path. A font under\n"
         "              the PATHs that no PFM pairs with gets the AFM of --no-pfm\n"
         "  --no-pfm    with --font, the AFM of the font alone, without kerning; the\n"
         "              one file name is the output\n"
         "  --map FILE, --map=FILE\n"
         "              with --font or --batch, write FILE with the line that tells\n"
         "              dvips and pdfTeX which file holds each font written\n"
         "              (TEXNAME FONTNAME <FONTFILE); not with --otf\n"
         "  --otf       with --font or --batch, write an OpenType font (CFF) instead\n"
         "              of the AFM: the names, style links, line spacing, code page\n"
         "              and kerning the PFM gave Windows, with the font's outlines;\n"
         "              the output gets .otf, and without one NAME.otf is written in\n"
         "              the current folder for file NAME.pfm\n"
         "  --check     report every fault of each PFM file named (with --font FONT,\n"
         "              every disagreement with its font) on standard output and\n"
         "              nothing else, as errors (what the conversion refuses),\n"
         "              warnings (what a reader gets wrong) and notes (what no\n"
         "              reader suffers from, counted but not listed); every other\n"
         "              argument is a file name. Exit status 0 without errors, 1\n"
         "              with, 2 when a file or the font could not be read or the\n"
         "              command line is wrong\n"
         "  --json      with --check, the report as one JSON document\n"
         "  --notes     with --check, list the notes too\n"
         "  --help      print this help and exit\n"
         "  --version   print the version and exit\n"
         "  --          end of options: every later argument is a file name\n"
         "An option's value may be given once: --font, --output-dir or --jobs twice\n"
         "is an error.\n"
         "\n"
         "Exit status: 0 after a complete run, 1 after any error. The message of an\n"
         "error goes to standard output or the output file as always; standard error\n"
         "gets lines beginning \"kelmetra: \" that say why. A complete run writes\n"
         "nothing on standard error but the warnings of --font, lines beginning\n"
         "\"kelmetra: warning: \" about a fault of a file that it read past.\n"
         "A batch ends with a line that counts the AFM (or OpenType) files written\n"
         "and the PFM files and fonts alone that failed; its exit status is 0 only\n"
         "when none failed.\n"
         "\n"
         "See kelmetra(1).\n";
}

}  // namespace kelmetra
