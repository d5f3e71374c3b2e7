/*
 * Checks the face score, a logistic model over descriptor rows: features are weighted and summed,
 * the bias is added, and the logistic function turns the sum into a probability. The tests follow
 * the data from grey conversion, through scoring of ready-made rows, to the image form, which
 * warps a face onto the reference shape by its 72 landmarks, describes them with SIFT_Desc and
 * scores the 72 * 128 = 9216 values. Small seeded models supply expected values computed here in
 * closed form. Refused input scores 0 and leaves a log message.
 */
#include "face_score.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "descriptor.hpp"
#include "face_score_tables.hpp"
#include "geometry_fixtures.hpp"
#include "landmark_utils.hpp"

namespace {

using geometry_test::DataLogCapture;
using geometry_test::PointsOf;
using geometry_test::Similar;

double Logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// A small model of its own: deterministic weights, bias weight last.
struct TestModel {
  // One weight more than there are features makes room for the bias. A fixed seed gives the same
  // weights on each run.
  explicit TestModel(int features, double scale, uint64_t seed) : weights(static_cast<size_t>(features) + 1) {
    cv::RNG rng(seed);
    for (double& w : weights) w = rng.uniform(-scale, scale);
  }
  // The table only points into this object, so the model must outlive it. The count excludes the
  // bias.
  ScoreModelTable table() const { return {weights.data(), labels, static_cast<int>(weights.size()) - 1}; }
  double closedForm(const cv::Mat& features) const {
    double z = weights.back();
    // The test k + 1 < size stops before the bias, which z already holds.
    for (size_t k = 0; k + 1 < weights.size(); ++k) z += weights[k] * features.at<float>(static_cast<int>(k));
    return Logistic(z);
  }
  std::vector<double> weights;
  int labels[2] = {1, -1};
};

std::vector<cv::Point2f> ReferencePoints() {
  // The const_cast only satisfies the matrix constructor; clone copies the 144 values, so nothing
  // can write to the shared reference table.
  return PointsOf(ShapeVec(144, 1, const_cast<float*>(ref_shape_data)).clone());
}

TEST(RGB2Gray, FourteenBitTable) {
  struct Case {
    uchar b, g, r, grey;
  };
  // The grey levels are rounded and not cut off: pure green is 0.587 * 255 = 149.7 and gives 150,
  // pure red is 76.2 and gives 76.
  const Case cases[] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 255, 76}, {255, 0, 0, 29}, {0, 255, 0, 150}};
  const RGB2Gray convert(3);
  for (const Case& c : cases) {
    const uchar px[3] = {c.b, c.g, c.r};
    // No case expects 1, so an output that is never written fails.
    uchar grey = 1;
    convert(px, &grey, 1);
    EXPECT_EQ(grey, c.grey) << int(c.b) << " " << int(c.g) << " " << int(c.r);
  }
}

TEST(RGB2Gray, DiffersFromTheImageLibraryByAtMostOneLevel) {
  cv::Mat colours(64, 64, CV_8UC3);
  cv::RNG rng(5);
  rng.fill(colours, cv::RNG::UNIFORM, 0, 256);
  cv::Mat mine(64, 64, CV_8UC1), theirs;
  // Both matrices are freshly allocated and continuous, so all 4096 pixels can be converted as one
  // run.
  RGB2Gray(3)(colours.ptr<uchar>(), mine.ptr<uchar>(), 64 * 64);
  cv::cvtColor(colours, theirs, cv::COLOR_BGR2GRAY);
  cv::Mat diff;
  cv::absdiff(mine, theirs, diff);
  EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1.0);
  EXPECT_GT(cv::countNonZero(diff), 0) << "the two conversions are not the same";
  // Four-channel pixels step by four bytes; fewer than three channels
  // convert nothing.
  const uchar bgra[8] = {0, 0, 255, 9, 255, 255, 255, 9};
  uchar two[2] = {1, 1};
  RGB2Gray(4)(bgra, two, 2);
  EXPECT_EQ(two[0], 76);
  EXPECT_EQ(two[1], 255);
  // The buffer still holds 76 from the call before, which shows that nothing was written.
  RGB2Gray(1)(bgra, two, 2);
  EXPECT_EQ(two[0], 76);
}

