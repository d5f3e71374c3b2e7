/*
 * Checks two SIFT descriptors against results that can be worked out by hand. The shared
 * descriptor::desc cuts a 32 x 32 patch around each landmark, takes its gradients and fills a
 * histogram; SIFT_Desc lays a grid over gradient maps of the whole image instead. Both put 128
 * floats per landmark end to end in one row, so landmark k owns columns 128k to 128k + 127.
 * Comparing a shape with a mean shape gives the scale and rotation that both use. SIFT_Desc also
 * keeps state between calls, so tests that compare its results use separate objects.
 */
#include "descriptor.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry_fixtures.hpp"

namespace {

using geometry_test::DataLogCapture;
using geometry_test::IrregularPoints;
using geometry_test::PointsOf;
using geometry_test::ShapeOf;
using geometry_test::Similar;

// A patch brightening to the right (or to the left when `rising` is false).
cv::Mat Ramp(int size, bool rising) {
  // The grey levels stay inside a byte at both sizes used: for 64 columns the rising ramp ends at
  // 20 + 3 * 63 = 209 and the falling one at 220 - 189 = 31. A wrap would put a false edge into
  // the patch.
  cv::Mat patch(size, size, CV_8UC1);
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) patch.at<uchar>(r, c) = static_cast<uchar>(rising ? 20 + 3 * c : 220 - 3 * c);
  }
  return patch;
}

// Sum of a block's values per orientation bin.
std::vector<double> OrientationMass(const float* block) {
  // Orientation runs fastest inside a block, so k % 8 is the bin and k / 8 the spatial cell: value
  // 12 belongs to bin 4 of cell 1.
  std::vector<double> mass(8, 0.0);
  for (int k = 0; k < 128; ++k) mass[static_cast<size_t>(k % 8)] += block[k];
  return mass;
}

TEST(Descriptor, ExponentialTableIsFilledAtStartUp) {
  EXPECT_EQ(descriptor::expLut[0], 1.0f);
  // Entry i holds exp(-i / 1000), so index 1000 gives exp(-1).
  EXPECT_FLOAT_EQ(descriptor::expLut[1000], static_cast<float>(std::exp(-1.0)));
  EXPECT_FLOAT_EQ(descriptor::expLut[1999], static_cast<float>(std::exp(-1.999)));
  // A strict decrease also catches entries left unfilled, since two equal neighbours fail.
  for (int i = 1; i < descriptor::kExpLutSize; ++i) EXPECT_LT(descriptor::expLut[i], descriptor::expLut[i - 1]);
}

TEST(Descriptor, NormalisationUsesTheOneStepFastInverseSquareRoot) {
  cv::Mat row = cv::Mat::zeros(1, 128, CV_32F);
  // The values 3 and 4 have length 5, so the unit row holds 0.6 and 0.8. Both are above 0.2, which
  // shows that normalize_descr itself does not clip.
  row.at<float>(0, 3) = 3;
  row.at<float>(0, 9) = 4;
  descriptor::desc.normalize_descr(row);
  // One Newton step is accurate to about 2e-3.
  EXPECT_NEAR(row.at<float>(0, 3), 0.6, 0.6 * 2e-3);
  EXPECT_NEAR(row.at<float>(0, 9), 0.8, 0.8 * 2e-3);
  // An exact square root would give 0.6f, so this line pins the approximation. Swapping in a
  // precise version would change descriptor values and fail here.
  EXPECT_NE(row.at<float>(0, 3), 0.6f);
  // The constant's bit arithmetic for s = 1 (the fallback of SIFT_Desc).
  Feature f;
  // The sum of squares is 1 and the exact factor would be 1 too, so the stored value is the
  // approximate factor itself, about 0.17 percent low.
  f.descriptor.assign(128, 0.0f);
  f.descriptor[0] = 1.0f;
  SIFT_Desc d;
  d.normalize_descr(f);
  EXPECT_NEAR(f.descriptor[0], 0.99830812f, 1e-7);
  // An all-zero row is left alone.
  cv::Mat zero = cv::Mat::zeros(1, 128, CV_32F);
  descriptor::desc.normalize_descr(zero);
  EXPECT_EQ(cv::countNonZero(zero), 0);
}

