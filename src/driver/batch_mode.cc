// The batch mode. Worker threads pair, convert and write one PFM file at a
// time; the main thread prints what each found, in the order of the sorted
// paths, as soon as every file before it is done, so that the messages
// never depend on what the threads did.
#include "driver/batch_mode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "afm/afm.h"
#include "complete/complete_afm.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/font_signature.h"
#include "core/image.h"
#include "core/sink.h"
#include "driver/command_line.h"
#include "driver/convert_one.h"
#include "driver/font_index.h"
#include "driver/font_steps.h"
#include "driver/map_file.h"
#include "driver/pairing.h"
#include "driver/steps.h"
#include "opentype/family.h"
#include "opentype/opentype_font.h"
#include "platform/platform.h"

namespace kelmetra {
namespace {

namespace fs = std::filesystem;

std::string ErrorText(const std::error_code& error) { return error.message(); }

// What the paths given hold: the PFM files to convert and the fonts that a
// search by FontName may take.
struct Found {
  std::vector<std::string> pfms;
  std::vector<std::string> fonts;
  std::vector<std::string> errors;    // the paths that could not be read
  std::vector<std::string> warnings;  // what was skipped: dangling links
};

bool IsPfmFileName(std::string_view name) { return HasExtensionIgnoringCase(name, "pfm"); }

// Every folder below, but never through a link to a folder, which could
// lead round in a loop or out of the tree given.
void SearchFolder(const std::string& top, Found& found) {
  std::vector<std::string> folders{top};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    fs::directory_iterator it(FsPath(folder), error);
    if (error) {
      found.errors.push_back("can not read the folder " + folder + ": " + ErrorText(error));
      continue;
    }
    for (fs::directory_iterator end; it != end; it.increment(error)) {
      const std::string name = Utf8(it->path().filename());
      const std::string path = JoinPath(folder, name);
      std::error_code kind_error;
      const bool link = it->is_symlink(kind_error);
      if (it->is_directory(kind_error)) {
        if (!link) folders.push_back(path);
      } else if (it->is_regular_file(kind_error)) {
        if (IsPfmFileName(name)) found.pfms.push_back(path);
        if (IsFontFileName(name)) found.fonts.push_back(path);
      } else if (link && IsPfmFileName(name) && !it->exists(kind_error)) {
        std::error_code target_error;
        const fs::path target = fs::read_symlink(it->path(), target_error);
        found.warnings.push_back(path + " is a link to " +
                                 (target_error ? std::string("a name that can not be read")
                                               : Utf8(target)) +
                                 ", which does not exist; it is skipped");
      }
    }
    if (error)
      found.errors.push_back("can not read the folder " + folder + ": " + ErrorText(error));
  }
}

// A PATH that does not exist ends the run before anything is written.
Found SearchPaths(const std::vector<std::string>& paths) {
  Found found;
  std::vector<std::string> missing;
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(FsPath(path), error);
    if (error || !fs::exists(status)) {
      missing.push_back(
          "can not find " + path + ": " +
          ErrorText(error ? error : std::make_error_code(std::errc::no_such_file_or_directory)));
    } else if (fs::is_directory(status)) {
      SearchFolder(path, found);
    } else if (IsFontFileName(path)) {
      found.fonts.push_back(path);
    } else {
      found.pfms.push_back(path);  // named by the user: a PFM whatever its name
    }
  }
  if (!missing.empty()) throw UsageError("", std::move(missing));
  // In path order, as everything else a batch tells, whatever the listings'.
  std::sort(found.warnings.begin(), found.warnings.end());
  for (std::vector<std::string>* list : {&found.pfms, &found.fonts}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return found;
}

struct FileResult {
  bool written = false;
  bool paired = false;   // a font was found for it
  bool no_font = false;  // no font of its name or FontName was found
  std::string font;      // the font a PFM paired with
  std::string font_name;  // the FontName a valid PFM names
  std::string map_line;  // --map: the line of the font written
  std::vector<Warning> warnings;
  std::vector<std::string> errors;
};

// The tally of the files printed so far.
struct Tally {
  std::size_t written = 0;
  std::size_t paired = 0;
  std::size_t no_font = 0;
  std::vector<std::string> paired_fonts;
  std::vector<std::string> pfm_font_names;
  std::vector<std::string> map_lines;
};

// The state of one batch. Its files are the PFMs, sorted, and after them,
// once every PFM has paired, the fonts under the paths that none paired
// with, converted alone.
struct Batch {
  BatchCommandLine line;
  std::vector<std::string> pfms;     // sorted; then the fonts alone
  std::size_t pfm_count = 0;
  std::vector<std::string> outputs;  // the AFM file of each
  std::vector<std::string> clashes;  // a PFM whose output an earlier one takes: that one
  std::vector<std::string> families;  // --otf: the name ID 1 the family rule sets, by PFM
  std::int64_t date = 0;              // --otf: the fonts' dates
  std::vector<std::string> fonts;     // under the paths given
  // Made before the workers start, and only read by them.
  std::optional<FontIndex> index;
  std::optional<FontFinder> finder;
  std::atomic<std::size_t> next{0};
  std::size_t end = 0;  // the workers take the files before it

