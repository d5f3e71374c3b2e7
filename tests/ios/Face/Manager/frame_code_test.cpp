// The per-frame facade's code tables: how the detect and liveness paths
// answer each of the tracker's frame codes, and how the tracking path
// grades a face's quality, each written out row by row from the capture
// framework's documented code tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Face/Logic/ZQVyzelLogic.hpp"
#include "Face/Manager/VyzelManager.hpp"

namespace {

using vyzel::ios::ZQVyzelLogic;
using Reply = ZQVyzelLogic::FrameReply;

TEST(FrameCodeTest, DetectAndLivenessPathsAnswerEveryTrackerCode) {
  struct Row {
    int code;
    Reply detect;
    Reply liveness;
  };
  const Row rows[] = {
      {0, Reply::kFaceOrFailure, Reply::kFace},  // complete: crops (and liveness state)
      {1, Reply::kCode, Reply::kCode},           // pitch too large
      {2, Reply::kCode, Reply::kCode},           // pitch too small
      {3, Reply::kCode, Reply::kCode},           // yaw too large
      {4, Reply::kCode, Reply::kCode},           // yaw too small
      {5, Reply::kCode, Reply::kCode},           // too dark
      {6, Reply::kCode, Reply::kCode},           // no face
      {7, Reply::kCode, Reply::kFailure},        // too soon: shown only by detection
      {8, Reply::kFace, Reply::kFace},           // crop taken
      {9, Reply::kFace, Reply::kFace},           // last crop taken
      {10, Reply::kCode, Reply::kCode},          // blurred
      {11, Reply::kCode, Reply::kCode},          // occluded regions 0 .. 6
      {12, Reply::kCode, Reply::kCode},
      {13, Reply::kCode, Reply::kCode},
      {14, Reply::kCode, Reply::kCode},
      {15, Reply::kCode, Reply::kCode},
      {16, Reply::kCode, Reply::kCode},
      {17, Reply::kCode, Reply::kCode},
      {18, Reply::kFailure, Reply::kFailure},    // face outside the image
      {19, Reply::kFailure, Reply::kFailure},    // invalid (also: no detector file)
      {20, Reply::kSilent, Reply::kSilent},
      {26, Reply::kSilent, Reply::kSilent},
      {1000, Reply::kSilent, Reply::kSilent},
      {-1, Reply::kSilent, Reply::kSilent},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ZQVyzelLogic::detectReply(r.code), r.detect) << "detect, code " << r.code;
    EXPECT_EQ(ZQVyzelLogic::livenessReply(r.code), r.liveness) << "liveness, code " << r.code;
  }
  EXPECT_EQ(vyzel::ios::kFrameResultFailure, 26);
}

TEST(FrameCodeTest, TrackingPathGradesOcclusionThenBlurThenLight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* what;
    double blur;
    int64_t illum;
    std::vector<float> occlusion;
    int64_t code;
  };
  const std::vector<float> clear(7, 0.f);
  const Row rows[] = {
      {"sharp, bright, uncovered", 0.1, 200, clear, vyzel::ios::TrackResultAccepted},
      {"every value at its limit", 0.5, 40, std::vector<float>(7, 0.5f), 0},
      {"illumination 39", 0.1, 39, clear, vyzel::ios::TrackResultTooDark},
      {"illumination 0", 0.1, 0, clear, 2},
      {"negative illumination", 0.1, -5, clear, 2},
      {"blur just above 0.5", 0.5000001, 200, clear, vyzel::ios::TrackResultBlurred},
      {"blurred and dark: blur first", 0.9, 10, clear, 1},
      {"left eye", 0.1, 200, {0.6f, 0, 0, 0, 0, 0, 0}, vyzel::ios::TrackResultLeftEyeOccluded},
      {"right eye", 0.1, 200, {0, 0.6f, 0, 0, 0, 0, 0}, 5},
      {"nose and chin: the nose comes first", 0.1, 200, {0, 0, 0.9f, 0, 0, 0, 0.95f},
       vyzel::ios::TrackResultNoseOccluded},
      {"mouth", 0.1, 200, {0, 0, 0, 0.51f, 0, 0, 0}, 7},
      {"left contour", 0.1, 200, {0, 0, 0, 0, 1, 0, 0}, 8},
      {"right contour", 0.1, 200, {0, 0, 0, 0, 0, 1, 0}, 9},
      {"chin", 0.1, 200, {0, 0, 0, 0, 0, 0, 0.7f}, vyzel::ios::TrackResultChinOccluded},
      {"occluded, blurred and dark: occlusion first", 0.9, 10, {0, 0, 0, 0, 0, 0.8f, 0}, 9},
      // Values beyond the seven regions are not regions.
      {"an eighth value", 0.1, 200, {0, 0, 0, 0, 0, 0, 0, 0.9f}, 0},
      // Without the quality models the list stays empty: nothing occluded.
      {"no occlusion values", 0.1, 200, {}, 0},
      {"three values only", 0.1, 200, {0, 0, 0.7f}, 6},
      {"not a number is not above 0.5", nan, 200, {nan, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ZQVyzelLogic::trackResultCode(r.blur, r.illum, r.occlusion), r.code) << r.what;
  }
}

}  // namespace
