// Drives the converter in-process on arbitrary bytes and traps as soon as an
// output invariant breaks, so a finding is a crash libFuzzer keeps.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "core/sink.h"
#include "driver/run.h"
#include "listing/primitives.h"

namespace {

using kelmetra::PfmImage;
using kelmetra::Sink;

constexpr std::string_view kName = "fuzz.pfm";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kAfmStart = "StartFontMetrics 3.0\r\n";
constexpr std::string_view kAfmEnd = "EndFontMetrics\r\n";
// The walk's own fatal messages; each ends the output.
constexpr std::string_view kFatalEnds[] = {
    "dfPairKernTable specified, but no etmFields.etmKernPairs present\r\n",
    "dfTrackKernTable specified, but no etmFields.etmKernTracks present\r\n"};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string NotValidMessage(std::string_view name) {
  return std::string(name) + " is not a valid PFM file.\r\n";
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Every LF the program writes has its CR. Bytes copied from the file may
// carry a bare LF of their own, so `strict` is only set when the input has
// none.
void CheckLineEnds(std::string_view text, bool strict) {
  Check(EndsWith(text, kCrLf));
  if (!strict) return;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    Check(i > 0 && text[i - 1] == '\r');
  }
}

struct Outcome {
  bool complete;
  std::string_view text;
};

// Convert on a fresh copy: the walk changes one byte of the image in place.
// The caller's sink is reused across inputs, so multi-megabyte listings do
// not cost fresh pages on every run.
Outcome ConvertCopy(const PfmImage& pristine, bool verbose, std::string_view name, Sink& out) {
  static PfmImage work;
  work = pristine;
  out.clear();
  bool complete = false;
  try {
    complete = kelmetra::Convert(work, verbose, name, out);
  } catch (...) {
    Check(false);
  }
  return {complete, out.contents()};
}

void CheckOutcome(const Outcome& o, bool verbose, std::string_view name, bool strict) {
  CheckLineEnds(o.text, strict);
  const std::string not_valid = NotValidMessage(name);
  if (o.text == not_valid) {
    Check(!o.complete);
    return;
  }
  // The extension's offsets are checked only after the header is out, so a
  // not-valid message may also end a started output.
  if (!o.complete) {
    bool fatal_end = EndsWith(o.text, not_valid);
    for (std::string_view end : kFatalEnds) fatal_end = fatal_end || EndsWith(o.text, end);
    Check(fatal_end);
  }
  if (verbose) return;
  Check(StartsWith(o.text, kAfmStart));
  if (o.complete) Check(EndsWith(o.text, kAfmEnd));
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
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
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

// The whole program reading standard input must print the banner and then
// exactly what Convert gives for an unnamed file.
void CheckProgramOnStandardInput(const std::uint8_t* data, std::size_t size,
                                 const PfmImage& pristine, bool verbose, bool as_pipe) {
  int fd = StandardInput(data, size, as_pipe);
  if (fd < 0) return;
  const std::array<std::string_view, 1> args = {verbose ? "/v" : "-x"};
  Sink standard_output;
  Sink standard_error;
  int status = 1;
  try {
    status = kelmetra::RunKelmetra(args, {standard_output, fd, standard_error});
  } catch (...) {
    Check(false);
  }
  close(fd);
  static Sink expected_out;
  Outcome expected = ConvertCopy(pristine, verbose, "", expected_out);
  std::string_view got = standard_output.contents();
  Check(StartsWith(got, Banner()) && got.substr(Banner().size()) == expected.text);
  Check(status == (expected.complete ? 0 : 1));
  // A failed run says why on standard error; a complete one says nothing.
  Check(standard_error.contents().empty() == expected.complete);
}

// A scratch directory for the runs with named files, removed at exit.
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
// gets what Convert gives for that file name.
void CheckProgramWithOutputFile(const std::uint8_t* data, std::size_t size,
                                const PfmImage& pristine, bool verbose) {
  static Scratch scratch;
  if (scratch.dir.empty()) return;
  int fd = open(scratch.pfm.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = WriteAll(fd, data, size);
  close(fd);
  if (!ok) return;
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
  Check(standard_output.contents() == Banner());
  Check(ReadFile(scratch.out) == expected.text);
  Check(status == (expected.complete ? 0 : 1));
  Check(standard_error.contents().empty() == expected.complete);
}

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h ^ static_cast<std::uint32_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > PfmImage::kCapacity) return 0;
  static PfmImage pristine;
  Check(pristine.Assign(data, size));

  bool has_lf = false;
  for (std::size_t i = 0; i < size && !has_lf; ++i) has_lf = data[i] == '\n';

  static Sink afm_out, listing_out;
  Outcome afm = ConvertCopy(pristine, false, kName, afm_out);
  Outcome listing = ConvertCopy(pristine, true, kName, listing_out);
  CheckOutcome(afm, false, kName, !has_lf);
  CheckOutcome(listing, true, kName, !has_lf);
  // Both modes run the same checks over the same fields.
  Check(afm.complete == listing.complete);

  const std::uint32_t h = Hash(data, size);
  if (has_lf && (h & 0x30) == 0) {
    // The same input without its LF bytes, for the strict line-end check;
    // a quarter of the inputs, as a long listing is slow to repeat.
    static PfmImage scrubbed;
    static std::vector<std::uint8_t> bytes;
    bytes.assign(data, data + size);
    for (std::uint8_t& b : bytes) b = b == '\n' ? 0x0B : b;
    Check(scrubbed.Assign(bytes.data(), bytes.size()));
    static Sink scrubbed_out;
    CheckOutcome(ConvertCopy(scrubbed, false, kName, scrubbed_out), false, kName, true);
    CheckOutcome(ConvertCopy(scrubbed, true, kName, scrubbed_out), true, kName, true);
  }

  // The whole program costs system calls; a fraction of inputs is enough.
  const bool verbose = (h >> 8) & 1;
  if ((h & 7) == 0) CheckProgramOnStandardInput(data, size, pristine, verbose, (h >> 9) & 1);
  if ((h & 15) == 1) CheckProgramWithOutputFile(data, size, pristine, verbose);
  return 0;
}
