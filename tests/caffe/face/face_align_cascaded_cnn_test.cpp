// The cascaded landmark aligner on fixed-shape networks: points land where
// the crop transform maps them (closed form), upright, rotated, from
// previous landmarks and in batches; outputs found by name or taken from
// output 0; each batch item read at its own offset; what is refused.
#include "caffe/face/face_align_cascaded_cnn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "face_score.hpp"
#include "landmark_models.hpp"
#include "detector_models.hpp"
#include "model_kit.hpp"
#include "shape_vec.hpp"
#include "support/log_capture.hpp"

namespace {

using vyzel::kit::LandmarkNetLayout;
using Points = std::vector<mcv::Point2f>;

// A 40 x 32 input (width and height apart, so that a swap shows) whose
// point scores follow the crop's brightness.
LandmarkNetLayout Layout() { return LandmarkNetLayout().size(40, 32).scoresFromBrightness(); }

FaceAlignCascadedCNN Aligner(const LandmarkNetLayout& layout = Layout()) {
  const std::string bytes = vyzel::kit::NetModelBytesScaled(vyzel::kit::FixedLandmarkNet(layout));
  return FaceAlignCascadedCNN(bytes.data(), static_cast<long>(bytes.size()));
}

// Crop pixel p of a W x H crop seen in the image: centre + s R(a) (p - q),
// q = (W / 2, H / 2) halved as integers, s = 1.75 width / W.
mcv::Point2f CropToImage(const mcv::RotatedRect& r, int W, int H, mcv::Point2f p) {
  const double a = r.angle * M_PI / 180, s = 1.75 * r.size.width / W;
  const double dx = p.x - W / 2, dy = p.y - H / 2;
  return mcv::Point2f(static_cast<float>(r.center.x + s * (dx * std::cos(a) - dy * std::sin(a))),
                      static_cast<float>(r.center.y + s * (dx * std::sin(a) + dy * std::cos(a))));
}

Points Expected(const mcv::RotatedRect& r, int values = 144, int W = 40, int H = 32) {
  const std::vector<float> s = vyzel::kit::FixedLandmarkShape(W, H, values);
  Points pts;
  for (int i = 0; i + 1 < values; i += 2) pts.push_back(CropToImage(r, W, H, {s[i], s[i + 1]}));
  return pts;
}

void ExpectPoints(const Points& got, const Points& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-2) << what << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-2) << what << " point " << i;
  }
}

mcv::Mat Grey(int value, int cols = 320, int rows = 240) {
  return mcv::Mat(rows, cols, CV_8UC3, mcv::Scalar::all(value));
}

TEST(CascadedAligner, FixedShapeLandsWhereTheCropTransformMapsIt) {
  FaceAlignCascadedCNN aligner = Aligner(Layout().withoutScores());
  ASSERT_TRUE(aligner.has_net());
  const mcv::Mat img = Grey(100);
  for (float angle : {0.f, 30.f, -45.f, 170.f}) {
    const mcv::RotatedRect rect({150.f, 110.f}, {60.f, 60.f}, angle);
    Points pts;
    std::vector<float> scores;
    float faceScore = -1;
    aligner.detect(img, rect, pts, scores, faceScore);
    ExpectPoints(pts, Expected(rect), "angle " + std::to_string(angle));
    EXPECT_EQ(scores, std::vector<float>(72, 1.0f)) << "one output: scores of 1";
    EXPECT_FLOAT_EQ(faceScore, FaceScoreModel::scoring(img, pts));
  }
}

TEST(CascadedAligner, OneOutputKeepsExistingScoresAndAddsOnes) {
  FaceAlignCascadedCNN aligner = Aligner(Layout().withoutScores());
  Points pts;
  std::vector<float> scores = {0.25f, 0.5f};
  float faceScore = 0;
  aligner.detect(Grey(100), mcv::RotatedRect({150.f, 110.f}, {60.f, 60.f}, 0.f), pts, scores,
                 faceScore);
  ASSERT_EQ(scores.size(), 72u);
  EXPECT_EQ(scores[0], 0.25f);
  EXPECT_EQ(scores[1], 0.5f);
  EXPECT_EQ(scores[71], 1.0f);
}