TEST(FaceScoreModel, MatchesTheClosedFormLogistic) {
  for (int features : {1, 5, 128}) {
    const TestModel model(features, 0.8, static_cast<uint64_t>(features));
    cv::Mat row(1, features + 3, CV_32F);  // longer rows read their first F values
    cv::RNG rng(11);
    rng.fill(row, cv::RNG::UNIFORM, -1.0, 1.0);
    EXPECT_NEAR(FaceScoreModel::scoring(row, model.table()), model.closedForm(row), 1e-6) << features;
  }
  // A non-continuous row is read in order.
  const TestModel model(4, 1.0, 3);
  cv::Mat wide(10, 3, CV_32F, cv::Scalar(0.5));
  const cv::Mat column = wide.col(2);
  // Neighbouring values of this column lie three floats apart in memory. Reading it as a packed
  // array would go wrong, so the reference value is taken from a packed clone.
  EXPECT_NEAR(FaceScoreModel::scoring(column, model.table()), model.closedForm(column.clone()), 1e-6);
}

TEST(FaceScoreModel, ZeroFeaturesGiveTheLogisticOfEachBias) {
  // The bias weights are trained values, independent of the remaining
  // entries of the tables.
  struct Case {
    int points;
    double bias;
  };
  const Case cases[] = {{7, -4.659634}, {15, -2.72768}, {24, -3.519086}, {72, -6.245989}, {76, -4.201959}};
  for (const Case& c : cases) {
    const cv::Mat zeros = cv::Mat::zeros(1, 128 * c.points, CV_32F);
    // With all features zero, the weighted sum is the bias alone. For 7 points that is 1 / (1 +
    // exp(4.659634)), about 0.0094.
    EXPECT_NEAR(FaceScoreModel::scoring(zeros, c.points), Logistic(c.bias), 1e-7) << c.points;
  }
  EXPECT_NEAR(FaceScoreModel::scoring(cv::Mat::zeros(1, 896, CV_32F), 7), 0.0094, 1e-4);
  const cv::Mat zeros72 = cv::Mat::zeros(1, 9216, CV_32F);
  // Without a point count the image model is used. It takes 9216 features like the 72-point model
  // but has its own weights and bias, so the two must not be interchanged.
  EXPECT_NEAR(FaceScoreModel::scoring(zeros72), Logistic(-4.696024), 1e-7);
  EXPECT_NE(FaceScoreModel::scoring(zeros72), FaceScoreModel::scoring(zeros72, 72));
}

TEST(FaceScoreModel, TablesHaveTheirFixedSizesAndLabels) {
  // Each point-count table holds 128 weights per point and one bias: 128 * 7 + 1 = 897. The image
  // table below is one entry longer, and that last entry is 0.
  EXPECT_EQ(score_7pts::W.size(), 897u);
  EXPECT_EQ(score_15pts::W.size(), 1921u);
  EXPECT_EQ(score_24pts::W.size(), 3073u);
  EXPECT_EQ(score_72pts::W.size(), 9217u);
  EXPECT_EQ(score_76pts::W.size(), 9729u);
  EXPECT_EQ(score_image72::W.size(), 9218u);
  EXPECT_EQ(score_image72::W[9217], 0.0);
  for (const ScoreModelTable& t : {FaceScoreModel::table(7), FaceScoreModel::table(76), FaceScoreModel::imageTable()}) {
    EXPECT_EQ(t.labels[0], 1);
    EXPECT_EQ(t.labels[1], -1);
  }
  EXPECT_EQ(FaceScoreModel::table(7).weights[0], -0.239696);
}

TEST(FaceScoreModel, UnsupportedCountsAndShortRowsScoreZero) {
  DataLogCapture log;
  // A refusal returns 0, which a caller could take for a very low score; only the log tells them
  // apart.
  EXPECT_EQ(FaceScoreModel::scoring(cv::Mat::zeros(1, 128 * 8, CV_32F), 8), 0.0f);
  EXPECT_EQ(FaceScoreModel::scoring(cv::Mat::zeros(1, 895, CV_32F), 7), 0.0f);
  EXPECT_EQ(FaceScoreModel::scoring(cv::Mat::zeros(1, 896, CV_64F), 7), 0.0f);
  EXPECT_EQ(FaceScoreModel::scoring(cv::Mat(), 7), 0.0f);
  EXPECT_TRUE(log.has("scoring: no score model for 8 points"));
  EXPECT_TRUE(log.has("scoring: feature row holds 895 values, the model reads 896"));
}