  std::mutex mutex;  // guards what follows
  std::condition_variable changed;
  std::vector<FileResult> results;
  std::vector<bool> done;
  std::size_t finished = 0;
  std::size_t last_finished = 0;

  Batch(BatchCommandLine batch_line, Found found)
      : line(std::move(batch_line)),
        pfms(std::move(found.pfms)),
        pfm_count(pfms.size()),
        fonts(std::move(found.fonts)),
        results(pfms.size()),
        done(pfms.size()) {}
};

// NAME.afm in the output folder; a second PFM of the same NAME (in another
// folder, or in other letter case where the system ignores case) would
// overwrite the first one's file, so it is refused instead.
void PlanOutputs(Batch& batch) {
  std::map<std::string, std::size_t> first_of;
  batch.clashes.assign(batch.pfms.size(), "");
  for (std::size_t i = 0; i < batch.pfms.size(); ++i) {
    std::string output = JoinPath(batch.line.output_dir,
                                  StemOf(batch.pfms[i]) + (batch.line.otf ? ".otf" : ".afm"));
    const std::string key = FileNamesAreCaseSensitive() ? output : AsciiLowerCase(output);
    const auto [first, fresh] = first_of.emplace(key, i);
    if (!fresh) batch.clashes[i] = batch.pfms[first->second];
    batch.outputs.push_back(std::move(output));
  }
}

// The output folder may be where the PFM files and their makers' AFM files
// are: said once, for the batch.
std::string OutputFolderWarning(const Batch& batch) {
  std::size_t inside = 0;
  std::optional<std::string> folder;
  bool same = false;
  for (const std::string& pfm : batch.pfms) {
    if (std::string of = FolderOf(pfm); of != folder) {
      folder = std::move(of);
      std::error_code error;
      same = fs::equivalent(FsPath(folder->empty() ? "." : *folder),
                            FsPath(batch.line.output_dir), error);
    }
    if (same) ++inside;
  }
  if (inside == 0) return "";
  return "the output folder " + batch.line.output_dir + " holds " + std::to_string(inside) +
         " of the PFM files of this batch; " +
         (batch.line.replace ? "--replace replaces every file there but a font"
                             : "only the files there that Kelmetra wrote are replaced");
}

// Windows menus break when two fonts of a family claim one style, or more
// than four share a family: the rule renames every member of such a family.
// Its members are the PFMs that the checks take, whatever becomes of their
// fonts, so the outcome depends on the PFMs alone, not on their order or on
// the threads.
std::vector<std::string> PlanFamilies(Batch& batch) {
  std::vector<FamilyMember> members;
  std::vector<std::size_t> member_of;
  for (std::size_t i = 0; i < batch.pfms.size(); ++i) {
    if (!batch.clashes[i].empty()) continue;
    auto image = std::make_unique<PfmImage>();
    if (LoadFile(batch.pfms[i], *image) != LoadStatus::kOk) continue;
    try {
      CheckCompletePfm(*image, batch.pfms[i]);
    } catch (const RunError&) {
      continue;  // its own job says why
    }
    members.push_back({batch.pfms[i], OpenTypeSlot(*image)});
    member_of.push_back(i);
  }
  FamilyRule rule = ResolveFamilies(members);
  batch.families.assign(batch.pfms.size(), "");
  for (std::size_t m = 0; m < members.size(); ++m) batch.families[member_of[m]] = rule.family[m];
  return std::move(rule.warnings);
}

// What a batch leaves at an output name: a font file always, and every
// other file that Kelmetra did not write, unless --replace. A folder of
// fonts often holds their makers' AFM files under the very names a batch
// writes.
bool KeepsAllButOwnOutput(std::span<const std::uint8_t> head) {
  return IsFontFile(head) || !(StartsAsKelmetraAfm(head) || IsKelmetraOpenType(head));
}

bool KeepsAllButOwnMap(std::span<const std::uint8_t> head) {
  return IsFontFile(head) || !StartsAsKelmetraMap(head);
}

std::string KeptReason(const std::string& output, std::span<const std::uint8_t> head) {
  if (IsFontFile(head)) return output + " is a font file; it is not replaced";
  return output + " is not a file that Kelmetra wrote; it is kept (--replace replaces it)";
}

// The map line of a font written, or the warning that it has none.
void AddMapLine(const Batch& batch, const std::string& output, const std::string& font_path,
                const std::string& font_name, const std::string& about, FileResult& result) {
  if (!batch.line.map_file || !result.written) return;
  const std::string tex_name = StemOf(output);
  result.map_line = MapLine(tex_name, font_name, font_path);
  if (result.map_line.empty()) {
    result.warnings.push_back({about, MapLineRefusal(tex_name, font_name, font_path)});
  }
}

// Why nothing is done for output i before any work: another file's output
// takes its name, or a file there is not one this program wrote. `subject`
// ends the clash's message ("it", "the font"). The commit looks again at
// what is there then.
std::vector<std::string> RefusedBeforeWork(const Batch& batch, std::size_t i,
                                           const std::string& subject) {
  const std::string& output = batch.outputs[i];
  if (!batch.clashes[i].empty()) {
    return {std::string(batch.line.otf ? "its OpenType file " : "its AFM file ") + output +
            " is that of " + batch.clashes[i] + ", which comes first; nothing is written for " +
            subject};
  }
  if (std::error_code error; !batch.line.replace && fs::is_regular_file(FsPath(output), error)) {
    const std::vector<std::uint8_t> head = FileHead(output, kExistingHeadSize);
    if (KeepsAllButOwnOutput(head)) return {KeptReason(output, head)};
  }
  return {};
}

// The job of output i: the batch's format, its date, and its replace rule.
JobOutput JobFor(const Batch& batch, std::size_t i) {
  JobOutput job{OutputFormat::kAfm, batch.outputs[i], nullptr, 0, "",
                batch.line.replace ? IsFontFile : KeepsAllButOwnOutput};
  if (batch.line.otf) {
    job.format = OutputFormat::kOpenType;
    job.date = batch.date;
  }
  return job;
}

// A job's outcome into the file's result: what the output file tells
// standard error is this file's to tell, in its turn, under `about`.
FileResult ResultOf(const Batch& batch, Outcome outcome, const std::string& output,
                    const std::string& font_path, const std::string& about,
                    FileResult result) {
  result.warnings = std::move(outcome.warnings);
  result.errors = std::move(outcome.errors);
  if (outcome.commit) {
    CommitLines told = DescribeCommit(*outcome.commit, output);
    if (outcome.commit->status == CommitStatus::kKept) {
      told.errors = {KeptReason(output, FileHead(output, kExistingHeadSize))};
    }
    for (std::string& loss : told.losses) result.warnings.push_back({about, std::move(loss)});
    result.errors.insert(result.errors.end(), told.errors.begin(), told.errors.end());
  }
  result.written = outcome.status == 0;
  AddMapLine(batch, output, font_path, outcome.font_name, about, result);
  return result;
}

FileResult Convert(Batch& batch, std::size_t i) {
  const std::string& pfm = batch.pfms[i];
  const std::string& output = batch.outputs[i];
  FileResult result;
  result.errors = RefusedBeforeWork(batch, i, "it");
  if (!result.errors.empty()) return result;
  auto image = std::make_unique<PfmImage>();
  if (LoadStatus status = LoadFile(pfm, *image); status != LoadStatus::kOk) {
    result.errors = {LoadReason(status, pfm)};
    return result;
  }
  // A PFM that is not one says so, rather than that no font has the name
  // its bytes happen to hold.
  try {
    CheckCompletePfm(*image, pfm);
  } catch (const RunError& error) {
    result.errors = MessageLines(error);
    if (StartsAsType1Font({image->buffer(), image->size()})) {
      result.errors.push_back(pfm + " is a Type 1 font, not a PFM file");
    }
    return result;
  }
  result.font_name = PfmFontName(*image);
  const FontChoice choice = batch.finder->Find(pfm, result.font_name);
  if (choice.path.empty()) {
    result.errors = std::move(choice.reasons);
    result.no_font = choice.none_found;
    return result;
  }
  result.paired = true;
  result.font = choice.path;
  std::optional<ChosenFont> font;
  try {
    font = batch.finder->Load(choice);
  } catch (const FileError& error) {
    result.errors = MessageLines(error);
    return result;
  }
  JobOutput job = JobFor(batch, i);
  if (batch.line.otf) job.family = batch.families[i];
  Outcome outcome = ConvertOne({*image, pfm},
                               {font->path, [&font] { return std::move(font->font); }}, job);
  return ResultOf(batch, std::move(outcome), output, font->path, pfm, std::move(result));
}

// The name a batch's output takes, for comparing names.
std::string OutputKey(const std::string& output) {
  return FileNamesAreCaseSensitive() ? output : AsciiLowerCase(output);
}

FileResult ConvertAlone(Batch& batch, std::size_t i) {
  const std::string& font = batch.pfms[i];
  FileResult result;
  result.errors = RefusedBeforeWork(batch, i, "the font");
  if (!result.errors.empty()) return result;
  return ResultOf(batch, ConvertOne({font, {}}, JobFor(batch, i)), batch.outputs[i], font, font,
                  std::move(result));
}

// The fonts under the paths that no PFM pairs with, each with its output:
// one whose name a PFM's output (or an earlier font's) takes is refused. A
// PFM pairs with the font it chose, with every font of its name that the
// pairing looks at (NAME.pfb and NAME.pfa beside it, one folder up, in the
// TeX font folder, in any letter case) and with every font of its FontName,
// whatever became of it: a second copy of its font, or a font it found
// wanting, is no font without a PFM.
void PlanFontsAlone(Batch& batch, const Tally& tally) {
  auto key = [](const std::string& path) {
    return AsciiLowerCase(Utf8(FsPath(path).lexically_normal()));
  };
  std::vector<std::string> paired;
  for (const std::string& font : tally.paired_fonts) paired.push_back(key(font));
  for (std::size_t i = 0; i < batch.pfm_count; ++i) {
    for (const std::string& folder : PairingFolders(FolderOf(batch.pfms[i]))) {
      paired.push_back(key(JoinPath(folder, StemOf(batch.pfms[i]))));
    }
  }
  for (const std::string& name : tally.pfm_font_names) {
    for (const IndexedFont* font : batch.index->Named(name)) paired.push_back(key(font->path));
  }
  std::sort(paired.begin(), paired.end());
  auto is_paired = [&](const std::string& path) {
    return std::binary_search(paired.begin(), paired.end(), path);
  };
  std::map<std::string, std::string> taken;  // output name -> the file whose it is
  for (std::size_t i = 0; i < batch.pfm_count; ++i) {
    taken.emplace(OutputKey(batch.outputs[i]), batch.pfms[i]);
  }
  if (batch.line.map_file) taken.emplace(OutputKey(*batch.line.map_file), "the map file");
  for (const std::string& font : batch.fonts) {
    if (is_paired(key(font)) || is_paired(key(JoinPath(FolderOf(font), StemOf(font))))) continue;
    std::string output =
        JoinPath(batch.line.output_dir, StemOf(font) + (batch.line.otf ? ".otf" : ".afm"));
    const auto [first, fresh] = taken.emplace(OutputKey(output), font);
    batch.clashes.push_back(fresh ? "" : first->second);
    batch.pfms.push_back(font);
    batch.outputs.push_back(std::move(output));
  }
  std::lock_guard lock(batch.mutex);
  batch.results.resize(batch.pfms.size());
  batch.done.resize(batch.pfms.size());
}

void Work(Batch& batch) {
  // The main thread removes every temporary file when a signal comes.
  KeepCleanupSignalsOffThisThread();
  for (;;) {
    const std::size_t i = batch.next.fetch_add(1);
    if (i >= batch.end) return;
    FileResult result;
    try {
      result = i < batch.pfm_count ? Convert(batch, i) : ConvertAlone(batch, i);
    } catch (const std::bad_alloc&) {
      result.errors = {"not enough memory to convert it"};
    } catch (const std::exception& error) {
      result.errors = {std::string("it could not be converted: ") + error.what()};
    }
    std::lock_guard lock(batch.mutex);
    batch.results[i] = std::move(result);
    batch.done[i] = true;
    ++batch.finished;
    batch.last_finished = i;
    batch.changed.notify_one();
  }
}

// The count on a terminal: "[120/433] path", one line rewritten in place,
// which every message first clears. Only carriage returns and blanks, which
// every terminal and console knows.
class ProgressLine {
 public:
  ProgressLine(Sink& standard_error, bool shown) : out_(standard_error), shown_(shown) {}

