// The runners' input pieces: the three setImg forms, getRotRect against its
// closed form, and the crop convention on a rendered pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/face/runner_input.hpp"
#include "runner_fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using runner_test::Moved;
using runner_test::UprightLandmarks;

constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// setImg

cv::Mat Bgr2x2() { return cv::Mat(2, 2, CV_8UC3, cv::Scalar(0, 128, 255)); }

TEST(SetImg, BufferFormWritesPlanesNormalisedOrPlain) {
  struct Case {
    bool normalize;
    float b, g, r;
  };
  // The normalised values are (v - 128) / 256: 0 gives -0.5, 128 gives 0 and 255 gives 127 / 256 =
  // 0.49609375.
  const Case cases[] = {{true, -0.5f, 0.0f, 0.49609375f}, {false, 0.f, 128.f, 255.f}};
  for (const Case& c : cases) {
    // A 2 x 2 image with three channels fills 12 floats; the thirteenth keeps its 7 unless
    // something writes past the end.
    std::vector<float> out(13, 7.f);
    ASSERT_TRUE(setImg(out.data(), Bgr2x2(), c.normalize));
    const std::vector<float> expected = {c.b, c.b, c.b, c.b, c.g, c.g, c.g,
                                         c.g, c.r, c.r, c.r, c.r, 7.f};
    EXPECT_EQ(out, expected) << c.normalize;
  }
}

// The view is 3 wide, but its rows lie 8 bytes apart in the parent. Reading it as one run would
// pick up the 99s around it: out[3] would be 99 where 10 belongs. Height and width differ so that
// a transposed output fails too.
TEST(SetImg, PlanesAreRowMajorAndRegionsOfInterestWork) {
  // A single-channel 5 x 3 view into a wider image: value = 10 row + col.
  cv::Mat wide(5, 8, CV_8UC1, cv::Scalar(99));
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c) wide.at<unsigned char>(r, c + 2) = static_cast<unsigned char>(10 * r + c);
  }
  const cv::Mat view = wide(cv::Rect(2, 0, 3, 5));
  std::vector<float> out(15);
  ASSERT_TRUE(setImg(out.data(), view, false));
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[r * 3 + c], 10 * r + c);
  }
}

// A refusal must not touch the buffer, so the one check of the 7s at the end covers all three
// calls.
TEST(SetImg, RefusesImagesThatAreNotEightBit) {
  vyzel::test::LogCapture capture;
  std::vector<float> out(12, 7.f);
  EXPECT_FALSE(setImg(out.data(), cv::Mat(2, 2, CV_32FC3, cv::Scalar(1, 2, 3)), true));
  EXPECT_FALSE(setImg(out.data(), cv::Mat(), true));
  EXPECT_FALSE(setImg<float>(nullptr, Bgr2x2(), true));
  EXPECT_EQ(out, std::vector<float>(12, 7.f));
}

// Each case refills the whole blob with 9, so a write into a neighbouring item shows. Item 2 is
// the last of three, item 3 the first past the end.
TEST(SetImg, BatchItemFormWritesOnlyItsItem) {
  caffe::Blob<float> blob(3, 3, 2, 2);
  struct Case {
    int item;
    bool written;
    bool num_line;  // the "(blob.num()) > (item_id)" line
  };
  const Case cases[] = {{0, true, false},  {2, true, false},   {3, false, true},
                        {100, false, true}, {-1, false, false}, {-7, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item);
    float* data = blob.mutable_cpu_data();
    for (int i = 0; i < blob.count(); ++i) data[i] = 9.f;
    vyzel::test::LogCapture capture;
    EXPECT_EQ(setImg(blob, Bgr2x2(), c.item), c.written);
    for (int i = 0; i < blob.count(); ++i) {
      // One item is 3 * 2 * 2 = 12 floats, four to a plane. For item 2, index 29 is inside (29 /
      // 12 = 2) and, with 29 % 12 = 5, lies in the second plane, so 0 is expected.
      const bool inside = c.written && i / 12 == c.item;
      const float expected = !inside ? 9.f : i % 12 < 4 ? -0.5f : i % 12 < 8 ? 0.f : 0.49609375f;
      ASSERT_EQ(blob.cpu_data()[i], expected) << i;
    }
    const std::vector<std::string> errors = capture.lines_of("ERROR");
    if (c.num_line) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0],
                "[ERROR]\t(blob.num()) > (item_id)the item_id must smaller than blob's num!");
    }
    EXPECT_EQ(errors.empty(), c.written);
  }
}

