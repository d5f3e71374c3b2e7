// What the checker suites share: constant liveness nets of the kit sealed
// as the checkers read them in a host's model directory, the suites' base
// fixture, and the kit's reference face placed at a chosen width and roll.
#ifndef VYZEL_TESTS_FACE_LIVE_CHECKER_CHECKER_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_LIVE_CHECKER_CHECKER_FIXTURES_HPP_

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "landmark_models.hpp"
#include "liveness_debug_log.hpp"
#include "liveness_models.hpp"
#include "model_kit.hpp"
#include "support/temp_folder.hpp"

namespace vyzel {
namespace test {

inline bool CanEncipher() { return !vyzel::kit::DefaultEncryptTables().empty(); }

// An enciphered liveness model file whose first score is `first`.
inline std::string LivenessFile(float first, int channels) {
  std::string sealed, error;
  EXPECT_TRUE(vyzel::kit::Encipher(
      vyzel::kit::NetModelBytes(
          vyzel::kit::ConstantLivenessNet(channels, vyzel::kit::kLivenessSide, first), false),
      "", &sealed, &error))
      << error;
  return sealed;
}

// A liveness classifier's file in a model directory: its name below the
// directory, its first score (kNoFile: the file is missing) and channels.
constexpr float kNoFile = -100.f;
struct LivenessNetFile {
  const char* name;
  float first;
  int channels;
};

// A host's model directory: the given liveness classifiers and the kit's
// landmark and face-score networks, loaded by `init` (a checker kind's
// model initialiser) as the host would, and removed with the object.
class CheckerModelDir {
 public:
  CheckerModelDir(std::initializer_list<LivenessNetFile> nets, int (*init)(const char*)) {
    const vyzel::kit::Kit& kit = vyzel::kit::TheKit();
    folder_.MakeFolder("assets");
    for (const LivenessNetFile& net : nets) {
      if (net.first != kNoFile) folder_.Write(net.name, LivenessFile(net.first, net.channels));
    }
    folder_.Write("assets/align.binary_72", kit.Find("assets/align.binary_72")->plain());
    folder_.Write("assets/score.binary", kit.Find("assets/score.binary")->plain());
    EXPECT_EQ(init((folder_.path() + "/").c_str()), 0);
  }

 private:
  TempFolder folder_;
};

// A checker suite's base: skipped without encrypt tables, and the checker
// kind's debugging log kept out of the working directory.
template <vyzel::live::DebugLog& (*Log)()>
class CheckerFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!CanEncipher()) GTEST_SKIP() << "no encrypt tables in this build";
    Log().set_root(log_root_.path() + "/missing/");
  }
  TempFolder log_root_;
};

// A handle's polls once its current person `person` is live (state 1): a
// poll with another id reads no verdict (0) and leaves it alone;
// clear_state ends it.
template <class Handle>
void ExpectLiveVerdictPolls(Handle& h, int person) {
  int state = -1;
  h.get_state(state, person);
  EXPECT_EQ(state, 1);
  h.get_state(state, person + 1);
  EXPECT_EQ(state, 0);
  h.get_state(state, person);
  EXPECT_EQ(state, 1);
  h.clear_state(person);
  h.get_state(state, person);
  EXPECT_EQ(state, 0);
}

// The kit's reference face, `width` pixels across its contour, centred on
// (320, 240) and turned by `deg` in the image plane (roll).
inline std::vector<int> FaceOfWidth(double width, double deg) {
  const int side = static_cast<int>(width * 1.75);
  const std::vector<float> shape = vyzel::kit::FixedLandmarkShape(side, side);
  const double a = deg * 3.141592653589793 / 180.0;
  std::vector<int> out;
  for (size_t i = 0; i + 1 < shape.size(); i += 2) {
    const double x = shape[i] - side / 2.0, y = shape[i + 1] - side / 2.0;
    out.push_back(static_cast<int>(std::cos(a) * x - std::sin(a) * y + 320));
    out.push_back(static_cast<int>(std::sin(a) * x + std::cos(a) * y + 240));
  }
  return out;
}

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_FACE_LIVE_CHECKER_CHECKER_FIXTURES_HPP_