TEST(CascadedAligner, PreviousLandmarksGiveTheRectangle) {
  FaceAlignCascadedCNN aligner = Aligner();
  // Previous landmarks: the fixed shape placed by a 20-degree rectangle.
  const mcv::RotatedRect placed({160.f, 120.f}, {50.f, 50.f}, 20.f);
  Points pts = Expected(placed);
  ShapeVec shape;
  shape.fromPointList(pts);
  mcv::RotatedRect fromPts;
  shape.getRotRect({0, 12}, fromPts);
  const mcv::RotatedRect ignored({10.f, 10.f}, {5.f, 5.f}, 80.f);
  std::vector<float> scores;
  float faceScore = 0;
  aligner.detect(Grey(128), ignored, pts, scores, faceScore);
  ExpectPoints(pts, Expected(fromPts), "from previous landmarks");
  // The crop lies inside a uniform grey 128: every point score is
  // 128 / 256 - 0.5 = 0.
  ASSERT_EQ(scores.size(), 72u);
  for (float s : scores) EXPECT_NEAR(s, 0.f, 1e-4);
}

TEST(CascadedAligner, NamedOutputsAndOutputZero) {
  const mcv::RotatedRect rect({150.f, 110.f}, {60.f, 60.f}, 0.f);
  const mcv::Mat img = Grey(192);
  {
    // Named: scores are the crop's mean, 192 / 256 - 0.5.
    FaceAlignCascadedCNN aligner = Aligner();
    Points pts;
    std::vector<float> scores;
    float f = 0;
    aligner.detect(img, rect, pts, scores, f);
    ExpectPoints(pts, Expected(rect), "named");
    ASSERT_EQ(scores.size(), 72u);
    for (float s : scores) EXPECT_NEAR(s, 0.25f, 1e-4);
  }
  {
    // Neither name: both read output 0 (outputs come in the order of their
    // names), so point i's score is the mean of
    // its own crop coordinates.
    FaceAlignCascadedCNN aligner = Aligner(Layout().named("a_coords", "b_conf"));
    Points pts;
    std::vector<float> scores;
    float f = 0;
    aligner.detect(img, rect, pts, scores, f);
    ExpectPoints(pts, Expected(rect), "unnamed");
    const std::vector<float> s = vyzel::kit::FixedLandmarkShape(40, 32);
    ASSERT_EQ(scores.size(), 72u);
    for (int i = 0; i < 72; ++i) EXPECT_NEAR(scores[i], (s[2 * i] + s[2 * i + 1]) / 2, 1e-2);
  }
  {
    // 145 coordinate channels: 72 points.
    FaceAlignCascadedCNN aligner = Aligner(Layout().values(145, 145));
    Points pts;
    std::vector<float> scores;
    float f = 0;
    aligner.detect(img, rect, pts, scores, f);
    EXPECT_EQ(pts.size(), 72u);
    EXPECT_EQ(scores.size(), 72u);
  }
}

TEST(CascadedAligner, BatchOfThreeFacesReadsEachItsOwnItem) {
  // Three faces on grey patches 64, 128 and 192; face 1 starts from
  // previous landmarks, the others from their rectangles.
  mcv::Mat img = Grey(0, 480, 200);
  img(mcv::Rect(0, 0, 160, 200)).setTo(mcv::Scalar::all(64));
  img(mcv::Rect(160, 0, 160, 200)).setTo(mcv::Scalar::all(128));
  img(mcv::Rect(320, 0, 160, 200)).setTo(mcv::Scalar::all(192));
  const std::vector<mcv::RotatedRect> rects = {
      {{80.f, 100.f}, {40.f, 40.f}, 0.f},
      {{240.f, 100.f}, {40.f, 40.f}, 0.f},
      {{400.f, 100.f}, {36.f, 36.f}, -25.f}};
  const Points previous = Expected(mcv::RotatedRect({236.f, 104.f}, {44.f, 44.f}, 15.f));
  ShapeVec shape;
  shape.fromPointList(previous);
  mcv::RotatedRect fromPrevious;
  shape.getRotRect({0, 12}, fromPrevious);

  FaceAlignCascadedCNN aligner = Aligner();
  std::vector<Points> ptsList = {{}, previous, {}};
  std::vector<std::vector<float>> scoresList;
  std::vector<float> faceScores = {0.7f};
  aligner.detect(img, rects, ptsList, scoresList, faceScores);
  ASSERT_EQ(ptsList.size(), 3u);
  ASSERT_EQ(scoresList.size(), 3u);
  ExpectPoints(ptsList[0], Expected(rects[0]), "face 0");
  ExpectPoints(ptsList[1], Expected(fromPrevious), "face 1");
  ExpectPoints(ptsList[2], Expected(rects[2]), "face 2");
  const float want[3] = {64 / 256.f - 0.5f, 128 / 256.f - 0.5f, 192 / 256.f - 0.5f};
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(scoresList[f].size(), 72u);
    EXPECT_NEAR(scoresList[f][0], want[f], 1e-4) << "face " << f;
    EXPECT_NEAR(scoresList[f][71], want[f], 1e-4) << "face " << f;
  }
  EXPECT_EQ(faceScores, (std::vector<float>{0.7f, 0.f, 0.f}));
}

