// The 72-point regression aligner: its crop matrix, the stages with the
// descriptor carry-over, the image-form score, tracking, and refusals.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "align_model.hpp"
#include "aligner_fixtures.hpp"
#include "descriptor.hpp"
#include "landmark_utils.hpp"
#include "support/aligner_model_writer.hpp"

namespace {

using aligner_test::Apply;
using aligner_test::BiasSum;
using aligner_test::ExpectShapeNear;
using aligner_test::MeanShape;
using aligner_test::ShapeOf;
using vyzel::test::AlignerModelData;

AlignModel Loaded(const AlignerModelData& data) {
  const std::string bytes = vyzel::test::WriteInterleavedModel(data);
  AlignModel model;
  EXPECT_TRUE(model.loadFromMemory(bytes.data(), bytes.size()));
  return model;
}

ShapeVec MeanPlusBiases(const std::vector<std::vector<float>>& biases) {
  ShapeVec s = ShapeOf(MeanShape(72));
  const std::vector<float> b = BiasSum(biases);
  for (int j = 0; j < 144; ++j) s(j, 0) += b[static_cast<size_t>(j)];
  return s;
}

TEST(AlignFrame, MatchesARotationAboutTheBoxCentre) {
  for (const float angle : {0.0f, 30.0f, 90.0f, -62.5f, 180.0f}) {
    SCOPED_TRACE(angle);
    const cv::RotatedRect box({220, 170}, {150, 120}, angle);
    const cv::Mat_<float> m = AlignModel::frameMatrix(box);
    const double scale = 150 * 1.8 * 0.9 / 128;
    const cv::Mat g = cv::getRotationMatrix2D(cv::Point2f(220, 170), -angle, scale);
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 2; ++k) EXPECT_NEAR(m(r, k), g.at<double>(r, k), 1e-5);
    }
    ExpectShapeNear(Apply(m, ShapeOf({64, 60.8f})), ShapeOf({220, 170}), 1e-3);
  }
  // A box of width 128 / 1.62 is cropped at scale 1; at angle 0 the rows
  // are (s, 0, cx - 64 s) and (0, s, cy - 60.8 s).
  const cv::Mat_<float> unit = AlignModel::frameMatrix(cv::RotatedRect({100, 90}, {128 / 1.62f, 10}, 0));
  EXPECT_NEAR(unit(0, 0), 1.0, 1e-6);
  EXPECT_NEAR(unit(1, 1), 1.0, 1e-6);
  EXPECT_EQ(unit(0, 1), 0.0f);
  EXPECT_NEAR(unit(0, 2), 100 - 64, 1e-4);
  EXPECT_NEAR(unit(1, 2), 90 - 60.8, 1e-4);
}

TEST(AlignFaceAlign, BiasOnlyModelHasAClosedForm) {
  const std::vector<std::vector<float>> biases = aligner_test::Biases(3, 72, 2.0f);
  const AlignModel model = Loaded(vyzel::test::BiasModel(MeanShape(72), biases));
  const ShapeVec moved = MeanPlusBiases(biases);
  const cv::Mat grey = aligner_test::Texture(300, 400, 1, 21);
  // Width 128 / 1.62 crops at scale 1: x = cx + (u - 64), y = cy + (v - 60.8)
  // at angle 0, and (cx - (v - 60.8), cy + (u - 64)) at 90 degrees.
  for (const float angle : {0.0f, 90.0f}) {
    SCOPED_TRACE(angle);
    ShapeVec shape;
    float score = -1;
    ASSERT_TRUE(model.FaceAlign(grey, cv::RotatedRect({200, 150}, {128 / 1.62f, 80}, angle), shape,
                                score));
    ASSERT_EQ(shape.rows, 144);
    for (int k = 0; k < 72; ++k) {
      const double u = moved(k, 0) - 64.0, v = moved(72 + k, 0) - 60.8;
      EXPECT_NEAR(shape(k, 0), angle == 0 ? 200 + u : 200 - v, 2e-3) << k;
      EXPECT_NEAR(shape(72 + k, 0), angle == 0 ? 150 + v : 150 + u, 2e-3) << k;
    }
  }
}

