// Eye and mouth fine alignment: the built-in tables' layout, the part's
// similarity, refining through trained tables of the tests' own (loaded
// from the file form), and refusals.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "aligner_fixtures.hpp"
#include "fine_align.hpp"
#include "fine_align_tables.hpp"
#include "support/aligner_model_writer.hpp"

namespace {

using aligner_test::Apply;
using aligner_test::ExpectShapeNear;
using aligner_test::MeanShape;
using aligner_test::ShapeOf;
using vyzel::test::AlignerModelData;

// Mean shapes of the tests' own, on whole pixels, so that similarity images
// at scale 2 and right angles stay on whole pixels.
std::vector<float> WholeEye() { return {30, 46, 64, 82, 96, 80, 64, 48, 66, 56, 52, 56, 70, 74, 76, 74}; }

// Builds a model through the same byte format that a model file uses. The byte string dies on
// return, so the tests rely on the model holding its own copy. A gtest ASSERT cannot be used in a
// function that returns a value, so a failed load is reported and the model is still returned.
FineAlignModel FromBytes(const AlignerModelData& data, int part) {
  const std::string bytes = vyzel::test::WriteInterleavedModel(data);
  FineAlignModel model;
  EXPECT_TRUE(model.loadFromMemory(bytes.data(), bytes.size(), part));
  return model;
}

ShapeVec Plus(const ShapeVec& s, const std::vector<float>& b) {
  // Copying the matrix header alone would share the data and change the caller's shape.
  ShapeVec out = s.clone();
  for (int j = 0; j < out.rows; ++j) out(j, 0) += b[static_cast<size_t>(j)];
  return out;
}

TEST(FineAlignTables, BuiltInPartsHaveTheirLayout) {
  struct Part {
    int part, points;
    std::vector<int> firstIndices;
    std::vector<float> firstWeights;
    float bias;
    float meanX0, meanY0, meanXLast, meanYLast;
  };
  const Part parts[] = {
      {0, 8, {2, 4, 6, 10, 12, 15, 19, 20}, {-3.04254f, 1.35525f, -0.605152f}, 0.00724323f,
       32.0679f, 65.8439f, 46.6408f, 72.2402f},
      {1, 14, {0, 2, 4, 5, 6, 8, 10, 11}, {0.472267f, -2.62161f, 2.89822f}, 0.00876155f,
       32.0571f, 60.1546f, 48.5540f, 64.6739f},
  };
  for (const Part& p : parts) {
    SCOPED_TRACE(p.part);
    const FineAlignModel model(p.part);
    ASSERT_TRUE(model.loaded());
    EXPECT_EQ(model.part(), p.part);
    EXPECT_EQ(model.stageCount(), 4);
    EXPECT_EQ(model.pointCount(), p.points);
    // Each row holds 200 chosen features and one bias column, hence 201.
    EXPECT_EQ(model.pairCount(), 201);
    const ShapeVec mean = model.meanShape();
    ASSERT_EQ(mean.rows, 2 * p.points);
    EXPECT_EQ(mean(0, 0), p.meanX0);
    // The x values come first, so row N is the first y: row 8 for the eye, row 14 for the mouth.
    EXPECT_EQ(mean(p.points, 0), p.meanY0);
    EXPECT_EQ(mean(p.points - 1, 0), p.meanXLast);
    EXPECT_EQ(mean(2 * p.points - 1, 0), p.meanYLast);
    const cv::Mat_<uint16_t> first = model.stageIndices(0);
    const cv::Mat_<float> firstWeights = model.stageWeights(0);
    for (size_t k = 0; k < p.firstIndices.size(); ++k) EXPECT_EQ(first(0, static_cast<int>(k)), p.firstIndices[k]);
    for (size_t k = 0; k < p.firstWeights.size(); ++k) EXPECT_EQ(firstWeights(0, static_cast<int>(k)), p.firstWeights[k]);
    EXPECT_EQ(firstWeights(0, 200), p.bias);
    // Every row: ascending feature indices below 128 N, 128 N in column 200.
    for (int s = 0; s < 4; ++s) {
      const cv::Mat_<uint16_t> idx = model.stageIndices(s);
      // One row of indices per coordinate: 16 for the eye's 8 points and 28 for the mouth's 14.
      ASSERT_EQ(idx.rows, 2 * p.points);
      for (int j = 0; j < idx.rows; ++j) {
        // Strict order also rules out duplicates, and it makes the single check of entry 199
        // enough to bound the whole row.
        for (int k = 1; k < 200; ++k) ASSERT_LT(idx(j, k - 1), idx(j, k)) << s << " " << j;
        ASSERT_LT(idx(j, 199), 128 * p.points);
        // Index 128 N lies one past the last descriptor value, 1024 for the eye and 1792 for the
        // mouth, and marks the bias column.
        ASSERT_EQ(idx(j, 200), 128 * p.points);
      }
    }
  }
  EXPECT_FALSE(fine_align_tables::kTrained);
  // Parts 0 and 1 are the ones with tables. Another number gives an empty model, so callers have
  // to ask loaded().
  for (const int part : {-1, 2, 7}) {
    FineAlignModel model(part);
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.pointCount(), 0);
  }
}

