// The whole-program target: the default modes on arbitrary bytes, and on a
// share of them the whole program, reading standard input or named files,
// which must give the same output. Traps as soon as an invariant breaks.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "afm/afm.h"
#include "convert_checks.h"
#include "core/image.h"
#include "core/sink.h"
#include "driver/run.h"
#include "driver/texts.h"
#include "platform/platform.h"
#include "walk/primitives.h"
#ifdef KELMETRA_FUZZ_FONT_MODE
#include "complete/complete_afm.h"
#include "core/errors.h"
#include "driver/font_steps.h"
#include "type1_builder.h"
#endif

namespace {

using kelmetra::PfmImage;
using kelmetra::Sink;
using kelmetra::fuzz::Check;
using kelmetra::fuzz::ConvertCopy;
using kelmetra::fuzz::Outcome;

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

const std::string& Banner() {
  static const std::string text = [] {
    Sink banner;
    kelmetra::SectionHeading(banner, kelmetra::kProgramTitle);
    kelmetra::SectionHeading(banner, kelmetra::kSecondTitle);
    return banner.contents();
  }();
  return text;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  return kelmetra::WriteAll(fd, reinterpret_cast<const char*>(data), size);
}

// Standard input as a pipe (read to its end) or a memfd (a regular file,
// read by its size); -1 when the bytes could not be placed.
int StandardInput(const std::uint8_t* data, std::size_t size, bool as_pipe) {
  if (as_pipe) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    // A full pipe must not block the fuzzer; such an input just skips this.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    bool ok = WriteAll(ends[1], data, size);
    close(ends[1]);
    if (!ok) {
      close(ends[0]);
      return -1;
    }
    return ends[0];
  }
  int fd = memfd_create("kelmetra-fuzz", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!WriteAll(fd, data, size) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The whole program with the input on standard input; its exit status, or
// nothing when no standard input could be made. It must never throw.
std::optional<int> RunOnStandardInput(std::span<const std::string_view> args,
                                      const std::uint8_t* data, std::size_t size, bool as_pipe,
                                      Sink& standard_output, Sink& standard_error) {
  int fd = StandardInput(data, size, as_pipe);
  if (fd < 0) return std::nullopt;
  int status = 2;
  try {
    status = kelmetra::RunKelmetra(args, {standard_output, fd, standard_error});
  } catch (...) {
    Check(false);
  }
  close(fd);
  return status;
}

// The whole program reading standard input must print the banner and then
// exactly what Convert gives for an unnamed file.
void CheckProgramOnStandardInput(const std::uint8_t* data, std::size_t size,
                                 const PfmImage& pristine, bool verbose, bool as_pipe) {
  const std::array<std::string_view, 1> args = {verbose ? "/v" : "-x"};
  Sink standard_output;
  Sink standard_error;
  const std::optional<int> ran =
      RunOnStandardInput(args, data, size, as_pipe, standard_output, standard_error);
  if (!ran) return;
  const int status = *ran;
  static Sink expected_out;
  Outcome expected = ConvertCopy(pristine, verbose, "", expected_out);
  std::string_view got = standard_output.contents();
  Check(StartsWith(got, Banner()) && got.substr(Banner().size()) == expected.text);
  Check(status == (expected.complete ? 0 : 1));
  // A failed run says why on standard error; a complete one says nothing.
  Check(standard_error.contents().empty() == expected.complete);
}

#ifdef KELMETRA_FUZZ_FONT_MODE
// Whether --font refuses the PFM whatever its font: a font of the PFM's
// own name and no glyphs takes the name check out.
bool FontModeRefuses(const PfmImage& pristine) {
  static PfmImage work;
  work = pristine;
  kelmetra::Type1Font font;
  font.FontName = kelmetra::PfmFontName(work);
  font.encoding.fill(kelmetra::Type1Font::kNoGlyph);
  Sink out;
  try {
    kelmetra::WriteCompleteAfm(work, font, "in.pfm", "in.pfb", out);
  } catch (const kelmetra::FatalError&) {
    return true;
  }
  return false;
}
#endif

// --check on standard input finds an error exactly where both the default
// mode and --font refuse the file, prints nothing but its report, and says
// nothing on standard error.
void CheckProgramCheckMode(const std::uint8_t* data, std::size_t size, const PfmImage& pristine,
                           bool json) {
  std::vector<std::string_view> args = {"--check"};
  if (json) args.push_back("--json");
  Sink standard_output;
  Sink standard_error;
  const std::optional<int> ran =
      RunOnStandardInput(args, data, size, false, standard_output, standard_error);
  if (!ran) return;
  const int status = *ran;
  static Sink expected_out;
  const Outcome expected = ConvertCopy(pristine, false, "", expected_out);
#ifdef KELMETRA_FUZZ_FONT_MODE
  Check(status == (!expected.complete && FontModeRefuses(pristine) ? 1 : 0));
#else
  // Without the font reader, what --font refuses is not known here.
  Check(status == 0 || (status == 1 && !expected.complete));
#endif
  Check(standard_error.contents().empty());
  const std::string_view report = standard_output.contents();
  Check(json ? report.starts_with("[") && report.ends_with("]\n")
             : report.ends_with(" notes\n") || report.ends_with(" note\n"));
}

// A scratch directory for the runs with named files, removed at exit.
// Writes a file of the scratch directory whole; false when it cannot.
bool PutFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, size);
  return close(fd) == 0 && ok;
}

