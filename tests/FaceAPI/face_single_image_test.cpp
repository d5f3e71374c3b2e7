// The single-image functions of the facade: bad input to every exported
// function, the kit's bright-square detector and fixed-shape landmark net
// through the whole detect -> align path on a rendered RGBA frame, the
// face array's truncation, fine alignment's eye centres, quality with empty
// pools, parsing through the kit's band net and the action-liveness steps
// with their record and log lines.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "face_detect_align.hpp"
#include "face_measures.hpp"
#include "face_models.hpp"
#include "face_score_models.hpp"
#include "kit_fixture.hpp"
#include "kit_frames.hpp"
#include "utils/pixel_format.hpp"
#include "landmark_models.hpp"
#include "model_kit.hpp"

namespace {

// A black 640 x 480 BGR frame with a white square (centre, side).
cv::Mat SquareFrame(int cx, int cy, int side) {
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar::all(0));
  // The corner comes from integer halves: centre (200, 150) with side 30 gives a rectangle at
  // (185, 135) covering columns 185 to 214.
  cv::rectangle(img, cv::Rect(cx - side / 2, cy - side / 2, side, side), cv::Scalar::all(255),
                cv::FILLED);
  return img;
}

std::vector<unsigned char> Rgba(const cv::Mat& bgr) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  // The converted image is newly allocated and has no row padding, so one range copies it all: 640
  // * 480 * 4 = 1228800 bytes. The sized overloads are tested against this exact length.
  return std::vector<unsigned char>(rgba.data, rgba.data + rgba.total() * 4);
}

// The kit's fixed landmark shape of a 64 x 64 crop seen in the image for a
// square face rectangle (centre, side, angle 0).
std::vector<cv::Point2f> FixedShapeInImage(float cx, float cy, float side) {
  const std::vector<float> s = vyzel::kit::FixedLandmarkShape(64, 64);
  // The 64-pixel crop spans 1.75 times the face side, so k is image pixels per crop pixel. A side
  // of 200 gives 350 / 64 = 5.46875.
  const float k = 1.75f * side / 64.f;
  std::vector<cv::Point2f> pts;
  // The shape is a flat x, y list, and the bound i + 1 < size keeps the read of y inside it.
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    // Crop position 32 is the middle and lands on the face centre. With side 200 and centre 320,
    // crop x 40 becomes 320 + 5.46875 * 8 = 363.75.
    pts.emplace_back(cx + k * (s[i] - 32.f), cy + k * (s[i + 1] - 32.f));
  }
  return pts;
}

// A 72-point face: the fixed shape placed on a 200-pixel face at (320, 240).
std::vector<int> FacePoints() {
  std::vector<int> out;
  for (const cv::Point2f& p : FixedShapeInImage(320.f, 240.f, 200.f)) {
    // The facade takes landmarks as ints, and the cast drops the fraction: 363.75 becomes 363.
    out.push_back(static_cast<int>(p.x));
    out.push_back(static_cast<int>(p.y));
  }
  return out;
}

using vyzel::kit::TexturedFrame;