TEST(FineAlignWarp, SimilarityIsTheLeastSquaresFitBetweenBoxCentres) {
  const FineAlignModel eye(0);
  const ShapeVec mean = eye.meanShape();
  const ShapeVec moved = aligner_test::Similar(mean, 1.8, 0.35, 300, 200);
  std::vector<cv::Point> points;
  moved.toPointList(points);
  const cv::Mat_<float> r = eye.getWarpingMap(points);
  ASSERT_EQ(r.rows, 2);
  ASSERT_EQ(r.cols, 3);
  ShapeVec whole;
  // The expected fit uses the points after conversion to whole pixels, because getWarpingMap sees
  // nothing finer.
  whole.fromPointList(points);
  const cv::Mat u = aligner_test::Umeyama(whole, mean);
  for (int i = 0; i < 2; ++i) {
    // Only the 2 x 2 part is compared with the least-squares fit. The shift follows another rule,
    // box centre to box centre, and is checked separately below.
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(r(i, k), u.at<double>(i, k), 1e-5);
  }
  // The centre of the points' box lands on the centre of the mean's box.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9, qx0 = 1e9, qx1 = -1e9, qy0 = 1e9, qy1 = -1e9;
  for (int k = 0; k < 8; ++k) {
    minX = std::min<double>(minX, points[k].x);
    maxX = std::max<double>(maxX, points[k].x);
    minY = std::min<double>(minY, points[k].y);
    maxY = std::max<double>(maxY, points[k].y);
    qx0 = std::min<double>(qx0, mean(k, 0));
    qx1 = std::max<double>(qx1, mean(k, 0));
    // The mean stores its eight y values after its eight x values, hence 8 + k.
    qy0 = std::min<double>(qy0, mean(8 + k, 0));
    qy1 = std::max<double>(qy1, mean(8 + k, 0));
  }
  ExpectShapeNear(Apply(r, ShapeOf({static_cast<float>((minX + maxX) / 2), static_cast<float>((minY + maxY) / 2)})),
                  ShapeOf({static_cast<float>((qx0 + qx1) / 2), static_cast<float>((qy0 + qy1) / 2)}), 1e-3);
  // Wrong count or points all at one place: no similarity.
  EXPECT_TRUE(eye.getWarpingMap(std::vector<cv::Point>(7, {1, 2})).empty());
  // Eight equal points have no spread, so no scale can be derived and an empty matrix comes back.
  EXPECT_TRUE(eye.getWarpingMap(std::vector<cv::Point>(8, {5, 5})).empty());
  EXPECT_TRUE(FineAlignModel().getWarpingMap(points).empty());
}

TEST(FineAlignRefine, BiasOnlyTablesHaveAClosedForm) {
  // Points that are an exact whole-pixel similarity image T of the mean
  // shape give R = T^-1, so the refined points are T(mean + biases).
  const std::vector<std::vector<float>> biases = aligner_test::Biases(4, 8, 2.0f);
  const FineAlignModel eye = FromBytes(vyzel::test::BiasModel(WholeEye(), biases, 201), 0);
  // Each of the four stages adds its bias whatever the image shows, so the final shape in the
  // model's frame is the mean plus the sum of the biases.
  const ShapeVec target = Plus(ShapeOf(WholeEye()), aligner_test::BiasSum(biases));
  const cv::Mat image = aligner_test::Texture(400, 500, 3, 31);
  // Quarter turns at scale 2 keep whole pixels whole, so converting the points loses nothing and
  // the fit can be exact. At 0 degrees, point (30, 66) goes to (2 * 30 + 250, 2 * 66 + 200) =
  // (310, 332).
  for (const double degrees : {0.0, 90.0, 180.0, -90.0}) {
    SCOPED_TRACE(degrees);
    const double t = degrees * CV_PI / 180;
    const ShapeVec input = aligner_test::Similar(ShapeOf(WholeEye()), 2, t, 250, 200);
    ShapeVec shape = input.clone();
    ASSERT_TRUE(eye.fineAlign(image, shape));
    // The biases are added in the model's frame, so the similarity has to carry them back too: a
    // bias of 1 moves the image point by 2 pixels.
    ExpectShapeNear(shape, aligner_test::Similar(target, 2, t, 250, 200), 2e-3);
  }
}

