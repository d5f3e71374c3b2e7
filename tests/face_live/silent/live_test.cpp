// The scoring functions of silent liveness on classifiers made here: what
// each sensor kind accepts and what it refuses (with its code and data
// line, score untouched), the classifier's first value on success, the
// depth path's upright crop against a warp built from its closed form, and
// the depth normalisation's window, wrap and unusable landmarks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "live.hpp"
#include "silent_fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using silent_test::Constant;
using silent_test::FaceInts;
using silent_test::PlaneMean;
using silent_test::UniformScore;

enum Kind { kNir, kDepth, kVis };

const char* KindName(Kind k) { return k == kNir ? "near-infrared" : k == kDepth ? "depth" : "vis"; }

int Score(Kind kind, FaceLiveness* classifier, const unsigned char* data, int rows, int cols,
          int type, const int* lm, int n, float& score) {
  LivenessHelp help;
  switch (kind) {
    case kNir:
      return help.liveness_detection_ir(classifier, data, rows, cols, type, lm, n, score);
    case kDepth:
      return help.liveness_detection_depth(classifier, data, rows, cols, type, lm, n, score);
    default:
      return help.liveness_detection_vis(classifier, data, rows, cols, type, lm, n, score);
  }
}

int ScoreChecked(Kind kind, FaceLiveness* classifier, const unsigned char* data, size_t length,
                 int rows, int cols, int type, const int* lm, size_t values, int n, float& score) {
  LivenessHelp help;
  switch (kind) {
    case kNir:
      return help.liveness_detection_ir(classifier, data, length, rows, cols, type, lm, values, n,
                                        score);
    case kDepth:
      return help.liveness_detection_depth(classifier, data, length, rows, cols, type, lm, values,
                                           n, score);
    default:
      return help.liveness_detection_vis(classifier, data, length, rows, cols, type, lm, values, n,
                                         score);
  }
}

// The image each kind takes: 400 x 400, the face's crops well inside it.
cv::Mat KindImage(Kind kind) {
  switch (kind) {
    case kNir:
      return cv::Mat(400, 400, CV_8UC1, cv::Scalar::all(100));
    case kDepth:
      return cv::Mat(400, 400, CV_16UC1, cv::Scalar::all(500));
    default:
      return cv::Mat(400, 400, CV_8UC3, cv::Scalar(200, 100, 50));
  }
}

const std::vector<int>& Face() {
  static const std::vector<int> face = FaceInts({200.f, 200.f});
  return face;
}

TEST(SilentLiveness, EachKindScoresWithTheClassifiersFirstValue) {
  for (Kind kind : {kNir, kDepth, kVis}) {
    SCOPED_TRACE(KindName(kind));
    FaceLiveness classifier = Constant(kind == kVis ? 3 : 1);
    ASSERT_TRUE(classifier.has_net());
    const cv::Mat img = KindImage(kind);
    float score = -9.f;
    EXPECT_EQ(Score(kind, &classifier, img.data, img.rows, img.cols, img.type(), Face().data(), 72,
                    score),
              0);
    EXPECT_EQ(score, vyzel::kit::kLivenessScore);
  }
}

