// The face crop against cv::warpAffine with the transform worked out by
// hand from a known placement of the reference face, the BGRA and RGBA
// buffer forms, and the illumination measure against hand computations.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "face_crop.hpp"

namespace {

using Points = std::vector<cv::Point2f>;

// k runs from 0 to 6 and is not checked.
cv::Point2f RefKey(int k) {
  return {vyzel::crop::kReferenceKeyX[k], vyzel::crop::kReferenceKeyY[k]};
}

// The mean of the seven reference keys, summed in double so that rounding happens just once, in
// the conversion to float. The expected results below put this point at the centre of the crop.
cv::Point2f RefCentroid() {
  double x = 0, y = 0;
  for (int k = 0; k < 7; ++k) {
    x += RefKey(k).x;
    y += RefKey(k).y;
  }
  return {static_cast<float>(x / 7), static_cast<float>(y / 7)};
}

// A known placement of the reference face in the image: scale sigma,
// rotation theta (radians), then a shift.
struct Placement {
  double sigma = 1.0, theta = 0.0, tx = 0.0, ty = 0.0;
  // Rotates and scales about the origin, then shifts. With sigma 2, theta 0 and a shift of (10,
  // 5), the point (3, 4) goes to (16, 13).
  cv::Point2f operator()(cv::Point2f r) const {
    const double c = std::cos(theta) * sigma, s = std::sin(theta) * sigma;
    return {static_cast<float>(c * r.x - s * r.y + tx), static_cast<float>(s * r.x + c * r.y + ty)};
  }
};

// A list of `count` points whose key points are the placed reference keys;
// the others are spread around the face (and mapped like every point).
Points PlacedLandmarks(int count, const Placement& place) {
  Points pts;
  // Filler points run from (20, 100) for index 0 to (162, 29) for index 71, before placement. They
  // have to be written first, because the loop below overwrites those at the key indexes.
  for (int i = 0; i < count; ++i) pts.push_back(place({20.0f + 2.0f * i, 100.0f - i}));
  // keys is read seven times without a check, so count must be one that has an index table; the
  // tests here use 7, 15 and 72.
  const int* keys = vyzel::crop::KeyPointIndexes(count);
  for (int k = 0; k < 7; ++k) pts[static_cast<size_t>(keys[k])] = place(RefKey(k));
  return pts;
}

// Where a reference point lands in a rows x cols crop of ratio e.
cv::Point2f Expected(cv::Point2f r, int rows, int cols, float e) {
  // k is the number of crop pixels per reference unit: 128 rows at ratio 2 give 1, and 100 rows at
  // ratio 2.5 give 0.625. The column count has no part in the scale and just moves the centre. The
  // halving below is integer division, so 255 rows centre at 127.
  const float k = static_cast<float>(rows) / e / 64.0f;
  const cv::Point2f c = RefCentroid();
  return {(r.x - c.x) * k + static_cast<float>(cols / 2), (r.y - c.y) * k + static_cast<float>(rows / 2)};
}

// The image -> crop matrix of a placement, from the closed form.
cv::Mat ExpectedMatrix(const Placement& p, int rows, int cols, float e) {
  // This undoes the placement and then applies the crop scale, hence the division by sigma and the
  // negated angle. With sigma 2, no rotation, a shift of 10 in x and a 128 x 128 crop at ratio 2,
  // k is 0.5: image x = 10 + 2r goes to 0.5 (10 + 2r) - 5 - g.x + 64 = r - g.x + 64, the same as
  // Expected gives.
  const double k = rows / static_cast<double>(e) / 64.0 / p.sigma;
  const double c = std::cos(-p.theta) * k, s = std::sin(-p.theta) * k;
  const cv::Point2f g = RefCentroid();
  // The centroid is in reference units, which sigma has not stretched, so it takes the scale
  // without the division by sigma. Using k here would be wrong for placements with sigma other
  // than 1.
  const double kr = rows / static_cast<double>(e) / 64.0;
  cv::Mat a = (cv::Mat_<double>(2, 3) << c, -s, 0, s, c, 0);
  // The shift of the placement goes through the rotated and scaled part before it is subtracted,
  // because it is measured in image pixels. The centroid and the crop centre are then added in
  // crop pixels.
  a.at<double>(0, 2) = -(c * p.tx - s * p.ty) - kr * g.x + cols / 2;
  a.at<double>(1, 2) = -(s * p.tx + c * p.ty) - kr * g.y + rows / 2;
  return a;
}

// A smooth colour image, so that the rounding of two equal transforms moves
// a bilinear sample by a level at most.
cv::Mat SmoothImage(int rows, int cols) {
  cv::Mat img(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      // The three channels vary in different ways, so swapped channels or swapped axes would show
      // in a comparison. The values stay within 28 to 228, 40 to 190 and 50 to 200, so nothing
      // saturates and flattens the gradient.
      img.at<cv::Vec3b>(y, x) = cv::Vec3b(
          cv::saturate_cast<uchar>(128 + 100 * std::sin(x / 23.0) * std::cos(y / 29.0)),
          cv::saturate_cast<uchar>(40 + x * 150.0 / cols),
          cv::saturate_cast<uchar>(200 - y * 150.0 / rows));
    }
  }
  return img;
}