TEST(FineAlignRefine, WholePixelTranslationCarriesThrough) {
  // The same face content under points moved by a whole-pixel offset gives
  // refined points moved by exactly that offset.
  const FineAlignModel mouth = FromBytes(vyzel::test::RandomModel(4, MeanShape(14), 201, 32, 0.3f), 1);
  const cv::Mat face = aligner_test::Texture(260, 260, 3, 32);
  const ShapeVec points = aligner_test::Similar(ShapeOf(MeanShape(14)), 1.4, 0.2, 40, 60);
  ShapeVec here = points.clone();
  ASSERT_TRUE(mouth.fineAlign(face, here));
  for (const cv::Point offset : {cv::Point(37, 11), cv::Point(120, 95)}) {
    SCOPED_TRACE(offset);
    cv::Mat canvas(500, 500, CV_8UC3, cv::Scalar::all(0));
    // The rectangle is a view into the canvas, so copyTo writes in place. The larger offset still
    // fits: 120 + 260 = 380 and 95 + 260 = 355, both below 500.
    face.copyTo(canvas(cv::Rect(offset.x, offset.y, face.cols, face.rows)));
    ShapeVec there = points.clone();
    // A whole-pixel shift leaves the fractional parts alone, so truncation drops the same amount
    // as before and the fit differs only in its shift.
    there.doTranslate(static_cast<float>(offset.x), static_cast<float>(offset.y));
    ASSERT_TRUE(mouth.fineAlign(canvas, there));
    ShapeVec back = there.clone();
    back.doTranslate(static_cast<float>(-offset.x), static_cast<float>(-offset.y));
    ExpectShapeNear(back, here, 1e-3);
  }
  // The refined points differ from what the input was: the tables act.
  EXPECT_GT(cv::norm(here, points, cv::NORM_INF), 0.5);
}