TEST(FacadeBadInput, EveryExportedFunctionRefusesAndWritesNothing) {
  // The pixels and points are valid, so a refusal comes from the argument that a case spoils.
  std::vector<unsigned char> pixels = Rgba(TexturedFrame());
  unsigned char* img = pixels.data();
  std::vector<int> face = FacePoints();
  int* pts = face.data();
  // The order is centre x, centre y, width, angle, the same as a detection's four ints. The second
  // rectangle differs only in its zero width.
  int faceRect[4] = {320, 240, 200, 0};
  int zeroRect[4] = {320, 240, 0, 0};
  // The outputs start with marker values such as -7 and 9 or with null, so that the loop below can
  // tell an untouched output from a written one.
  std::vector<int> out(144, -7);
  int* faces = nullptr;
  int count = -7;
  float score = -7.f;
  std::vector<unsigned char> mask(640 * 480, 9);
  float blur = -7.f, occlusion[7] = {};
  int illumination = -7, occlusionCount = -7;
  float angles[3] = {-7.f, -7.f, -7.f};
  int state[11];
  std::fill(std::begin(state), std::end(state), -7);
  // A new tracker's action-liveness pool has one instance, at index 0. The liveness cases use that
  // index, and the last one asks for index 1 to reach an absent instance.
  FaceTracker* tracker = create_instance();
  ASSERT_NE(tracker, nullptr);
  const int R = 480, C = 640, T = kImageTypeRGBA;

  struct Case {
    // The name is printed on failure, since the cases run from a loop and would otherwise look
    // alike.
    const char* what;
    // The lambdas capture by reference, so the calls share one set of outputs and must run while
    // those locals are alive.
    std::function<int()> call;
  };
  // Each entry spoils one argument. The oversized frames have 2^16 * 2^16 and 2^20 * 2^12 pixels,
  // both 2^32, which does not fit in a 32-bit count. The short-buffer and short-mask cases are one
  // byte under the need, the closest size that must be refused. For detection and alignment the -1
  // cannot come from a missing model, because those calls return 0 when the pool has no instance.
  const std::vector<Case> cases = {
      {"detect null buffer", [&] { return detect(nullptr, R, C, T, 0, 30, &faces, &count, -1, 0.02f); }},
      {"detect zero rows", [&] { return detect(img, 0, C, T, 0, 30, &faces, &count, -1, 0.02f); }},
      {"detect negative cols", [&] { return detect(img, R, -4, T, 0, 30, &faces, &count, -1, 0.02f); }},
      {"detect unknown image type", [&] { return detect(img, R, C, 3, 0, 30, &faces, &count, -1, 0.02f); }},
      {"detect overflowing size", [&] { return detect(img, 1 << 16, 1 << 16, T, 0, 30, &faces, &count, -1, 0.02f); }},
      {"detect detector type 5", [&] { return detect(img, R, C, T, 5, 30, &faces, &count, -1, 0.02f); }},
      {"detect null face array", [&] { return detect(img, R, C, T, 1, 30, nullptr, &count, -1, 0.02f); }},
      {"detect null count", [&] { return detect(img, R, C, T, 1, 30, &faces, nullptr, -1, 0.02f); }},
      {"detectAt unknown type", [&] { return detectAt(0, img, R, C, 77, 1, 30, &faces, &count, -1, 0.02f); }},
      {"align null buffer", [&] { return align(nullptr, R, C, T, 0, faceRect, out.data(), &count, &score); }},
      {"align unknown type", [&] { return align(img, R, C, -1, 0, faceRect, out.data(), &count, &score); }},
      {"align method 4", [&] { return align(img, R, C, T, 4, faceRect, out.data(), &count, &score); }},
      {"align null rect", [&] { return align(img, R, C, T, 0, nullptr, out.data(), &count, &score); }},
      {"align empty rect", [&] { return align(img, R, C, T, 0, zeroRect, out.data(), &count, &score); }},
      {"align null points", [&] { return align(img, R, C, T, 0, faceRect, nullptr, &count, &score); }},
      {"align null score", [&] { return align(img, R, C, T, 0, faceRect, out.data(), &count, nullptr); }},
      {"alignAt overflowing size", [&] { return alignAt(0, img, 1 << 20, 1 << 12, T, 1, faceRect, out.data(), &count, &score); }},
      {"fineAlign 71 points", [&] { return fineAlign(img, R, C, T, 0, pts, 71); }},
      {"fineAlign null points", [&] { return fineAlign(img, R, C, T, 0, nullptr, 72); }},
      {"fineAlign null buffer", [&] { return fineAlign(nullptr, R, C, T, 0, pts, 72); }},
      {"tracking null tracker", [&] { return tracking(nullptr, img, R, C, T, 1, pts, 72, &score); }},
      {"tracking 73 points", [&] { return tracking(tracker, img, R, C, T, 1, pts, 73, &score); }},
      {"tracking method 9", [&] { return tracking(tracker, img, R, C, T, 9, pts, 72, &score); }},
      {"tracking null buffer", [&] { return tracking(tracker, nullptr, R, C, T, 1, pts, 72, &score); }},
      {"parsing 71 points", [&] { return parsing(img, R, C, T, 1, pts, 71, mask.data()); }},
      {"parsing type 3", [&] { return parsing(img, R, C, T, 3, pts, 72, mask.data()); }},
      {"parsing null mask", [&] { return parsing(img, R, C, T, 1, pts, 72, nullptr); }},
      {"parsing short mask", [&] { return parsing(img, pixels.size(), R, C, T, 1, pts, 72, mask.data(), mask.size() - 1); }},
      {"parsing short buffer", [&] { return parsing(img, pixels.size() - 1, R, C, T, 1, pts, 72, mask.data(), mask.size()); }},
      {"imgQuality null occlusion", [&] { return imgQuality(img, R, C, T, pts, 72, &blur, &illumination, nullptr, &occlusionCount); }},
      {"imgQuality no points", [&] { return imgQuality(img, R, C, T, pts, 0, &blur, &illumination, occlusion, &occlusionCount); }},
      {"imgQuality occlusion room 6", [&] { return imgQuality(gface_blur_box, gface_occlusion_box, 0, img, pixels.size(), R, C, T, pts, 72, &blur, &illumination, occlusion, 6, &occlusionCount); }},
      {"imgQuality unknown type", [&] { return imgQuality(img, R, C, 0, pts, 72, &blur, &illumination, occlusion, &occlusionCount); }},
      {"headPose no points", [&] { return headPoseEstimation(pts, 0, angles); }},
      {"headPose null points", [&] { return headPoseEstimation(nullptr, 72, angles); }},
      {"headPose null angles", [&] { return headPoseEstimation(pts, 72, nullptr); }},
      {"headPose 5 points", [&] { return headPoseEstimation(pts, 5, angles); }},
      {"liveness null state", [&] { return livenessDetection(tracker_object(tracker)->action_liveness, 0, img, R, C, T, pts, 72, 1, nullptr); }},
      {"liveness record room 10", [&] { return livenessDetection(tracker_object(tracker)->action_liveness, 0, img, pixels.size(), R, C, T, pts, 72, 1, state, 10); }},
      {"liveness null buffer", [&] { return livenessDetection(tracker_object(tracker)->action_liveness, 0, nullptr, R, C, T, pts, 72, 1, state); }},
      {"liveness 9 points", [&] { return livenessDetection(tracker_object(tracker)->action_liveness, 0, img, R, C, T, pts, 9, 1, state); }},
      {"liveness no instance", [&] { return livenessDetection(tracker_object(tracker)->action_liveness, 1, img, R, C, T, pts, 72, 1, state); }},
  };
  // The outputs are compared after each call and not reset between calls, so the first name
  // reported is the case that wrote something.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(faces, nullptr) << c.what;
    EXPECT_EQ(count, -7) << c.what;
    EXPECT_EQ(score, -7.f) << c.what;
    EXPECT_EQ(blur, -7.f) << c.what;
    EXPECT_EQ(illumination, -7) << c.what;
    EXPECT_EQ(occlusionCount, -7) << c.what;
    EXPECT_EQ(angles[0], -7.f) << c.what;
    EXPECT_EQ(state[0], -7) << c.what;
    EXPECT_EQ(out[0], -7) << c.what;
    EXPECT_EQ(mask[0], 9) << c.what;
  }
  // The point array is also passed as a writable buffer to fineAlign and tracking, so all 144
  // values are compared with a fresh copy.
  EXPECT_EQ(face, FacePoints()) << "refused calls leave the points as they were";
  // Both forms of nothing to release must be accepted: a null argument, and the address of a
  // pointer that is still null because every call above was refused.
  releaseface(nullptr);
  releaseface(&faces);
  destroy_instance(tracker);
}