// 128 / 2 / 64 = 1 and the placement is the identity, so the crop is a pure shift: a point keeps
// its offset from the centroid and has 64 added.
TEST(CropFace, ReferenceScaledByOneAndCentredAt64For128AndRatio2) {
  const cv::Mat img = SmoothImage(200, 200);
  const Points pts = PlacedLandmarks(72, Placement{});  // the reference itself
  cv::Mat crop;
  Points out;
  ASSERT_TRUE(cropFace(img, pts, 128, 128, 2.0f, crop, out));
  ASSERT_EQ(out.size(), 72u);
  const cv::Point2f g = RefCentroid();
  for (int k = 0; k < 7; ++k) {
    const cv::Point2f got = out[static_cast<size_t>(vyzel::crop::KeyPointIndexes(72)[k])];
    EXPECT_NEAR(got.x, RefKey(k).x - g.x + 64, 1e-3) << k;
    EXPECT_NEAR(got.y, RefKey(k).y - g.y + 64, 1e-3) << k;
  }
  // Every other point moves with the same unit similarity.
  EXPECT_NEAR(out[0].x, pts[0].x - g.x + 64, 1e-3);
  EXPECT_NEAR(out[71].y, pts[71].y - g.y + 64, 1e-3);
}

// Checks pixels and points against a matrix that is built from the placement and not from the
// landmarks, so an error in how cropFace derives its transform cannot cancel out.
TEST(CropFace, MatchesWarpAffineWithTheHandTransform) {
  const cv::Mat img = SmoothImage(480, 640);
  struct Case {
    int count, rows, cols;
    float ratio;
    Placement place;
  };
  // The rows cover the three landmark counts, both directions of rotation, no rotation, and an odd
  // side. The last one has scale 100 / 2.5 / 64 = 0.625 and its centre at x 80, y 50, so mixing up
  // rows and columns would fail.
  const Case cases[] = {
      {72, 200, 200, 3.0f, {1.7, 0.35, 180, 60}},
      {15, 128, 128, 2.0f, {2.2, -0.2, 250, 120}},
      {7, 255, 255, 1.5f, {1.0, 0.0, 300, 200}},
      {72, 100, 160, 2.5f, {1.3, 0.1, 200, 150}},  // not square: centred across the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " points, " + std::to_string(c.rows) + " x " +
                 std::to_string(c.cols));
    const Points pts = PlacedLandmarks(c.count, c.place);
    cv::Mat crop;
    Points out;
    ASSERT_TRUE(cropFace(img, pts, c.rows, c.cols, c.ratio, crop, out));
    ASSERT_EQ(crop.type(), CV_8UC4);
    ASSERT_EQ(crop.size(), cv::Size(c.cols, c.rows));

    cv::Mat warped, expected;
    // Without WARP_INVERSE_MAP, warpAffine takes the image to crop matrix and inverts it itself,
    // which is the direction ExpectedMatrix gives. Pixels that fall outside the image become 0.
    cv::warpAffine(img, warped, ExpectedMatrix(c.place, c.rows, c.cols, c.ratio),
                   cv::Size(c.cols, c.rows), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    // The conversion sets alpha to 255 for border pixels too, so the crop has to be opaque even
    // where it shows no image.
    cv::cvtColor(warped, expected, cv::COLOR_BGR2BGRA);
    // NORM_INF is the largest difference in a single channel of a single pixel. Two levels allow
    // for rounding between two separately computed matrices, while a shifted or turned crop would
    // be spread over far more.
    EXPECT_LE(cv::norm(crop, expected, cv::NORM_INF), 2.0);

    ASSERT_EQ(out.size(), static_cast<size_t>(c.count));
    const int* keys = vyzel::crop::KeyPointIndexes(c.count);
    for (int k = 0; k < 7; ++k) {
      const cv::Point2f want = Expected(RefKey(k), c.rows, c.cols, c.ratio);
      EXPECT_NEAR(out[static_cast<size_t>(keys[k])].x, want.x, 2e-3) << k;
      EXPECT_NEAR(out[static_cast<size_t>(keys[k])].y, want.y, 2e-3) << k;
    }
    // A point that is no key point maps with the same matrix.
    const cv::Mat a = ExpectedMatrix(c.place, c.rows, c.cols, c.ratio);
    const cv::Point2f p = pts[2];
    // Multiplies out the matrix by hand for one point, so the mapping of the points is checked
    // independently of warpAffine.
    EXPECT_NEAR(out[2].x, a.at<double>(0, 0) * p.x + a.at<double>(0, 1) * p.y + a.at<double>(0, 2),
                2e-3);
    EXPECT_NEAR(out[2].y, a.at<double>(1, 0) * p.x + a.at<double>(1, 1) * p.y + a.at<double>(1, 2),
                2e-3);
  }
}