TEST(FineAlignRefine, PointsMatterOnlyThroughTheirWholePixels) {
  // The stages always start from the mean shape, and the similarity is
  // fitted to the truncated points: points that truncate alike refine alike.
  const FineAlignModel eye = FromBytes(vyzel::test::RandomModel(4, MeanShape(8), 201, 33, 0.3f), 0);
  const cv::Mat image = aligner_test::Texture(300, 300, 3, 33);
  ShapeVec a = aligner_test::Similar(ShapeOf(WholeEye()), 1, 0.1, 80, 90);
  for (int j = 0; j < a.rows; ++j) a(j, 0) = std::floor(a(j, 0)) + 0.05f;
  ShapeVec b = a.clone();
  // The steps are 0, 0.45 and 0.9, which put the fractions at 0.05, 0.5 and 0.95. All of them
  // truncate to the same pixel, whereas rounding to the nearest pixel would separate them.
  for (int j = 0; j < b.rows; ++j) b(j, 0) += 0.9f * static_cast<float>((j % 3) / 2.0);
  ASSERT_TRUE(eye.fineAlign(image, a));
  ASSERT_TRUE(eye.fineAlign(image, b));
  // The results are bit-identical because the fraction is dropped before anything is computed from
  // it.
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(FineAlignFinetune, TouchesOnlyItsRun) {
  const FineAlignModel eye = FromBytes(vyzel::test::RandomModel(4, MeanShape(8), 201, 34, 0.3f), 0);
  const FineAlignModel mouth = FromBytes(vyzel::test::RandomModel(4, MeanShape(14), 201, 35, 0.3f), 1);
  const cv::Mat image = aligner_test::Texture(300, 300, 3, 34);
  std::vector<cv::Point2f> face;
  const ShapeVec ref = aligner_test::Similar(ShapeOf(MeanShape(72)), 2, 0.05, 20, 10);
  ref.toPointList(face);

  struct Run {
    const FineAlignModel* refiner;
    int first, count;
  };
  // The eye run covers points 13 to 20, and the mouth run covers 58 to 71, the very end of the
  // 72-point list.
  for (const Run run : {Run{&eye, 13, 8}, Run{&mouth, 58, 14}}) {
    SCOPED_TRACE(run.first);
    std::vector<cv::Point2f> points = face;
    ASSERT_TRUE(finetuneLandmark(image, *run.refiner, points, run.first, run.count));
    std::vector<cv::Point2f> part(face.begin() + run.first, face.begin() + run.first + run.count);
    ShapeVec expected;
    expected.fromPointList(part);
    // The expected values come from refining the run on its own, so finetuneLandmark must only cut
    // the run out, refine it and put it back.
    ASSERT_TRUE(run.refiner->fineAlign(image, expected));
    for (int i = 0; i < 72; ++i) {
      if (i >= run.first && i < run.first + run.count) {
        const int k = i - run.first;
        EXPECT_EQ(points[i].x, expected(k, 0)) << i;
        // The refined part keeps its y values after its own run.count x values, not after 72.
        EXPECT_EQ(points[i].y, expected(run.count + k, 0)) << i;
      } else {
        EXPECT_EQ(points[i], face[i]) << i;
      }
    }
  }
  // Runs outside the list or of another length than the refiner's.
  for (const Run run : {Run{&eye, -1, 8}, Run{&eye, 65, 8}, Run{&eye, 64, 8}, Run{&eye, 13, 7},
                        Run{&eye, INT_MAX, 8}, Run{&mouth, 13, 8}, Run{&eye, 13, 0}}) {
    // INT_MAX is among the starts because first + count would overflow an int there; the range
    // check must hold without relying on that sum.
    SCOPED_TRACE(testing::Message() << run.first << " " << run.count);
    std::vector<cv::Point2f> points = face;
    // 64 + 8 = 72 ends exactly at the end of the list, so this is the one accepted run in the
    // loop, while 65 + 8 = 73 is one point too long.
    if (run.first == 64 && run.count == 8) {
      EXPECT_TRUE(finetuneLandmark(image, *run.refiner, points, run.first, run.count));
      continue;
    }
    EXPECT_FALSE(finetuneLandmark(image, *run.refiner, points, run.first, run.count));
    // A refused run must leave the whole list as it was, not just the points outside the run.
    EXPECT_EQ(points, face);
  }
}

TEST(FineAlignRefusals, LeaveTheShapeUnchanged) {
  // This model is valid, so the refusals of the cases that use it come from their image or shape.
  const FineAlignModel eye = FromBytes(vyzel::test::ZeroModel(1, MeanShape(8), 201), 0);
  const FineAlignModel empty(5);
  const cv::Mat bgr = aligner_test::Texture(100, 100, 3, 36);
  const ShapeVec good = aligner_test::Similar(ShapeOf(WholeEye()), 0.5, 0, 10, 10);
  ShapeVec nanShape = good.clone();
  nanShape(2, 0) = std::nanf("");
  ShapeVec clustered = good.clone();
  // The coordinates are 20.5, 20.6, 20.7 and 20.8. They differ as floats but all truncate to 20,
  // so the whole shape falls on pixel (20, 20) and has no spread left to fit.
  for (int j = 0; j < 16; ++j) clustered(j, 0) = 20.5f + 0.1f * static_cast<float>(j % 4);
  struct Case {
    const char* name;
    const FineAlignModel* model;
    cv::Mat image;
    ShapeVec shape;
  };
  const std::vector<Case> cases = {
      {"empty refiner", &empty, bgr, good},
      {"empty image", &eye, cv::Mat(), good},
      {"grey image", &eye, aligner_test::Texture(100, 100, 1, 36), good},
      {"2 x 2 image", &eye, cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(1)), good},
      {"mouth-sized shape", &eye, bgr, ShapeOf(MeanShape(14))},
      {"NaN point", &eye, bgr, nanShape},
      {"one whole pixel", &eye, bgr, clustered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain copy would share its data with the case, and a changed shape would then be compared
    // with itself.
    ShapeVec shape = c.shape.clone();
    EXPECT_FALSE(c.model->fineAlign(c.image, shape));
    ASSERT_EQ(shape.rows, c.shape.rows);
    for (int j = 0; j < shape.rows; ++j) {
      // NaN is not equal to itself, so an unchanged NaN needs its own test.
      EXPECT_TRUE(shape(j, 0) == c.shape(j, 0) || (std::isnan(shape(j, 0)) && std::isnan(c.shape(j, 0))));
    }
  }
  ShapeVec frameShape = ShapeOf(MeanShape(8));
  // predict works on a ready frame of 128 x 128 grey pixels and refuses 64 x 64. The last call
  // below differs from this one only in frame size and is accepted.
  EXPECT_FALSE(eye.predict(aligner_test::Texture(64, 64, 1, 1), frameShape));
  EXPECT_FALSE(empty.predict(aligner_test::Texture(128, 128, 1, 1), frameShape));
  EXPECT_TRUE(eye.predict(aligner_test::Texture(128, 128, 1, 1), frameShape));
}

}  // namespace