  void Show(std::size_t done, std::size_t total, const std::string& path) {
    if (!shown_) return;
    std::string text = "[";
    text += std::to_string(done);
    text += '/';
    text += std::to_string(total);
    text += "] ";
    text += Tail(path, kWidth > text.size() ? kWidth - text.size() : 0);
    const std::size_t width = Columns(text);
    out_.Put('\r');
    out_.Put(text);
    if (width < width_) out_.Blanks(width_ - width);
    width_ = width;
    out_.Flush();
  }
  void Clear() {
    if (!shown_ || width_ == 0) return;
    out_.Put('\r');
    out_.Blanks(width_);
    out_.Put('\r');
    out_.Flush();
    width_ = 0;
  }

 private:
  // Short of the narrowest usual terminal, so that the line never wraps.
  static constexpr std::size_t kWidth = 79;

  static bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
  static std::size_t Columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !Continues(c); }));
  }
  // The end of the path, which names the file, in at most `columns`.
  static std::string Tail(const std::string& path, std::size_t columns) {
    if (Columns(path) <= columns) return path;
    if (columns < 4) return "";
    std::size_t start = path.size();
    for (std::size_t kept = 0; start > 0 && kept < columns - 3; --start) {
      if (!Continues(path[start - 1])) ++kept;
    }
    while (start < path.size() && Continues(path[start])) ++start;
    return "..." + path.substr(start);
  }

  Sink& out_;
  const bool shown_;
  std::size_t width_ = 0;
};