// Item 1 exists and the channels agree, so the width, 3 against the image's 2, is the sole
// mismatch. The refusal has to come before the first write, as all 36 values must still be 9.
TEST(SetImg, BatchItemFormRefusesABlobOfAnotherShape) {
  caffe::Blob<float> blob(2, 3, 2, 3);
  float* data = blob.mutable_cpu_data();
  for (int i = 0; i < blob.count(); ++i) data[i] = 9.f;
  vyzel::test::LogCapture capture;
  EXPECT_FALSE(setImg(blob, Bgr2x2(), 1));
  for (int i = 0; i < blob.count(); ++i) ASSERT_EQ(blob.cpu_data()[i], 9.f);
}

// ---------------------------------------------------------------------------
// getRotRect

TEST(GetRotRect, MatchesTheClosedFormAtAnyRotation) {
  // Upright: the box [-40, 40] x [-60, 50]; rotated by d about any point:
  // the box's centre (0, -5) moves with the points, the sides stay, the
  // angle is d.
  for (double deg : {0.0, 30.0, -30.0, 90.0, 135.0, -170.0}) {
    SCOPED_TRACE(testing::Message() << deg << " degrees");
    const cv::Point2f shift(250.f, 310.f);
    cv::RotatedRect r;
    ASSERT_EQ(getRotRect(Moved(UprightLandmarks(), deg, shift), r), 0);
    const cv::Point2f centre = Moved({cv::Point2f(0.f, -5.f)}, deg, shift)[0];
    EXPECT_NEAR(r.center.x, centre.x, 1e-3);
    EXPECT_NEAR(r.center.y, centre.y, 1e-3);
    // Truncation: a side of 80 may come out as 79.99.. and truncate to 79.
    EXPECT_GE(r.size.width, 79.f);
    EXPECT_LE(r.size.width, 80.f);
    EXPECT_GE(r.size.height, 109.f);
    EXPECT_LE(r.size.height, 110.f);
    // The side must be a whole number; the range above alone would let an untruncated 79.99
    // through.
    EXPECT_EQ(r.size.width, std::trunc(r.size.width));
    // Angles a full turn apart are equal, so the difference is first brought into [-180, 180]: 190
    // reported for -170 differs by 360 and becomes 0.
    double da = r.angle - deg;
    while (da > 180) da -= 360;
    while (da < -180) da += 360;
    EXPECT_NEAR(da, 0.0, 1e-3);
  }
}

// Point 70 lies at (272, 292), inside the box from (260, 240) to (340, 350), so losing it can't
// shrink the box. Marked (-1, -1) it must be left out; with x = -1 alone it still counts as a
// position and stretches the box.
TEST(GetRotRect, MissingPointsDoNotWidenButHalfMarkedOnesDo) {
  const std::vector<cv::Point2f> base = Moved(UprightLandmarks(), 0, {300.f, 300.f});
  cv::RotatedRect plain, missing, half;
  ASSERT_EQ(getRotRect(base, plain), 0);
  std::vector<cv::Point2f> pts = base;
  pts[70] = {-1.f, -1.f};
  ASSERT_EQ(getRotRect(pts, missing), 0);
  EXPECT_EQ(missing.size.width, plain.size.width);
  EXPECT_EQ(missing.size.height, plain.size.height);
  EXPECT_EQ(missing.center, plain.center);
  pts[70] = {-1.f, 5.f};
  ASSERT_EQ(getRotRect(pts, half), 0);
  // x from -1 to 340, y from 5 to 350.
  EXPECT_EQ(half.size.width, 341.f);
  EXPECT_EQ(half.size.height, 345.f);
}

// 57 is the smallest size that has index 56, the second nose point of the fixture. A refusal
// returns -1 and must leave the caller's rectangle as it was, hence the recognisable starting
// values.
TEST(GetRotRect, RefusesTooFewPointsOrAllMissing) {
  const cv::RotatedRect before(cv::Point2f(1, 2), cv::Size2f(3, 4), 5);
  vyzel::test::LogCapture capture;
  std::vector<cv::Point2f> pts = UprightLandmarks();
  pts.resize(56);
  cv::RotatedRect r = before;
  EXPECT_EQ(getRotRect(pts, r), -1);
  EXPECT_EQ(r.center, before.center);
  EXPECT_EQ(r.size, before.size);
  EXPECT_EQ(getRotRect(std::vector<cv::Point2f>(72, cv::Point2f(-1.f, -1.f)), r), -1);
  EXPECT_EQ(r.size, before.size);
  pts.resize(57);
  EXPECT_EQ(getRotRect(pts, r), 0);
}

// ---------------------------------------------------------------------------
// The crop convention

