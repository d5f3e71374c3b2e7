/*
 * Pins down the numeric conventions of ShapeVec and SimilarityTrans, mostly by comparing results
 * with OpenCV, Eigen or values worked out by hand. Shapes built from point lists are fitted to a
 * reference or placed through a box, and the resulting matrix pair is applied to shapes and
 * images. Throughout, M leads from the frame or reference to the image and invM leads back, so
 * most tests check both directions. Plain ShapeVec copies share their values, which is why the
 * tests clone a shape before changing it when the original is still needed.
 */
#include "shape_vec.hpp"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <Eigen/Geometry>

#include <cmath>
#include <thread>
#include <vector>

#include "geometry_fixtures.hpp"

namespace {

using geometry_test::DataLogCapture;
using geometry_test::IrregularPoints;
using geometry_test::PointsOf;
using geometry_test::ShapeOf;
using geometry_test::Similar;

// Both matrices are converted to double first, so that the float members can be compared with
// OpenCV's CV_64F results. The measure is the largest absolute difference of any element. A size
// mismatch ends only this helper, because ASSERT returns from the function it stands in, and the
// calling test goes on.
void ExpectMatNear(const cv::Mat& a, const cv::Mat& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  cv::Mat a64, b64;
  a.convertTo(a64, CV_64F);
  b.convertTo(b64, CV_64F);
  EXPECT_LE(cv::norm(a64, b64, cv::NORM_INF), tol) << "\n" << a64 << "\n" << b64;
}

TEST(ShapeVec, PointListsUseTheAllXThenAllYLayout) {
  const std::vector<cv::Point2f> pts = {{1.5f, -2.f}, {3.f, 4.25f}, {-1.7f, 1.7f}};
  ShapeVec s = ShapeOf(pts);
  ASSERT_EQ(s.rows, 6);
  ASSERT_EQ(s.cols, 1);
  // Point i of n sits at rows i and n + i: with three points, (3, 4.25) is at rows 1 and 4.
  const float expected[] = {1.5f, 3.f, -1.7f, -2.f, 4.25f, 1.7f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s(i, 0), expected[i]);
  EXPECT_EQ(PointsOf(s), pts);

  std::vector<cv::Point> ints;
  s.toPointList(ints);
  // Conversion cuts toward zero: -1.7 becomes -1, where rounding would give -2.
  const std::vector<cv::Point> truncated = {{1, -2}, {3, 4}, {-1, 1}};
  EXPECT_EQ(ints, truncated);

  ShapeVec fromInts;
  fromInts.fromPointList(truncated);
  EXPECT_EQ(fromInts(2, 0), -1.f);
  EXPECT_EQ(fromInts(5, 0), 1.f);
}

TEST(ShapeVec, IntegerConversionSaturatesHugeAndNanValues) {
  ShapeVec s(4, 1);
  // With two points, rows 0 and 2 form point 0 and rows 1 and 3 form point 1. A plain cast of 1e20
  // or NaN to int is undefined in C++, so the conversion has to handle them explicitly:
  // out-of-range values go to the nearest int limit, NaN goes to 0, and -2.9 is still cut to -2.
  s(0, 0) = 1e20f;
  s(1, 0) = std::nanf("");
  s(2, 0) = -1e20f;
  s(3, 0) = -2.9f;
  std::vector<cv::Point> ints;
  s.toPointList(ints);
  ASSERT_EQ(ints.size(), 2u);
  EXPECT_EQ(ints[0], cv::Point(INT_MAX, INT_MIN));
  EXPECT_EQ(ints[1], cv::Point(0, -2));
}

TEST(ShapeVec, CopiesShareDataAndClonesDoNot) {
  ShapeVec a = ShapeOf({{1, 2}, {3, 4}});
  ShapeVec shared = a;
  ShapeVec deep = a.clone();
  // The translation works in place, so it is visible through the shared copy: x 1 + 10 = 11 in row
  // 0 and y 4 + 20 = 24 in row 3. The clone keeps 1.
  a.doTranslate(10, 20);
  EXPECT_EQ(shared(0, 0), 11.f);
  EXPECT_EQ(shared(3, 0), 24.f);
  EXPECT_EQ(deep(0, 0), 1.f);
  // Refilling with the same size writes into the shared data as well.
  a.fromPointList(std::vector<cv::Point2f>{{7, 7}, {8, 8}});
  EXPECT_EQ(shared(1, 0), 8.f);
}

TEST(ShapeVec, MeansTranslationScaleAndCentring) {
  ShapeVec s = ShapeOf({{1, 10}, {2, 20}, {6, 60}});
  EXPECT_FLOAT_EQ(s.getXMean(), 3.f);
  EXPECT_FLOAT_EQ(s.getYMean(), 30.f);
  // Scaling multiplies the raw coordinates about the origin, not about the centroid, so the x mean
  // doubles from 3 to 6.
  s.doScale(2);
  EXPECT_FLOAT_EQ(s.getXMean(), 6.f);
  s.zeroGravity();
  EXPECT_NEAR(s.getXMean(), 0.f, 1e-6);
  EXPECT_NEAR(s.getYMean(), 0.f, 1e-5);

  // An odd row count: rows/2 x values, the rest are y values.
  ShapeVec odd(5, 1, 0.0f);
  odd.doTranslate(1, 2);
  const float expected[] = {1, 1, 2, 2, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(odd(i, 0), expected[i]);
  // The y sum is divided by the number of y rows, 6 / 3 = 2. Dividing by rows/2 = 2 would give 3.
  EXPECT_FLOAT_EQ(odd.getYMean(), 2.f);

  ShapeVec empty;
  // An empty shape has no values to divide by, and its means are defined as 0 rather than NaN.
  EXPECT_EQ(empty.getXMean(), 0.f);
  EXPECT_EQ(empty.getYMean(), 0.f);
}

TEST(ShapeVec, ScaleToOneGivesUnitLengthAndLeavesAZeroShape) {
  // The length is taken over all coordinates together: the column is (3, 0, 0, 4), its norm is 5,
  // and 3 becomes 0.6.
  ShapeVec s = ShapeOf({{3, 0}, {0, 4}});
  s.scaleToOne();
  EXPECT_NEAR(cv::norm(s), 1.0, 1e-6);
  EXPECT_FLOAT_EQ(s(0, 0), 0.6f);
  // A shape of length 0 cannot be normalised. It has to stay as it is, since dividing by its
  // length would fill it with NaN.
  ShapeVec zero(4, 1, 0.0f);
  zero.scaleToOne();
  EXPECT_EQ(cv::countNonZero(zero), 0);
  EXPECT_TRUE(geometry_test::AllFinite(zero));
}

// --- box form --------------------------------------------------------------

TEST(SimilarityTrans, BoxFormMatchesRotationMatrix2D) {
  struct Case {
    cv::Point2f image, frame;
    float angle, scale;
  };
  // The cases cover a pure shift, a negative angle with enlargement, an image point outside the
  // image with a large angle and reduction, and a quarter turn.
  const Case cases[] = {{{100, 80}, {64, 64}, 0.0f, 1.0f},
                        {{100, 80}, {64, 64}, -0.5f, 1.75f},
                        {{-20.5f, 300}, {16, 16}, 2.9f, 0.33f},
                        {{0, 0}, {200, 200}, static_cast<float>(CV_PI / 2), 1.0f}};
  for (const Case& c : cases) {
    SimilarityTrans t;
    // The angle is given in radians here, while getRotationMatrix2D expects degrees, hence the
    // conversion below.
    t.setTransMatrix(c.image, c.frame, c.angle, c.scale);
    // getRotationMatrix2D rotates about the frame point; the box form then
    // moves the frame point onto the image point.
    cv::Mat expected = cv::getRotationMatrix2D(c.frame, c.angle * 180.0 / CV_PI, c.scale);
    expected.at<double>(0, 2) += c.image.x - c.frame.x;
    expected.at<double>(1, 2) += c.image.y - c.frame.y;
    ExpectMatNear(t.M, expected, 1e-3);
    cv::Mat inverse;
    // invM is checked against an independent inversion of the expected matrix, so an error in M
    // cannot hide behind a matching error in invM.
    cv::invertAffineTransform(expected, inverse);
    ExpectMatNear(t.invM, inverse, 1e-3);
  }
  // Angle 0, scale 1: a pure translation and its negation.
  SimilarityTrans t;
  // The integer point overload is used here. The shift is image minus frame, (30 - 10, 40 - 15) =
  // (20, 25), and with these whole numbers the result is compared exactly.
  t.setTransMatrix(cv::Point(30, 40), cv::Point(10, 15), 0.0f, 1.0f);
  const cv::Mat_<float> m = (cv::Mat_<float>(2, 3) << 1, 0, 20, 0, 1, 25);
  const cv::Mat_<float> inv = (cv::Mat_<float>(2, 3) << 1, 0, -20, 0, 1, -25);
  EXPECT_EQ(cv::norm(t.M, m, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(t.invM, inv, cv::NORM_INF), 0.0);
}

TEST(SimilarityTrans, SetInvMMatchesInvertAffineTransformAndZerosASingularMatrix) {
  // The third row has determinant 1 x 5 - 2 x 4 = -3 and is not a similarity, so setInvM must
  // invert a general 2x2 part and may not rely on the rotation-and-scale pattern. The fourth has 1
  // x 4 - 2 x 2 = 0.
  const float cases[][6] = {{2, 0.5f, 3, -0.5f, 2, 7},
                            {0.1f, -3, 100, 3, 0.1f, -50},
                            {1, 2, 3, 4, 5, 6},
                            {1, 2, 5, 2, 4, 6}};  // singular
  for (const auto& v : cases) {
    SimilarityTrans t;
    t.M = (cv::Mat_<float>(2, 3) << v[0], v[1], v[2], v[3], v[4], v[5]);
    t.setInvM();
    cv::Mat expected;
    cv::invertAffineTransform(t.M, expected);
    // The tolerance grows with the largest entry of the inverse, because float error grows with
    // the size of the values.
    ExpectMatNear(t.invM, expected, 1e-4 * (1 + cv::norm(expected, cv::NORM_INF)));
  }
  SimilarityTrans t;
  t.M = (cv::Mat_<float>(2, 3) << 1, 2, 5, 2, 4, 6);
  t.setInvM();
  // The singular case is repeated without OpenCV as the reference: the translation column has to
  // be zero too, not only the 2x2 part.
  EXPECT_EQ(cv::countNonZero(t.invM), 0);
}

// Unlike ShapeVec, a transform owns its matrices. Copying cv::Mat members the default way would
// share their data, so both the copy constructor and the assignment are checked by changing the
// other object afterwards.
TEST(SimilarityTrans, CopiesAreIndependent) {
  SimilarityTrans a;
  a.setTransMatrix(cv::Point2f(10, 10), cv::Point2f(0, 0), 0.0f, 1.0f);
  SimilarityTrans b = a;
  b.setTransMatrix(cv::Point2f(50, 50), cv::Point2f(0, 0), 1.0f, 2.0f);
  // With the frame point at the origin, the last column of M is just the image point: 10 for a,
  // and 50 once b has been assigned to it.
  EXPECT_EQ(a.M(0, 2), 10.f);
  a = b;
  b.setTransMatrix(cv::Point2f(0, 0), cv::Point2f(0, 0), 0.0f, 1.0f);
  EXPECT_EQ(a.M(0, 2), 50.f);
}

// --- least-squares fit ----------------------------------------------------

TEST(SimilarityTrans, FitMatchesUmeyamaAndTheSwapConvention) {
  const std::vector<cv::Point2f> src = IrregularPoints(24, 200, 150, 60);
  std::vector<cv::Point2f> ref = Similar(src, 0.45, -0.6, 20, 90);
  // Noise, so that the fit is a genuine least-squares one.
  for (size_t i = 0; i < ref.size(); ++i) {
    ref[i].x += static_cast<float>(std::sin(7.0 * i)) * 1.5f;
    ref[i].y += static_cast<float>(std::cos(5.0 * i)) * 1.5f;
  }
  Eigen::MatrixXd s(2, src.size()), r(2, ref.size());
  for (size_t i = 0; i < src.size(); ++i) {
    s.col(static_cast<Eigen::Index>(i)) << src[i].x, src[i].y;
    r.col(static_cast<Eigen::Index>(i)) << ref[i].x, ref[i].y;
  }
  // With scaling enabled, umeyama solves the same least-squares similarity and returns a 3x3
  // homogeneous matrix, of which the top two rows are the affine part.
  const Eigen::MatrixXd oracle = Eigen::umeyama(s, r, true);  // src -> ref
  cv::Mat expected(2, 3, CV_64F);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) expected.at<double>(i, j) = oracle(i, j);
  }
  SimilarityTrans t;
  ASSERT_TRUE(t.setTransMatrix(ShapeOf(src), ShapeOf(ref)));
  // invM maps src (image) to ref (frame), M the other way.
  ExpectMatNear(t.invM, expected, 1e-3);
  cv::Mat inverse;
  // M has to be the inverse of the src-to-ref fit. Fitting ref to src separately would give a
  // different matrix, because with noise the two least-squares problems do not have mutually
  // inverse solutions.
  cv::invertAffineTransform(expected, inverse);
  ExpectMatNear(t.M, inverse, 1e-3);
}

TEST(SimilarityTrans, FitRecoversAnExactSimilarityLikeEstimateAffinePartial2D) {
  const std::vector<cv::Point2f> src = IrregularPoints(7, 50, 60, 25);
  const std::vector<cv::Point2f> ref = Similar(src, 2.5, 1.1, -30, 12);
  // With exact data the robust LMEDS estimate and the plain least-squares fit have the same
  // solution, so the two can be compared although their methods differ. An empty matrix would mean
  // that the estimate failed.
  cv::Mat oracle = cv::estimateAffinePartial2D(src, ref, cv::noArray(), cv::LMEDS);
  ASSERT_FALSE(oracle.empty());
  SimilarityTrans t;
  ASSERT_TRUE(t.setTransMatrix(ShapeOf(src), ShapeOf(ref)));
  ExpectMatNear(t.invM, oracle, 2e-3);
}

TEST(SimilarityTrans, FitOfAShapeScaledAboutItsCentroid) {
  const ShapeVec src = ShapeOf(IrregularPoints(10, 80, 40, 20));
  // The clone is essential: a plain copy would share its data, and the steps below would change
  // src along with ref.
  ShapeVec ref = src.clone();
  const float mx = src.getXMean(), my = src.getYMean();
  // Moving the centroid to the origin, scaling and moving back gives 2(p - m) + m. The fit must
  // therefore find 2 on the diagonal of invM, 0.5 on that of M, and no rotation.
  ref.doTranslate(-mx, -my);
  ref.doScale(2);
  ref.doTranslate(mx, my);
  SimilarityTrans t;
  ASSERT_TRUE(t.setTransMatrix(src, ref));
  EXPECT_NEAR(t.invM(0, 0), 2, 1e-5);
  EXPECT_NEAR(t.invM(0, 1), 0, 1e-5);
  EXPECT_NEAR(t.invM(1, 1), 2, 1e-5);
  EXPECT_NEAR(t.M(0, 0), 0.5, 1e-5);
  EXPECT_NEAR(t.M(1, 0), 0, 1e-5);
  ShapeVec out;
  // Flag 1 applies invM and takes the shape to the reference; flag 0 applies M and takes the
  // reference back to the shape.
  t.transShape(src, out, 1);
  EXPECT_LE(cv::norm(out, ref, cv::NORM_INF), 1e-3);
  t.transShape(ref, out, 0);
  EXPECT_LE(cv::norm(out, src, cv::NORM_INF), 1e-3);
}

TEST(SimilarityTrans, DegenerateFitsLeaveTheTransformUnchanged) {
  SimilarityTrans t;
  t.setTransMatrix(cv::Point2f(5, 6), cv::Point2f(1, 2), 0.3f, 1.5f);
  // Clones again, since plain copies could follow later writes to the matrices and the comparison
  // below would then prove nothing.
  const cv::Mat m0 = t.M.clone(), inv0 = t.invM.clone();
  const ShapeVec ref = ShapeOf(IrregularPoints(5, 10, 10, 5));
  // Five equal points have no spread, so neither a scale nor a rotation can be derived from them.
  const ShapeVec coincident = ShapeOf(std::vector<cv::Point2f>(5, cv::Point2f(3, 3)));
  const ShapeVec shorter = ShapeOf(IrregularPoints(4, 10, 10, 5));
  DataLogCapture log;
  EXPECT_FALSE(t.setTransMatrix(coincident, ref));
  EXPECT_FALSE(t.setTransMatrix(shorter, ref));
  EXPECT_EQ(cv::norm(t.M, m0, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(t.invM, inv0, cv::NORM_INF), 0.0);
  EXPECT_TRUE(log.has("setTransMatrix: all points of the shape coincide, transform left unchanged"));
  // The message counts values, not points: 4 points give 8 rows and 5 points give 10.
  EXPECT_TRUE(log.has("setTransMatrix: shapes of 8 and 10 values, transform left unchanged"));

  // calculateOri of a fresh transform with a degenerate shape is 0, not NaN.
  SimilarityTrans fresh;
  EXPECT_EQ(fresh.calculateOri(coincident, ref), 0.0f);
}

TEST(SimilarityTrans, CalculateOriIsTheRotationFromShapeToReference) {
  const std::vector<cv::Point2f> ref = IrregularPoints(12, 0, 0, 30);
  for (double angle : {0.0, 0.4, -1.2, 3.0}) {
    const std::vector<cv::Point2f> shape = Similar(ref, 1.7, angle, 60, 70);
    SimilarityTrans t;
    const double ori = t.calculateOri(ShapeOf(shape), ShapeOf(ref));
    // The shape is the reference turned by angle, so the way back is -angle and the sum must
    // vanish. The remainder folds it into [-pi, pi], so a result that differs by a full turn is
    // accepted as well.
    EXPECT_NEAR(std::remainder(ori + angle, 2 * CV_PI), 0.0, 1e-4) << angle;
  }
}

TEST(SimilarityTrans, TransShapeMayWriteIntoItsSource) {
  SimilarityTrans t;
  t.setTransMatrix(cv::Point2f(40, 30), cv::Point2f(5, 5), 0.7f, 1.3f);
  const ShapeVec src = ShapeOf(IrregularPoints(9, 20, 20, 8));
  ShapeVec separate;
  t.transShape(src, separate, 0);
  ShapeVec inPlace = src.clone();
  // Each new x and each new y needs both old coordinates. Writing the new x into the source before
  // y is computed would spoil y, so source and destination being the same object must give exactly
  // the result of separate ones.
  t.transShape(inPlace, inPlace, 0);
  EXPECT_EQ(cv::norm(separate, inPlace, cv::NORM_INF), 0.0);
  // Against cv::transform on the point list.
  std::vector<cv::Point2f> mapped;
  // cv::transform applies the 2x3 matrix to each two-channel point, which checks the
  // all-x-then-all-y arithmetic independently.
  cv::transform(PointsOf(src), mapped, t.M);
  EXPECT_LE(cv::norm(ShapeOf(mapped), separate, cv::NORM_INF), 1e-4);
}

// --- images ----------------------------------------------------------------

TEST(SimilarityTrans, TransImageCropsThroughTheForwardMatrix) {
  const cv::Mat image = geometry_test::Texture(120, 160, 3, 1);
  SimilarityTrans t;
  // Crop pixel q takes the image value at M q = q + (30, 20).
  t.setTransMatrix(cv::Point2f(94, 84), cv::Point2f(64, 64), 0.0f, 1.0f);
  // The size of the destination sets the size of the crop. The fill value 9 makes pixels visible
  // that the warp failed to write.
  cv::Mat crop(128, 128, CV_8UC3, cv::Scalar::all(9));
  ASSERT_TRUE(t.transImage(image, crop, 0, 0));
  ASSERT_EQ(crop.size(), cv::Size(128, 128));
  // The 100 x 100 part maps to image columns 30 to 129 and rows 20 to 119, the latter being the
  // last row. Crop pixel (127, 127) maps to (157, 147), below the 120 rows. Nearest-neighbour
  // sampling at a whole-pixel shift makes an exact comparison possible.
  EXPECT_EQ(cv::norm(crop(cv::Rect(0, 0, 100, 100)), image(cv::Rect(30, 20, 100, 100)), cv::NORM_INF), 0.0);
  // Outside the image: the constant border 0.
  EXPECT_EQ(crop.at<cv::Vec3b>(127, 127), cv::Vec3b(0, 0, 0));
  // Flag 1 maps the crop back: image pixel p takes the crop value at invM p.
  cv::Mat back = cv::Mat::zeros(image.size(), image.type());
  ASSERT_TRUE(t.transImage(crop, back, 0, 1));
  EXPECT_EQ(cv::norm(back(cv::Rect(30, 20, 100, 100)), image(cv::Rect(30, 20, 100, 100)), cv::NORM_INF), 0.0);
  // Image pixel (5, 5) maps to (-25, -15) in the crop, which is outside it.
  EXPECT_EQ(back.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));

  // The same crop through OpenCV's inverse-map flag on M.
  SimilarityTrans r;
  r.setTransMatrix(cv::Point2f(80, 60), cv::Point2f(32, 32), 0.6f, 1.4f);
  cv::Mat mine, oracle;
  // The destination must have its size beforehand, because an empty one would take the size of the
  // source instead of 64 x 64.
  mine = cv::Mat::zeros(64, 64, CV_8UC3);
  ASSERT_TRUE(r.transImage(image, mine, 1, 0));
  cv::warpAffine(image, oracle, r.M, cv::Size(64, 64), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  EXPECT_LE(cv::norm(mine, oracle, cv::NORM_INF), 1.0);
}

TEST(SimilarityTrans, TransImageIntoAnEmptyDestinationAndBadInput) {
  const cv::Mat image(50, 70, CV_8UC1, cv::Scalar(200));
  SimilarityTrans t;
  t.setTransMatrix(cv::Point2f(0, 0), cv::Point2f(0, 0), 0.0f, 2.0f);  // crop q <- image 2q
  cv::Mat dst;
  ASSERT_TRUE(t.transImage(image, dst, 0, 0));
  EXPECT_EQ(dst.size(), image.size());
  EXPECT_EQ(dst.type(), image.type());
  // Pixel (10, 10) reads the image at (20, 20). Row 40, column 60 reads x = 120, y = 80, beyond
  // the 70 x 50 image, and gets the border value 0.
  EXPECT_EQ(dst.at<uchar>(10, 10), 200);
  EXPECT_EQ(dst.at<uchar>(40, 60), 0);

  DataLogCapture log;
  cv::Mat untouched(4, 4, CV_8UC1, cv::Scalar(3));
  EXPECT_FALSE(t.transImage(cv::Mat(), untouched, 0, 0));
  EXPECT_FALSE(t.transImage(image, untouched, cv::INTER_LINEAR_EXACT, 0));  // the warp rejects it
  // The comparison yields a mask of the pixels that differ from 3, so a count of 0 shows that
  // neither refused call wrote to the destination.
  EXPECT_EQ(cv::countNonZero(untouched != 3), 0);
  EXPECT_TRUE(log.has("transImage: empty source or bad matrix, nothing warped"));
  EXPECT_TRUE(log.has("transImage: warp rejected its arguments"));
}

// --- rotated rectangle ----------------------------------------------------

TEST(ShapeVec, GetRotRectOfAnAxisParallelAndARotatedRectangle) {
  // Points on the rectangle x in [10, 60.6], y in [20, 45.9], the index
  // pair on the top edge.
  const std::vector<cv::Point2f> box = {{10, 20}, {60.6f, 20}, {60.6f, 45.9f}, {10, 45.9f}, {30, 33}};
  cv::RotatedRect rect;
  // The index pair gives the direction of the rectangle, and the extent comes from all points. The
  // inner point (30, 33) therefore has no influence.
  ShapeOf(box).getRotRect({0, 1}, rect);
  EXPECT_NEAR(rect.angle, 0.0, 1e-4);
  // The sides 50.6 and 25.9 are cut to whole numbers, while the centre keeps the untruncated
  // extent: (10 + 60.6) / 2 = 35.3 and (20 + 45.9) / 2 = 32.95.
  EXPECT_EQ(rect.size.width, 50.f);
  EXPECT_EQ(rect.size.height, 25.f);
  EXPECT_NEAR(rect.center.x, 35.3, 1e-3);
  EXPECT_NEAR(rect.center.y, 32.95, 1e-3);

  // Rotated by 30 degrees about a point: same size within truncation, the
  // angle follows, and the corners agree with cv::RotatedRect's own.
  std::vector<cv::Point2f> centred;
  // Subtracting the box centre first makes the translation (200, 100) the expected centre after
  // the turn.
  for (const cv::Point2f& p : box) centred.emplace_back(p.x - 35.3f, p.y - 32.95f);
  const std::vector<cv::Point2f> turned = Similar(centred, 1.0, 30 * CV_PI / 180, 200, 100);
  cv::RotatedRect r2;
  ShapeOf(turned).getRotRect({0, 1}, r2);
  EXPECT_NEAR(r2.angle, 30.0, 1e-3);
  EXPECT_NEAR(r2.size.width, 50, 1.0);
  EXPECT_NEAR(r2.size.height, 25, 1.0);
  EXPECT_NEAR(r2.center.x, 200, 1e-3);
  EXPECT_NEAR(r2.center.y, 100, 1e-3);
}

TEST(ShapeVec, GetRotRectLeavesTheRectangleForOtherIndexLists) {
  const ShapeVec s = ShapeOf(IrregularPoints(6, 10, 10, 5));
  const cv::RotatedRect original(cv::Point2f(1, 2), cv::Size2f(3, 4), 5);
  // Only a list of exactly two indices within 0 to 5 is usable for these six points. Index 6 is
  // the first one past the end, and -1 covers the lower bound.
  const std::vector<std::vector<int>> lists = {{}, {0}, {0, 1, 2}, {0, 6}, {-1, 2}};
  DataLogCapture log;
  for (const std::vector<int>& list : lists) {
    cv::RotatedRect rect = original;
    s.getRotRect(list, rect);
    EXPECT_EQ(rect.center, original.center);
    EXPECT_EQ(rect.size, original.size);
    EXPECT_EQ(rect.angle, original.angle);
  }
  EXPECT_TRUE(log.has("getRotRect: index pair (0, 6) outside 6 points"));
}

// --- parametric form ----------------------------------------------------

TEST(SimilarityTrans, ParametricFormFitsAppliesAndInverts) {
  ShapeVec x = ShapeOf(IrregularPoints(15, 0, 0, 10));
  x.zeroGravity();
  const ShapeVec y = ShapeOf(Similar(PointsOf(x), 1.8, 0.9, 5, -7));
  SimilarityTrans t;
  ASSERT_TRUE(t.setTransformByAlign(x, y));
  // The two parameters are scale times cosine and scale times sine, here about 1.119 and 1.410.
  EXPECT_NEAR(t.a, 1.8 * std::cos(0.9), 1e-5);
  EXPECT_NEAR(t.b, 1.8 * std::sin(0.9), 1e-5);
  ShapeVec mapped, back;
  t.transform(x, mapped);
  EXPECT_LE(cv::norm(mapped, y, cv::NORM_INF), 1e-4);
  ASSERT_TRUE(t.backTransform(y, back));
  EXPECT_LE(cv::norm(back, x, cv::NORM_INF), 1e-4);

  DataLogCapture log;
  SimilarityTrans s;
  // A shape with all points at the origin gives no scale or rotation, so the call fails and a and
  // b keep their identity values 1 and 0.
  EXPECT_FALSE(s.setTransformByAlign(ShapeVec(30, 1, 0.0f), ShapeVec(30, 1, 1.0f)));
  EXPECT_EQ(s.a, 1.f);
  EXPECT_EQ(s.b, 0.f);
  // With a and b both 0 the transform collapses every shape to one point and cannot be inverted.
  s.a = 0;
  EXPECT_FALSE(s.backTransform(y, back));
}

TEST(ShapeVec, AlignToGivesUnitProjectionOnTheReferenceOnAnyThread) {
  // The reference is centred and has unit length, so a perfectly aligned shape equals it and their
  // dot product is 1.
  ShapeVec ref = ShapeOf(IrregularPoints(20, 0, 0, 1));
  ref.zeroGravity();
  ref.scaleToOne();
  std::vector<ShapeVec> shapes;
  for (int i = 0; i < 8; ++i) {
    ShapeVec s = ShapeOf(Similar(PointsOf(ref), 3.0 + i, 0.2 * i, 0, 0));
    shapes.push_back(s);
  }
  std::vector<ShapeVec> serial;
  for (const ShapeVec& s : shapes) {
    // alignTo changes the shape in place, and the unaligned original is needed again by the
    // threads below.
    ShapeVec c = s.clone();
    ASSERT_TRUE(c.alignTo(ref));
    EXPECT_NEAR(c.dot(ref), 1.0, 1e-4);
    EXPECT_LE(cv::norm(c, ref, cv::NORM_INF), 1e-4);
    serial.push_back(c);
  }
  // The slots exist before any thread starts, so the vector never reallocates and each thread
  // writes only its own element.
  std::vector<ShapeVec> parallel(shapes.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < shapes.size(); ++i) {
    // The index is captured by value because the loop variable changes while the threads run. The
    // reference shape is shared and only read.
    threads.emplace_back([&, i] {
      for (int rep = 0; rep < 50; ++rep) {
        parallel[i] = shapes[i].clone();
        parallel[i].alignTo(ref);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (size_t i = 0; i < shapes.size(); ++i) {
    // Exact equality is intended: the same input must give the same bits, however the threads
    // interleave.
    EXPECT_EQ(cv::norm(parallel[i], serial[i], cv::NORM_INF), 0.0);
  }
}

}  // namespace