TEST(AlignFaceAlign, FlatImageScoresTheImageFormBias) {
  // A flat frame has no gradient, so the last descriptor row is zero and
  // the score is the logistic of the image-form model's bias weight (the
  // 72-point feature model's bias would give 0.0019 instead).
  const AlignModel model = Loaded(vyzel::test::RandomModel(2, MeanShape(72), 30, 22, 1.0f));
  const cv::Mat flat(200, 200, CV_8UC1, cv::Scalar(90));
  ShapeVec shape;
  float score = -1;
  ASSERT_TRUE(model.FaceAlign(flat, cv::RotatedRect({100, 100}, {90, 90}, 10), shape, score));
  EXPECT_NEAR(score, aligner_test::Logistic(-4.696024), 1e-6);
}

TEST(AlignPredict, LaterStagesSeeTheDescriptorCarryOver) {
  // The stages share one SIFT_Desc: the second stage's histograms are added
  // onto the first stage's normalised values.
  const AlignerModelData data = vyzel::test::RandomModel(2, MeanShape(72), 25, 23, 0.8f);
  const AlignModel model = Loaded(data);
  // A faint frame (three grey levels): its raw histograms are small enough
  // that the carried normalised values weigh in.
  cv::Mat frame;
  aligner_test::Texture(128, 128, 1, 23).convertTo(frame, CV_8U, 0.01, 100);
  const ShapeVec mean = ShapeOf(MeanShape(72));
  ShapeVec shape = mean.clone();
  float score = -1;
  ASSERT_TRUE(model.predict(frame, shape, score));

  auto run = [&](bool shared) {
    SIFT_Desc one;
    cv::Mat mag, ori;
    one.initImg(frame, mag, ori);
    ShapeVec s = mean.clone();
    for (int stage = 0; stage < 2; ++stage) {
      SIFT_Desc fresh;
      SIFT_Desc& d = shared ? one : fresh;
      cv::Mat row;
      d.SIFT_descriptor(mag, ori, s, mean, row);
      const float* f = row.ptr<float>();
      for (int j = 0; j < 144; ++j) {
        float sum = 0;
        for (int k = 0; k < 24; ++k) sum += f[data.indices[stage][j * 25 + k]] * data.weights[stage][j * 25 + k];
        s(j, 0) = (sum + data.weights[stage][j * 25 + 24]) + s(j, 0);
      }
    }
    return s;
  };
  const ShapeVec shared = run(true);
  EXPECT_EQ(cv::norm(shape, shared, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(shape, run(false), cv::NORM_INF), 1e-3);
}

TEST(AlignTracking, SimilarityImageOfTheMeanGivesAboutTheImageOfTheResult) {
  const std::vector<std::vector<float>> biases = aligner_test::Biases(2, 72, 3.0f);
  const AlignModel model = Loaded(vyzel::test::BiasModel(MeanShape(72), biases));
  const ShapeVec mean = ShapeOf(MeanShape(72));
  const ShapeVec moved = MeanPlusBiases(biases);
  const cv::Mat grey = aligner_test::Texture(400, 400, 1, 24);
  struct Motion {
    double scale, degrees, dx, dy;
  };
  for (const Motion m : {Motion{1.5, 20, 110, 80}, Motion{0.9, -40, 120, 200}, Motion{2.0, 175, 330, 310}}) {
    SCOPED_TRACE(m.degrees);
    const double t = m.degrees * CV_PI / 180;
    ShapeVec shape = aligner_test::Similar(mean, m.scale, t, m.dx, m.dy);
    float score = -1;
    ASSERT_TRUE(model.Tracking(grey, shape, score));
    const ShapeVec expected = aligner_test::Similar(moved, m.scale, t, m.dx, m.dy);
    // The translation comes from whole-pixel bounding boxes: within about a
    // pixel of the frame, scaled.
    ExpectShapeNear(shape, expected, 1.5 * m.scale);
    // Rotation and scale are exact: differences between points match.
    for (int k = 1; k < 72; ++k) {
      EXPECT_NEAR(shape(k, 0) - shape(0, 0), expected(k, 0) - expected(0, 0), 3e-3 * m.scale);
      EXPECT_NEAR(shape(72 + k, 0) - shape(72, 0), expected(72 + k, 0) - expected(72, 0),
                  3e-3 * m.scale);
    }
  }
}

TEST(AlignTracking, RotationAndScaleAreTheLeastSquaresFitOntoTheMean) {
  const std::vector<std::vector<float>> biases = aligner_test::Biases(1, 72, 4.0f);
  const AlignModel model = Loaded(vyzel::test::BiasModel(MeanShape(72), biases));
  const ShapeVec mean = ShapeOf(MeanShape(72));
  ShapeVec previous = aligner_test::Similar(mean, 1.3, -0.3, 120, 140);
  for (int j = 0; j < 144; ++j) previous(j, 0) += static_cast<float>(2.5 * std::sin(7.0 * j + 1));
  ShapeVec shape = previous.clone();
  float score = -1;
  ASSERT_TRUE(model.Tracking(aligner_test::Texture(300, 300, 1, 25), shape, score));
  const ShapeVec expected =
      Apply(aligner_test::Inverse(aligner_test::Umeyama(previous, mean)), MeanPlusBiases(biases));
  for (int k = 1; k < 72; ++k) {
    EXPECT_NEAR(shape(k, 0) - shape(0, 0), expected(k, 0) - expected(0, 0), 5e-3);
    EXPECT_NEAR(shape(72 + k, 0) - shape(72, 0), expected(72 + k, 0) - expected(72, 0), 5e-3);
  }
  ExpectShapeNear(shape, expected, 2.0);
}

TEST(AlignRefusals, LeaveShapeAndScoreUnchanged) {
  const AlignModel loaded = Loaded(vyzel::test::BiasModel(MeanShape(72), aligner_test::Biases(1, 72, 1)));
  const AlignModel empty;
  const cv::Mat grey = aligner_test::Texture(200, 200, 1, 26);
  const cv::Mat bgr = aligner_test::Texture(200, 200, 3, 26);
  const cv::RotatedRect box({100, 100}, {80, 80}, 0);
  const ShapeVec good = aligner_test::Similar(ShapeOf(MeanShape(72)), 1, 0, 30, 30);
  ShapeVec nanShape = good.clone();
  nanShape(100, 0) = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    const AlignModel* model;
    cv::Mat image;
    cv::RotatedRect box;
    ShapeVec trackShape;
  };
  const cv::RotatedRect zeroBox({100, 100}, {0, 0}, 0);
  const std::vector<Case> cases = {
      {"unloaded", &empty, grey, box, good},
      {"empty image", &loaded, cv::Mat(), box, good},
      {"colour image", &loaded, bgr, box, good},
      {"float image", &loaded, cv::Mat(50, 50, CV_32FC1, cv::Scalar(1)), box, good},
      {"2 x 5 image", &loaded, cv::Mat(2, 5, CV_8UC1, cv::Scalar(1)), box, good},
      {"zero width", &loaded, grey, zeroBox, ShapeVec()},
      {"NaN angle", &loaded, grey, cv::RotatedRect({100, 100}, {80, 80}, std::nanf("")), ShapeVec()},
      {"seven points", &loaded, grey, zeroBox, ShapeOf(MeanShape(7))},
      {"one place", &loaded, grey, zeroBox, ShapeVec(144, 1, 3.0f)},
      {"NaN point", &loaded, grey, zeroBox, nanShape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapeVec sentinel = ShapeOf({1, 2});
    ShapeVec shape = sentinel.clone();
    float score = 0.5f;
    EXPECT_FALSE(c.model->FaceAlign(c.image, c.box, shape, score));
    EXPECT_EQ(cv::norm(shape, sentinel, cv::NORM_INF), 0.0);
    EXPECT_EQ(score, 0.5f);
    if (c.trackShape.empty()) continue;
    ShapeVec track = c.trackShape.clone();
    EXPECT_FALSE(c.model->Tracking(c.image, track, score));
    EXPECT_EQ(std::memcmp(track.data, c.trackShape.data, c.trackShape.total() * sizeof(float)), 0);
    EXPECT_EQ(score, 0.5f);
  }
  // predict takes only a 128 x 128 grey frame and a 72-point shape.
  ShapeVec shape = ShapeOf(MeanShape(72));
  float score = 0.5f;
  EXPECT_FALSE(loaded.predict(aligner_test::Texture(127, 128, 1, 1), shape, score));
  EXPECT_FALSE(loaded.predict(aligner_test::Texture(128, 128, 3, 1), shape, score));
  ShapeVec small = ShapeOf(MeanShape(7));
  EXPECT_FALSE(loaded.predict(aligner_test::Texture(128, 128, 1, 1), small, score));
  EXPECT_FALSE(empty.predict(aligner_test::Texture(128, 128, 1, 1), shape, score));
  EXPECT_EQ(score, 0.5f);
  EXPECT_EQ(small.rows, 14);
}

}  // namespace