// Every line of a file starts with its name; many of the reasons do so
// already.
std::string AboutFile(const std::string& pfm, const std::string& text) {
  if (text.starts_with(pfm) && text.size() > pfm.size() &&
      (text[pfm.size()] == ' ' || text[pfm.size()] == ':')) {
    return text;
  }
  return pfm + ": " + text;
}

std::string Counted(std::size_t count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// When no PFM found its font, the fonts are most likely in a tree of their
// own: said once, with the folders that were looked in.
std::string NoFontHint(const Batch& batch) {
  constexpr std::size_t kShown = 6;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < batch.pfm_count; ++i) {
    for (std::string& folder : PairingFolders(FolderOf(batch.pfms[i]))) {
      if (folder.empty()) folder.push_back('.');
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(std::move(folder));
      }
    }
  }
  std::string text = "no PFM file found its font: the search looked in ";
  for (std::size_t i = 0; i < folders.size() && i < kShown; ++i) {
    text += folders[i] + (i + 1 < std::min(folders.size(), kShown) ? ", " : "");
  }
  if (folders.size() > kShown) {
    text += " (and " + Counted(folders.size() - kShown, "folder") + " more)";
  }
  return text + " and under the paths given (" + Counted(batch.fonts.size(), "font") +
         "); the fonts may be in another tree, which can be named as a PATH too";
}


