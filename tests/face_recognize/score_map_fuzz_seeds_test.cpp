// The seeds of the score-map fuzz target: the kit's two score maps and the
// small hand-written maps of the score-map tests. The test checks that the
// committed seeds in tests/fuzz/corpus/fuzz_score_map/ are these texts; run
//   VYZEL_WRITE_FUZZ_SEEDS=1 build/tests/face_recognize/vyzel_face_recognize_tests --gtest_filter='ScoreMapFuzzSeeds.*'
// to write them again after a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feature_calc.hpp"
#include "model_kit.hpp"
#include "support/fuzz_seeds.hpp"

namespace {

using vyzel::test::FuzzSeed;

std::vector<FuzzSeed> Seeds() {
  const vyzel::kit::Kit& kit = vyzel::kit::TheKit();
  return {
      {"kit_live", kit.Find("recognize_model-compare.cfg")->plain()},
      {"kit_id", kit.Find("finance_rec_1p-compare.cfg")->plain()},
      {"linear", "1 3\n0 0.5 1\n100 50 0\n"},
      {"below_first", "1 3\n0.2 0.5 1\n100 50 0\n"},
      {"signed_crlf", "+2\t+3\r\n-1 0 .5\r\n0e0 5E-1 1.\r\n1e2 50 -0\r\n"},
  };
}

TEST(ScoreMapFuzzSeeds, SeedsLoad) {
  for (const FuzzSeed& seed : Seeds()) {
    SCOPED_TRACE(seed.name);
    ScoreMapTable table;
    std::string error;
    EXPECT_TRUE(ParseScoreMap(seed.bytes.data(), seed.bytes.size(), &table, &error)) << error;
  }
}

TEST(ScoreMapFuzzSeeds, CommittedSeedsMatch) {
  vyzel::test::ExpectCommittedSeeds(vyzel::test::FuzzCorpusDir("fuzz_score_map"), Seeds());
}

}  // namespace