// The score is the classifier's view of the crop: the plane-mean probe sees
// the uniform image's value (the depth path's 500 normalised to 129).
TEST(SilentLiveness, TheClassifierSeesTheKindsInput) {
  const struct {
    Kind kind;
    int channels;
    int seen;
  } cases[] = {{kNir, 1, 100}, {kDepth, 1, 129}, {kVis, 3, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    FaceLiveness probe = PlaneMean(c.channels);
    // The pools' ratios: the depth crop is 400 pixels, three face widths,
    // so a ratio of 3 would reach its edge.
    probe.set_box_enlarge_ratio(c.kind == kVis ? 3.f : 1.1f);
    const cv::Mat img = KindImage(c.kind);
    float score = -9.f;
    ASSERT_EQ(
        Score(c.kind, &probe, img.data, img.rows, img.cols, img.type(), Face().data(), 72, score),
        0);
    EXPECT_EQ(score, UniformScore(c.seen));
  }
}

TEST(SilentLiveness, VisibleLightBgraScoresAsItsBgr) {
  cv::Mat bgr(300, 360, CV_8UC3);
  cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::Mat alpha(300, 360, CV_8UC1);
  cv::randu(alpha, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::Mat bgra;
  cv::merge(std::vector<cv::Mat>{bgr, alpha}, bgra);
  FaceLiveness probe = PlaneMean(3);
  const std::vector<int> face = FaceInts({180.f, 150.f}, 20);
  float from_bgr = -9.f, from_bgra = -8.f;
  ASSERT_EQ(Score(kVis, &probe, bgr.data, 300, 360, CV_8UC3, face.data(), 72, from_bgr), 0);
  ASSERT_EQ(Score(kVis, &probe, bgra.data, 300, 360, CV_8UC4, face.data(), 72, from_bgra), 0);
  EXPECT_EQ(from_bgr, from_bgra);
  // ... and the crop is of this face: another place scores otherwise.
  float elsewhere = -7.f;
  const std::vector<int> moved = FaceInts({120.f, 120.f}, 20);
  ASSERT_EQ(Score(kVis, &probe, bgr.data, 300, 360, CV_8UC3, moved.data(), 72, elsewhere), 0);
  EXPECT_NE(elsewhere, from_bgr);
}

// A classifier that gives no score (no network, as after a model file that
// did not decipher) is "no score": -1, score untouched.
TEST(SilentLiveness, NoScoreFromTheNetworkIsMinusOne) {
  for (Kind kind : {kNir, kDepth, kVis}) {
    SCOPED_TRACE(KindName(kind));
    FaceLiveness empty;
    const cv::Mat img = KindImage(kind);
    float score = -9.f;
    EXPECT_EQ(
        Score(kind, &empty, img.data, img.rows, img.cols, img.type(), Face().data(), 72, score),
        -1);
    EXPECT_EQ(score, -9.f);
  }
}

// Every refusal per kind: its code, its data line (value-log switch on) and
// an untouched score.
TEST(SilentLiveness, RefusedInputsPerKind) {
  const cv::Mat grey = KindImage(kNir), depth = KindImage(kDepth), bgr = KindImage(kVis);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  const std::vector<int> face = Face();
  const int big = std::numeric_limits<int>::max();
  struct Case {
    const char* what;
    Kind kind;
    bool classifier;
    const cv::Mat* img;    // pixels, size and type from it unless overridden
    int rows, cols, type;  // rows 0: the image's own
    bool null_data;
    const int* lm;
    int n;
    int code;
    const char* line;  // data line, "" for none
  };
  const Case cases[] = {
      {"vis, no classifier", kVis, false, &bgr, 0, 0, 0, false, face.data(), 72, -1,
       "caffe_vis_model has not been initialized\n"},
      {"vis, grey", kVis, true, &grey, 0, 0, 0, false, face.data(), 72, -1,
       "imgType is not 8UC3 or 8UC4\n"},
      {"vis, depth", kVis, true, &depth, 0, 0, 0, false, face.data(), 72, -1,
       "imgType is not 8UC3 or 8UC4\n"},
      {"vis, null pixels", kVis, true, &bgr, 0, 0, 0, true, face.data(), 72, -1, ""},
      {"vis, no rows", kVis, true, &bgr, -1, 400, CV_8UC3, false, face.data(), 72, -1, ""},
      {"vis, no columns", kVis, true, &bgra, 400, 0, CV_8UC4, false, face.data(), 72, -1, ""},
      {"vis, too large", kVis, true, &bgr, big, big, CV_8UC3, false, face.data(), 72, -1, ""},
      {"vis, null landmarks", kVis, true, &bgr, 0, 0, 0, false, nullptr, 72, -3, ""},
      {"vis, negative count", kVis, true, &bgr, 0, 0, 0, false, face.data(), -72, -3, ""},
      {"nir, no classifier", kNir, false, &grey, 0, 0, 0, false, face.data(), 72, -1,
       "caffe_nir_model has not been initialized\n"},
      {"nir, colour", kNir, true, &bgr, 0, 0, 0, false, face.data(), 72, -2,
       "img type is not CV_8UC1\n"},
      {"nir, depth", kNir, true, &depth, 0, 0, 0, false, face.data(), 72, -2,
       "img type is not CV_8UC1\n"},
      {"nir, null pixels", kNir, true, &grey, 0, 0, 0, true, face.data(), 72, -2, ""},
      {"nir, no rows", kNir, true, &grey, -3, 400, CV_8UC1, false, face.data(), 72, -2, ""},
      {"nir, too large", kNir, true, &grey, big, 2, CV_8UC1, false, face.data(), 72, -2, ""},
      {"nir, null landmarks", kNir, true, &grey, 0, 0, 0, false, nullptr, 72, -3, ""},
      {"depth, no classifier", kDepth, false, &depth, 0, 0, 0, false, face.data(), 72, -1,
       "caffe_depth_model has not been initialized\n"},
      {"depth, grey", kDepth, true, &grey, 0, 0, 0, false, face.data(), 72, -2,
       "depth src format is not 16UC1 = 2\n"},
      {"depth, colour", kDepth, true, &bgr, 0, 0, 0, false, face.data(), 72, -2,
       "depth src format is not 16UC1 = 2\n"},
      {"depth, null pixels", kDepth, true, &depth, 0, 0, 0, true, face.data(), 72, -2, ""},
      {"depth, no columns", kDepth, true, &depth, 400, -5, CV_16UC1, false, face.data(), 72, -2,
       ""},
      {"depth, too large", kDepth, true, &depth, big, big, CV_16UC1, false, face.data(), 72, -2,
       ""},
      {"depth, null landmarks", kDepth, true, &depth, 0, 0, 0, false, nullptr, 72, -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceLiveness classifier = Constant(c.kind == kVis ? 3 : 1);
    const int rows = c.rows != 0 ? c.rows : c.img->rows;
    const int cols = c.rows != 0 ? c.cols : c.img->cols;
    const int type = c.rows != 0 ? c.type : c.img->type();
    float score = -9.f;
    int code = 0;
    testing::internal::CaptureStdout();
    {
      silent_test::ValueLog on;
      vyzel::test::LogCapture quiet;
      code = Score(c.kind, c.classifier ? &classifier : nullptr,
                   c.null_data ? nullptr : c.img->data, rows, cols, type, c.lm, c.n, score);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(score, -9.f);
    if (*c.line != '\0') {
      EXPECT_NE(out.find(std::string("--data-- ") + c.line), std::string::npos) << out;
    }
  }
}

// Any point count is scored: counts the crops have no rule for crop the
// whole image (depth: around the image centre, the image width across,
// with the two lines on standard error), and no count is refused.
TEST(SilentLiveness, AnyPointCountIsScored) {
  const std::vector<int> face73(2 * 73, 200);
  const std::vector<int> two = {190, 200, 210, 200};
  const std::vector<int> five = {150, 150, 250, 150, 200, 200, 160, 250, 240, 250};
  const char* kNotImplemented =
      "the method getPointSetCenterScaleOri not implemented for pts num not equal to 72\n";
  const struct {
    Kind kind;
    const std::vector<int>* lm;
    int n;
    bool depth_fallback;  // the depth crop has no rule for the count
  } cases[] = {
      {kVis, &face73, 73, false}, {kVis, &face73, 0, false}, {kVis, &five, 5, false},
      {kNir, &face73, 73, false}, {kNir, &five, 5, false},   {kDepth, &two, 2, true},
      {kDepth, &face73, 73, true}, {kDepth, &five, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + ", " + std::to_string(c.n) + " points");
    FaceLiveness classifier = Constant(c.kind == kVis ? 3 : 1);
    const cv::Mat img = KindImage(c.kind);
    float score = -9.f;
    testing::internal::CaptureStderr();
    const int code = Score(c.kind, &classifier, img.data, img.rows, img.cols, img.type(),
                           c.lm->data(), c.n, score);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(score, vyzel::kit::kLivenessScore);
    const bool said = err.find("pts size:" + std::to_string(c.n) + "\n" + kNotImplemented) !=
                      std::string::npos;
    EXPECT_EQ(said, c.depth_fallback) << err;
  }
}

// The checked forms refuse buffers shorter than the call needs.
TEST(SilentLiveness, CheckedFormsRefuseShortBuffers) {
  for (Kind kind : {kNir, kDepth, kVis}) {
    SCOPED_TRACE(KindName(kind));
    FaceLiveness classifier = Constant(kind == kVis ? 3 : 1);
    const cv::Mat img = KindImage(kind);
    const size_t bytes = img.total() * img.elemSize();
    const std::vector<int>& face = Face();
    vyzel::test::LogCapture quiet;
    float score = -9.f;
    EXPECT_EQ(ScoreChecked(kind, &classifier, img.data, bytes - 1, img.rows, img.cols, img.type(),
                           face.data(), face.size(), 72, score),
              kind == kVis ? -1 : -2);
    EXPECT_EQ(ScoreChecked(kind, &classifier, img.data, bytes, img.rows, img.cols, img.type(),
                           face.data(), face.size() - 1, 72, score),
              -3);
    EXPECT_EQ(score, -9.f);
    EXPECT_EQ(ScoreChecked(kind, &classifier, img.data, bytes, img.rows, img.cols, img.type(),
                           face.data(), face.size(), 72, score),
              0);
    EXPECT_EQ(score, vyzel::kit::kLivenessScore);
  }
}

// Landmarks at the ends of the int range place a face far outside the
// image: the crops read nothing outside the buffers (the sanitizer tree
// checks that).
TEST(SilentLiveness, LandmarksAtTheEndsOfTheIntRange) {
  const int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
  for (Kind kind : {kNir, kDepth, kVis}) {
    for (int far : {top, bottom}) {
      SCOPED_TRACE(std::string(KindName(kind)) + (far == top ? ", max" : ", min"));
      FaceLiveness classifier = Constant(kind == kVis ? 3 : 1);
      const cv::Mat img = KindImage(kind);
      std::vector<int> face = Face();
      for (size_t i = 0; i < face.size(); i += 3) face[i] = far;
      float score = -9.f;
      vyzel::test::LogCapture quiet;
      const int code = Score(kind, &classifier, img.data, img.rows, img.cols, img.type(),
                             face.data(), 72, score);
      // The classifier crops what is there; a third of the depth face's
      // points land outside its crop.
      EXPECT_EQ(code, kind == kDepth ? -3 : 0);
      EXPECT_EQ(score, code == 0 ? vyzel::kit::kLivenessScore : -9.f);
    }
  }
}

// ---- The depth path ----

// 72 points: the contour (0 to 12) far outside, the rest on the given
// pixel.
std::vector<cv::Point2f> InnerPointsAt(cv::Point2f at) {
  std::vector<cv::Point2f> pts(72, at);
  for (int i = 0; i < 13; ++i) pts[i] = {-50.f, 1e6f};
  return pts;
}

// 59 usable landmarks at depth 500: c is just below 500, so d = 372 and
// f = 254; g becomes the low byte of g * 255 / 254 - 372 inside |g - c| <= 127.
TEST(SilentDepth, NormalisationWindowAndWrap) {
  const struct {
    uint16_t depth;
    int out;
  } pixels[] = {
      {500, 129},  // 501.97 - 372
      {373, 2},    // 374.47 - 372
      {400, 29},   // 401.57 - 372
      {625, 255},  // 627.46 - 372
      {626, 0},    // 628.46 - 372 = 256.46: the low byte of 256
      {627, 0},    // 127.000...1 above c: outside the window
      {372, 0},    // 127.99 below c: outside
      {0, 0},
  };
  cv::Mat depth(20, 30, CV_16UC1, cv::Scalar::all(500));
  for (int i = 0; i < static_cast<int>(std::size(pixels)); ++i) {
    depth.at<uint16_t>(1, i) = pixels[i].depth;
  }
  LivenessHelp help;
  cv::Mat out;
  ASSERT_EQ(help.normaliize_depth_img(depth, out, InnerPointsAt({10.f, 10.f})), 0);
  ASSERT_EQ(out.type(), CV_8UC1);
  ASSERT_EQ(out.size(), depth.size());
  for (int i = 0; i < static_cast<int>(std::size(pixels)); ++i) {
    EXPECT_EQ(out.at<uint8_t>(1, i), pixels[i].out) << "depth " << pixels[i].depth;
  }
  EXPECT_EQ(out.at<uint8_t>(10, 10), 129);
}

// With fewer than 14 points no landmark counts: c = 1, d = -126, f = 254,
// so 0 .. 128 map to 126 .. 254 and the rest to 0.
TEST(SilentDepth, FewerThanFourteenPointsCentreTheWindowOnOne) {
  cv::Mat depth(1, 6, CV_16UC1);
  const uint16_t in[] = {0, 1, 64, 128, 129, 500};
  const uint8_t expected[] = {126, 127, 190, 254, 0, 0};
  for (int i = 0; i < 6; ++i) depth.at<uint16_t>(0, i) = in[i];
  LivenessHelp help;
  cv::Mat out;
  const std::vector<cv::Point2f> thirteen(13, cv::Point2f(-5.f, -5.f));
  ASSERT_EQ(help.normaliize_depth_img(depth, out, thirteen), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.at<uint8_t>(0, i), expected[i]) << "depth " << in[i];
  cv::Mat none;
  EXPECT_EQ(help.normaliize_depth_img(depth, none, {}), 0);
  EXPECT_EQ(cv::countNonZero(none != out), 0);
}

TEST(SilentDepth, UnusableLandmarks) {
  // 20 rows x 30 columns of depth 700, one hole at row 5, column 7.
  cv::Mat depth(20, 30, CV_16UC1, cv::Scalar::all(700));
  depth.at<uint16_t>(5, 7) = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    cv::Point2f p;
    bool bad;
  } points[] = {
      {"left of the image", {-0.5f, 3.f}, true},
      {"right edge", {30.f, 3.f}, true},
      {"last column", {29.9f, 3.f}, false},
      {"bottom edge", {3.f, 20.f}, true},
      {"last row", {3.f, 19.99f}, false},
      {"above the image", {3.f, -0.01f}, true},
      {"on the hole (truncated to row 5, column 7)", {7.9f, 5.5f}, true},
      {"beside the hole", {8.f, 5.f}, false},
      {"not a number", {nan, 3.f}, true},
  };
  LivenessHelp help;
  for (const auto& c : points) {
    SCOPED_TRACE(c.what);
    std::vector<cv::Point2f> pts = InnerPointsAt({15.f, 10.f});
    pts[40] = c.p;
    cv::Mat out;
    EXPECT_EQ(help.normaliize_depth_img(depth, out, pts), c.bad ? 1 : 0);
  }
  // The contour points never count.
  std::vector<cv::Point2f> pts = InnerPointsAt({15.f, 10.f});
  cv::Mat out;
  EXPECT_EQ(help.normaliize_depth_img(depth, out, pts), 0);
  // Not a depth image.
  EXPECT_EQ(help.normaliize_depth_img(cv::Mat(4, 4, CV_8UC1, cv::Scalar::all(1)), out, pts), -1);
  EXPECT_TRUE(out.empty());
}

// Landmarks that land outside the crop are unusable: 20 of them still
// score, 21 refuse the face.
TEST(SilentDepth, MoreThanTwentyUnusableLandmarksRefuseTheFace) {
  FaceLiveness classifier = Constant(1);
  const cv::Mat depth = KindImage(kDepth);
  for (int moved : {20, 21}) {
    SCOPED_TRACE(moved);
    std::vector<int> face = Face();
    // Points 13 onwards, past the angle's 47 and 56; a negative point takes
    // no part in the face box and lands far outside the crop.
    for (int i = 13; i < 13 + moved; ++i) {
      face[2 * i] = -1000;
      face[2 * i + 1] = -1000;
    }
    float score = -9.f;
    EXPECT_EQ(Score(kDepth, &classifier, depth.data, depth.rows, depth.cols, CV_16UC1, face.data(),
                    72, score),
              moved > 20 ? -3 : 0);
    EXPECT_EQ(score, moved > 20 ? -9.f : vyzel::kit::kLivenessScore);
  }
}

// The crop-to-image map of the depth crop written out: the crop centre
// (200, 200) on the face centre, rotated by the face angle, s image pixels
// per crop pixel.
cv::Mat CropToImage(cv::Point2d centre, double angle, double s) {
  const double c = std::cos(angle), sn = std::sin(angle);
  return (cv::Mat_<double>(2, 3) << s * c, -s * sn, centre.x - 200 * (s * c - s * sn), s * sn,
          s * c, centre.y - 200 * (s * sn + s * c));
}

cv::Point2d Apply(const cv::Mat& m, cv::Point2d p) {
  return {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
          m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
}

// A depth ramp (bilinear interpolation is exact on it) so that the crop can
// be compared pixel by pixel.
cv::Mat Ramp(int rows, int cols) {
  cv::Mat img(rows, cols, CV_16UC1);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c)
      img.at<uint16_t>(r, c) = static_cast<uint16_t>(1000 + 60 * c + 90 * r);
  }
  return img;
}

void ExpectCrop(const cv::Mat& source, const cv::Mat& crop, const cv::Mat& crop_to_image) {
  cv::Mat expected;
  cv::warpAffine(source, expected, crop_to_image, cv::Size(400, 400),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  ASSERT_EQ(crop.type(), source.type());
  ASSERT_EQ(crop.size(), cv::Size(400, 400));
  cv::Mat diff;
  cv::absdiff(crop, expected, diff);
  // Away from the image's edge (where the border mixes in) the two agree to
  // the ramp's rounding and the warp's sub-pixel steps.
  cv::Mat mask = expected > 0;
  cv::erode(mask, mask, cv::Mat());
  ASSERT_GT(cv::countNonZero(mask), 100 * 100);
  double worst = 0;
  cv::minMaxLoc(diff, nullptr, &worst, nullptr, nullptr, mask);
  EXPECT_LE(worst, 8);
}

TEST(SilentDepth, UprightCropOfATurnedFace) {
  const double deg = 30;
  const std::vector<cv::Point2f> pts =
      runner_test::Moved(runner_test::UprightLandmarks(), deg, {160.f, 140.f}, 0.8);
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const cv::Point2f& p : pts) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  const cv::Point2d centre((min_x + max_x) / 2, (min_y + max_y) / 2);
  const double s = (max_x - min_x) * 3.0 / 400;
  const cv::Mat m = CropToImage(centre, deg * CV_PI / 180, s);

  const cv::Mat source = Ramp(280, 320);
  cv::Mat image = source.clone();
  std::vector<cv::Point2f> mapped = pts;
  LivenessHelp help;
  help.rotate_img_with_shape(image, mapped, 3.f);
  ExpectCrop(source, image, m);
  ASSERT_EQ(mapped.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    const cv::Point2d back = Apply(m, mapped[i]);
    EXPECT_NEAR(back.x, pts[i].x, 1e-2) << i;
    EXPECT_NEAR(back.y, pts[i].y, 1e-2) << i;
  }
  // Upright in the crop: the chin straight below the nose.
  const cv::Point2f nose = (mapped[47] + mapped[56]) / 2;
  EXPECT_NEAR(mapped[6].x, nose.x, 1e-2);
  EXPECT_GT(mapped[6].y, nose.y);
}

// A list the geometry has no rule for says so and crops around the image
// centre, the image width times the ratio across, unrotated.
TEST(SilentDepth, TwoPointsCropAroundTheImageCentre) {
  const cv::Mat source = Ramp(240, 300);
  cv::Mat image = source.clone();
  std::vector<cv::Point2f> pts = {{150.f, 120.f}, {10.f, 20.f}};
  LivenessHelp help;
  testing::internal::CaptureStderr();
  help.rotate_img_with_shape(image, pts, 3.f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "pts size:2\nthe method getPointSetCenterScaleOri not implemented for pts num not "
            "equal to 72\n");
  const double s = 300 * 3.0 / 400;
  ExpectCrop(source, image, CropToImage({150, 120}, 0, s));
  EXPECT_NEAR(pts[0].x, 200.f, 1e-3);
  EXPECT_NEAR(pts[0].y, 200.f, 1e-3);
  EXPECT_NEAR(pts[1].x, 200 + (10 - 150) / s, 1e-3);
  EXPECT_NEAR(pts[1].y, 200 + (20 - 120) / s, 1e-3);
}

TEST(SilentDepth, GeometryByPointCount) {
  LivenessHelp help;
  std::vector<cv::Point2f> nine(9, cv::Point2f(10.f, 10.f));
  nine[4] = {20.f, 20.f};
  nine[8] = {-1.f, 40.f};  // negative: outside the box
  cv::Point2f centre(1.f, 2.f);
  float scale = 3.f, angle = 4.f;
  help.getPointSetCenterScaleOri_inline2(nine, centre, scale, angle);
  EXPECT_FLOAT_EQ(angle, static_cast<float>(CV_PI / 4));
  EXPECT_EQ(centre, cv::Point2f(15.f, 15.f));
  EXPECT_EQ(scale, 10.f);

  // The upright face: angle 0, box x -40 .. 40, y -60 .. 50 moved by 100.
  const std::vector<cv::Point2f> face =
      runner_test::Moved(runner_test::UprightLandmarks(), 0, {100.f, 100.f});
  std::vector<cv::Point2f> face76 = face;
  face76.resize(76, cv::Point2f(100.f, 100.f));
  for (const std::vector<cv::Point2f>* pts :
       std::initializer_list<const std::vector<cv::Point2f>*>{&face, &face76}) {
    angle = 4.f;
    help.getPointSetCenterScaleOri_inline2(*pts, centre, scale, angle);
    EXPECT_NEAR(angle, 0.f, 1e-6);
    EXPECT_EQ(centre, cv::Point2f(100.f, 95.f));
    EXPECT_EQ(scale, 80.f);
  }

  // An empty shape keeps the outputs and says so.
  testing::internal::CaptureStderr();
  centre = {1.f, 2.f};
  scale = 3.f;
  help.getPointSetCenterScale_inline2(cv::Mat_<float>(), centre, scale);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "the imput shape is empty!\n");
  EXPECT_EQ(centre, cv::Point2f(1.f, 2.f));
  EXPECT_EQ(scale, 3.f);
}

TEST(SilentDepth, LandmarkListToPoints) {
  LivenessHelp help;
  const int values[] = {1, 2, -3, 4, 5};
  std::vector<cv::Point2f> pts = {{9.f, 9.f}};
  help.landmarklist2ptsVec(values, 5, pts);
  EXPECT_EQ(pts, (std::vector<cv::Point2f>{{9.f, 9.f}, {1.f, 2.f}, {-3.f, 4.f}}));
}

}  // namespace