// Converts the files from `begin` to `end` on the threads and prints what
// each found, in order.
void RunFiles(Batch& batch, Console& console, ProgressLine& progress, unsigned jobs,
              std::size_t begin, std::size_t end, Tally& tally) {
  Sink& err = console.standard_error;
  const bool quiet = batch.line.quiet;
  if (begin == end) return;
  batch.next = begin;
  batch.end = end;
  batch.finished = begin;
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, end - begin));
  // As many threads as the system gives, up to the number asked for.
  std::vector<std::thread> workers;
  // Whatever ends this function, even a failed allocation while printing,
  // the workers finish first: a joinable thread would end the program.
  struct JoinAll {
    std::vector<std::thread>& threads;
    ~JoinAll() {
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } join_all{workers};
  for (unsigned j = 0; j < jobs; ++j) {
    try {
      workers.emplace_back([&batch] { Work(batch); });
    } catch (const std::system_error& error) {
      if (!workers.empty()) break;
      throw RunError("", {std::string("can not start a thread: ") + error.what()});
    }
  }

  const std::size_t total = end;
  std::size_t printed = begin;
  std::size_t shown = begin;
  progress.Show(begin, total, batch.pfms[begin]);
  std::unique_lock lock(batch.mutex);
  while (printed < end) {
    batch.changed.wait(lock, [&] { return batch.done[printed] || batch.finished != shown; });
    // Printed outside the lock, so that no worker waits for the terminal.
    std::vector<std::pair<std::size_t, FileResult>> ready;
    for (; printed < end && batch.done[printed]; ++printed) {
      ready.emplace_back(printed, std::move(batch.results[printed]));
    }
    shown = batch.finished;
    const std::size_t last = batch.last_finished;
    lock.unlock();
    for (auto& [i, result] : ready) {
      if (result.written) ++tally.written;
      if (result.paired) ++tally.paired;
      if (result.no_font) ++tally.no_font;
      if (!result.font.empty()) tally.paired_fonts.push_back(std::move(result.font));
      if (!result.font_name.empty()) tally.pfm_font_names.push_back(std::move(result.font_name));
      if (!result.map_line.empty()) tally.map_lines.push_back(std::move(result.map_line));
      if (result.errors.empty() && (quiet || result.warnings.empty())) continue;
      progress.Clear();
      const std::string& pfm = batch.pfms[i];
      if (!quiet) {
        for (const Warning& warning : result.warnings) Warn(err, warning);
      }
      for (const std::string& error : result.errors) Diagnose(err, AboutFile(pfm, error));
    }
    if (shown < total) progress.Show(shown, total, batch.pfms[last]);
    lock.lock();
  }
  lock.unlock();
  for (std::thread& worker : workers) worker.join();
  progress.Clear();
}

