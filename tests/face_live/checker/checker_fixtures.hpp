// What the checker suites share: constant liveness nets of the kit sealed
// as the checkers read them, and the kit's reference face placed at a
// chosen width and roll.
#ifndef VYZEL_TESTS_FACE_LIVE_CHECKER_CHECKER_FIXTURES_HPP_
#define VYZEL_TESTS_FACE_LIVE_CHECKER_CHECKER_FIXTURES_HPP_

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "landmark_models.hpp"
#include "liveness_models.hpp"
#include "model_kit.hpp"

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