// The ratio 255 / 64 makes the scale exactly 1. With 7 landmarks the whole list consists of key
// points, so the mean of the output is where the centroid landed: 255 / 2 in integers, 127 and not
// 127.5.
TEST(CropFace, OddRowCountCentresAtTheHalvedRowCount) {
  const cv::Mat img = SmoothImage(300, 300);
  const Points pts = PlacedLandmarks(7, Placement{1.0, 0.0, 80, 90});
  cv::Mat crop;
  Points out;
  ASSERT_TRUE(cropFace(img, pts, 255, 255, 255.0f / 64.0f, crop, out));
  double x = 0, y = 0;
  for (const auto& p : out) {
    x += p.x;
    y += p.y;
  }
  EXPECT_NEAR(x / 7, 127.0, 1e-3);
  EXPECT_NEAR(y / 7, 127.0, 1e-3);
}

TEST(CropFace, GreyAndFourChannelImagesGiveOpaqueBgraCrops) {
  const cv::Mat bgr = SmoothImage(240, 240);
  const Points pts = PlacedLandmarks(72, Placement{1.2, 0.0, 40, 30});
  cv::Mat fromBgr, fromBgra, fromGrey;
  Points out;
  ASSERT_TRUE(cropFace(bgr, pts, 96, 96, 2.0f, fromBgr, out));
  cv::Mat bgra, grey;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  // Alpha 7 in the input would show up in the crop if it were copied or interpolated. The exact
  // match with the three-channel crop below rules that out.
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 7; });
  ASSERT_TRUE(cropFace(bgra, pts, 96, 96, 2.0f, fromBgra, out));
  EXPECT_EQ(cv::norm(fromBgr, fromBgra, cv::NORM_INF), 0.0);  // alpha 255 everywhere
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  ASSERT_TRUE(cropFace(grey, pts, 96, 96, 2.0f, fromGrey, out));
  ASSERT_EQ(fromGrey.type(), CV_8UC4);
  std::vector<cv::Mat> planes;
  cv::split(fromGrey, planes);
  // Grey input has to give equal colour channels; the first and the third are compared here.
  EXPECT_EQ(cv::norm(planes[0], planes[2], cv::NORM_INF), 0.0);
  // The comparison gives a mask that is nonzero where alpha differs from 255, so a count of 0
  // means that the whole crop is opaque.
  EXPECT_EQ(cv::countNonZero(planes[3] != 255), 0);
}

