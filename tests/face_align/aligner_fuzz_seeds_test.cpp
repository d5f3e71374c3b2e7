// The seed files of the aligner-model fuzz target, made with the model
// writer. The test checks that the committed seeds in
// tests/fuzz/corpus/fuzz_aligner_models/ are what the writer makes today
// and that each loads; run
//   VYZEL_WRITE_FUZZ_SEEDS=1 build/tests/face_align/vyzel_face_align_tests --gtest_filter='AlignerFuzzSeeds.*'
// to write them again after a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align_model.hpp"
#include "face_score.hpp"
#include "fine_align.hpp"
#include "sdm.hpp"
#include "support/aligner_model_writer.hpp"
#include "support/fuzz_seeds.hpp"

namespace {

using vyzel::test::AlignerModelData;

// Whole-pixel mean shapes from integer arithmetic only, so that the seed
// bytes are the same on every platform.
std::vector<float> IntegerMean(int n) {
  std::vector<float> m(static_cast<size_t>(2 * n));
  for (int k = 0; k < n; ++k) {
    m[static_cast<size_t>(k)] = static_cast<float>(44 + (k * 37) % 41);
    m[static_cast<size_t>(n + k)] = static_cast<float>(39 + (k * 53) % 43);
  }
  return m;
}

// First byte of a seed: the reader (0 SDM, 1 the 72-point aligner, 2 + part
// a fine refiner).
using vyzel::test::FuzzSeed;
using Seed = FuzzSeed;

std::vector<Seed> Seeds() {
  AlignerModelData sdm7 = vyzel::test::RandomModel(2, IntegerMean(7), 4, 101, 0.5f);
  sdm7.masks[1][2] = 0;
  AlignerModelData sdm15 = vyzel::test::BiasModel(IntegerMean(15), {std::vector<float>(30, 0.5f)});
  const std::vector<float> ref(ref_shape_data, ref_shape_data + 144);
  const AlignerModelData align72 = vyzel::test::RandomModel(1, ref, 3, 102, 0.5f);
  const AlignerModelData eye = vyzel::test::RandomModel(1, IntegerMean(8), 201, 103, 0.25f);
  const AlignerModelData mouth = vyzel::test::ZeroModel(1, IntegerMean(14), 201);
  std::vector<Seed> seeds = {
      {"sdm_7pts", std::string(1, '\0') + vyzel::test::WriteSdmModel(sdm7)},
      {"sdm_15pts_bias", std::string(1, '\0') + vyzel::test::WriteSdmModel(sdm15)},
      {"align_72pts", std::string(1, '\1') + vyzel::test::WriteInterleavedModel(align72)},
      {"fine_eye", std::string(1, '\2') + vyzel::test::WriteInterleavedModel(eye)},
      {"fine_mouth", std::string(1, '\3') + vyzel::test::WriteInterleavedModel(mouth)},
  };
  return seeds;
}

TEST(AlignerFuzzSeeds, SeedsLoad) {
  for (const Seed& s : Seeds()) {
    SCOPED_TRACE(s.name);
    const char* file = s.bytes.data() + 1;
    const size_t length = s.bytes.size() - 1;
    switch (s.bytes[0]) {
      case 0: {
        sdm::SDM m;
        EXPECT_TRUE(m.loadFromMemory(file, length));
        break;
      }
      case 1: {
        AlignModel m;
        EXPECT_TRUE(m.loadFromMemory(file, length));
        break;
      }
      default: {
        FineAlignModel m;
        EXPECT_TRUE(m.loadFromMemory(file, length, s.bytes[0] - 2));
      }
    }
  }
}

TEST(AlignerFuzzSeeds, CommittedSeedsMatchTheWriter) {
  vyzel::test::ExpectCommittedSeeds(vyzel::test::FuzzCorpusDir("fuzz_aligner_models"), Seeds());
}

}  // namespace
