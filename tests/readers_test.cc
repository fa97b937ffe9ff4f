// The complete AFM of every corpus font, with its PFM and from the font
// alone, given to the programs people feed AFM files to: afm2tfm,
// fontTools' afmLib and FreeType. Each must take it whole.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "afm_reader.h"
#include "complete/complete_afm.h"
#include "core/image.h"
#include "core/sink.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

struct Made {
  std::string stem;  // the AFM is dir/stem.afm
  fs::path pfb;
  std::string afm;
  std::string with_pfm;  // for the AFM of the font alone, the AFM with its PFM
};

// The complete AFM of every font of urw/, ams-cm/ and more/, written into one fresh
// directory; made once per test process.
class ReadersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    made_ = new std::vector<Made>;
    for (const char* sub : {"urw", "ams-cm", "more"}) {
      for (const fs::path& pfb : FilesIn(CorpusDir() / sub, ".pfb")) {
        fs::path pfm = pfb;
        pfm.replace_extension(".pfm");
        if (!fs::exists(pfm)) continue;
        const std::string pfm_bytes = ReadFile(pfm.string()), font_bytes = ReadFile(pfb.string());
        PfmImage image;
        if (!image.Assign(reinterpret_cast<const std::uint8_t*>(pfm_bytes.data()),
                          pfm_bytes.size())) {
          ADD_FAILURE() << pfm << " does not fit an image";
          continue;
        }
        Sink out;
        Sink alone;
        try {
          const Type1Font font = LoadType1Font(
              {reinterpret_cast<const std::uint8_t*>(font_bytes.data()), font_bytes.size()});
          WriteCompleteAfm(image, font, pfm.string(), pfb.string(), out);
          WriteFontAloneAfm(font, pfb.string(), alone);
        } catch (const std::exception& error) {
          ADD_FAILURE() << pfb << ": " << error.what();
          continue;
        }
        made_->push_back({pfb.stem().string(), pfb, out.contents(), ""});
        made_->push_back({pfb.stem().string() + "-alone", pfb, alone.contents(), out.contents()});
      }
    }
    dir_ = new std::string(TempDir());
    for (const Made& made : *made_) {
      std::ofstream(fs::path(*dir_) / (made.stem + ".afm"), std::ios::binary) << made.afm;
    }
  }
  static void TearDownTestSuite() {
    if (dir_ != nullptr) {
      std::error_code error;
      fs::remove_all(*dir_, error);
    }
    delete dir_;
    delete made_;
    dir_ = nullptr;
    made_ = nullptr;
  }
  void SetUp() override {
    if (made_->empty())
      GTEST_SKIP() << "no fonts in " << CorpusDir() / "urw"
                   << " or ams-cm";
  }

  static std::string AfmPath(const Made& made) { return *dir_ + "/" + made.stem + ".afm"; }

  static std::vector<Made>* made_;
  static std::string* dir_;
};

std::vector<Made>* ReadersTest::made_ = nullptr;
std::string* ReadersTest::dir_ = nullptr;

// The lines of an AFM that come from the font: all but the Comments, the
// kerning and the heights, which a PFM may hold.
std::vector<std::string> FontLines(const std::string& afm) {
  std::vector<std::string> lines;
  std::istringstream in(afm);
  bool kerning = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "StartKernData\r") kerning = true;
    const bool from_pfm = kerning || line.starts_with("Comment ") ||
                          line.starts_with("CapHeight ") || line.starts_with("XHeight ") ||
                          line.starts_with("Ascender ") || line.starts_with("Descender ");
    if (line == "EndKernData\r") kerning = false;
    if (!from_pfm) lines.push_back(line);
  }
  return lines;
}

TEST_F(ReadersTest, TheAfmOfTheFontAloneHasEveryLineThatTheFontGives) {
  std::size_t compared = 0;
  for (const Made& made : *made_) {
    if (made.with_pfm.empty()) continue;
    SCOPED_TRACE(made.stem);
    EXPECT_EQ(FontLines(made.afm), FontLines(made.with_pfm));
    EXPECT_EQ(made.afm.find("\r\nKPX "), std::string::npos);
    // The heights are there, from the glyphs, in every font of the corpus
    // that has H, x, d and p.
    const AfmText afm = ReadAfm(made.afm);
    const bool latin = std::ranges::count_if(afm.characters, [](const AfmCharacter& c) {
                         return c.name == "H" || c.name == "x" || c.name == "d" || c.name == "p";
                       }) == 4;
    if (latin) {
      for (const char* keyword : {"\r\nCapHeight ", "\r\nXHeight ", "\r\nAscender ",
                                  "\r\nDescender "}) {
        EXPECT_NE(made.afm.find(keyword), std::string::npos) << keyword;
      }
    }
    ++compared;
  }
  std::cout << compared << " fonts compared with and without their PFM\n";
}