// The matrix wraps memory owned by the vector. Mat::create keeps existing storage when size and
// type already match, and callers with their own buffer depend on that: a replaced matrix would
// leave the buffer unwritten.
TEST(CropFace, WritesInPlaceIntoACropOfItsSizeAndType) {
  const cv::Mat img = SmoothImage(200, 200);
  const Points pts = PlacedLandmarks(72, Placement{1.5, 0.0, 20, 20});
  std::vector<unsigned char> buffer(64 * 48 * 4, 0);
  cv::Mat crop(64, 48, CV_8UC4, buffer.data());
  Points out;
  ASSERT_TRUE(cropFace(img, pts, 64, 48, 3.0f, crop, out));
  EXPECT_EQ(crop.data, buffer.data());
  // The buffer starts as zeros, so 255 in the alpha byte of the first pixel shows that the crop
  // really arrived there.
  EXPECT_EQ(buffer[3], 255);
}

TEST(CropFace, RefusesWhatItCannotCropAndLeavesTheOutputs) {
  const cv::Mat img = SmoothImage(120, 120);
  const Points good = PlacedLandmarks(72, Placement{1.0, 0.0, 10, 10});
  Points nan = good;
  // One bad coordinate among 72 points has to be enough to refuse the list.
  nan[5].x = std::numeric_limits<float>::quiet_NaN();
  // Points that all coincide have no spread, so neither a scale nor a rotation can be worked out
  // from them.
  Points coincident(72, cv::Point2f(50, 50));
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    cv::Mat image;
    Points pts;
    int rows, cols;
    float ratio;
  };
  // Each row departs from a 64 x 64 crop at ratio 2 of a valid image in one argument, so a refusal
  // can be put down to that argument.
  const Case cases[] = {
      {"no landmarks", img, {}, 64, 64, 2.0f},
      {"71 landmarks", img, Points(good.begin(), good.end() - 1), 64, 64, 2.0f},
      {"6 landmarks", img, Points(good.begin(), good.begin() + 6), 64, 64, 2.0f},
      {"a NaN landmark", img, nan, 64, 64, 2.0f},
      {"coincident key points", img, coincident, 64, 64, 2.0f},
      {"ratio 0", img, good, 64, 64, 0.0f},
      {"ratio below 0", img, good, 64, 64, -1.0f},
      {"ratio NaN", img, good, 64, 64, std::numeric_limits<float>::quiet_NaN()},
      {"ratio infinite", img, good, 64, 64, inf},
      {"0 rows", img, good, 0, 64, 2.0f},
      {"negative cols", img, good, 64, -4, 2.0f},
      {"rows past the limit", img, good, vyzel::crop::kMaxCropSide + 1, 64, 2.0f},
      {"empty image", cv::Mat(), good, 64, 64, 2.0f},
      {"16-bit image", cv::Mat(120, 120, CV_16UC3, cv::Scalar::all(0)), good, 64, 64, 2.0f},
      {"two channels", cv::Mat(120, 120, CV_8UC2, cv::Scalar::all(0)), good, 64, 64, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The size, type and content differ from those of a real result. Allocating the output before
    // the checks are done would change the data pointer, and writing to it would change the 9.
    cv::Mat crop(3, 3, CV_8UC1, cv::Scalar(9));
    const uchar* before = crop.data;
    Points out{{1, 2}};
    EXPECT_FALSE(cropFace(c.image, c.pts, c.rows, c.cols, c.ratio, crop, out));
    EXPECT_EQ(crop.data, before);
    EXPECT_EQ(crop.at<uchar>(1, 1), 9);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], cv::Point2f(1, 2));
  }
}

// Landmarks as ints, from a placement.
std::vector<int> IntLandmarks(int count, const Placement& place) {
  // The result is interleaved as x0, y0, x1, y1 and so on, so 72 points give 144 ints. The casts
  // drop the fraction: 41.9 becomes 41.
  std::vector<int> ints;
  for (const auto& p : PlacedLandmarks(count, place)) {
    ints.push_back(static_cast<int>(p.x));
    ints.push_back(static_cast<int>(p.y));
  }
  return ints;
}