// The pattern as it is to appear in a 64 x 64 crop: bright top-left
// quadrant, a mid band along the bottom, dark elsewhere; and the distance
// of (u, v) to the nearest pattern edge.
int Pattern(double u, double v) {
  if (u >= 0 && u < 32 && v >= 0 && v < 32) return 220;
  if (v >= 48 && v < 64 && u >= 0 && u < 64) return 120;
  return 30;
}
// The edges are taken as full lines across the crop, so the result can be smaller than the true
// distance but not larger. At (50, 32) it is 0 although both sides are dark, which merely skips a
// pixel that could be compared.
double EdgeDistance(double u, double v) {
  double d = 1e9;
  for (double e : {0.0, 32.0, 64.0}) d = std::min(d, std::fabs(u - e));
  for (double e : {0.0, 32.0, 48.0, 64.0}) d = std::min(d, std::fabs(v - e));
  return d;
}

TEST(FaceCrop, ARenderedPatternComesOutUpright) {
  // The pattern rendered into the frame at angle a and s image pixels per
  // crop pixel around `centre`: image point x shows crop point
  // q + R(-a) (x - centre) / s, computed here by hand.
  struct Case {
    double angle;
    float width;
    float k;
    int interpolation;
  };
  const Case cases[] = {{30.0, 80.f, 1.2f, kCropBilinear},
                        {-75.0, 128.f, 1.0f, kCropBilinear},
                        {180.0, 40.f, 1.75f, kCropNearest},
                        {0.0, 64.f, 1.5f, kCropNearest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << ", width " << c.width);
    const cv::Point2f centre(200.f, 180.f);
    const double s = c.k * c.width / 64.0;
    const double a = c.angle * kPi / 180.0;
    cv::Mat frame(400, 420, CV_8UC3);
    for (int y = 0; y < frame.rows; ++y) {
      for (int x = 0; x < frame.cols; ++x) {
        const double dx = x - centre.x, dy = y - centre.y;
        const double u = 32 + (std::cos(a) * dx + std::sin(a) * dy) / s;
        const double v = 32 + (-std::sin(a) * dx + std::cos(a) * dy) / s;
        const unsigned char p = static_cast<unsigned char>(Pattern(u, v));
        // The second channel is half the first and the third is constant, so swapped channels
        // show: 220 goes with 110, 120 with 60.
        frame.at<cv::Vec3b>(y, x) = cv::Vec3b(p, static_cast<unsigned char>(p / 2), 7);
      }
    }
    // The height of 99 has no counterpart in the rendering, so the scale has to come from the
    // width alone.
    const cv::RotatedRect rect(centre, cv::Size2f(c.width, 99.f), static_cast<float>(c.angle));
    const SimilarityTrans t = faceCropTransform(rect, c.k, 64, 64);
    cv::Mat crop;
    ASSERT_TRUE(cutFaceCrop(frame, t, cv::Size(64, 64), CV_8UC3, c.interpolation, crop));
    ASSERT_EQ(crop.size(), cv::Size(64, 64));
    int checked = 0;
    for (int v = 0; v < 64; ++v) {
      for (int u = 0; u < 64; ++u) {
        // Sampling lands within a pixel of the pattern's edges there.
        if (EdgeDistance(u, v) < 1.5 + s) continue;
        const cv::Vec3b got = crop.at<cv::Vec3b>(v, u);
        ASSERT_NEAR(got[0], Pattern(u, v), 1) << u << ", " << v;
        ASSERT_NEAR(got[1], Pattern(u, v) / 2, 1) << u << ", " << v;
        ++checked;
      }
    }
    // Guards against a loop that skips nearly everything. At s = 2 the margin is 3.5, which leaves
    // 50 columns and 43 rows, 2150 pixels; the smaller scales leave more.
    EXPECT_GT(checked, 1500);
  }
}

// The rectangle's centre must land on the crop's centre, a step in the crop must follow the turned
// width edge, and a point mapped into the crop and back must return to its place.
TEST(FaceCrop, CentreAndPointsMapBothWays) {
  const cv::RotatedRect rect(cv::Point2f(120.5f, 80.25f), cv::Size2f(50.f, 60.f), 20.f);
  // An odd crop width: the centre column is the integer half.
  const SimilarityTrans t = faceCropTransform(rect, 1.2f, 97, 33);
  EXPECT_EQ(cropCentre(97, 33), cv::Point2f(48.f, 16.f));
  const std::vector<cv::Point2f> in = pointsIntoCrop(t, {rect.center, {130.f, 90.f}});
  EXPECT_NEAR(in[0].x, 48.f, 1e-4);
  EXPECT_NEAR(in[0].y, 16.f, 1e-4);
  // A step of one crop pixel along x is s image pixels along the width edge.
  const std::vector<cv::Point2f> out = pointsIntoImage(t, {{49.f, 16.f}});
  const double s = 1.2 * 50 / 97, a = 20 * kPi / 180;
  EXPECT_NEAR(out[0].x, rect.center.x + s * std::cos(a), 1e-4);
  EXPECT_NEAR(out[0].y, rect.center.y + s * std::sin(a), 1e-4);
  const std::vector<cv::Point2f> back = pointsIntoImage(t, in);
  EXPECT_NEAR(back[1].x, 130.f, 1e-3);
  EXPECT_NEAR(back[1].y, 90.f, 1e-3);
}