TEST(FacadeDetect, EmptyPoolGivesAnEmptyArrayAndMinFaceDefaults) {
  cv::Mat frame = SquareFrame(200, 150, 30);
  FacePool<FaceDetectCNN> pool;
  int* faces = nullptr;
  // A nonzero start shows that detect writes the count even when it finds nothing.
  int count = 5;
  // A pool without an instance counts as success with no faces. The caller therefore has to read
  // the count, and has an array to release even when the count is 0. The minimum face size of 0 is
  // accepted too.
  EXPECT_EQ(detect(pool, 0, frame, 1, 0, &faces, &count, -1, 0.02f), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NE(faces, nullptr) << "an empty array, still released by the caller";
  releaseface(&faces);
  // Eight ints stand for two earlier detections of four ints each. detect2 works on the caller's
  // vector and must leave them there when it has nothing to add.
  std::vector<int> appended(8, 1);
  EXPECT_EQ(detect2(pool, 0, frame, 1, 0, appended, -1, 0.02f), 0);
  EXPECT_EQ(appended.size(), 8u);
}

// Adds nothing to the fixture. It only gives the tests that load the kit's models a suite name of
// their own.
class FacadeKit : public vyzel::test::KitFixture {};

TEST_F(FacadeKit, BrightSquareThroughDetectAndAlignOnTheRgbaFrame) {
  // All three networks are loaded into the global pools, because the calls below name no pool.
  // Detection supplies the rectangle, alignment turns it into points, and the face-score network
  // supplies the score.
  ASSERT_EQ(detectModelInit(Kit("facedetect.binary").c_str(), 1), 0);
  ASSERT_EQ(alignModelInit(Kit("align.binary_64").c_str(), nullptr, 1), 0);
  ASSERT_EQ(scoreModelInit(Kit("score.binary").c_str(), nullptr), 0);
  std::vector<unsigned char> rgba = Rgba(SquareFrame(200, 150, 30));

  int* faces = nullptr;
  // Starts at a value other than the expected 1, so the count must have been written.
  int count = 10;
  ASSERT_EQ(detect(rgba.data(), 480, 640, kImageTypeRGBA, 1, 30, &faces, &count, -1, 0.02f), 0);
  ASSERT_EQ(count, 1);
  // The best cell lies within half a 5-pixel cell of the centre; the box is
  // the 24-pixel template at scale 0.8.
  EXPECT_NEAR(faces[0], 200, 4);
  EXPECT_NEAR(faces[1], 150, 4);
  EXPECT_NEAR(faces[2], 30, 1);
  EXPECT_EQ(faces[3], 0);

  // align is not told how large the buffer is, so the buffer has room for the largest landmark
  // set. Here n comes back as 72, which fills the first 144 ints.
  std::vector<int> points(2 * vyzel::facade::kMaxLandmarks, -1);
  int n = 0;
  float score = -1.f;
  // The detection is passed on as the face rectangle without any conversion, which works because
  // both use the order centre x, centre y, width, angle.
  ASSERT_EQ(align(rgba.data(), 480, 640, kImageTypeRGBA, 1, faces, points.data(), &n, &score), 0);
  ASSERT_EQ(n, 72);
  EXPECT_FLOAT_EQ(score, vyzel::kit::kFaceScoreValue) << "the face-score network's value";
  // The expected points are built from the detected box, not from the drawn square, so the
  // detector's few pixels of error do not count against the landmarks.
  const std::vector<cv::Point2f> want =
      FixedShapeInImage(static_cast<float>(faces[0]), static_cast<float>(faces[1]),
                        static_cast<float>(faces[2]));
  // Subtracting 0.5 centres the truncation interval, so one symmetric tolerance covers it. An
  // exact 210.7 is written as 210 and compared with 210.2, a difference of 0.2. The extra 0.01 and
  // 0.02 leave room for float rounding.
  for (int i = 0; i < 72; ++i) {
    // Truncation toward zero: the written value is at most 1 below.
    EXPECT_NEAR(points[2 * i], want[i].x - 0.5f, 0.51f + 0.02f) << "point " << i;
    EXPECT_NEAR(points[2 * i + 1], want[i].y - 0.5f, 0.51f + 0.02f) << "point " << i;
  }
  releaseface(&faces);

  // The cascade detector through the same function: type 0 needs no pool,
  // and a black frame holds no face.
  std::vector<unsigned char> black = Rgba(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)));
  count = 7;
  // Cleared again so that the non-null check below speaks of this call and not of the array
  // released above.
  faces = nullptr;
  EXPECT_EQ(detect(black.data(), 480, 640, kImageTypeRGBA, 0, 30, &faces, &count, -1, 0.02f), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NE(faces, nullptr);
  releaseface(&faces);
}

