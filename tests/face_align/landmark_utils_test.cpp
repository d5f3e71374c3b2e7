#include "landmark_utils.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "face_score.hpp"
#include "geometry_fixtures.hpp"

namespace {

using geometry_test::DataLogCapture;
using geometry_test::IrregularPoints;
using geometry_test::PointsOf;
using geometry_test::ShapeOf;
using geometry_test::Similar;

ShapeVec ReferenceShape() {
  return ShapeVec(144, 1, const_cast<float*>(ref_shape_data)).clone();
}

std::vector<cv::Point2f> Numbered72() {
  std::vector<cv::Point2f> p;
  for (int i = 0; i < 72; ++i) p.emplace_back(static_cast<float>(i), static_cast<float>(1000 + i));
  return p;
}

// --- mirror ------------------------------------------------------------------

TEST(HFlipsample, MirrorsPointsThroughTheTableAndFlipsTheImage) {
  const cv::Mat image = geometry_test::Texture(60, 100, 3, 2);
  std::vector<cv::Point2f> pts = Numbered72();
  pts[13] = cv::Point2f(10, 20);
  pts[6] = cv::Point2f(47.5f, 55);
  cv::Mat out;
  std::vector<cv::Point2f> outPts;
  HFlipsample(image, pts, out, outPts);
  ASSERT_EQ(outPts.size(), 72u);
  EXPECT_EQ(outPts[34], cv::Point2f(90, 20));  // left outer eye corner -> right one
  EXPECT_EQ(outPts[6], cv::Point2f(52.5f, 55));  // the chin stays, x' = W - x
  for (int i = 0; i < 72; ++i) {
    const int from = HFlipsample::idx[i];
    EXPECT_EQ(outPts[static_cast<size_t>(i)], cv::Point2f(100 - pts[static_cast<size_t>(from)].x, pts[static_cast<size_t>(from)].y));
    EXPECT_EQ(HFlipsample::idx[from], i) << "the table is its own inverse";
  }
  cv::Mat expected;
  cv::flip(image, expected, 1);
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
}

TEST(HFlipsample, OtherPointCountsGiveAnEmptyListAndAFlippedImage) {
  const cv::Mat image = geometry_test::Texture(20, 30, 1, 3);
  cv::Mat expected;
  cv::flip(image, expected, 1);
  for (size_t n : {0u, 71u, 73u}) {
    std::vector<cv::Point2f> pts(n, cv::Point2f(1, 1));
    cv::Mat out;
    std::vector<cv::Point2f> outPts = {{5, 5}};
    HFlipsample(image, pts, out, outPts);
    EXPECT_TRUE(outPts.empty()) << n;
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
  }
}

TEST(HFlipsample, WorksInPlaceOnImageAndPoints) {
  cv::Mat image = geometry_test::Texture(16, 21, 3, 4);
  cv::Mat expected;
  cv::flip(image, expected, 1);
  std::vector<cv::Point2f> pts = Numbered72();
  const std::vector<cv::Point2f> original = pts;
  HFlipsample(image, pts, image, pts);
  EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
  ASSERT_EQ(pts.size(), 72u);
  EXPECT_EQ(pts[0], cv::Point2f(21 - original[12].x, original[12].y));
}

// --- warping map -------------------------------------------------------------

TEST(GetWarpingMap, OfAShapeOntoItselfIsTheIdentity) {
  const ShapeVec ref = ReferenceShape();
  const cv::Mat_<float> w = getWarpingMap(ref, ref);
  const cv::Mat_<float> identity = (cv::Mat_<float>(2, 3) << 1, 0, 0, 0, 1, 0);
  EXPECT_LE(cv::norm(w, identity, cv::NORM_INF), 1.0);  // box centres agree within a pixel
  EXPECT_LE(cv::norm(w(cv::Rect(0, 0, 2, 2)), identity(cv::Rect(0, 0, 2, 2)), cv::NORM_INF), 1e-5);
}

TEST(GetWarpingMap, MapsASimilarShapeOntoTheReferenceAtEveryRoll) {
  // Rolls about +-90 degrees put every coordinate of the rotated shape
  // below zero; the box of such points must still be right.
  const ShapeVec ref = ReferenceShape();
  std::vector<cv::Point2f> centred = PointsOf(ref);
  for (cv::Point2f& p : centred) p -= cv::Point2f(64, 64);
  for (double degrees : {0.0, 30.0, 90.0, -90.0, 135.0, 180.0}) {
    const ShapeVec shape = ShapeOf(Similar(centred, 2.3, degrees * CV_PI / 180, 400, 300));
    const cv::Mat_<float> w = getWarpingMap(shape, ref);
    ShapeVec mapped;
    ASSERT_TRUE(Affine_Shape(w, shape, mapped));
    EXPECT_LE(cv::norm(mapped, ref, cv::NORM_INF), 1.5) << degrees;
  }
}

TEST(GetWarpingMap, DegenerateShapesGiveAFiniteUnitMap) {
  const ShapeVec ref = ReferenceShape();
  DataLogCapture log;
  const ShapeVec coincident(144, 1, 50.0f);
  const cv::Mat_<float> w = getWarpingMap(coincident, ref);
  EXPECT_TRUE(geometry_test::AllFinite(w));
  EXPECT_FLOAT_EQ(w(0, 0), 1.f);
  EXPECT_FLOAT_EQ(w(1, 0), 0.f);
  const cv::Mat_<float> w2 = getWarpingMap(ShapeVec(14, 1, 1.0f), ref);
  EXPECT_TRUE(geometry_test::AllFinite(w2));
  EXPECT_TRUE(log.has("getWarpingMap: no similarity between shapes of 144 and 144 values, unit scale used"));
  EXPECT_TRUE(log.has("getWarpingMap: no similarity between shapes of 14 and 144 values, unit scale used"));
}

TEST(AffineShape, MatchesCvTransformAndMayWorkInPlace) {
  const cv::Mat_<float> a = (cv::Mat_<float>(2, 3) << 0.8f, -0.3f, 12, 0.25f, 1.1f, -4);
  const std::vector<cv::Point2f> pts = IrregularPoints(11, 30, 40, 20);
  std::vector<cv::Point2f> expected;
  cv::transform(pts, expected, a);
  ShapeVec s = ShapeOf(pts), out;
  ASSERT_TRUE(Affine_Shape(a, s, out));
  EXPECT_LE(cv::norm(out, ShapeOf(expected), cv::NORM_INF), 1e-4);
  ASSERT_TRUE(Affine_Shape(a, s, s));
  EXPECT_EQ(cv::norm(out, s, cv::NORM_INF), 0.0);
  DataLogCapture log;
  EXPECT_FALSE(Affine_Shape(cv::Mat::eye(2, 3, CV_64F), s, out));
}

// --- the 8-bit warp ---------------------------------------------------------

const cv::Mat_<float> kIdentity = (cv::Mat_<float>(2, 3) << 1, 0, 0, 0, 1, 0);

TEST(MAffineWarp, NearestWithTheIdentityCopiesAllButTheOuterFrame) {
  const cv::Mat src = geometry_test::Texture(12, 17, 3, 5);
  cv::Mat dst(12, 17, CV_8UC3, cv::Scalar::all(7));
  ASSERT_TRUE(mAffineWarp(kIdentity, src, dst, 0));
  const cv::Rect inner(1, 1, 15, 10);
  EXPECT_EQ(cv::norm(dst(inner), src(inner), cv::NORM_INF), 0.0);
  for (int x = 0; x < 17; ++x) {
    EXPECT_EQ(dst.at<cv::Vec3b>(0, x), cv::Vec3b(7, 7, 7));
    EXPECT_EQ(dst.at<cv::Vec3b>(11, x), cv::Vec3b(7, 7, 7));
  }
  cv::Mat fresh;
  ASSERT_TRUE(mAffineWarp(kIdentity, src, fresh, 0));
  EXPECT_EQ(fresh.at<cv::Vec3b>(0, 5), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(fresh.at<cv::Vec3b>(5, 16), cv::Vec3b(0, 0, 0));
}

TEST(MAffineWarp, BilinearWithTheIdentityReplicatesTheSecondRowAndColumn) {
  const cv::Mat src = geometry_test::Texture(9, 13, 1, 6);
  cv::Mat dst;
  ASSERT_TRUE(mAffineWarp(kIdentity, src, dst, 1));
  const cv::Rect inner(1, 1, 11, 7);
  EXPECT_EQ(cv::norm(dst(inner), src(inner), cv::NORM_INF), 0.0);
  // Row 0 and column 0 sample the clamped position (1, 1) with zero
  // fractions; the last row and column use the row and column before them
  // with zero fractions as well, so they repeat those.
  EXPECT_EQ(cv::norm(dst.row(0).colRange(1, 12), src.row(1).colRange(1, 12), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(dst.col(0).rowRange(1, 8), src.col(1).rowRange(1, 8), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(dst.row(8).colRange(1, 12), src.row(7).colRange(1, 12), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(dst.col(12).rowRange(1, 8), src.col(11).rowRange(1, 8), cv::NORM_INF), 0.0);
  EXPECT_EQ(dst.at<uchar>(0, 0), src.at<uchar>(1, 1));
}

TEST(MAffineWarp, AgreesWithWarpAffineInTheInterior) {
  const cv::Mat src = geometry_test::Texture(140, 150, 3, 7);
  // Destination pixel p samples src at A p: a rotation, a scale and a shift.
  const double t = 0.37, s = 0.83;
  const cv::Mat_<float> a = (cv::Mat_<float>(2, 3) << static_cast<float>(s * std::cos(t)),
                             static_cast<float>(-s * std::sin(t)), 40.3f,
                             static_cast<float>(s * std::sin(t)),
                             static_cast<float>(s * std::cos(t)), 10.6f);
  cv::Mat mine;
  mine = cv::Mat::zeros(100, 100, CV_8UC3);
  ASSERT_TRUE(mAffineWarp(a, src, mine, 1));
  cv::Mat oracle;
  cv::warpAffine(src, oracle, a, cv::Size(100, 100), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  // OpenCV rounds with 5-bit weights, this warp truncates.
  cv::Mat diff;
  cv::absdiff(mine, oracle, diff);
  EXPECT_LE(cv::norm(diff, cv::NORM_INF), 2.0);
  EXPECT_LE(cv::mean(diff)[0], 0.8);

  // Nearest: floor(u) is round(u - 1/2), so shift OpenCV's map by half a
  // pixel; a few ties may round the other way.
  cv::Mat nearest = cv::Mat::zeros(100, 100, CV_8UC3);
  ASSERT_TRUE(mAffineWarp(a, src, nearest, 0));
  cv::Mat_<float> shifted = a.clone();
  shifted(0, 2) -= 0.5f;
  shifted(1, 2) -= 0.5f;
  cv::Mat oracleNearest;
  cv::warpAffine(src, oracleNearest, shifted, cv::Size(100, 100),
                 cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat same;
  cv::compare(nearest.reshape(1), oracleNearest.reshape(1), same, cv::CMP_EQ);
  EXPECT_GE(cv::countNonZero(same), static_cast<int>(0.99 * same.total()));
}

TEST(MAffineWarp, HonoursTheRowStepOfRegionsAndWorksInPlace) {
  const cv::Mat big = geometry_test::Texture(40, 50, 1, 8);
  const cv::Mat roi = big(cv::Rect(7, 5, 30, 25));
  ASSERT_FALSE(roi.isContinuous());
  const cv::Mat_<float> a = (cv::Mat_<float>(2, 3) << 0.9f, 0.1f, 1.3f, -0.1f, 0.9f, 2.7f);
  cv::Mat fromRoi, fromClone;
  ASSERT_TRUE(mAffineWarp(a, roi, fromRoi, 1));
  ASSERT_TRUE(mAffineWarp(a, roi.clone(), fromClone, 1));
  EXPECT_EQ(cv::norm(fromRoi, fromClone, cv::NORM_INF), 0.0);
  // Destination region of a larger image: only the region changes.
  cv::Mat canvas(40, 50, CV_8UC1, cv::Scalar(77));
  cv::Mat window = canvas(cv::Rect(10, 10, 30, 25));
  ASSERT_TRUE(mAffineWarp(a, roi, window, 1));
  EXPECT_EQ(cv::norm(window, fromClone, cv::NORM_INF), 0.0);
  EXPECT_EQ(canvas.at<uchar>(9, 9), 77);
  EXPECT_EQ(canvas.at<uchar>(39, 49), 77);
  // In place gives the out-of-place result.
  cv::Mat inPlace = roi.clone();
  ASSERT_TRUE(mAffineWarp(a, inPlace, inPlace, 1));
  EXPECT_EQ(cv::norm(inPlace, fromClone, cv::NORM_INF), 0.0);
}

TEST(MAffineWarp, RejectsWhatItCannotWarpAndLeavesTheDestination) {
  const cv::Mat src = geometry_test::Texture(10, 10, 1, 9);
  struct Case {
    cv::Mat a, src;
    int dstType, mode;
    const char* line;
  };
  const Case cases[] = {
      {cv::Mat::eye(2, 3, CV_64F), src, CV_8UC1, 1, "mAffineWarp: matrix is not 2 x 3 single precision"},
      {kIdentity, cv::Mat(), CV_8UC1, 1, "mAffineWarp: source is not a non-empty 8-bit image"},
      {kIdentity, cv::Mat(10, 10, CV_32FC1, 1.0f), CV_32FC1, 1, "mAffineWarp: source is not a non-empty 8-bit image"},
      {kIdentity, src, CV_8UC3, 1, "mAffineWarp: destination type 16 differs from source type 0"},
      {kIdentity, src, CV_8UC1, 2, "mAffineWarp: unknown mode 2"},
      {kIdentity, cv::Mat(2, 9, CV_8UC1, cv::Scalar(1)), CV_8UC1, 1,
       "mAffineWarp: bilinear mode needs a source of at least 3 x 3, got 9 x 2"},
  };
  for (const Case& c : cases) {
    DataLogCapture log;
    cv::Mat dst(5, 5, c.dstType, cv::Scalar::all(42));
    EXPECT_FALSE(mAffineWarp(c.a, c.src, dst, c.mode)) << c.line;
    cv::Mat changed;
    cv::compare(dst.reshape(1), 42, changed, cv::CMP_NE);
    EXPECT_EQ(cv::countNonZero(changed), 0) << c.line;
    EXPECT_TRUE(log.has(c.line)) << log.text();
  }
  // A tiny source in nearest mode is fine: nothing lies inside its frame.
  cv::Mat dst(3, 3, CV_8UC1, cv::Scalar(5));
  EXPECT_TRUE(mAffineWarp(kIdentity, cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)), dst, 0));
  EXPECT_EQ(cv::countNonZero(dst != 5), 0);
}

TEST(MAffineWarp, SurvivesHugeAndNonFiniteMatrices) {
  const cv::Mat src = geometry_test::Texture(8, 8, 3, 10);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat_<float> mats[] = {(cv::Mat_<float>(2, 3) << 1e30f, 0, 0, 0, -1e30f, 0),
                                  (cv::Mat_<float>(2, 3) << inf, 0, 0, 0, 1, -inf),
                                  (cv::Mat_<float>(2, 3) << nan, 0, 0, 0, 1, nan)};
  for (const cv::Mat_<float>& a : mats) {
    for (int mode : {0, 1}) {
      cv::Mat dst;
      EXPECT_TRUE(mAffineWarp(a, src, dst, mode));
      EXPECT_EQ(dst.size(), src.size());
    }
  }
}

// --- boxes -------------------------------------------------------------------

TEST(GetBoundingBox, FloatAndIntegerForms) {
  cv::Point2f tl, br;
  getBoundingBox(std::vector<cv::Point2f>{{2.5f, 3.5f}}, tl, br);
  EXPECT_EQ(tl, cv::Point2f(1.5f, 2.5f));
  EXPECT_EQ(br, cv::Point2f(3.5f, 4.5f));
  cv::Point itl, ibr;
  getBoundingBox(std::vector<cv::Point>{{2, 3}}, itl, ibr);
  EXPECT_EQ(itl, cv::Point(1, 2));
  EXPECT_EQ(ibr, cv::Point(3, 4));
  getBoundingBox(std::vector<cv::Point2f>{{-5, 10}, {7, -2.5f}, {0, 0}}, tl, br);
  EXPECT_EQ(tl, cv::Point2f(-6, -3.5f));
  EXPECT_EQ(br, cv::Point2f(8, 11));
}

TEST(GetBoundingBox, AllNegativeCoordinatesGetTheirTrueMaxima) {
  cv::Point2f tl, br;
  getBoundingBox(std::vector<cv::Point2f>{{-50, -80}, {-20.5f, -30}}, tl, br);
  EXPECT_EQ(tl, cv::Point2f(-51, -81));
  EXPECT_EQ(br, cv::Point2f(-19.5f, -29));
  cv::Point itl, ibr;
  getBoundingBox(std::vector<cv::Point>{{-50, -80}, {-20, -30}}, itl, ibr);
  EXPECT_EQ(itl, cv::Point(-51, -81));
  EXPECT_EQ(ibr, cv::Point(-19, -29));
}

TEST(GetBoundingBox, EmptyListsStayDefined) {
  cv::Point2f tl, br;
  getBoundingBox(std::vector<cv::Point2f>{}, tl, br);
  EXPECT_EQ(tl, cv::Point2f(1e11f, 1e11f));
  EXPECT_LT(br.x, -1e30f);
  cv::Point itl, ibr;
  getBoundingBox(std::vector<cv::Point>{}, itl, ibr);
  EXPECT_EQ(itl, cv::Point(INT_MAX, INT_MAX));
  EXPECT_EQ(ibr, cv::Point(INT_MIN, INT_MIN));
}

TEST(GetPointSetCenterScale, CentreScaleAndAngleOfAnInterleavedRow) {
  const cv::Mat_<float> row = (cv::Mat_<float>(1, 6) << 10, 20, 30, 60, 20, 40);
  cv::Point2f centre;
  float scale = 0, angle = 0;
  getPointSetCenterScale(row, centre, scale);
  EXPECT_EQ(centre, cv::Point2f(20, 40));
  EXPECT_FLOAT_EQ(scale, (20 + 40) / 2.0f);
  getPointSetCenterScaleOri(row, 0, 1, centre, scale, angle);
  EXPECT_FLOAT_EQ(angle, static_cast<float>(std::atan2(40.0, 20.0)));

  getPointSetCenterScale(cv::Mat_<float>(1, 1, 3.0f), centre, scale);
  EXPECT_EQ(centre, cv::Point2f(5000, 5000));
  EXPECT_EQ(scale, 10000.f);

  testing::internal::CaptureStderr();
  centre = cv::Point2f(1, 2);
  scale = 3;
  getPointSetCenterScale(cv::Mat_<float>(), centre, scale);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "the imput shape is empty!\n");
  EXPECT_EQ(centre, cv::Point2f(1, 2));
  EXPECT_EQ(scale, 3.f);

  DataLogCapture log;
  angle = 9;
  getPointSetCenterScaleOri(row, 0, 3, centre, scale, angle);
  EXPECT_EQ(angle, 9.f);
  EXPECT_TRUE(log.has("getPointSetCenterScaleOri: point pair (0, 3) outside 3 points"));
}

}  // namespace