// "N PFM files: ...", and with fonts converted alone
// "N PFM files, M fonts without a PFM: ...".
std::string SummaryLine(const Batch& batch, std::size_t written) {
  const std::size_t alone = batch.pfms.size() - batch.pfm_count;
  std::string text = Counted(batch.pfm_count, "PFM file");
  if (alone != 0) {
    text += ", " + std::to_string(alone) + (alone == 1 ? " font" : " fonts") + " without a PFM";
  }
  return text + ": " + Counted(written, batch.line.otf ? "OpenType file" : "AFM file") +
         " written, " + std::to_string(batch.pfms.size() - written) + " failed";
}

int ConvertAll(Batch& batch, Console& console, std::vector<std::string> search_errors) {
  Sink& err = console.standard_error;
  const bool quiet = batch.line.quiet;
  for (const std::string& error : search_errors) Diagnose(err, error);

  unsigned jobs = batch.line.jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(
      jobs, std::max<std::size_t>(1, batch.pfms.size() + batch.fonts.size())));
  // Every font is read once, before any PFM needs one: each PFM's folder
  // and its parent, and the fonts under the paths.
  std::vector<std::string> folders;
  std::string last_folder;
  for (const std::string& pfm : batch.pfms) {
    std::string folder = FolderOf(pfm);
    if (folders.empty() || last_folder != folder) {
      for (std::string& in : PairingFolders(folder)) folders.push_back(std::move(in));
      last_folder = std::move(folder);
    }
  }
  batch.index.emplace(batch.fonts, folders, jobs);
  batch.finder.emplace(*batch.index);
  if (console.fonts_read) console.fonts_read();

  ProgressLine progress(err, !quiet && err.fd() != Sink::kMemory && IsTerminal(err.fd()));
  Tally tally;
  RunFiles(batch, console, progress, jobs, 0, batch.pfm_count, tally);
  // The fonts that no PFM took, once every PFM has paired.
  for (std::size_t i = 0; i < batch.pfm_count; ++i) batch.results[i] = {};
  PlanFontsAlone(batch, tally);
  RunFiles(batch, console, progress, jobs, batch.pfm_count, batch.pfms.size(), tally);

  const std::size_t failed = batch.pfms.size() - tally.written;
  if (!quiet && tally.paired == 0 && tally.no_font > 0) Diagnose(err, NoFontHint(batch));
  // The map lists what this batch wrote, as each output is its own job's.
  bool map_failed = false;
  if (batch.line.map_file) {
    std::vector<std::string> losses;
    const std::vector<std::string> errors =
        WriteMapFile(*batch.line.map_file, MapText(std::move(tally.map_lines)),
                     batch.line.replace ? IsFontFile : KeepsAllButOwnMap, losses);
    if (!quiet) {
      for (const std::string& loss : losses) Diagnose(err, "warning: " + loss);
    }
    for (const std::string& error : errors) Diagnose(err, error);
    map_failed = !errors.empty();
  }
  if (!quiet) Diagnose(err, SummaryLine(batch, tally.written));
  return failed == 0 && search_errors.empty() && !map_failed ? 0 : 1;
}

}  // namespace