TEST(Descriptor, ConstantPatchGivesZeros) {
  cv::Mat hist;
  ASSERT_TRUE(descriptor::desc.sift(cv::Mat(32, 32, CV_8UC1, cv::Scalar(117)), hist));
  // cv::Size is width by height: one row of 128 columns. sift gives the empty matrix this shape
  // itself.
  ASSERT_EQ(hist.size(), cv::Size(128, 1));
  EXPECT_EQ(cv::countNonZero(hist), 0);

  SIFT_Desc d;
  cv::Mat out;
  // Shape and mean differ by a shift only, so the grid is neither turned nor scaled. Two landmarks
  // give 2 * 128 = 256 columns.
  ASSERT_TRUE(d.SIFT_descriptor(cv::Mat(64, 64, CV_8UC1, cv::Scalar(40)),
                                ShapeOf({{20, 20}, {40, 30}}), ShapeOf({{0, 0}, {20, 10}}), out));
  ASSERT_EQ(out.size(), cv::Size(256, 1));
  EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(Descriptor, RampsPutAllMassInOrientationZeroOrFour) {
  for (bool rising : {true, false}) {
    cv::Mat hist;
    ASSERT_TRUE(descriptor::desc.sift(Ramp(32, rising), hist));
    const std::vector<double> mass = OrientationMass(hist.ptr<float>());
    // Eight bins share the full circle, 45 degrees each. Brightening to the right is a gradient at
    // 0 degrees, bin 0; brightening to the left is 180 degrees, bin 180 / 45 = 4.
    const size_t bin = rising ? 0 : 4;
    EXPECT_GT(mass[bin], 1.0);
    for (size_t o = 0; o < 8; ++o) {
      if (o != bin) {
        // The bound is relative and not zero because a rounding error in the angle can leak a tiny
        // share into a neighbouring bin through interpolation.
        EXPECT_LT(mass[o], 1e-5 * mass[bin]) << rising << " bin " << o;
      }
    }
    // After the clip and the second normalisation values pass 0.2 again.
    double top = 0;
    cv::minMaxLoc(hist, nullptr, &top);
    EXPECT_GT(top, 0.2);

    SIFT_Desc d;
    cv::Mat out;
    // Using one shape as both arguments keeps the grid upright. A turned grid would move the mass
    // to other bins.
    ASSERT_TRUE(d.SIFT_descriptor(Ramp(64, rising), ShapeOf({{30, 31}, {33, 34}}),
                                  ShapeOf({{30, 31}, {33, 34}}), out));
    // This sums the first landmark's 128 values only, although the row holds 256.
    const std::vector<double> m2 = OrientationMass(out.ptr<float>());
    EXPECT_GT(m2[bin], 1.0);
    for (size_t o = 0; o < 8; ++o) {
      if (o != bin) {
        EXPECT_LT(m2[o], 1e-5 * m2[bin]) << rising << " bin " << o;
      }
    }
  }
}

TEST(Descriptor, HistogramReadsOnlyTheInnerPixelsOfAPatch) {
  const cv::Mat patch = geometry_test::Texture(32, 32, 1, 21);
  cv::Mat mag, ori;
  ASSERT_TRUE(descriptor::initImg(patch, mag, ori));
  cv::Mat noisyMag = mag.clone(), noisyOri = ori.clone();
  for (int k = 0; k < 32; ++k) {
    // The four points walk along the top, bottom, left and right edges at once; cv::Point takes x
    // before y. The corners are simply written twice.
    for (const cv::Point p : {cv::Point(k, 0), cv::Point(k, 31), cv::Point(0, k), cv::Point(31, k)}) {
      // Magnitudes this large would swamp the histogram if even one edge pixel were read.
      noisyMag.at<float>(p) = 1e6f;
      noisyOri.at<float>(p) = 1.0f;
    }
  }
  // descr_hist writes into a row the caller has already sized; a row of 100 columns is refused in
  // the bad-input test below.
  cv::Mat a = cv::Mat::zeros(1, 128, CV_32F), b = cv::Mat::zeros(1, 128, CV_32F);
  ASSERT_TRUE(descriptor::desc.descr_hist(mag, ori, a));
  ASSERT_TRUE(descriptor::desc.descr_hist(noisyMag, noisyOri, b));
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  // Without this, two empty histograms would pass the comparison above.
  EXPECT_GT(cv::norm(a), 0.0);
}

TEST(Descriptor, OrientationBinEightWrapsToZero) {
  // A tiny negative angle wraps to 2 pi in single precision, whose bin
  // position is 8.0: it spreads into bins 0 and 1 of the same cells (bin 1
  // with weight 0), exactly like angle 0.
  const float angle = -1e-9f;
  // Floats near 6.28 are about 5e-7 apart, so adding -1e-9 is lost and the sum is 6.2831855
  // exactly. The assertion guards the premise: a product just below 8 would never reach the wrap.
  ASSERT_EQ((angle + 6.2831855f) * 1.2732395f, 8.0f);
  const cv::Mat mag(32, 32, CV_32F, cv::Scalar(1.0f));
  cv::Mat a = cv::Mat::zeros(1, 128, CV_32F), b = cv::Mat::zeros(1, 128, CV_32F);
  ASSERT_TRUE(descriptor::desc.descr_hist(mag, cv::Mat(32, 32, CV_32F, cv::Scalar(angle)), a));
  ASSERT_TRUE(descriptor::desc.descr_hist(mag, cv::Mat(32, 32, CV_32F, cv::Scalar(0.0f)), b));
  EXPECT_GT(cv::norm(b), 1.0);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(Descriptor, MaskSelectsTheDescribedLandmarks) {
  const cv::Mat image = geometry_test::Texture(120, 120, 1, 22);
  const ShapeVec shape = ShapeOf(IrregularPoints(5, 60, 60, 30));
  const ShapeVec mean = ShapeOf(IrregularPoints(5, 0, 0, 1));
  cv::Mat none = cv::Mat::zeros(1, 5, CV_16U), out;
  // An empty selection is no error. The row still gets its full 5 * 128 columns, so block
  // positions do not depend on the mask.
  ASSERT_TRUE(descriptor::desc.Compute(image, shape, mean, none, out));
  ASSERT_EQ(out.size(), cv::Size(640, 1));
  EXPECT_EQ(cv::countNonZero(out), 0);

  cv::Mat all(1, 5, CV_16U, cv::Scalar(1)), full;
  ASSERT_TRUE(descriptor::desc.Compute(image, shape, mean, all, full));
  for (int k = 0; k < 5; ++k) {
    cv::Mat only = cv::Mat::zeros(5, 1, CV_16U);  // a column works as well
    // The value 7 shows that a landmark is chosen by a non-zero entry and not by the value 1.
    only.at<ushort>(k) = 7;
    cv::Mat row(1, 640, CV_32F, cv::Scalar(3));  // reused: zeroed first
    ASSERT_TRUE(descriptor::desc.Compute(image, shape, mean, only, row));
    for (int j = 0; j < 5; ++j) {
      const cv::Mat block = row.colRange(128 * j, 128 * j + 128);
      if (j == k) {
        // Exact equality means that leaving landmarks out does not disturb the others. If scale
        // and rotation were fitted to the chosen points alone, this would fail.
        EXPECT_EQ(cv::norm(block, full.colRange(128 * j, 128 * j + 128), cv::NORM_INF), 0.0);
        EXPECT_GT(cv::norm(block), 0.5);
      } else {
        EXPECT_EQ(cv::countNonZero(block), 0) << k << " " << j;
      }
    }
  }
}

TEST(Descriptor, RotatingImageAndShapeTogetherKeepsTheDescriptor) {
  const cv::Mat image = geometry_test::Texture(200, 200, 1, 23);
  const std::vector<cv::Point2f> pts = IrregularPoints(6, 100, 100, 35);
  const ShapeVec mean = ShapeOf(pts);
  cv::Mat mask(1, 6, CV_16U, cv::Scalar(1)), base;
  ASSERT_TRUE(descriptor::desc.Compute(image, ShapeOf(pts), mean, mask, base));
  for (double degrees : {25.0, -60.0}) {
    const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(100, 100), degrees, 1.0);
    cv::Mat turned;
    // Without the inverse flag, warpAffine takes the matrix as the forward map, so image content
    // moves exactly as cv::transform moves the points below.
    cv::warpAffine(image, turned, rot, image.size(), cv::INTER_LINEAR);
    std::vector<cv::Point2f> moved;
    cv::transform(pts, moved, rot);
    cv::Mat out;
    ASSERT_TRUE(descriptor::desc.Compute(turned, ShapeOf(moved), mean, mask, out));
    for (int k = 0; k < 6; ++k) {
      const cv::Mat a = base.colRange(128 * k, 128 * k + 128), b = out.colRange(128 * k, 128 * k + 128);
      // Blocks are close to unit length, so the dot product is nearly the cosine between them. The
      // margin below 1 allows for the image being resampled.
      EXPECT_GT(a.dot(b), 0.95) << degrees << " landmark " << k;
    }
    // Without the shape's rotation the descriptors do change.
    cv::Mat unturned;
    // With the moved shape as its own mean, the fitted rotation is zero: the patches stay upright
    // while the content under them has turned.
    ASSERT_TRUE(descriptor::desc.Compute(turned, ShapeOf(moved), ShapeOf(moved), mask, unturned));
    EXPECT_LT(base.colRange(0, 128).dot(unturned.colRange(0, 128)), 0.9);
  }
}

// Landmarks just outside the image at a small patch scale: the bilinear
// border still carries the edge pixels into the patch, so each block must
// be the one the unskipped warp gives; far enough out both are zero.
TEST(Descriptor, LandmarksJustOutsideTheImageAreWarpedLikeAnyOther) {
  const cv::Mat image = geometry_test::Texture(60, 60, 1, 25);
  const std::vector<cv::Point2f> pts = {
      {-0.5f, 30}, {-1.5f, 20}, {-2.5f, 40}, {-3.5f, 25}, {-6.0f, 30},  // left edge
      {30, -0.5f}, {20, -1.5f}, {40, -2.5f}, {25, -3.5f}, {30, -6.0f},  // top edge
      {-1.2f, -1.2f}, {60.5f, 30}, {30, 61.5f}, {65.0f, 30},
  };
  const int n = static_cast<int>(pts.size());
  // The mean shape is the shape, centred and enlarged 20 times: a patch
  // factor of 1 / 20, so each patch spans under two image pixels.
  cv::Point2f centre(0, 0);
  for (const cv::Point2f& p : pts) centre += p * (1.0f / static_cast<float>(n));
  std::vector<cv::Point2f> big;
  for (const cv::Point2f& p : pts) big.push_back((p - centre) * 20.0f);
  const ShapeVec shape = ShapeOf(pts), mean = ShapeOf(big);
  float scale = 0, angle = 0;
  ASSERT_TRUE(descriptor::shape_ori(shape, mean, scale, angle));
  // The scale is the mean shape's size over the shape's size, hence 20 here and 1 / scale as the
  // patch factor below.
  ASSERT_NEAR(scale, 20.0f, 1e-3f);

  cv::Mat mask(1, n, CV_16U, cv::Scalar(1)), out;
  ASSERT_TRUE(descriptor::desc.Compute(image, shape, mean, mask, out));
  int described = 0;
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(testing::Message() << "landmark " << k << " at " << pts[static_cast<size_t>(k)]);
    SimilarityTrans trans;
    // Patch pixel (16, 16) falls on the landmark, and the 32 pixels cover 32 / 20 = 1.6 image
    // pixels. A patch therefore reaches about 0.8 pixels to each side.
    trans.setTransMatrix(pts[static_cast<size_t>(k)], cv::Point2f(16, 16), angle, 1.0f / scale);
    cv::Mat patch(32, 32, CV_8UC1), hist;
    cv::warpAffine(image, patch, trans.invM, cv::Size(32, 32), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    ASSERT_TRUE(descriptor::desc.sift(patch, hist));
    EXPECT_EQ(cv::norm(out.colRange(128 * k, 128 * k + 128), hist, cv::NORM_INF), 0.0);
    if (cv::countNonZero(hist) > 0) ++described;
  }
  // The edge pixels do reach most of the near landmarks' patches.
  EXPECT_GE(described, 6);
}

TEST(Descriptor, BadInputIsRejectedAndOutOfImageLandmarksGiveZeros) {
  const cv::Mat image = geometry_test::Texture(60, 60, 1, 24);
  // Only the first landmark is usable: the others are far outside, not a number, and too large for
  // any pixel index.
  const ShapeVec shape = ShapeOf({{30, 30}, {-500, 20}, {std::nanf(""), 5}, {1e30f, 1e30f}});
  const ShapeVec mean = ShapeOf(IrregularPoints(4, 0, 0, 1));
  cv::Mat mask(1, 4, CV_16U, cv::Scalar(1)), out;
  ASSERT_TRUE(descriptor::desc.Compute(image, shape, mean, mask, out));
  EXPECT_TRUE(geometry_test::AllFinite(out));
  // Landmark 0 is left out because the NaN and the huge point belong to the same shape that scale
  // and rotation are fitted to. Its block only has to be finite.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(cv::countNonZero(out.colRange(128 * k, 128 * k + 128)), 0) << k;

  DataLogCapture log;
  // The odd size and the value 5 act as a marker: a refused call must neither resize nor overwrite
  // the output.
  cv::Mat kept(1, 3, CV_32F, cv::Scalar(5));
  EXPECT_FALSE(descriptor::desc.Compute(cv::Mat(60, 60, CV_8UC3), shape, mean, mask, kept));
  EXPECT_FALSE(descriptor::desc.Compute(image, shape, mean, cv::Mat(1, 3, CV_16U), kept));
  EXPECT_FALSE(descriptor::desc.Compute(image, shape, mean, cv::Mat(1, 4, CV_8U), kept));
  EXPECT_EQ(kept.cols, 3);
  EXPECT_EQ(kept.at<float>(0, 0), 5.f);
  cv::Mat shortRow = cv::Mat::zeros(1, 100, CV_32F);
  const cv::Mat map(32, 32, CV_32F, cv::Scalar(1));
  EXPECT_FALSE(descriptor::desc.descr_hist(map, map, shortRow));
  EXPECT_FALSE(descriptor::desc.descr_hist(map, cv::Mat(31, 32, CV_32F), shortRow));
  EXPECT_TRUE(log.has("Compute: image is not 8-bit single-channel"));
  EXPECT_TRUE(log.has("Compute: mask needs 4 unsigned 16-bit entries"));
}

// --- whole-image descriptor ---------------------------------------------------

TEST(SiftDesc, GradientMapsDifferenceColumnsJAndJPlusTwo) {
  cv::Mat image(5, 8, CV_8UC1, cv::Scalar(10));
  // The end of colRange is excluded, so columns 4 to 7 become 30.
  image.colRange(4, 8).setTo(30);  // step between columns 3 and 4
  image.row(0).setTo(0);
  SIFT_Desc d;
  cv::Mat mag, ori;
  ASSERT_TRUE(d.initImg(image, mag, ori));
  // dx at column j is I(j + 2) - I(j): non-zero at columns 2 and 3.
  EXPECT_EQ(mag.at<float>(2, 1), 0.f);
  // Column 2 is I(4) - I(2) = 30 - 10 = 20 and column 3 is I(5) - I(3) = 20; at columns 1 and 4
  // both samples lie on the same side of the step.
  EXPECT_EQ(mag.at<float>(2, 2), 20.f);
  EXPECT_EQ(mag.at<float>(2, 3), 20.f);
  EXPECT_EQ(mag.at<float>(2, 4), 0.f);
  EXPECT_NEAR(ori.at<float>(2, 2), 0.0, 1e-6);
  // dy = I(i-1) - I(i+1): row 1 sees the dark row 0 above, pointing down.
  EXPECT_NEAR(ori.at<float>(1, 0), 1.5 * CV_PI, 1e-2);
  // Rows 0 and 4 and the last two columns are not written.
  EXPECT_EQ(cv::countNonZero(mag.row(0)) + cv::countNonZero(mag.row(4)), 0);
  // Column j reads j + 2, so with 8 columns the last one that can be computed is 5.
  EXPECT_EQ(cv::countNonZero(mag.colRange(6, 8)), 0);
  double lo = 0, hi = 0;
  cv::minMaxLoc(ori, &lo, &hi);
  // Angles lie in [0, 2 pi). Row 1 tests this: dy = 0 - 10 is negative, and its angle of -90
  // degrees has to come out as 270.
  EXPECT_GE(lo, 0.0);
  EXPECT_LT(hi, 2 * CV_PI);
}

// SIFT_Desc keeps its feature list between calls, so repeating a call on one object gives another
// result, while a new object repeats the first. Callers that need independent descriptors need a
// new object each time.
TEST(SiftDesc, DescriptorsCarryOverBetweenCallsOnOneObject) {
  const cv::Mat image = geometry_test::Texture(128, 128, 1, 25);
  const ShapeVec shape = ShapeOf(IrregularPoints(4, 64, 64, 30));
  const ShapeVec mean = ShapeOf(Similar(IrregularPoints(4, 0, 0, 30), 1.0, 0.3, 0, 0));
  SIFT_Desc first;
  cv::Mat mag, ori, a, b, c;
  ASSERT_TRUE(first.initImg(image, mag, ori));
  ASSERT_TRUE(first.SIFT_descriptor(mag, ori, shape, mean, a));
  ASSERT_TRUE(first.SIFT_descriptor(mag, ori, shape, mean, b));
  SIFT_Desc fresh;
  ASSERT_TRUE(fresh.SIFT_descriptor(mag, ori, shape, mean, c));
  ASSERT_EQ(a.size(), cv::Size(512, 1));
  EXPECT_EQ(cv::norm(a, c, cv::NORM_INF), 0.0);
  // The second call adds its histograms onto the normalised values.
  EXPECT_GT(cv::norm(a, b, cv::NORM_INF), 0.0);
  EXPECT_EQ(first.base_scale, 1.5f);
  ASSERT_EQ(first.features.size(), 4u);
  EXPECT_EQ(first.features[2].length, 128);
  // A ShapeVec holds all x values first and then all y values, so row 2 is the x of landmark 2.
  EXPECT_EQ(first.features[2].x, shape(2, 0));
  // Each block is unit length after the final normalisation.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(cv::norm(b.colRange(128 * k, 128 * k + 128)), 1.0, 5e-3);
}

TEST(SiftDesc, RotatedGridFollowsTheShapeOrientation) {
  // Rotating image and landmarks together about the image centre, with the
  // mean shape fixed, rotates the grid with them.
  const cv::Mat image = geometry_test::Texture(160, 160, 1, 26);
  const std::vector<cv::Point2f> pts = IrregularPoints(5, 80, 80, 30);
  SIFT_Desc d0;
  cv::Mat base;
  ASSERT_TRUE(d0.SIFT_descriptor(image, ShapeOf(pts), ShapeOf(pts), base));
  const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(80, 80), 40, 1.0);
  cv::Mat turned;
  cv::warpAffine(image, turned, rot, image.size(), cv::INTER_LINEAR);
  std::vector<cv::Point2f> moved;
  cv::transform(pts, moved, rot);
  // A second object is needed here, since d0 still holds the histograms of the unturned image.
  SIFT_Desc d1;
  cv::Mat out;
  ASSERT_TRUE(d1.SIFT_descriptor(turned, ShapeOf(moved), ShapeOf(pts), out));
  for (int k = 0; k < 5; ++k) {
    EXPECT_GT(base.colRange(128 * k, 128 * k + 128).dot(out.colRange(128 * k, 128 * k + 128)), 0.9) << k;
  }
}

