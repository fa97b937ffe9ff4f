// Real PFM files, when the shared corpus is beside the project: every file
// converts or is refused with the not-valid message, every AFM is well
// formed, and the URW fonts agree with the makers' own AFM files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "afm_check.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

namespace fs = std::filesystem;

fs::path Corpus() { return fs::path(CorpusDir()); }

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
  std::vector<fs::path> files = PfmFiles(Corpus());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << Corpus() << " (set KELMETRA_CORPUS)";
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

struct AfmFacts {
  std::map<std::string, std::vector<long>> widths;  // by glyph name, in line order
  std::map<std::string, long> codes;
  std::map<std::pair<std::string, std::string>, long> pairs;
  std::optional<long> descender;
};

AfmFacts Parse(const std::string& text) {
  AfmFacts facts;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "C") {
      std::string token, name;
      long code = -1, width = -1;
      words >> code;
      while (words >> token) {
        if (token == "WX") words >> width;
        if (token == "N") words >> name;
      }
      facts.widths[name].push_back(width);
      facts.codes[name] = code;
    } else if (keyword == "KPX") {
      std::string first, second;
      long amount;
      words >> first >> second >> amount;
      facts.pairs[{first, second}] = amount;
    } else if (keyword == "Descender") {
      long value;
      words >> value;
      facts.descender = value;
    }
  }
  return facts;
}

TEST(CorpusTest, UrwFontsAgreeWithTheMakersAfmFiles) {
  std::vector<fs::path> files = PfmFiles(Corpus() / "urw");
  if (files.empty())
    GTEST_SKIP() << "no URW fonts in " << Corpus() / "urw"
                 << " (set KELMETRA_CORPUS)";
  std::size_t compared = 0;
  for (const fs::path& file : files) {
    fs::path vendor_path = fs::path(file).replace_extension(".afm");
    if (!fs::exists(vendor_path)) continue;
    SCOPED_TRACE(file.string());
    Conversion conversion = ConvertBytes(Bytes(file), false, file.string());
    ASSERT_TRUE(conversion.complete);
    AfmFacts ours = Parse(conversion.output);
    AfmFacts vendor = Parse(ReadFile(vendor_path.string()));

    for (const auto& [pair, amount] : ours.pairs) {
      auto found = vendor.pairs.find(pair);
      ASSERT_NE(found, vendor.pairs.end()) << pair.first << " " << pair.second;
      EXPECT_EQ(amount, found->second) << pair.first << " " << pair.second;
    }
    ASSERT_TRUE(ours.descender && vendor.descender);
    EXPECT_EQ(*ours.descender, *vendor.descender);

    // usyr and uzdr are symbol fonts that declare the ANSI character set,
    // so their glyph names say nothing.
    const std::string stem = file.stem().string();
    if (stem == "usyr" || stem == "uzdr") continue;
    for (const auto& [name, widths] : ours.widths) {
      auto found = vendor.widths.find(name);
      if (found == vendor.widths.end()) continue;
      // The makers' files are in StandardEncoding too.
      EXPECT_EQ(ours.codes[name], vendor.codes[name]) << name;
      // Each name has one line, at its lowest Windows code: codes 160 and
      // 173, which name space and hyphen again and hold the PFM's default
      // width, give none. 175 (macron) and 183 (periodcentered) hold that
      // default width in these PFMs themselves.
      EXPECT_EQ(widths.size(), 1u) << name;
      if (name == "macron" || name == "periodcentered") continue;
      EXPECT_EQ(widths.front(), found->second.front()) << name;
    }
    for (const char* name : {"space", "hyphen"}) {
      ASSERT_EQ(ours.widths[name].size(), 1u) << name;
      EXPECT_EQ(ours.widths[name].front(), vendor.widths[name].front()) << name;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 33u);
}

}  // namespace
}  // namespace kelmetra::testing