TEST_F(FacadeKit, AlignWithoutAScorerAtTheIndexKeepsTheNetworksScore) {
  FacePool<FaceAlignCascadedCNN> pool;
  // The local pool gets two instances, at indexes 0 and 1. The same index also selects the
  // face-score instance, and these two pools need not be equally long.
  ASSERT_EQ(alignModelInit(pool, 2, Kit("align.binary_64").c_str(), nullptr, 1), 0);
  cv::Mat frame = SquareFrame(200, 150, 30);
  int rect[4] = {200, 150, 30, 0};
  std::vector<int> points(144);
  int n = 0;
  float score = -1.f;
  // Index 1 has a landmark network but no scorer, so the points are produced as usual and the
  // score stays the one the landmark network gave.
  ASSERT_EQ(align(pool, 1, frame, 1, rect, points.data(), &n, &score), 0);
  EXPECT_EQ(n, 72);
  EXPECT_NE(score, vyzel::kit::kFaceScoreValue) << "no face-score instance at index 1";
  // Index 2 is one past the last instance. The call still succeeds, and n drops from 72 to 0, so
  // callers must check n before they read the points.
  ASSERT_EQ(align(pool, 2, frame, 1, rect, points.data(), &n, &score), 0);
  EXPECT_EQ(n, 0) << "no landmark instance at index 2";
}

