// The SDM aligner: its face frame, the stage arithmetic, the score of the
// last stage's descriptors, tracking from the previous shape, and refusals.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "aligner_fixtures.hpp"
#include "descriptor.hpp"
#include "face_score.hpp"
#include "sdm.hpp"
#include "support/aligner_model_writer.hpp"

namespace {

using aligner_test::Apply;
using aligner_test::BiasSum;
using aligner_test::ExpectShapeNear;
using aligner_test::MeanShape;
using aligner_test::ShapeOf;
using vyzel::test::AlignerModelData;

sdm::SDM Loaded(const AlignerModelData& data) {
  const std::string bytes = vyzel::test::WriteSdmModel(data);
  sdm::SDM model;
  EXPECT_TRUE(model.loadFromMemory(bytes.data(), bytes.size()));
  return model;
}

// The frame point and factor of each point count.
struct FrameCase {
  int points;
  float angle;
  double frameY;
  double factor;
};

const FrameCase kFrames[] = {
    {7, 0, 640.0 / 11, 1.3},  {7, 90, 640.0 / 11, 1.3},  {15, 30, 160.0 / 3, 2.0},
    {24, -45, 160.0 / 3, 1.8}, {72, 12.5f, 160.0 / 3, 2.0}, {76, 180, 160.0 / 3, 2.0},
};

TEST(SdmFrame, MatchesARotationAboutTheBoxCentre) {
  for (const FrameCase& c : kFrames) {
    SCOPED_TRACE(testing::Message() << c.points << " points, angle " << c.angle);
    const cv::RotatedRect box(cv::Point2f(200, 150), cv::Size2f(100, 80), c.angle);
    const SimilarityTrans frame = sdm::SDM::faceFrame(box, c.points);
    const double scale = c.factor * 100 / 128;
    // A box at angle d turns the frame's x axis onto (cos d, sin d): the
    // image rotation of -d degrees.
    const cv::Mat g = cv::getRotationMatrix2D(cv::Point2f(200, 150), -c.angle, scale);
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 2; ++k) EXPECT_NEAR(frame.M(r, k), g.at<double>(r, k), 1e-5) << r << k;
    }
    // The frame point lands on the box centre, and invM undoes M.
    const ShapeVec q = ShapeOf({64, static_cast<float>(c.frameY)});
    ExpectShapeNear(Apply(frame.M, q), ShapeOf({200, 150}), 1e-3);
    ExpectShapeNear(Apply(frame.invM, ShapeOf({200, 150})), q, 1e-3);
  }
  // At 90 degrees the frame angle is -pi/2.
  const SimilarityTrans right = sdm::SDM::faceFrame(cv::RotatedRect({0, 0}, {128, 128}, 90), 7);
  EXPECT_NEAR(right.M(0, 0), 0.0, 1e-6);
  EXPECT_FLOAT_EQ(right.M(0, 1), -1.3f);
  EXPECT_FLOAT_EQ(right.M(1, 0), 1.3f);
}

TEST(SdmDetect, BiasOnlyModelHasAClosedForm) {
  // Box centre (200, 150), width 128: the frame scale is the factor c, and
  // frame offset (u, v) from the frame point lands at (200 + c u, 150 + c v)
  // at angle 0 and (200 - c v, 150 + c u) at angle 90.
  const cv::Mat image = aligner_test::Texture(300, 400, 3, 1);
  const FrameCase cases[] = {{7, 0, 640.0 / 11, 1.3},  {7, 90, 640.0 / 11, 1.3},
                             {15, 0, 160.0 / 3, 2.0},  {24, 90, 160.0 / 3, 1.8},
                             {72, 0, 160.0 / 3, 2.0}};
  for (const FrameCase& c : cases) {
    const int n = c.points;
    SCOPED_TRACE(testing::Message() << n << " points, angle " << c.angle);
    const std::vector<std::vector<float>> biases = aligner_test::Biases(3, n, 2.5f);
    const sdm::SDM model = Loaded(vyzel::test::BiasModel(MeanShape(n), biases));
    const std::vector<float> mean = MeanShape(n);
    const std::vector<float> b = BiasSum(biases);
    ShapeVec shape;
    float score = -1;
    ASSERT_TRUE(model.detect(image, cv::RotatedRect({200, 150}, {128, 90}, c.angle), shape, score));
    ASSERT_EQ(shape.rows, 2 * n);
    EXPECT_GE(score, 0.0f);
    EXPECT_LE(score, 1.0f);
    for (int k = 0; k < n; ++k) {
      const double u = mean[k] + static_cast<double>(b[k]) - 64;
      const double v = mean[n + k] + static_cast<double>(b[n + k]) - c.frameY;
      const double x = c.angle == 0 ? 200 + c.factor * u : 200 - c.factor * v;
      const double y = c.angle == 0 ? 150 + c.factor * v : 150 + c.factor * u;
      EXPECT_NEAR(shape(k, 0), x, 2e-3) << k;
      EXPECT_NEAR(shape(n + k, 0), y, 2e-3) << k;
    }
  }
}