TEST_F(ReadersTest, FreeTypeTakesEveryKerningPairFromTheAfm) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  long checked = 0;
  for (const Made& made : *made_) {
    SCOPED_TRACE(made.stem);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, made.pfb.string().c_str(), 0, &face), 0);
    const AfmText afm = ReadAfm(made.afm);
    EXPECT_EQ(FT_Attach_File(face, AfmPath(made).c_str()), 0);
    EXPECT_EQ(FT_HAS_KERNING(face), !afm.pairs.empty());
    // A pair the PFM lists twice keeps its last amount in a reader's table.
    for (const auto& [names, amount] : afm.PairAmounts()) {
      const FT_UInt left = FT_Get_Name_Index(face, names.first.c_str());
      const FT_UInt right = FT_Get_Name_Index(face, names.second.c_str());
      ASSERT_NE(left, 0u) << names.first;
      ASSERT_NE(right, 0u) << names.second;
      FT_Vector kern{};
      ASSERT_EQ(FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &kern), 0);
      EXPECT_EQ(kern.x, amount) << names.first << " " << names.second;
      EXPECT_EQ(kern.y, 0);
      ++checked;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  std::cout << made_->size() << " fonts, " << checked << " kerning pairs read back\n";
}

#ifndef _WIN32

// The program of that name on PATH, or "".
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Starts a program in `dir` with standard output and error into `log`.
pid_t Start(const std::vector<std::string>& arguments, const std::string& dir,
            const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (std::freopen("/dev/null", "rb", stdin) == nullptr ||
        std::freopen(log.c_str(), "wb", stdout) == nullptr || dup2(1, 2) < 0) {
      _exit(127);
    }
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ReadersTest, Afm2tfmMakesATfmOfEach) {
  const std::string afm2tfm = OnPath("afm2tfm");
  if (afm2tfm.empty()) GTEST_SKIP() << "afm2tfm is not installed (texlive-binaries)";
  // afm2tfm looks names up through kpathsea unless they are paths; the TFM
  // goes into the working directory under the AFM's name.
  constexpr std::size_t kParallel = 8;
  struct Job {
    const Made* made;
    pid_t pid;
  };
  std::vector<Job> running;
  auto finish = [&](const Job& job) {
    const std::string log = *dir_ + "/" + job.made->stem + ".log";
    EXPECT_EQ(Wait(job.pid), 0) << job.made->stem << ": " << ReadFile(log);
    std::error_code error;
    const auto size = fs::file_size(fs::path(*dir_) / (job.made->stem + ".tfm"), error);
    EXPECT_TRUE(!error && size > 0) << job.made->stem << ": no TFM; " << ReadFile(log);
  };
  for (const Made& made : *made_) {
    if (running.size() == kParallel) {
      finish(running.front());
      running.erase(running.begin());
    }
    running.push_back({&made, Start({afm2tfm, "./" + made.stem + ".afm"}, *dir_,
                                    *dir_ + "/" + made.stem + ".log")});
  }
  for (const Job& job : running) finish(job);
}

// Distinct glyph names of the character lines and distinct kerning pairs, as
// a reader that keys them by name holds them.
std::pair<std::size_t, std::size_t> NamesAndPairs(const std::string& text) {
  const AfmText afm = ReadAfm(text);
  std::set<std::string> names;
  for (const AfmCharacter& character : afm.characters) names.insert(character.name);
  return {names.size(), afm.PairAmounts().size()};
}

TEST_F(ReadersTest, FontToolsParsesEachAfm) {
  const std::string python = "/usr/bin/python3";
  const std::string probe = *dir_ + "/probe.log";
  if (access(python.c_str(), X_OK) != 0 ||
      Wait(Start({python, "-c", "import fontTools.afmLib"}, *dir_, probe)) != 0) {
    GTEST_SKIP() << "fontTools is not installed for " << python << " (python3-fonttools)";
  }
  // One interpreter for every file: a line per file, the error or what it
  // read.
  const std::string script = R"(
import sys
from fontTools import afmLib
for path in sys.argv[1:]:
    try:
        afm = afmLib.AFM(path)
        print(path, len(afm.chars()), len(afm.kernpairs()))
    except Exception as error:
        print(path, "ERROR", type(error).__name__, error)
)";
  std::vector<std::string> arguments = {python, "-c", script};
  for (const Made& made : *made_) arguments.push_back(made.stem + ".afm");
  const std::string log = *dir_ + "/fonttools.log";
  ASSERT_EQ(Wait(Start(arguments, *dir_, log)), 0) << ReadFile(log);

  std::map<std::string, std::string> results;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    results[line.substr(0, space)] = line.substr(space + 1);
  }
  for (const Made& made : *made_) {
    SCOPED_TRACE(made.stem);
    const auto [names, pairs] = NamesAndPairs(made.afm);
    EXPECT_EQ(results[made.stem + ".afm"], std::to_string(names) + " " + std::to_string(pairs));
  }
}