// Runs both forms on the same picture and the same points, and then compares the image form with
// cropFace itself.
TEST(CropFaceImg, ImageFormIsBgraAndTheExportedFormRgba) {
  const cv::Mat bgr = SmoothImage(160, 200);
  std::vector<int> pts = IntLandmarks(72, Placement{1.4, 0.1, 40, 10});
  const int rows = 80, cols = 80;
  std::vector<unsigned char> bgraOut(rows * cols * 4), rgbaOut(rows * cols * 4);
  std::vector<int> p1(144), p2(144);
  ASSERT_EQ(CropFaceImg(bgr, pts.data(), 72, rows, cols, 3.0f, bgraOut.data(), p1.data()), 0);

  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  // The same pixels go in with red and blue exchanged, so the result has to equal the first one
  // with channels 0 and 2 exchanged.
  ASSERT_EQ(CropFaceImg(rgba.data, bgr.rows, bgr.cols, 1, pts.data(), 72, rows, cols, 3.0f,
                        rgbaOut.data(), p2.data()),
            0);
  EXPECT_EQ(p1, p2);
  for (size_t i = 0; i < bgraOut.size(); i += 4) {
    ASSERT_EQ(rgbaOut[i], bgraOut[i + 2]) << i;
    ASSERT_EQ(rgbaOut[i + 1], bgraOut[i + 1]) << i;
    ASSERT_EQ(rgbaOut[i + 2], bgraOut[i]) << i;
    ASSERT_EQ(rgbaOut[i + 3], 255) << i;
  }
  // The image form is cropFace's crop, byte for byte, and its points
  // truncated toward zero.
  Points fpts;
  // cropFace has to start from the truncated ints that CropFaceImg was given. The unrounded
  // placement would lead to a slightly different transform, and the byte comparison would fail.
  for (int i = 0; i < 72; ++i) fpts.emplace_back(pts[2 * i], pts[2 * i + 1]);
  cv::Mat crop;
  Points mapped;
  ASSERT_TRUE(cropFace(bgr, fpts, rows, cols, 3.0f, crop, mapped));
  EXPECT_EQ(0, std::memcmp(crop.data, bgraOut.data(), bgraOut.size()));
  for (int i = 0; i < 72; ++i) {
    // The mapped points are cut toward zero and not rounded, so 12.9 is expected as 12.
    EXPECT_EQ(p1[2 * i], static_cast<int>(mapped[i].x));
    EXPECT_EQ(p1[2 * i + 1], static_cast<int>(mapped[i].y));
  }
}