TEST_F(FacadeKit, TrackingReAlignsFromThePreviousPoints) {
  FaceTracker* tracker = create_instance();
  ASSERT_EQ(trackerAlignModelInit(tracker, Kit("align.binary_64").c_str(), nullptr, 1), 0);
  cv::Mat frame = TexturedFrame();
  std::vector<int> pts = FacePoints();
  float score = -1.f;
  // The tracker has no scorer of its own yet, so the test only asks that some score replaced the
  // -1.
  ASSERT_EQ(tracking(tracker, frame, 1, pts.data(), 72, &score), 0);
  EXPECT_NE(score, -1.f);
  // With a scorer loaded into the tracker, the same call must now report that network's fixed
  // value. The second call starts from whatever points the first one left in the buffer.
  ASSERT_EQ(trackerScoreModelInit(tracker, Kit("score.binary").c_str(), nullptr, 0), 0);
  ASSERT_EQ(tracking(tracker, frame, 1, pts.data(), 72, &score), 0);
  EXPECT_FLOAT_EQ(score, vyzel::kit::kFaceScoreValue);
  destroy_instance(tracker);
}

// Filled here rather than beside the other initialiser tests: the pool
// tests that run before this file expect the global pools as they start.
TEST_F(FacadeKit, GlobalActionLivenessPoolGetsItsInstances) {
  // A request for zero instances is an error, not a way to empty the pool.
  EXPECT_EQ(actionLivenessModelInit(0, nullptr, 0), -1);
  // No model path is needed here: an action-liveness instance can exist without a mouth network.
  EXPECT_EQ(actionLivenessModelInit(1, nullptr, 0), 0);
  EXPECT_EQ(gface_liveness_box.size(), 1);
  // The pool already has an instance when this second call runs. Afterwards the instance at index
  // 0 must have the mouth network, so an earlier call without a model does not block a later one
  // with it.
  EXPECT_EQ(actionLivenessModelInit(1, Kit("liveness_vis_101.model").c_str(), 1), 0);
  EXPECT_NE(gface_liveness_box.at(0)->mouth_cnn(), nullptr);
}

TEST(FacadeFineAlign, OnlyEyesAndMouthMoveAndTheCentresAreMeansOfSixPoints) {
  cv::Mat frame = TexturedFrame();
  const std::vector<int> before = FacePoints();
  std::vector<int> after = before;
  ASSERT_EQ(fineAlign(frame, 0, after.data(), 72), 0);
  // The two eyes are points 13 to 21 and 30 to 38, each ending in its centre, and the mouth is 58
  // to 71. That makes 9 + 9 + 14 = 32 points that may move and 40 that must stay exactly as they
  // were.
  auto inRefined = [](int i) {
    return (i >= 13 && i <= 21) || (i >= 30 && i <= 38) || (i >= 58 && i <= 71);
  };
  for (int i = 0; i < 72; ++i) {
    if (inRefined(i)) continue;
    EXPECT_EQ(after[2 * i], before[2 * i]) << i;
    EXPECT_EQ(after[2 * i + 1], before[2 * i + 1]) << i;
  }
  // The centres are written truncated from the float means, which come from
  // the float points before truncation: within one pixel of the mean of
  // the truncated points.
  for (int centre : {21, 38}) {
    // The eight points round an eye start here and the centre follows them: 13 to 20 with centre
    // 21, or 30 to 37 with centre 38.
    const int first = centre == 21 ? 13 : 30;
    double x = 0, y = 0;
    // Offsets 0 and 4 are left out of the mean. For centre 21 the six points used are 14, 15, 16,
    // 18, 19 and 20.
    for (int k : {1, 2, 3, 5, 6, 7}) {
      x += after[2 * (first + k)];
      y += after[2 * (first + k) + 1];
    }
    // Exact equality would be wrong. Three points at 300.9 and three at 301.1 have the mean 301.0,
    // written as 301, while their truncated values average 300.5.
    EXPECT_NEAR(after[2 * centre], x / 6, 1.0) << centre;
    EXPECT_NEAR(after[2 * centre + 1], y / 6, 1.0) << centre;
  }
}

