// The CFF table of every corpus font: FreeType renders its glyphs to the
// PFB's bitmaps, and fontTools decompiles every charstring. Each test skips,
// saying why, without the corpus or its tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cff/cff_font.h"
#include "cff/from_type1.h"
#include "font/type1_font.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Folders under CorpusDir(). The render test runs once for each of them, while the fontTools test
// walks all three in one run.
const char* const kFolders[] = {"urw", "ams-cm", "more"};

// Built only where the system has a shared FreeType (not for Windows).
#ifdef KELMETRA_RENDER_COMPARE
const char* const kRenderCompare = KELMETRA_RENDER_COMPARE;
#else
// The null pointer is what the render test looks for before it skips, so the file builds and its
// other test still runs without the tool.
const char* const kRenderCompare = nullptr;
#endif

// istreambuf_iterator takes the raw bytes, whitespace included, which a binary PFB needs. A file
// that cannot be opened gives an empty vector here rather than an error.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes TableOf(const fs::path& pfb) {
  return WriteCffTable(MakeCffFont(LoadType1Program(ReadBytes(pfb))));
}

// The hinted counts the table must reach, font by font: those of afdko's
// `tx -cff +b` (bench/compare-cff.sh).
std::map<std::string, std::vector<long>> HintedFloors() {
  // Maps a font's file stem to three counts, in the order in which the compare tool prints its
  // hinted lines. A missing file leaves the map empty, which the caller asserts against, and a
  // name listed twice keeps its last line.
  std::map<std::string, std::vector<long>> floors;
  std::ifstream in(std::string(KELMETRA_SOURCE_DIR) + "/tests/cff_hinted_floor.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::vector<long> counts(3);
    fields >> name >> counts[0] >> counts[1] >> counts[2];
    floors[name] = counts;
  }
  return floors;
}

class CffCorpusTest : public ::testing::TestWithParam<const char*> {};

