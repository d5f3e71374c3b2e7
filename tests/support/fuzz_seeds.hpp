// The seed files of a fuzz target's corpus, made by a test from the
// writers of the suite: the test checks that the committed seeds are what
// the writers make today, and writes them again when the environment
// variable VYZEL_WRITE_FUZZ_SEEDS is set.
#ifndef VYZEL_TESTS_SUPPORT_FUZZ_SEEDS_HPP_
#define VYZEL_TESTS_SUPPORT_FUZZ_SEEDS_HPP_

#include <string>
#include <vector>

namespace vyzel {
namespace test {

struct FuzzSeed {
  std::string name;   // the file name without ".bin"
  std::string bytes;  // the whole file
};

// tests/fuzz/corpus/<target>/ of this source tree, with the slash.
std::string FuzzCorpusDir(const std::string& target);

// With VYZEL_WRITE_FUZZ_SEEDS set, writes every seed to dir + name +
// ".bin"; otherwise expects each such file to hold exactly the seed's
// bytes.
void ExpectCommittedSeeds(const std::string& dir, const std::vector<FuzzSeed>& seeds);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_FUZZ_SEEDS_HPP_