TEST(FacadeQuality, EmptyPoolsStillGiveTheIlluminationAndLogThreeLines) {
  // All three channels are 100, so the grey level is 100 as well and the expected illumination
  // needs no rounding allowance.
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(100));
  std::vector<unsigned char> rgba = Rgba(frame);
  std::vector<int> pts = FacePoints();
  FacePool<Faceblur> blurPool;
  FacePool<FaceOcclusion> occlusionPool;
  float blur = -3.f, occlusion[7] = {};
  int illumination = -1, occlusionCount = -1;
  // The log switch outlives the call. It is turned off again before the first ASSERT, because a
  // failing ASSERT leaves the test at once and would leave logging on for later tests.
  init_quality_log(1);
  testing::internal::CaptureStdout();
  const int result = imgQuality(blurPool, occlusionPool, 0, rgba.data(), 480, 640, kImageTypeRGBA,
                                pts.data(), 72, &blur, &illumination, occlusion, &occlusionCount);
  const std::string text = testing::internal::GetCapturedStdout();
  init_quality_log(0);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(illumination, 100);
  // With no blur instance the caller's value is left alone, and the log prints that same -3. The
  // occlusion count, in contrast, is always set here, to 0.
  EXPECT_EQ(blur, -3.f);
  EXPECT_EQ(occlusionCount, 0);
  EXPECT_EQ(text,
            "face bluriness: -3.000000\nface illumination: 100\nface occlusion size: 0\n");
}

TEST_F(FacadeKit, QualityAndParsingThroughTheKitsNets) {
  // Blue 32 everywhere: the band nets label every crop pixel class 1.
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(32, 90, 90));
  std::vector<unsigned char> rgba = Rgba(frame);
  std::vector<int> pts = FacePoints();
  // One initialiser serves both quality networks, and its last argument selects which of them the
  // file is loaded as: 1 for blur, 2 for occlusion.
  ASSERT_EQ(imgQualityModelInit(Kit("blur.binary").c_str(), nullptr, 1), 0);
  ASSERT_EQ(imgQualityModelInit(Kit("occlu.binary").c_str(), nullptr, 2), 0);
  ASSERT_EQ(parsingModelInit(Kit("parsing_3class.model").c_str(), nullptr, 1), 0);
  float blur = -3.f, occlusion[7];
  int illumination = -1, occlusionCount = -1;
  ASSERT_EQ(imgQuality(rgba.data(), 480, 640, kImageTypeRGBA, pts.data(), 72, &blur,
                       &illumination, occlusion, &occlusionCount),
            0);
  EXPECT_FLOAT_EQ(blur, 1.f) << "a flat crop";
  // Seven values fill the caller's array exactly, which is why room for six is refused in the
  // bad-input test.
  EXPECT_EQ(occlusionCount, 7);
  std::vector<unsigned char> mask(480 * 640, 77);
  ASSERT_EQ(parsing(rgba.data(), 480, 640, kImageTypeRGBA, 1, pts.data(), 72, mask.data()), 0);
  // The mask has one byte per image pixel, row by row, so row 240 and column 320 are at 240 * 640
  // + 320 = 153920. The fill value 77 shows that the label was written.
  EXPECT_EQ(mask[240 * 640 + 320], 1) << "the face centre";
}