// The whole TeX route: a batch over a font without a PFM and a PFM with its
// font writes the AFM files and the map, afm2tfm makes the TFM files,
// pdfTeX sets a page with both, and pdffonts finds both embedded as Type 1.
TEST(TexTest, PdfTexSetsAPageThroughTheBatchsTfmFilesAndMap) {
  const fs::path urw = CorpusDir() / "urw" / "utmr8a.pfb";
  const fs::path ams = CorpusDir() / "ams-cm";
  if (!fs::exists(urw) || !fs::exists(ams / "cmr10.pfb")) {
    GTEST_SKIP() << "the corpus fonts utmr8a.pfb and cmr10.pfb are not in " << CorpusDir();
  }
  std::map<std::string, std::string> tools;
  for (const char* name : {"afm2tfm", "pdftex", "pdffonts"}) {
    tools[name] = OnPath(name);
    if (tools[name].empty()) {
      GTEST_SKIP() << name << " is not installed (texlive-binaries, poppler-utils)";
    }
  }
  const std::string dir = TempDir();
  fs::create_directories(fs::path(dir) / "fonts");
  fs::copy_file(urw, fs::path(dir) / "fonts" / "utmr8a.pfb");
  for (const char* file : {"cmr10.pfb", "cmr10.pfm"}) {
    fs::copy_file(ams / file, fs::path(dir) / "fonts" / file);
  }
  const ProcessResult batch =
      RunProgram({"--batch", "--output-dir", "tex", "--map", "tex/page.map", "fonts"}, dir);
  ASSERT_EQ(batch.status, 0) << batch.standard_error;
  EXPECT_EQ(batch.standard_error,
            "kelmetra: 1 PFM file, 1 font without a PFM: 2 AFM files written, 0 failed\n");
  EXPECT_EQ(ReadFile(dir + "/tex/page.map"),
            "% Map file written by Kelmetra\n"
            "cmr10 CMR10 <cmr10.pfb\n"
            "utmr8a NimbusRomNo9L-Regu <utmr8a.pfb\n");
  const std::string tex = dir + "/tex";
  for (const char* stem : {"utmr8a", "cmr10"}) {
    const std::string log = tex + "/" + stem + ".log";
    ASSERT_EQ(Wait(Start({tools["afm2tfm"], std::string("./") + stem + ".afm"}, tex, log)), 0)
        << ReadFile(log);
  }
  // INITEX, so that no format is needed; the search paths are given, as
  // kpathsea may find no configuration of its own.
  std::ofstream(tex + "/page.tex") << "\\catcode`\\{=1 \\catcode`\\}=2\n"
                                      "\\pdfoutput=1\n"
                                      "\\pdfmapfile{page.map}\n"
                                      "\\font\\a=utmr8a \\font\\b=cmr10\n"
                                      "\\shipout\\hbox{\\a Hello \\b World}\n"
                                      "\\end\n";
  const std::string log = tex + "/pdftex.out";
  ASSERT_EQ(Wait(Start({"/usr/bin/env", "TEXINPUTS=.", "TFMFONTS=.", "TEXFONTMAPS=.",
                        "T1FONTS=../fonts", tools["pdftex"], "-ini", "-interaction=nonstopmode",
                        "-halt-on-error", "page.tex"},
                       tex, log)),
            0)
      << ReadFile(log);
  const std::string listing = tex + "/pdffonts.out";
  ASSERT_EQ(Wait(Start({tools["pdffonts"], "page.pdf"}, tex, listing)), 0) << ReadFile(listing);
  // name, type, encoding, emb: "ABCDEF+NimbusRomNo9L-Regu Type 1 Builtin yes ...".
  std::map<std::string, std::string> fonts;
  std::istringstream lines(ReadFile(listing));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, type, one, encoding, embedded;
    words >> name >> type >> one >> encoding >> embedded;
    if (const std::size_t plus = name.find('+'); plus != std::string::npos) {
      fonts[name.substr(plus + 1)] = type + " " + one + " " + embedded;
    }
  }
  EXPECT_EQ(fonts, (std::map<std::string, std::string>{{"CMR10", "Type 1 yes"},
                                                        {"NimbusRomNo9L-Regu", "Type 1 yes"}}))
      << ReadFile(listing);
  std::error_code error;
  fs::remove_all(dir, error);
}

#endif

}  // namespace
}  // namespace kelmetra::testing