TEST(CascadedAligner, RectanglesWithoutACropAreRefused) {
  FaceAlignCascadedCNN aligner = Aligner();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<mcv::RotatedRect> bad = {{{nan, 100.f}, {40.f, 40.f}, 0.f},
                                             {{80.f, 100.f}, {0.f, 40.f}, 0.f},
                                             {{80.f, 100.f}, {40.f, 40.f}, INFINITY}};
  vyzel::test::LogCapture log;
  for (const mcv::RotatedRect& r : bad) {
    Points pts;
    std::vector<float> scores;
    float faceScore = 0.5f;
    aligner.detect(Grey(100), r, pts, scores, faceScore);
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(faceScore, 0.f);
  }
  EXPECT_EQ(log.lines_of("ERROR").size(), 3u);
  // In a batch only that face is left out.
  const std::vector<mcv::RotatedRect> rects = {{{80.f, 100.f}, {40.f, 40.f}, 0.f}, bad[1],
                                               {{220.f, 100.f}, {40.f, 40.f}, 10.f}};
  std::vector<Points> ptsList = {{}, {{1.f, 2.f}}, {}};
  std::vector<std::vector<float>> scoresList;
  std::vector<float> faceScores;
  aligner.detect(Grey(100), rects, ptsList, scoresList, faceScores);
  ASSERT_EQ(ptsList.size(), 3u);
  ExpectPoints(ptsList[0], Expected(rects[0]), "face 0");
  EXPECT_EQ(ptsList[1], Points({{1.f, 2.f}}));
  EXPECT_TRUE(scoresList[1].empty());
  ExpectPoints(ptsList[2], Expected(rects[2]), "face 2");
}

TEST(CascadedAligner, BatchOffsetIsTheValuesPerItem) {
  // Coordinates as N x 72 x 2: 72 channels (36 points) but 144 values per
  // item. Face 1 must read its own item, not the second half of face 0's.
  FaceAlignCascadedCNN aligner = Aligner(Layout().asPointRows());
  const std::vector<mcv::RotatedRect> rects = {{{80.f, 100.f}, {40.f, 40.f}, 0.f},
                                               {{220.f, 100.f}, {40.f, 40.f}, 10.f}};
  std::vector<Points> ptsList(2);
  std::vector<std::vector<float>> scoresList;
  std::vector<float> faceScores;
  aligner.detect(Grey(100), rects, ptsList, scoresList, faceScores);
  ASSERT_EQ(ptsList.size(), 2u);
  ExpectPoints(ptsList[0], Expected(rects[0], 72), "face 0");
  ExpectPoints(ptsList[1], Expected(rects[1], 72), "face 1");
}

TEST(CascadedAligner, RefusalsLeaveTheOutputs) {
  const mcv::RotatedRect rect({150.f, 110.f}, {60.f, 60.f}, 0.f);
  struct Case {
    std::string what;
    LandmarkNetLayout layout;
    mcv::Mat img;
    Points pts;
    size_t lines;
  };
  mcv::Mat grey1(240, 320, CV_8UC1, mcv::Scalar::all(9));
  const std::vector<Case> cases = {
      {"empty image", {}, mcv::Mat(), {}, 0},
      {"one-channel image", {}, grey1, {}, 1},
      {"too few previous landmarks", {}, Grey(100), Points(12, {5.f, 5.f}), 1},
      {"three outputs", Layout().withThirdOutput(), Grey(100), {}, 1},
      // Nothing placed: the previous landmarks stay where they were, not
      // pushed through the crop transform as if they were crop points.
      {"three outputs, previous landmarks", Layout().withThirdOutput(), Grey(100),
       Expected(mcv::RotatedRect({150.f, 110.f}, {60.f, 60.f}, 5.f)), 1},
      {"score output too short", Layout().values(144, 100), Grey(100), {}, 1},
  };
  for (const Case& c : cases) {
    FaceAlignCascadedCNN aligner = Aligner(c.layout);
    ASSERT_TRUE(aligner.has_net()) << c.what;
    Points pts = c.pts;
    std::vector<float> scores = {0.5f};
    float faceScore = 0.9f;
    vyzel::test::LogCapture log;
    aligner.detect(c.img, rect, pts, scores, faceScore);
    EXPECT_EQ(pts, c.pts) << c.what;
    EXPECT_EQ(scores, std::vector<float>({0.5f})) << c.what;
    EXPECT_EQ(faceScore, 0.f) << c.what;
    EXPECT_EQ(log.lines_of("ERROR").size(), c.lines) << c.what;
    // The batch form leaves its lists as they were too; a face whose
    // previous landmarks are too few starts from its rectangle there.
    if (c.pts.size() == 12) continue;
    std::vector<Points> ptsList = {c.pts};
    std::vector<std::vector<float>> scoresList = {{0.5f}};
    std::vector<float> faceScores;
    aligner.detect(c.img, {rect}, ptsList, scoresList, faceScores);
    EXPECT_EQ(ptsList[0], c.pts) << c.what;
    EXPECT_EQ(scoresList[0], std::vector<float>({0.5f})) << c.what;
  }
}