TEST(CropFaceImg, RefusalsWriteNothing) {
  const int imgRows = 60, imgCols = 70, rows = 32, cols = 32;
  cv::Mat rgba(imgRows, imgCols, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  std::vector<int> pts = IntLandmarks(15, Placement{0.5, 0.0, 5, 5});
  // These are the exact sizes needed: 60 x 70 x 4 = 16800 bytes for the image and 32 x 32 x 4 =
  // 4096 for the crop.
  const size_t rgbaLen = imgRows * imgCols * 4, outLen = rows * cols * 4;
  // Eight guard bytes follow the crop. The fill pattern covers the whole buffer, so both a partial
  // result and a write past the end can be seen.
  std::vector<unsigned char> out(outLen + 8, 0xAB);
  // 15 points need 30 ints; the other 10 are guards, filled with the same marker.
  std::vector<int> outPts(40, -7);
  struct Case {
    const char* what;
    const unsigned char* rgba;
    size_t rgbaLen;
    int imgRows, imgCols, type;
    const int* pts;
    int count, rows, cols;
    float ratio;
    unsigned char* out;
    size_t outLen;
    int* outPts;
    size_t outPtsCount;
  };
  unsigned char* o = out.data();
  int* op = outPts.data();
  const unsigned char* in = rgba.data;
  const int* p = pts.data();
  // The rows start from one valid call and spoil an argument or a pair of sizes. The short buffers
  // miss by the least that matters: one input byte, one output pixel, one output int. "overflowing
  // size" multiplies to 2^62 bytes, far past a 32-bit int. "huge crop" claims the largest possible
  // output length, so a length check alone would let it through and the crop size itself has to be
  // refused.
  const Case cases[] = {
      {"null image", nullptr, rgbaLen, imgRows, imgCols, 1, p, 15, rows, cols, 2, o, outLen, op, 30},
      {"short image", in, rgbaLen - 1, imgRows, imgCols, 1, p, 15, rows, cols, 2, o, outLen, op, 30},
      {"unknown type", in, rgbaLen, imgRows, imgCols, 3, p, 15, rows, cols, 2, o, outLen, op, 30},
      {"0 image rows", in, rgbaLen, 0, imgCols, 1, p, 15, rows, cols, 2, o, outLen, op, 30},
      {"overflowing size", in, rgbaLen, 1 << 30, 1 << 30, 1, p, 15, rows, cols, 2, o, outLen, op, 30},
      {"null points", in, rgbaLen, imgRows, imgCols, 1, nullptr, 15, rows, cols, 2, o, outLen, op, 30},
      {"14 points", in, rgbaLen, imgRows, imgCols, 1, p, 14, rows, cols, 2, o, outLen, op, 30},
      {"negative count", in, rgbaLen, imgRows, imgCols, 1, p, -15, rows, cols, 2, o, outLen, op, 30},
      {"null out", in, rgbaLen, imgRows, imgCols, 1, p, 15, rows, cols, 2, nullptr, outLen, op, 30},
      {"short out", in, rgbaLen, imgRows, imgCols, 1, p, 15, rows, cols, 2, o, outLen - 4, op, 30},
      {"null out points", in, rgbaLen, imgRows, imgCols, 1, p, 15, rows, cols, 2, o, outLen, nullptr, 30},
      {"short out points", in, rgbaLen, imgRows, imgCols, 1, p, 15, rows, cols, 2, o, outLen, op, 29},
      {"ratio 0", in, rgbaLen, imgRows, imgCols, 1, p, 15, rows, cols, 0, o, outLen, op, 30},
      {"0 crop rows", in, rgbaLen, imgRows, imgCols, 1, p, 15, 0, cols, 2, o, outLen, op, 30},
      {"huge crop", in, rgbaLen, imgRows, imgCols, 1, p, 15, 1 << 20, 1 << 20, 2, o, ~size_t{0}, op, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CropFaceImg(c.rgba, c.rgbaLen, c.imgRows, c.imgCols, c.type, c.pts, c.count, c.rows,
                          c.cols, c.ratio, c.out, c.outLen, c.outPts, c.outPtsCount),
              -1);
    // Both output buffers are checked after every refused call, guards included, so a write is
    // tied to the case named in the trace.
    for (unsigned char b : out) ASSERT_EQ(b, 0xAB);
    for (int v : outPts) ASSERT_EQ(v, -7);
  }
  // The short forms make the same checks apart from the lengths.
  EXPECT_EQ(CropFaceImg(nullptr, imgRows, imgCols, 1, pts.data(), 15, rows, cols, 2, o, op), -1);
  // The vector holds just 15 points, so a count of 16 has to be refused before the points are
  // read.
  EXPECT_EQ(CropFaceImg(rgba.data, imgRows, imgCols, 1, pts.data(), 16, rows, cols, 2, o, op), -1);
  EXPECT_EQ(CropFaceImg(rgba.data, imgRows, imgCols, 1, pts.data(), 15, rows, cols, -2, o, op), -1);
  const cv::Mat bgr(imgRows, imgCols, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(CropFaceImg(bgr, nullptr, 15, rows, cols, 2, o, op), -1);
  EXPECT_EQ(CropFaceImg(bgr, pts.data(), 15, rows, cols, 2, nullptr, op), -1);
  EXPECT_EQ(CropFaceImg(bgr, pts.data(), 15, rows, cols, 2, o, nullptr), -1);
  EXPECT_EQ(CropFaceImg(cv::Mat(), pts.data(), 15, rows, cols, 2, o, op), -1);
  for (unsigned char b : out) ASSERT_EQ(b, 0xAB);
  for (int v : outPts) ASSERT_EQ(v, -7);
  // And the checked form takes exactly-sized buffers.
  EXPECT_EQ(CropFaceImg(rgba.data, rgbaLen, imgRows, imgCols, 1, pts.data(), 15, rows, cols, 2.0f,
                        o, outLen, op, 30),
            0);
  // These are the first byte after the crop and the first int after the 15 pairs; unchanged
  // markers show that the successful call stayed within the stated lengths.
  EXPECT_EQ(out[outLen], 0xAB);
  EXPECT_EQ(outPts[30], -7);
}

TEST(BoundingBox, TruncatesTheExtents) {
  cv::Rect box;
  // x runs from 10.7 to 50.9 and y from 20.2 to 80.6: the origin becomes (10, 20), and the extents
  // 40.2 and 60.4 become 40 and 60.
  ASSERT_TRUE(boundingBox({{10.7f, 20.2f}, {50.9f, 80.6f}, {30, 40}}, box));
  EXPECT_EQ(box, cv::Rect(10, 20, 40, 60));
  // Negative coordinates are cut toward zero, so -3.5 gives -3 where rounding down would give -4.
  // The extents 5.5 and 1.5 become 5 and 1.
  ASSERT_TRUE(boundingBox({{-3.5f, -0.5f}, {2.0f, 1.0f}}, box));
  EXPECT_EQ(box, cv::Rect(-3, 0, 5, 1));
  const cv::Rect before = box;
  EXPECT_FALSE(boundingBox({}, box));
  EXPECT_FALSE(boundingBox({{std::numeric_limits<float>::infinity(), 0}}, box));
  // 3e9 is finite but greater than the largest 32-bit int, 2147483647, so it has no valid
  // conversion.
  EXPECT_FALSE(boundingBox({{3e9f, 0}}, box));
  // The three refused calls have to leave the box from the last success.
  EXPECT_EQ(box, before);
}

// Two landmarks spanning the box x 50 .. 150, y 70 .. 130: width 100 and
// height 60, centre (100, 100), so a frame pixel is (160 x 0.45) / 64 =
// 1.125 image pixels.
const Points kBox100x60{{50, 70}, {150, 130}};

TEST(GetIllumination, HandComputedValues) {
  cv::Mat grey100(240, 240, CV_8UC3, cv::Scalar::all(100));
  EXPECT_EQ(getIllumination(grey100, kBox100x60), 100);

  cv::Mat box(240, 240, CV_8UC3, cv::Scalar::all(0));
  // The white area is the landmark box with both end pixels included, hence 101 x 61. The measured
  // columns reach from x = 82 to about 117, well inside it, so the black surroundings must not
  // lower the mean.
  box(cv::Rect(50, 70, 101, 61)).setTo(cv::Scalar::all(255));
  EXPECT_EQ(getIllumination(box, kBox100x60), 255);

  // A white band x 91 .. 108: frame columns 32 + (x - 100) / 1.125 for
  // x in [91, 109) are columns 24 .. 39, half of the 32 measured columns
  // (at scale 1 it would be 18 of them).
  cv::Mat band(240, 240, CV_8UC1, cv::Scalar(0));
  band.colRange(91, 109).setTo(cv::Scalar(255));
  // 16 of the 32 columns at 255 average 127.5, which is truncated to 127.
  EXPECT_EQ(getIllumination(band, kBox100x60), 127);

  // A ramp of value x: the mean over frame columns 16 .. 47 samples image
  // x = 100 + 1.125 (c - 32), whose mean is 100 - 0.5625.
  cv::Mat ramp(240, 240, CV_8UC4);
  // Alpha is 0 here, so a mean that counted it as a fourth channel would come out near 75 instead
  // of 99.
  for (int x = 0; x < 240; ++x) ramp.col(x).setTo(cv::Scalar(x, x, x, 0));
  // The mean is 99.4375, and the fraction is dropped.
  EXPECT_EQ(getIllumination(ramp, kBox100x60), 99);
}

TEST(GetIllumination, RefusedInputsGiveMinusOne) {
  const cv::Mat img(100, 100, CV_8UC3, cv::Scalar::all(80));
  EXPECT_EQ(getIllumination(img, {}), -1);
  // The box has width and height 0, so there is no size from which to scale the measuring frame.
  EXPECT_EQ(getIllumination(img, Points(72, cv::Point2f(40, 40))), -1);  // no extent
  EXPECT_EQ(getIllumination(img, {{std::numeric_limits<float>::quiet_NaN(), 1}, {5, 5}}), -1);
  EXPECT_EQ(getIllumination(cv::Mat(), kBox100x60), -1);
  EXPECT_EQ(getIllumination(cv::Mat(100, 100, CV_32FC1, cv::Scalar(1)), kBox100x60), -1);
  EXPECT_EQ(getIllumination(cv::Mat(100, 100, CV_8UC2, cv::Scalar::all(1)), kBox100x60), -1);
}

}  // namespace
