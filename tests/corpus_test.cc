// Real PFM files, when the shared corpus is beside the project: every file
// converts or is refused with the not-valid message, every AFM is well
// formed, and the URW fonts agree with the makers' own AFM files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "afm_check.h"
#include "afm_reader.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> PfmFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().extension() == ".pfm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::string text = ReadFile(path.string());
  return {text.begin(), text.end()};
}

TEST(CorpusTest, EveryFileConvertsOrIsRefused) {
  std::vector<fs::path> files = PfmFiles(CorpusDir());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir() << " (set KELMETRA_CORPUS)";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string refused = file.string() + " is not a valid PFM file.\r\n";
    Conversion afm = ConvertBytes(Bytes(file), false, file.string());
    Conversion listing = ConvertBytes(Bytes(file), true, file.string());
    EXPECT_EQ(afm.complete, listing.complete);
    if (afm.complete) {
      EXPECT_EQ(AfmStructureProblem(afm.output), "");
      // The Notice is the text inside dfCopyright and nothing after it.
      std::vector<std::uint8_t> bytes = Bytes(file);
      std::string notice = "\r\nNotice ";
      for (std::size_t i = 6; i < 66 && i < bytes.size() && bytes[i] != 0; ++i) {
        notice += bytes[i] < 0x20 ? ' ' : static_cast<char>(bytes[i]);
      }
      EXPECT_THAT(afm.output, ::testing::HasSubstr(notice + "\r\n"));
      EXPECT_THAT(listing.output, ::testing::HasSubstr("\r\nPFMEXTENSION\r\n"));
    } else {
      EXPECT_THAT(afm.output, ::testing::EndsWith(refused));
      EXPECT_THAT(listing.output, ::testing::EndsWith(refused));
    }
  }
}

// The program run on each file with an output name: a converted file's AFM
// is the in-memory one, a refused file leaves no file at all and its
// message on standard output.
TEST(CorpusTest, ARefusedFileLeavesNoOutputFile) {
  std::vector<fs::path> files = PfmFiles(CorpusDir());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir() << " (set KELMETRA_CORPUS)";
  const std::string dir = TempDir();
  const std::string output = dir + "/out.afm";
  std::size_t refused = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const Conversion afm = ConvertBytes(Bytes(file), false, file.string());
    const ProcessResult run = RunProgram({"--quiet", file.string(), output}, dir);
    EXPECT_EQ(run.status, afm.complete ? 0 : 1);
    if (afm.complete) {
      EXPECT_EQ(run.standard_output, "");
      EXPECT_EQ(ReadFile(output), afm.output);
    } else {
      ++refused;
      EXPECT_EQ(run.standard_output, file.string() + " is not a valid PFM file.\r\n");
      EXPECT_FALSE(fs::exists(output));
    }
    fs::remove(output);
  }
  EXPECT_GT(refused, 0u) << "the corpus holds files that are refused";
  fs::remove_all(dir);
}

TEST(CorpusTest, UrwFontsAgreeWithTheMakersAfmFiles) {
  std::vector<fs::path> files = PfmFiles(CorpusDir() / "urw");
  if (files.empty())
    GTEST_SKIP() << "no URW fonts in " << CorpusDir() / "urw"
                 << " (set KELMETRA_CORPUS)";
  std::size_t compared = 0;
  for (const fs::path& file : files) {
    fs::path vendor_path = fs::path(file).replace_extension(".afm");
    if (!fs::exists(vendor_path)) continue;
    SCOPED_TRACE(file.string());
    Conversion conversion = ConvertBytes(Bytes(file), false, file.string());
    ASSERT_TRUE(conversion.complete);
    const AfmText ours = ReadAfm(conversion.output);
    const AfmText vendor = ReadAfm(ReadFile(vendor_path.string()));

    const auto vendor_pairs = vendor.PairAmounts();
    for (const auto& [pair, amount] : ours.PairAmounts()) {
      auto found = vendor_pairs.find(pair);
      ASSERT_NE(found, vendor_pairs.end()) << pair.first << " " << pair.second;
      EXPECT_EQ(amount, found->second) << pair.first << " " << pair.second;
    }
    ASSERT_TRUE(ours.Number("Descender") && vendor.Number("Descender"));
    EXPECT_EQ(*ours.Number("Descender"), *vendor.Number("Descender"));

    // usyr and uzdr are symbol fonts that declare the ANSI character set,
    // so their glyph names say nothing.
    const std::string stem = file.stem().string();
    if (stem == "usyr" || stem == "uzdr") continue;
    auto our_names = ours.ByName(), vendor_names = vendor.ByName();
    for (const auto& [name, lines] : our_names) {
      auto found = vendor_names.find(name);
      if (found == vendor_names.end()) continue;
      // The makers' files are in StandardEncoding too.
      EXPECT_EQ(lines.back().code, found->second.back().code) << name;
      // Each name has one line, at its lowest Windows code: codes 160 and
      // 173, which name space and hyphen again and hold the PFM's default
      // width, give none. 175 (macron) and 183 (periodcentered) hold that
      // default width in these PFMs themselves.
      EXPECT_EQ(lines.size(), 1u) << name;
      if (name == "macron" || name == "periodcentered") continue;
      EXPECT_EQ(lines.front().width, found->second.front().width) << name;
    }
    for (const char* name : {"space", "hyphen"}) {
      ASSERT_EQ(our_names[name].size(), 1u) << name;
      ASSERT_FALSE(vendor_names[name].empty()) << name;
      EXPECT_EQ(our_names[name].front().width, vendor_names[name].front().width) << name;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 33u);
}

}  // namespace
}  // namespace kelmetra::testing
