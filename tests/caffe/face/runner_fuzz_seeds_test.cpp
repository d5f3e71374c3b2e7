// The seeds of the runner-model fuzz target: the kit's face-score, blur,
// occlusion and parsing models and a small float net, each behind the byte that chooses the form. The
// test checks that the committed seeds in tests/fuzz/corpus/fuzz_runner_models/
// are what the kit makes today; run
//   VYZEL_WRITE_FUZZ_SEEDS=1 build/tests/caffe/face/vyzel_face_runner_tests --gtest_filter='RunnerFuzzSeeds.*'
// to write them again after a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "model_kit.hpp"
#include "runner_fixtures.hpp"
#include "support/fuzz_seeds.hpp"

namespace {

using vyzel::test::FuzzSeed;

// Bit 0: quantised; bits 1-2: 0 two records, 1 single record, 2 FaceScore,
// 3 the quality runners.
std::string Seed(char selector, const std::string& model) { return std::string(1, selector) + model; }

std::vector<FuzzSeed> Seeds() {
  const vyzel::kit::Kit& kit = vyzel::kit::TheKit();
  return {
      {"score_buffer", Seed(1, kit.Find("assets/score.binary")->plain())},
      {"score_runner", Seed(5, kit.Find("assets/score.binary")->plain())},
      {"score_patch_runner", Seed(5, kit.Find("assets/score_patch.binary")->plain())},
      {"sum_single_record_float", Seed(2, runner_test::RecordBytes(runner_test::SumNet(), false))},
      {"test_phase_buffer", Seed(1, runner_test::ModelBytes(runner_test::TestPhaseNet()))},
      {"blur_runners", Seed(7, kit.Find("blur.binary")->plain())},
      {"occlusion_runners", Seed(7, kit.Find("occlu.binary")->plain())},
      {"parsing_runners", Seed(7, kit.Find("parsing_3class.model")->plain())},
  };
}

TEST(RunnerFuzzSeeds, SeedsLoad) {
  for (const FuzzSeed& seed : Seeds()) {
    SCOPED_TRACE(seed.name);
    const bool single = ((seed.bytes[0] >> 1) & 3) == 1;
    vyzel::runner::LoadOptions options;
    options.quantized = (seed.bytes[0] & 1) != 0;
    const char* model = seed.bytes.data() + 1;
    const long length = static_cast<long>(seed.bytes.size()) - 1;
    EXPECT_TRUE(single ? vyzel::runner::LoadRunnerNetFromSingleRecord(model, length, options)
                       : vyzel::runner::LoadRunnerNetFromBuffer(model, length, options));
  }
}

TEST(RunnerFuzzSeeds, CommittedSeedsMatchTheKit) {
  vyzel::test::ExpectCommittedSeeds(vyzel::test::FuzzCorpusDir("fuzz_runner_models"), Seeds());
}

}  // namespace