TEST(FaceCrop, RefusesAnImageOfAnotherType) {
  vyzel::test::LogCapture capture;
  const SimilarityTrans t =
      faceCropTransform(cv::RotatedRect(cv::Point2f(5, 5), cv::Size2f(4, 4), 0), 1.f, 8, 8);
  // The crop starts non-empty, so the check after the first call proves that a refusal empties it.
  // The refused inputs are one channel where three are asked for, no image, and a crop of zero
  // width.
  cv::Mat crop(3, 3, CV_8UC3);
  EXPECT_FALSE(cutFaceCrop(cv::Mat(10, 10, CV_8UC1), t, cv::Size(8, 8), CV_8UC3, 1, crop));
  EXPECT_TRUE(crop.empty());
  EXPECT_FALSE(cutFaceCrop(cv::Mat(), t, cv::Size(8, 8), CV_8UC3, 1, crop));
  EXPECT_FALSE(cutFaceCrop(cv::Mat(10, 10, CV_8UC3), t, cv::Size(0, 8), CV_8UC3, 1, crop));
}

// ---------------------------------------------------------------------------
// Blob checks

vyzel::runner::NetPtr Loaded(const caffe::NetParameter& net) {
  // The string is gone when this returns while the net is used afterwards, so the net must not
  // refer to these bytes. ModelBytes quantises by default, which the load option has to match.
  const std::string bytes = runner_test::ModelBytes(net);
  return vyzel::runner::LoadRunnerNetFromBuffer(bytes.data(), static_cast<long>(bytes.size()),
                                                vyzel::runner::Quantized());
}

TEST(BlobChecks, InputDimsAndReshape) {
  vyzel::runner::NetPtr net = Loaded(runner_test::SumNet());
  ASSERT_TRUE(net);
  vyzel::runner::BlobDims d;
  ASSERT_TRUE(vyzel::runner::inputDims(*net, &d, "test"));
  EXPECT_EQ(d.num, 1);
  EXPECT_EQ(d.channels, 3);
  EXPECT_EQ(d.height, 2);
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.count(), 12);
  EXPECT_TRUE(vyzel::runner::reshapeInput(*net, 4, 3, 2, 2, "test"));
  EXPECT_EQ(net->input_blobs()[0]->count(), 48);
  vyzel::test::LogCapture capture;
  EXPECT_FALSE(vyzel::runner::reshapeInput(*net, -1, 3, 2, 2, "test"));
  EXPECT_FALSE(capture.lines_of("ERROR").empty());
}

// The one output holds 2 values, so asking for 2 hands back the net's own blob. The refused cases
// want a third value, an output past the last, and a negative index.
TEST(BlobChecks, OutputsAreCheckedBeforeTheyAreRead) {
  vyzel::runner::NetPtr net = Loaded(runner_test::SumNet());
  ASSERT_TRUE(net);
  ASSERT_TRUE(vyzel::runner::runForward(*net, "test"));
  EXPECT_EQ(vyzel::runner::checkedOutput(*net, 0, 2, "test"), net->output_blobs()[0]);
  struct Case {
    int index;
    long long min_count;
  };
  for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{-1, 1}}) {
    vyzel::test::LogCapture capture;
    EXPECT_EQ(vyzel::runner::checkedOutput(*net, c.index, c.min_count, "test"), nullptr)
        << c.index << " " << c.min_count;
    EXPECT_EQ(capture.lines_of("ERROR").size(), 1u);
  }
}

// Nothing reads out or landmark_score, so both are outputs. Comparing blob pointers rather than
// index numbers keeps the test independent of the order in which the net lists them.
TEST(BlobChecks, OutputsFoundByTheirBlobNames) {
  caffe::NetParameter p = runner_test::SumNet();
  caffe::LayerParameter other = runner_test::MakeLayer("other", "Power", {"data"}, {"landmark_score"});
  other.power_param_.power_ = 1.f;
  other.power_param_.scale_ = 1.f;
  p.layer_.push_back(other);
  vyzel::runner::NetPtr net = Loaded(p);
  ASSERT_TRUE(net);
  ASSERT_EQ(net->num_outputs(), 2);
  for (const std::string name : {"out", "landmark_score"}) {
    const int i = vyzel::runner::outputIndexByName(*net, name);
    ASSERT_GE(i, 0) << name;
    EXPECT_EQ(net->output_blobs()[i], net->blob_by_name(name).get()) << name;
  }
  EXPECT_EQ(vyzel::runner::outputIndexByName(*net, "data"), -1);  // a blob, not an output
  EXPECT_EQ(vyzel::runner::outputIndexByName(*net, "landmark_predict"), -1);
}

}  // namespace