// For each PFB the table is written beside an output file, the compare tool runs on both fonts,
// and its lines are parsed. Unhinted renderings must agree for every glyph. Hinted ones only have
// to reach the font's floor, and a font without a line in the floors file has its hinted counts
// left unchecked.
TEST_P(CffCorpusTest, FreeTypeRendersTheTableAsThePfb) {
  if (kRenderCompare == nullptr)
    GTEST_SKIP() << "built without kelmetra_render_compare (no shared FreeType of the system)";
  const std::vector<fs::path> fonts = FilesIn(CorpusDir() / GetParam(), ".pfb");
  if (fonts.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir() / GetParam();
  const auto floors = HintedFloors();
  // With no floors at all, the hinted comparisons below would drop out and the test would pass
  // without having made them.
  ASSERT_FALSE(floors.empty());
  const std::string dir = TempDir();
  for (const fs::path& pfb : fonts) {
    const std::string name = pfb.stem().string();
    SCOPED_TRACE(name);
    const std::string cff = dir + "/" + name + ".cff";
    WriteFile(cff, TableOf(pfb));
    const std::string out = dir + "/" + name + ".txt";
    // The quotes keep paths with spaces whole for the shell. Standard error goes into the same
    // file, so the message of a failed run shows up in the assertion below.
    const std::string command =
        std::string(kRenderCompare) + " '" + pfb.string() + "' '" + cff + "' >'" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
    std::istringstream lines(ReadFile(out));
    std::string mode;
    int ppem = 0;
    long equal = 0, glyphs = 0;
    int hinted = 0;
    // One line holds four fields, such as "unhinted 20 250 250". Reading stops at the first line
    // that does not fit.
    while (lines >> mode >> ppem >> equal >> glyphs) {
      if (mode == "unhinted") {
        EXPECT_EQ(equal, glyphs) << "unhinted at " << ppem << " ppem";
      } else if (auto floor = floors.find(name); floor != floors.end()) {
        // Hinted lines carry no index of their own: the first is held to count 0, the next to
        // count 1, and so on, so the tool's order of sizes and the columns of the floors file must
        // match.
        EXPECT_GE(equal, floor->second[static_cast<std::size_t>(hinted)])
            << "hinted at " << ppem << " ppem";
        ++hinted;
      }
    }
    // Catches output that ended early: a font with floors must have shown exactly three hinted
    // lines.
    EXPECT_TRUE(floors.count(name) == 0 || hinted == 3) << ReadFile(out);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CffCorpusTest, ::testing::ValuesIn(kFolders));

// One run of fontTools over every font: each charstring decompiled and
// drawn, and the box of all the outlines, rounded outward, is the FontBBox.
TEST(CffCorpusFontToolsTest, DecompilesEveryCharstring) {
  const char* python = "/usr/bin/python3";
  // The probe exits non-zero both where Python is missing and where the module is, so one check
  // covers the two.
  if (std::system("/usr/bin/python3 -c 'import fontTools.cffLib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no fontTools for " << python;
  std::vector<fs::path> fonts;
  for (const char* folder : kFolders)
    for (const fs::path& pfb : FilesIn(CorpusDir() / folder, ".pfb")) fonts.push_back(pfb);
  if (fonts.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();

  const std::string dir = TempDir();
  std::map<std::string, std::size_t> glyph_counts;
  std::string arguments;
  for (const fs::path& pfb : fonts) {
    const std::string name = pfb.stem().string();
    // The CffFont is kept, not just its bytes, because its glyph count is what fontTools' charset
    // length is compared with later.
    const CffFont font = MakeCffFont(LoadType1Program(ReadBytes(pfb)));
    glyph_counts[name] = font.glyphs.size();
    WriteFile(dir + "/" + name + ".cff", WriteCffTable(font));
    arguments += " '" + dir + "/" + name + ".cff'";
  }
  // The Encoding is not read: fontTools has no reader for its supplements.
  const std::string script =
      "import math, os, sys\n"
      "from fontTools.cffLib import CFFFontSet\n"
      "from fontTools.pens.boundsPen import BoundsPen\n"
      "for path in sys.argv[1:]:\n"
      "    cff = CFFFontSet()\n"
      "    cff.decompile(open(path, 'rb'), None)\n"
      "    top = cff[cff.fontNames[0]]\n"
      "    box = None\n"
      "    for name in top.charset:\n"
      "        cs = top.CharStrings[name]\n"
      "        cs.decompile()\n"
      "        pen = BoundsPen(top.CharStrings)\n"
      "        cs.draw(pen)\n"
      "        b = pen.bounds\n"
      "        if b: box = b if box is None else (min(box[0], b[0]), min(box[1], b[1]), "
      "max(box[2], b[2]), "
      "max(box[3], b[3]))\n"
      "    box = box or (0, 0, 0, 0)\n"
      "    outward = [math.floor(box[0]), math.floor(box[1]), math.ceil(box[2]), "
      "math.ceil(box[3])]\n"
      "    print(os.path.basename(path)[:-4], len(top.charset), *[int(v) for v in top.FontBBox], "
      "*outward)\n";
  // The script goes through a file since it holds single quotes itself, which would clash with the
  // shell quoting of the command.
  WriteFile(dir + "/read.py", Bytes(script.begin(), script.end()));
  const std::string command =
      std::string(python) + " '" + dir + "/read.py'" + arguments + " >'" + dir + "/out.txt' 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = ReadFile(dir + "/out.txt");
  // The output has been read by now, and removing the directory before the assertion cleans up
  // after a failed run too.
  fs::remove_all(dir);
  ASSERT_EQ(status, 0) << output;
  std::istringstream lines(output);
  std::string name;
  std::size_t count = 0;
  std::size_t read = 0;
  while (lines >> name >> count) {
    SCOPED_TRACE(name);
    ++read;
    EXPECT_EQ(count, glyph_counts[name]);
    // Values 0 to 3 are the table's FontBBox and 4 to 7 the box the script computed, so each i is
    // compared with 4 + i.
    long box[8];
    for (long& value : box) lines >> value;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], box[4 + i]) << "FontBBox value " << i;
  }
  // A line the loop could not parse ends it early, and the count of fonts read then falls short.
  EXPECT_EQ(read, fonts.size()) << output;
}

}  // namespace
}  // namespace kelmetra::testing