struct Scratch {
  std::string dir, pfm, out;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelmetra-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return;
    dir = buffer.data();
    pfm = dir + "/in.pfm";
    out = dir + "/out.afm";
  }
  ~Scratch() {
    if (dir.empty()) return;
    unlink(pfm.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
  }
};

std::string ReadFile(const std::string& name) {
  std::string text;
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[1 << 16];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0)
    text.append(block, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// With an output file the banner alone goes to standard output and the file
// gets what Convert gives for that file name; a failed run makes no file,
// and its last line, the message, goes to standard output instead.
void CheckProgramWithOutputFile(const std::uint8_t* data, std::size_t size,
                                const PfmImage& pristine, bool verbose) {
  static Scratch scratch;
  if (scratch.dir.empty()) return;
  if (!PutFile(scratch.pfm, data, size)) return;
  unlink(scratch.out.c_str());
  std::vector<std::string_view> args;
  if (verbose) args.push_back("/Verbose");
  args.push_back(scratch.pfm);
  args.push_back(scratch.out);
  Sink standard_output;
  Sink standard_error;
  int status = 1;
  try {
    status = kelmetra::RunKelmetra(args, {standard_output, -1, standard_error});
  } catch (...) {
    Check(false);
  }
  static Sink expected_out;
  Outcome expected = ConvertCopy(pristine, verbose, scratch.pfm, expected_out);
  if (expected.complete) {
    Check(standard_output.contents() == Banner());
    Check(ReadFile(scratch.out) == expected.text);
  } else {
    const std::string_view text = expected.text;
    const std::size_t before =
        text.size() < 3 ? std::string_view::npos : text.rfind("\r\n", text.size() - 3);
    const std::string_view message =
        before == std::string_view::npos ? text : text.substr(before + 2);
    Check(standard_output.contents() == Banner() + std::string(message));
    Check(access(scratch.out.c_str(), F_OK) != 0);
  }
  Check(status == (expected.complete ? 0 : 1));
  Check(standard_error.contents().empty() == expected.complete);
}

#ifdef KELMETRA_FUZZ_FONT_MODE
// --font with the tiny test font: the output file is exactly the complete AFM
// made in memory, or, after a failure that says why, absent; nothing on
// standard output either way.
void CheckProgramFontMode(const std::uint8_t* data, std::size_t size, const PfmImage& pristine) {
  static Scratch scratch;
  if (scratch.dir.empty()) return;
  static const std::vector<std::uint8_t> font_bytes = kelmetra::testing::BuildType1({});
  static const kelmetra::Type1Font font = kelmetra::LoadType1Font(font_bytes);
  static const std::string font_file = [] {
    const std::string name = scratch.dir + "/tiny.pfb";
    Check(PutFile(name, font_bytes.data(), font_bytes.size()));
    return name;
  }();
  if (!PutFile(scratch.pfm, data, size)) return;
  unlink(scratch.out.c_str());
  const std::array<std::string_view, 4> args = {"--font", font_file, scratch.pfm, scratch.out};
  Sink standard_output, standard_error;
  int status = 1;
  try {
    status = kelmetra::RunKelmetra(args, {standard_output, -1, standard_error});
  } catch (...) {
    Check(false);
  }
  static PfmImage work;
  work = pristine;
  Sink expected, warnings;
  bool complete = true;
  try {
    for (const kelmetra::Warning& warning :
         kelmetra::WriteCompleteAfm(work, font, scratch.pfm, font_file, expected)) {
      kelmetra::Warn(warnings, warning);
    }
  } catch (const kelmetra::FatalError&) {
    complete = false;
  }
  Check(standard_output.contents().empty());
  Check(status == (complete ? 0 : 1));
  // A complete run says on standard error only what it repaired.
  if (complete) {
    Check(standard_error.contents() == warnings.contents());
  } else {
    Check(!standard_error.contents().empty());
  }
  if (complete) {
    Check(ReadFile(scratch.out) == expected.contents());
  } else {
    Check(access(scratch.out.c_str(), F_OK) != 0);
  }
  // --check --font on the same pair: exit 0 for every pair --font converts,
  // 1 exactly when it refuses.
  const std::array<std::string_view, 4> check_args = {"--check", "--font", font_file, scratch.pfm};
  Sink check_output, check_error;
  int check_status = 2;
  try {
    check_status = kelmetra::RunKelmetra(check_args, {check_output, -1, check_error});
  } catch (...) {
    Check(false);
  }
  Check(check_status == (complete ? 0 : 1));
  Check(check_error.contents().empty());
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > PfmImage::kCapacity) return 0;
  static PfmImage pristine;
  Check(pristine.Assign(data, size));
  const std::uint32_t h = kelmetra::fuzz::Hash(data, size);
  kelmetra::fuzz::CheckDefaultModes(pristine, data, size, h);

  // The whole program costs system calls; a fraction of inputs is enough.
  const bool verbose = (h >> 8) & 1;
  if ((h & 7) == 0) CheckProgramOnStandardInput(data, size, pristine, verbose, (h >> 9) & 1);
  if ((h & 15) == 1) CheckProgramWithOutputFile(data, size, pristine, verbose);
  if ((h & 15) == 3) CheckProgramCheckMode(data, size, pristine, verbose);
#ifdef KELMETRA_FUZZ_FONT_MODE
  if ((h & 15) == 2) CheckProgramFontMode(data, size, pristine);
#endif
  return 0;
}