TEST(CascadedAligner, KitModelPlacesTheReferenceFace) {
  // Read by the path form, as the multi-sensor checkers read it.
  const std::string bytes = vyzel::kit::TheKit().Find("assets/align.binary_72")->plain();
  std::string path = testing::TempDir() + "face_align_cascaded_cnn_test_align.binary_72";
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FaceAlignCascadedCNN aligner(path);
  std::remove(path.c_str());
  ASSERT_TRUE(aligner.has_net());
  const mcv::RotatedRect rect({160.f, 120.f}, {70.f, 70.f}, -12.f);
  Points pts;
  std::vector<float> scores;
  float faceScore = 0;
  aligner.detect(Grey(90), rect, pts, scores, faceScore);
  const int side = vyzel::kit::kLandmarkSide;
  ExpectPoints(pts, Expected(rect, 144, side, side), "kit");
  EXPECT_EQ(scores, std::vector<float>(72, vyzel::kit::kLandmarkPointScore));
  // The contour spans the face: re-aligning from these landmarks gives
  // about the same rectangle (the reference face's points 0 and 12 lie on a
  // line 0.9 degrees off the horizontal).
  ShapeVec shape;
  shape.fromPointList(pts);
  mcv::RotatedRect again;
  shape.getRotRect({0, 12}, again);
  EXPECT_NEAR(again.center.x, rect.center.x, 2);
  EXPECT_NEAR(again.center.y, rect.center.y, 2);
  EXPECT_NEAR(again.size.width, rect.size.width, 2);
  EXPECT_NEAR(again.angle, rect.angle, 1.5);
}

TEST(CascadedAligner, WithoutANetworkNothingIsTouched) {
  FaceAlignCascadedCNN aligner(std::string("/nonexistent/landmarks.model"));
  EXPECT_FALSE(aligner.has_net());
  Points pts;
  std::vector<float> scores = {0.5f};
  float faceScore = 0.9f;
  aligner.detect(Grey(100), mcv::RotatedRect({150.f, 110.f}, {60.f, 60.f}, 0.f), pts, scores,
                 faceScore);
  EXPECT_TRUE(pts.empty());
  EXPECT_EQ(scores, std::vector<float>({0.5f}));
  EXPECT_EQ(faceScore, 0.9f);
  std::vector<Points> ptsList(1);
  std::vector<std::vector<float>> scoresList;
  std::vector<float> faceScores;
  aligner.detect(Grey(100), {mcv::RotatedRect({150.f, 110.f}, {60.f, 60.f}, 0.f)}, ptsList,
                 scoresList, faceScores);
  EXPECT_TRUE(scoresList.empty());
  EXPECT_TRUE(faceScores.empty());
  FaceAlignCascadedCNN copy = aligner;
  EXPECT_FALSE(copy.has_net());
}

TEST(CascadedAligner, CopyRunsOverTheSameWeights) {
  FaceAlignCascadedCNN aligner = Aligner();
  FaceAlignCascadedCNN copy = aligner;
  ASSERT_TRUE(copy.has_net());
  EXPECT_NE(copy.net(), aligner.net());
  const mcv::RotatedRect rect({150.f, 110.f}, {60.f, 60.f}, 12.f);
  Points pts;
  std::vector<float> scores;
  float f = 0;
  copy.detect(Grey(100), rect, pts, scores, f);
  ExpectPoints(pts, Expected(rect), "copy");
}

}  // namespace
