/*
 * Finds the corpus folder from the path this source was compiled under, then either rewrites the
 * seed files there or compares them byte for byte with the seeds a test has made.
 */
#include "support/fuzz_seeds.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vyzel {
namespace test {

std::string FuzzCorpusDir(const std::string& target) {
  const std::string here = __FILE__;
  const std::string tail = "tests/support/fuzz_seeds.cpp";
  if (here.size() < tail.size()) return "";
  // Cuts the tail off by its length: "/src/tests/support/fuzz_seeds.cpp" leaves "/src/". A
  // relative __FILE__ gives a path relative to the working directory.
  return here.substr(0, here.size() - tail.size()) + "tests/fuzz/corpus/" + target + "/";
}

void ExpectCommittedSeeds(const std::string& dir, const std::vector<FuzzSeed>& seeds) {
  // Only the variable's presence counts, so even a value of "0" turns rewriting on.
  const bool rewrite = std::getenv("VYZEL_WRITE_FUZZ_SEEDS") != nullptr;
  for (const FuzzSeed& s : seeds) {
    const std::string path = dir + s.name + ".bin";
    SCOPED_TRACE(path);
    if (rewrite) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      ASSERT_TRUE(out.write(s.bytes.data(), static_cast<std::streamsize>(s.bytes.size())));
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed ASSERT leaves the function, so later seeds go unchecked, whereas a stale seed below
    // is reported and the loop goes on.
    ASSERT_TRUE(in) << "missing seed; regenerate with VYZEL_WRITE_FUZZ_SEEDS=1";
    const std::string committed((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, s.bytes) << "stale seed; regenerate with VYZEL_WRITE_FUZZ_SEEDS=1";
  }
}

}  // namespace test
}  // namespace vyzel