int RunBatchMode(Invocation& invocation, Console& console) {
  try {
    if (invocation.error) throw *invocation.error;
    BatchCommandLine line = std::move(invocation.batch);
    Found found = SearchPaths(line.paths);
    // What was skipped may be why nothing is found, so it comes first.
    if (!line.quiet) {
      for (std::size_t place : line.empty_paths) {
        Diagnose(console.standard_error, "warning: argument " + std::to_string(place) +
                                             " is an empty PATH, which names nothing; it is skipped");
      }
      for (const std::string& warning : found.warnings) {
        Diagnose(console.standard_error, "warning: " + warning);
      }
    }
    if (found.pfms.empty() && found.fonts.empty()) {
      std::vector<std::string> reasons = std::move(found.errors);
      reasons.push_back("no PFM file found (*.pfm in any letter case) in " +
                        std::to_string(line.paths.size()) +
                        (line.paths.size() == 1 ? " path" : " paths") + " given");
      throw UsageError("", std::move(reasons));
    }
    if (std::string why; !MakeFolders(line.output_dir, why)) {
      throw UsageError(
          "", {"can not make the folder " + line.output_dir + " for the AFM files: " + why});
    }
    std::vector<std::string> search_errors = std::move(found.errors);
    Batch batch(std::move(line), std::move(found));
    PlanOutputs(batch);
    if (batch.line.map_file) {
      for (std::size_t i = 0; i < batch.pfm_count; ++i) {
        if (OutputKey(batch.outputs[i]) == OutputKey(*batch.line.map_file)) {
          throw UsageError("", {"the map file " + *batch.line.map_file + " is the output of " +
                                batch.pfms[i] + "; name another (see 'kelmetra --help')"});
        }
      }
    }
    if (std::string warning = OutputFolderWarning(batch); !warning.empty() && !batch.line.quiet) {
      Diagnose(console.standard_error, "warning: " + warning);
    }
    if (batch.line.otf) {
      batch.date = OpenTypeDate();
      for (const std::string& warning : PlanFamilies(batch)) {
        if (!batch.line.quiet) Diagnose(console.standard_error, "warning: " + warning);
      }
    }
    return ConvertAll(batch, console, std::move(search_errors));
  } catch (const RunError& error) {
    for (const std::string& text : MessageLines(error)) Diagnose(console.standard_error, text);
    return 1;
  }
}

}  // namespace kelmetra
