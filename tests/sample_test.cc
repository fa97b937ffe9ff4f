// The sample font shipped in samples/ is the builder's sample, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pfm_builder.h"
#include "test_support.h"

namespace kelmetra::testing {
namespace {

TEST(SampleTest, ShippedSampleIsTheBuildersSampleFont) {
  const std::string path = std::string(KELMETRA_SOURCE_DIR) + "/samples/sample.pfm";
  std::vector<std::uint8_t> bytes = Build(SampleDemiFont());
  const char* regenerate = std::getenv("KELMETRA_REGENERATE");
  if (regenerate != nullptr && std::string(regenerate) == "1") WriteFile(path, bytes);
  EXPECT_EQ(ReadFile(path), std::string(bytes.begin(), bytes.end()))
      << "run the tests with KELMETRA_REGENERATE=1 to rewrite " << path;
}

}  // namespace
}  // namespace kelmetra::testing