TEST(SiftDesc, PointFormAndBadInput) {
  const cv::Mat image = geometry_test::Texture(64, 64, 1, 27);
  SIFT_Desc d;
  cv::Mat out(1, 5, CV_32F);  // wrong size: recreated
  ASSERT_TRUE(d.SIFT_descriptor(image, std::vector<cv::Point>{{20, 20}, {40, 44}, {-100, 3}}, out));
  ASSERT_EQ(out.size(), cv::Size(384, 1));
  // The point form has no mean shape to compare with, so the grid stays upright.
  EXPECT_EQ(d.orientation, 0.f);
  EXPECT_GT(cv::norm(out.colRange(0, 128)), 0.5);
  // Entirely outside: no pixel contributes, the zero block stays zero.
  EXPECT_EQ(cv::countNonZero(out.colRange(256, 384)), 0);

  DataLogCapture log;
  cv::Mat mag, ori;
  EXPECT_FALSE(d.initImg(cv::Mat(10, 10, CV_8UC3), mag, ori));
  EXPECT_FALSE(d.SIFT_descriptor(cv::Mat(10, 10, CV_32F, cv::Scalar(1)), cv::Mat(9, 10, CV_32F),
                                 ShapeOf({{1, 1}}), ShapeOf({{1, 1}}), out));
  d.base_scale = -1;
  EXPECT_FALSE(d.descr_hist(cv::Mat(10, 10, CV_32F, cv::Scalar(1)), cv::Mat(10, 10, CV_32F, cv::Scalar(1))));
  EXPECT_TRUE(log.has("SIFT_descriptor: gradient maps of unequal size or type"));
}

}  // namespace