TEST(FacadeHeadPose, AFrontalFaceHasSmallAngles) {
  std::vector<int> pts = FacePoints();
  // The start value 99 is outside both limits below, so an angle that was never written fails the
  // test.
  float angles[3] = {99.f, 99.f, 99.f};
  ASSERT_EQ(headPoseEstimation(pts.data(), 72, angles), 0);
  // The yaw limit is much wider than the roll limit: the test asks for a plausible frontal pose,
  // not an exact one.
  EXPECT_LT(std::fabs(angles[1]), 30.f) << "yaw";
  EXPECT_LT(std::fabs(angles[2]), 5.f) << "roll";
}

TEST(FacadeLiveness, FlagZeroResetsAndEachStepWritesTheRecordAndFiveLines) {
  FaceTracker* tracker = create_instance();
  ASSERT_NE(tracker, nullptr);
  // A reference into the tracker's pool set, so it must not be used after destroy_instance.
  FacePool<liveness>& pool = tracker_object(tracker)->action_liveness;
  std::vector<unsigned char> rgba = Rgba(TexturedFrame());
  std::vector<int> pts = FacePoints();
  int state[11];
  // Each call with flag 1 adds one frame to the instance's history. Three calls give the reset
  // below something to clear.
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(livenessDetection(pool, 0, rgba.data(), 480, 640, kImageTypeRGBA, pts.data(), 72, 1,
                                state),
              0);
  }
  EXPECT_EQ(pool.at(0)->frames(), 3u);
  std::fill(std::begin(state), std::end(state), -5);
  init_liveness_log(1);
  testing::internal::CaptureStdout();
  // Flag 0 is handled before the arguments are checked, so null pointers and zero sizes are fine.
  // It clears the history, leaves the record alone and prints nothing even though the log is on.
  EXPECT_EQ(livenessDetection(pool, 0, nullptr, 0, 0, 0, nullptr, 0, 0, nullptr), 0)
      << "flag 0 looks at nothing";
  const std::string resetText = testing::internal::GetCapturedStdout();
  EXPECT_EQ(pool.at(0)->frames(), 0u);
  EXPECT_EQ(state[0], -5);
  EXPECT_EQ(resetText, "");
  testing::internal::CaptureStdout();
  // The first step after the reset. The frame count must be 1 and not 4, which shows that the old
  // history is gone.
  ASSERT_EQ(livenessDetection(pool, 0, rgba.data(), 480, 640, kImageTypeRGBA, pts.data(), 72, 1,
                              state),
            0);
  const std::string text = testing::internal::GetCapturedStdout();
  init_liveness_log(0);
  EXPECT_EQ(pool.at(0)->frames(), 1u);
  const liveness& l = *pool.at(0);
  // The record repeats the newest entry of each history: slots 1 and 2 hold the eyes and slot 4
  // the mouth.
  EXPECT_EQ(state[1], l.left_eye_states().back());
  EXPECT_EQ(state[2], l.right_eye_states().back());
  EXPECT_EQ(state[4], l.mouth_states().back());
  // The angles are stored as ints with the fraction dropped, so a yaw of -3.8 would be recorded as
  // -3.
  EXPECT_EQ(state[7], static_cast<int>(l.head_poses().back().yaw));
  EXPECT_EQ(state[10], static_cast<int>(l.head_poses().back().pitch));
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
  // rfind with start position 0 can only match at the beginning, so this checks the first line.
  // The 11 is the record's length.
  EXPECT_EQ(text.rfind("live size  : 11\n", 0), 0u) << text;
  destroy_instance(tracker);
}

TEST(FacadeLiveness, EyeAndMouthStatusGivesSixProbabilitiesAndAddsNoFrame) {
  FaceTracker* tracker = create_instance();
  FacePool<liveness>& pool = tracker_object(tracker)->action_liveness;
  cv::Mat frame = TexturedFrame();
  std::vector<int> pts = FacePoints();
  // -1 is outside the range 0 to 1, so an entry left unwritten fails the loop below.
  double p[6] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(checkEyeMouthStatus(pool, 0, frame, pts.data(), 72, p), 0);
  for (double v : p) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
  // The status check must not touch the liveness history, or calling it between steps would change
  // their outcome.
  EXPECT_EQ(pool.at(0)->frames(), 0u);
  // The pool has one instance, so index 3 finds none. Here that is an error, unlike detection,
  // which returns 0 for an absent instance.
  EXPECT_EQ(checkEyeMouthStatus(pool, 3, frame, pts.data(), 72, p), -1);
  destroy_instance(tracker);
}

}  // namespace