TEST(SdmDetect, StageWeightsMeetTheDescriptorRowThroughTheirIndices) {
  // One stage of three features and a bias per row; landmark 3 is masked
  // out, so any index into its block reads 0.
  const std::vector<float> mean = MeanShape(7);
  AlignerModelData data = vyzel::test::ZeroModel(1, mean, 4);
  data.masks[0][3] = 0;
  const float w[4] = {0.8f, -1.1f, 2.3f, 0.25f};
  for (int j = 0; j < 14; ++j) {
    const int idx[3] = {(j * 37) % 896, 128 * ((j + 2) % 7) + j, 700 + j};
    for (int k = 0; k < 3; ++k) data.index(0, j, k) = static_cast<uint16_t>(idx[k]);
    for (int k = 0; k < 4; ++k) data.weight(0, j, k) = w[k] * (1 + 0.1f * j);
  }
  const sdm::SDM model = Loaded(data);
  const cv::Mat image = aligner_test::Texture(300, 400, 3, 2);
  const cv::RotatedRect box({210, 140}, {110, 110}, 25);
  ShapeVec shape;
  float score = -1;
  ASSERT_TRUE(model.detect(image, box, shape, score));

  const SimilarityTrans frame = sdm::SDM::faceFrame(box, 7);
  cv::Mat colour, grey, row;
  cv::warpAffine(image, colour, frame.invM, cv::Size(128, 128), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  const ShapeVec meanShape = ShapeOf(mean);
  cv::Mat_<uint16_t> mask(1, 7, uint16_t{1});
  mask(0, 3) = 0;
  ASSERT_TRUE(descriptor::desc.Compute(grey, meanShape, meanShape, mask, row));
  const float* f = row.ptr<float>();
  for (int c = 384; c < 512; ++c) ASSERT_EQ(f[c], 0.0f);
  ShapeVec expected = meanShape.clone();
  for (int j = 0; j < 14; ++j) {
    double offset = data.weight(0, j, 3);
    for (int k = 0; k < 3; ++k) offset += double{data.weight(0, j, k)} * f[data.index(0, j, k)];
    expected(j, 0) = static_cast<float>(expected(j, 0) + offset);
  }
  ExpectShapeNear(shape, Apply(frame.M, expected), 1e-3);
  // A single stage scores the descriptors of the mean shape it started from.
  EXPECT_FLOAT_EQ(score, FaceScoreModel::scoring(row, 7));
}

TEST(SdmDetect, MaskedOutStageMovesByItsBiasAlone) {
  // Large feature weights, but no landmark is described: every row reads
  // zeros and adds its bias only. The score then sees a zero row: the
  // logistic of the 7-point model's bias weight.
  AlignerModelData data = vyzel::test::RandomModel(2, MeanShape(7), 20, 3, 5.0f);
  for (std::vector<uint16_t>& m : data.masks) std::fill(m.begin(), m.end(), uint16_t{0});
  const sdm::SDM model = Loaded(data);
  const cv::Mat image = aligner_test::Texture(300, 400, 3, 3);
  const cv::RotatedRect box({190, 160}, {140, 140}, -20);
  ShapeVec shape;
  float score = -1;
  ASSERT_TRUE(model.detect(image, box, shape, score));
  ShapeVec expected = ShapeOf(MeanShape(7));
  for (int s = 0; s < 2; ++s) {
    for (int j = 0; j < 14; ++j) expected(j, 0) += data.weight(s, j, 19);
  }
  ExpectShapeNear(shape, Apply(sdm::SDM::faceFrame(box, 7).M, expected), 2e-3);
  EXPECT_NEAR(score, aligner_test::Logistic(-4.659634), 1e-6);
}

TEST(SdmDetect, ScoreDescribesTheShapeBeforeTheLastUpdate) {
  const std::vector<std::vector<float>> biases = aligner_test::Biases(2, 7, 4.0f);
  const sdm::SDM model = Loaded(vyzel::test::BiasModel(MeanShape(7), biases));
  const cv::Mat image = aligner_test::Texture(300, 400, 3, 4);
  const cv::RotatedRect box({200, 150}, {128, 128}, 0);
  ShapeVec shape;
  float score = -1;
  ASSERT_TRUE(model.detect(image, box, shape, score));

  cv::Mat colour, grey, row;
  cv::warpAffine(image, colour, sdm::SDM::faceFrame(box, 7).invM, cv::Size(128, 128),
                 cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  ShapeVec beforeLast = ShapeOf(MeanShape(7));
  for (int j = 0; j < 14; ++j) beforeLast(j, 0) += biases[0][static_cast<size_t>(j)];
  const cv::Mat_<uint16_t> mask(1, 7, uint16_t{1});
  descriptor::desc.Compute(grey, beforeLast, ShapeOf(MeanShape(7)), mask, row);
  EXPECT_FLOAT_EQ(score, FaceScoreModel::scoring(row, 7));
}

struct Motion {
  double scale, degrees, dx, dy;
};

TEST(SdmTrack, SimilarityImageOfTheMeanGivesTheImageOfTheResult) {
  // Tracking maps the previous shape onto the mean shape; a bias-only
  // model then yields T(mean + biases) for a previous shape T(mean).
  const std::vector<std::vector<float>> biases = aligner_test::Biases(2, 15, 3.0f);
  const sdm::SDM model = Loaded(vyzel::test::BiasModel(MeanShape(15), biases));
  const ShapeVec mean = ShapeOf(MeanShape(15));
  ShapeVec moved = mean.clone();
  const std::vector<float> b = BiasSum(biases);
  for (int j = 0; j < 30; ++j) moved(j, 0) += b[static_cast<size_t>(j)];
  const cv::Mat image = aligner_test::Texture(400, 400, 3, 6);
  for (const Motion m : {Motion{1.5, 20, 120, 90}, Motion{0.8, -35, 150, 250}, Motion{2.2, 180, 330, 300}}) {
    SCOPED_TRACE(m.degrees);
    const double t = m.degrees * CV_PI / 180;
    ShapeVec shape = aligner_test::Similar(mean, m.scale, t, m.dx, m.dy);
    float score = -1;
    ASSERT_TRUE(model.track(image, shape, score));
    ExpectShapeNear(shape, aligner_test::Similar(moved, m.scale, t, m.dx, m.dy), 3e-3 * m.scale);
    EXPECT_GE(score, 0.0f);
  }
}

TEST(SdmTrack, FrameIsTheLeastSquaresSimilarityOntoTheMean) {
  const std::vector<std::vector<float>> biases = aligner_test::Biases(1, 7, 5.0f);
  const sdm::SDM model = Loaded(vyzel::test::BiasModel(MeanShape(7), biases));
  const ShapeVec mean = ShapeOf(MeanShape(7));
  ShapeVec previous = aligner_test::Similar(mean, 1.7, 0.4, 140, 120);
  for (int j = 0; j < 14; ++j) previous(j, 0) += static_cast<float>(3 * std::sin(5.0 * j));

  // The previous shape's fitted centroid is the mean shape's, so the stages
  // start from the mean shape itself.
  ShapeVec moved = mean.clone();
  for (int j = 0; j < 14; ++j) moved(j, 0) += biases[0][static_cast<size_t>(j)];
  const ShapeVec expected =
      Apply(aligner_test::Inverse(aligner_test::Umeyama(previous, mean)), moved);
  ShapeVec shape = previous.clone();
  float score = -1;
  ASSERT_TRUE(model.track(aligner_test::Texture(300, 300, 3, 7), shape, score));
  ExpectShapeNear(shape, expected, 5e-3);
}

TEST(SdmTrack, FromTheDetectionFrameRepeatsTheDetection) {
  // A previous shape that is the detection frame's image of the mean shape
  // gives the same frame and the same start as detect.
  const sdm::SDM model = Loaded(vyzel::test::RandomModel(3, MeanShape(7), 40, 8, 0.3f));
  const cv::Mat image = aligner_test::Texture(300, 400, 3, 8);
  const cv::RotatedRect box({205, 148}, {120, 120}, 15);
  ShapeVec detected;
  float detectScore = -1;
  ASSERT_TRUE(model.detect(image, box, detected, detectScore));
  ShapeVec tracked = Apply(sdm::SDM::faceFrame(box, 7).M, ShapeOf(MeanShape(7)));
  float trackScore = -1;
  ASSERT_TRUE(model.track(image, tracked, trackScore));
  ExpectShapeNear(tracked, detected, 0.05);
  EXPECT_NEAR(trackScore, detectScore, 1e-3);
}

TEST(SdmRefusals, LeaveShapeAndScoreUnchanged) {
  const sdm::SDM loaded = Loaded(vyzel::test::BiasModel(MeanShape(7), aligner_test::Biases(1, 7, 1)));
  const sdm::SDM empty;
  const cv::Mat bgr = aligner_test::Texture(200, 200, 3, 9);
  const cv::Mat grey = aligner_test::Texture(200, 200, 1, 9);
  const cv::RotatedRect box({100, 100}, {80, 80}, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ShapeVec good = aligner_test::Similar(ShapeOf(MeanShape(7)), 1, 0, 40, 40);

  struct Case {
    const char* name;
    const sdm::SDM* model;
    cv::Mat image;
    cv::RotatedRect box;
    ShapeVec trackShape;  // empty: only detect is tried
  };
  ShapeVec nanShape = good.clone();
  nanShape(3, 0) = nan;
  const std::vector<Case> cases = {
      {"unloaded", &empty, bgr, box, good},
      {"empty image", &loaded, cv::Mat(), box, good},
      {"grey image", &loaded, grey, box, good},
      {"four channels", &loaded, cv::Mat(50, 50, CV_8UC4, cv::Scalar::all(9)), box, good},
      {"16-bit image", &loaded, cv::Mat(50, 50, CV_16UC3, cv::Scalar::all(9)), box, good},
      {"2 x 2 image", &loaded, cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(9)), box, good},
      {"zero width", &loaded, bgr, cv::RotatedRect({100, 100}, {0, 80}, 0), ShapeVec()},
      {"negative width", &loaded, bgr, cv::RotatedRect({100, 100}, {-5, 80}, 0), ShapeVec()},
      {"NaN centre", &loaded, bgr, cv::RotatedRect({nan, 100}, {80, 80}, 0), ShapeVec()},
      {"infinite angle", &loaded, bgr,
       cv::RotatedRect({100, 100}, {80, 80}, std::numeric_limits<float>::infinity()), ShapeVec()},
      {"six points", &loaded, bgr, cv::RotatedRect({100, 100}, {0, 0}, 0), ShapeOf(std::vector<float>(12, 1))},
      {"two columns", &loaded, bgr, cv::RotatedRect({100, 100}, {0, 0}, 0), ShapeVec(14, 2, 5.0f)},
      {"one place", &loaded, bgr, cv::RotatedRect({100, 100}, {0, 0}, 0), ShapeVec(14, 1, 5.0f)},
      {"NaN point", &loaded, bgr, cv::RotatedRect({100, 100}, {0, 0}, 0), nanShape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapeVec sentinel = ShapeOf({1, 2, 3, 4});
    ShapeVec shape = sentinel.clone();
    float score = 0.5f;
    EXPECT_FALSE(c.model->detect(c.image, c.box, shape, score));
    EXPECT_EQ(cv::norm(shape, sentinel, cv::NORM_INF), 0.0);
    EXPECT_EQ(score, 0.5f);
    if (c.trackShape.empty()) continue;
    ShapeVec track = c.trackShape.clone();
    ShapeVec before = c.trackShape.clone();
    EXPECT_FALSE(c.model->track(c.image, track, score));
    EXPECT_TRUE(track.rows == before.rows && track.cols == before.cols);
    EXPECT_EQ(std::memcmp(track.data, before.data, before.total() * sizeof(float)), 0);
    EXPECT_EQ(score, 0.5f);
  }
}

}  // namespace