TEST(FaceScoreModel, ImageFormWithTheReferenceShapeWarpsWithTheIdentity) {
  const cv::Mat image = geometry_test::Texture(128, 128, 3, 31);
  // Small weights keep the sum over 9216 features near zero. A saturated probability of 0 or 1
  // would make the logit below infinite.
  const TestModel model(9216, 0.05, 7);
  const std::vector<cv::Point2f> ref = ReferencePoints();
  const float score = FaceScoreModel::scoring(image, ref, model.table());

  // The same descriptors straight from the image: the warp is the identity.
  cv::Mat grey(128, 128, CV_8UC1);
  RGB2Gray(3)(image.ptr<uchar>(), grey.ptr<uchar>(), 128 * 128);
  const ShapeVec refShape = ShapeVec(144, 1, const_cast<float*>(ref_shape_data)).clone();
  SIFT_Desc desc;
  cv::Mat mag, ori, features;
  desc.initImg(grey, mag, ori);
  desc.SIFT_descriptor(mag, ori, refShape, refShape, features);
  // Up to rounding: positions a hair below whole pixels truncate some crop
  // pixels one grey level down. Compared in logit space with landmarks a
  // few pixels off, which the score must tell apart.
  const auto logit = [](double p) { return std::log(p / (1 - p)); };
  const double dzRound = logit(score) - logit(model.closedForm(features));
  ShapeVec shifted = refShape.clone();
  shifted.doTranslate(6, -5);
  cv::Mat other;
  // A new object, because desc would add the shifted histograms onto its earlier ones.
  SIFT_Desc desc2;
  desc2.SIFT_descriptor(mag, ori, shifted, refShape, other);
  const double dzShift = logit(model.closedForm(other)) - logit(model.closedForm(features));
  // Rounding may move the logit by at most 35 percent of what a shift of (6, -5) pixels does.
  EXPECT_LT(std::fabs(dzRound), 0.35 * std::fabs(dzShift)) << dzRound << " " << dzShift;
}

TEST(FaceScoreModel, ImageFormIsInvariantToWhereTheFaceLies) {
  const cv::Mat face = geometry_test::Texture(128, 128, 3, 32);
  const TestModel model(9216, 0.05, 8);
  const std::vector<cv::Point2f> ref = ReferencePoints();
  const float base = FaceScoreModel::scoring(face, ref, model.table());
  // The face moved into a larger frame: scaled, rotated and shifted.
  const double s = 1.6, t = 0.5;
  // The whole face fits into the 400 x 360 frame: its corner (128, 128) lands near (232, 318) and
  // (128, 0) near (330, 138). Nothing is cut off that the warp back would miss.
  cv::Mat fwd = (cv::Mat_<double>(2, 3) << s * std::cos(t), -s * std::sin(t), 150, s * std::sin(t), s * std::cos(t), 40);
  cv::Mat frame;
  cv::warpAffine(face, frame, fwd, cv::Size(400, 360), cv::INTER_LINEAR);
  std::vector<cv::Point2f> moved;
  cv::transform(ref, moved, fwd);
  const float score = FaceScoreModel::scoring(frame, moved, model.table());
  EXPECT_NEAR(score, base, 0.05);
}

TEST(FaceScoreModel, ImageFormRejectsWrongInput) {
  const std::vector<cv::Point2f> ref = ReferencePoints();
  DataLogCapture log;
  EXPECT_EQ(FaceScoreModel::scoring(cv::Mat(64, 64, CV_8UC1, cv::Scalar(3)), ref), 0.0f);
  EXPECT_EQ(FaceScoreModel::scoring(cv::Mat(2, 2, CV_8UC3, cv::Scalar(3)), ref), 0.0f);
  std::vector<cv::Point2f> few(ref.begin(), ref.begin() + 71);
  EXPECT_EQ(FaceScoreModel::scoring(cv::Mat(64, 64, CV_8UC3, cv::Scalar(3)), few), 0.0f);
  EXPECT_TRUE(log.has("scoring: image is not 8-bit three-channel of at least 3 x 3"));
  EXPECT_TRUE(log.has("scoring: 71 landmarks, the image form needs 72"));
  // Coincident landmarks still give a finite probability.
  const std::vector<cv::Point2f> same(72, cv::Point2f(30, 30));
  // Points without any spread allow no scale or rotation to be fitted, yet the result must stay a
  // probability and not become NaN.
  const float score = FaceScoreModel::scoring(geometry_test::Texture(64, 64, 3, 1), same);
  EXPECT_TRUE(std::isfinite(score));
  EXPECT_GE(score, 0.0f);
  EXPECT_LE(score, 1.0f);
}

}  // namespace
