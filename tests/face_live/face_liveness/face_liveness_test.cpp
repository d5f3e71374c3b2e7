// The liveness network runner: the crop geometry by point count against a
// warp built here from its closed form, the input values, appended scores,
// the enciphered path form and its failure line, the raw form and its data
// line on short buffers, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "caffe/face/runner_fixtures.hpp"
#include "caffe/util/net_writer.hpp"
#include "face_liveness.hpp"
#include "liveness_models.hpp"
#include "model_kit.hpp"
#include "support/log_capture.hpp"
#include "utils/logging.hpp"

namespace {

using face_liveness::getPointSetCenterScaleOri_inline;

std::string KitBytes(const std::string& file) { return vyzel::kit::TheKit().Find(file)->plain(); }

FaceLiveness FromRecord(const caffe::NetParameter& net) {
  const std::string record = caffe::WriteNetRecord(net, caffe::BlobEncoding{});
  return FaceLiveness(record.data(), static_cast<int>(record.size()));
}

// data (1 x channels x side x side) flattened: the scores are the whole
// filled input, plane by plane.
caffe::NetParameter EchoNet(int channels, int side) {
  caffe::LayerParameter flat = caffe::MakeLayer("flat", "Flatten", {"data"}, {"flat"});
  flat.flatten_param_.axis_ = 1;
  flat.flatten_param_.end_axis_ = -1;
  return caffe::MakeNet("echo",
                        {caffe::MakeInputLayer("data", "data", {1, channels, side, side}), flat});
}

struct ValueLog {
  ValueLog() { init_value_log(1); }
  ~ValueLog() { init_value_log(0); }
};

std::vector<cv::Point2f> Face(double deg, cv::Point2f at) {
  return runner_test::Moved(runner_test::UprightLandmarks(), deg, at);
}

TEST(FaceLivenessGeometry, AngleAndBoxByPointCount) {
  const float pi = 3.14159265f;
  struct Case {
    const char* what;
    std::vector<cv::Point2f> pts;
    cv::Point2f centre;
    float scale, angle;
  };
  std::vector<cv::Point2f> nine(9, cv::Point2f(10.f, 10.f));
  nine[4] = {20.f, 20.f};
  std::vector<cv::Point2f> upright = Face(0, {100.f, 100.f});
  std::vector<cv::Point2f> upright76 = upright;
  upright76.resize(76, cv::Point2f(100.f, 100.f));
  const Case cases[] = {
      {"two corners", {{10.f, 20.f}, {30.f, 40.f}}, {20.f, 30.f}, 20.f, pi / 4},
      {"nine points", nine, {15.f, 15.f}, 10.f, pi / 4},
      // The box of the upright face: x 60 .. 140, y 40 .. 150.
      {"72 points", upright, {100.f, 95.f}, 80.f, 0.f},
      {"76 points", upright76, {100.f, 95.f}, 80.f, 0.f},
      // A missing point takes no part in the box but does in the angle.
      {"negative corner", {{-1.f, -1.f}, {30.f, 40.f}}, {30.f, 40.f}, 0.f,
       std::atan2(41.f, 31.f)},
      {"all negative", {{-1.f, -1.f}, {-3.f, 2.f}}, {5000.f, 5000.f}, 10000.f,
       std::atan2(3.f, -2.f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::Point2f centre(-7.f, -7.f);
    float scale = -7.f, angle = -7.f;
    getPointSetCenterScaleOri_inline(c.pts, centre, scale, angle);
    EXPECT_NEAR(centre.x, c.centre.x, 1e-4);
    EXPECT_NEAR(centre.y, c.centre.y, 1e-4);
    EXPECT_NEAR(scale, c.scale, 1e-4);
    EXPECT_NEAR(angle, c.angle, 1e-5);
  }
  // A rotated face gives its rotation.
  cv::Point2f centre;
  float scale = 0.f, angle = 0.f;
  getPointSetCenterScaleOri_inline(Face(30, {150.f, 150.f}), centre, scale, angle);
  EXPECT_NEAR(angle, pi / 6, 1e-5);
}

TEST(FaceLivenessGeometry, OtherCountsKeepTheDefaultsAndSaySo) {
  std::vector<cv::Point2f> pts = Face(0, {100.f, 100.f});
  pts.resize(73, cv::Point2f(5.f, 5.f));
  cv::Point2f centre(1.f, 2.f);
  float scale = 3.f, angle = 4.f;
  {
    ValueLog on;
    testing::internal::CaptureStdout();
    getPointSetCenterScaleOri_inline(pts, centre, scale, angle);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("--data-- pts size: 73\n"), std::string::npos) << out;
    EXPECT_NE(out.find("--data-- the method getPointSetCenterScaleOri not implemented for pts "
                       "num not equal to 72\n"),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(centre, cv::Point2f(1.f, 2.f));
  EXPECT_EQ(scale, 3.f);
  EXPECT_EQ(angle, 4.f);
}

TEST(FaceLivenessGeometry, RawLandmarksAreTruncatedPairs) {
  const std::vector<cv::Point2f> pts =
      face_liveness::landmarklist2ptsVec({12.7f, -0.5f, 3.f, 4.99f, 8.f});
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0], cv::Point2f(12.f, 0.f));
  EXPECT_EQ(pts[1], cv::Point2f(3.f, 4.f));
}

// The crop of a face turned by 30 degrees, against cv::warpAffine with the
// crop-to-image map p -> centre + s R(a) (p - q) written out here.
TEST(FaceLivenessCrop, MatchesTheClosedFormWarp) {
  const int side = 16;
  FaceLiveness runner = FromRecord(EchoNet(3, side));
  ASSERT_TRUE(runner.has_net());
  runner.set_box_enlarge_ratio(1.5f);
  cv::Mat img(220, 260, CV_8UC3);
  cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(256));
  const std::vector<cv::Point2f> pts = Face(30, {130.f, 110.f});

  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const cv::Point2f& p : pts) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  const double a = 30.0 * 3.141592653589793 / 180.0;
  const double s = (max_x - min_x) * 1.5 / side;
  const double cx = (min_x + max_x) / 2, cy = (min_y + max_y) / 2, q = side / 2;
  const cv::Matx23d crop_to_image(s * std::cos(a), -s * std::sin(a),
                                  cx - s * (std::cos(a) * q - std::sin(a) * q), s * std::sin(a),
                                  s * std::cos(a), cy - s * (std::sin(a) * q + std::cos(a) * q));
  cv::Mat expected;
  cv::warpAffine(img, expected, crop_to_image, cv::Size(side, side),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar());

  std::vector<float> scores;
  runner.predict(img, pts, scores);
  ASSERT_EQ(scores.size(), static_cast<size_t>(3 * side * side));
  int off_by_more_than_one_level = 0;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const float want = expected.at<cv::Vec3b>(y, x)[c] / 256.f - 0.5f;
        const float got = scores[static_cast<size_t>((c * side + y) * side + x)];
        off_by_more_than_one_level += std::fabs(got - want) > 1.f / 256 + 1e-6f;
      }
    }
  }
  EXPECT_EQ(off_by_more_than_one_level, 0);
}

// Three colour planes are centred, a fourth (alpha) is not.
TEST(FaceLivenessCrop, FourthChannelKeepsValueOver256) {
  FaceLiveness runner = FromRecord(EchoNet(4, 4));
  runner.set_box_enlarge_ratio(1.f);  // the crop lies inside the image
  cv::Mat img(200, 200, CV_8UC4, cv::Scalar(0, 128, 255, 64));
  std::vector<float> scores;
  runner.predict(img, Face(0, {100.f, 100.f}), scores);
  ASSERT_EQ(scores.size(), 64u);
  const float want[4] = {-0.5f, 0.f, 0.49609375f, 0.25f};
  for (size_t i = 0; i < scores.size(); ++i) EXPECT_EQ(scores[i], want[i / 16]) << i;
}

TEST(FaceLivenessKit, ScoresAreAppendedNeverCleared) {
  const std::string bytes = KitBytes("assets/liveness_vis_101.model");
  std::istringstream stream(bytes);
  FaceLiveness runner;
  EXPECT_FALSE(runner.has_net());
  EXPECT_EQ(runner.box_enlarge_ratio(), 3.0f);
  runner.init(stream);
  ASSERT_TRUE(runner.has_net());
  cv::Mat img(240, 320, CV_8UC3, cv::Scalar(40, 90, 200));
  std::vector<float> scores = {7.f};
  runner.predict(img, Face(10, {160.f, 120.f}), scores);
  runner.predict(img, Face(10, {160.f, 120.f}), scores);
  const float v = vyzel::kit::kLivenessScore;
  EXPECT_EQ(scores, (std::vector<float>{7.f, v, 1.f - v, v, 1.f - v}));
}

TEST(FaceLivenessKit, EncipheredFileLoadsAndAMissingOneIsReported) {
  if (vyzel::kit::DefaultEncryptTables().empty()) GTEST_SKIP() << "no encrypt tables in this build";
  std::string sealed, error;
  ASSERT_TRUE(vyzel::kit::Encipher(KitBytes("liveness_vis_101.model"), "", &sealed, &error))
      << error;
  const std::string path = testing::TempDir() + "face_liveness_test_vis.model";
  std::ofstream(path, std::ios::binary)
      .write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
  FaceLiveness runner(path);
  ASSERT_TRUE(runner.has_net());
  std::vector<float> scores;
  runner.predict(cv::Mat(100, 100, CV_8UC3, cv::Scalar::all(9)), Face(0, {50.f, 50.f}), scores);
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[0], vyzel::kit::kLivenessScore);
  std::remove(path.c_str());

  const std::string missing = testing::TempDir() + "face_liveness_test_missing.model";
  testing::internal::CaptureStdout();  // written whatever the log switches
  FaceLiveness none(missing);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "modefile [" + missing + "] decrypted failed\n");
  EXPECT_FALSE(none.has_net());
  scores.clear();
  none.predict(cv::Mat(100, 100, CV_8UC3, cv::Scalar::all(9)), Face(0, {50.f, 50.f}), scores);
  EXPECT_TRUE(scores.empty());
}

TEST(FaceLivenessKit, MemoryFormReadsOneRecordWithinItsLength) {
  caffe::NetParameter net = vyzel::kit::ConstantLivenessNet(1, 8);
  const std::string record = caffe::WriteNetRecord(net, caffe::BlobEncoding{});
  vyzel::test::LogCapture capture;
  EXPECT_TRUE(FaceLiveness(record.data(), static_cast<int>(record.size())).has_net());
  const std::string cut = record.substr(0, record.size() - 1);
  EXPECT_FALSE(FaceLiveness(cut.data(), static_cast<int>(cut.size())).has_net());
  EXPECT_FALSE(FaceLiveness(nullptr, 100).has_net());
  EXPECT_FALSE(FaceLiveness(record.data(), 0).has_net());
}

// The raw form wraps the pixels and truncates the landmarks; it gives what
// the image form gives on the same pixels and truncated points.
TEST(FaceLivenessRaw, MatchesTheImageFormOnTruncatedPoints) {
  FaceLiveness runner = FromRecord(EchoNet(1, 8));
  cv::Mat grey(90, 120, CV_8UC1);
  cv::randu(grey, cv::Scalar::all(0), cv::Scalar::all(256));
  std::vector<cv::Point2f> pts = Face(12, {60.f, 45.f});
  std::vector<float> flat;
  std::vector<cv::Point2f> truncated;
  for (cv::Point2f& p : pts) {
    p = p * 0.5f + cv::Point2f(30.3f, 20.6f);
    flat.push_back(p.x), flat.push_back(p.y);
    truncated.emplace_back(std::trunc(p.x), std::trunc(p.y));
  }
  std::vector<float> raw, image;
  runner.predict(grey.data, grey.rows, grey.cols, CV_8UC1, flat, raw);
  runner.predict(grey, truncated, image);
  ASSERT_EQ(raw.size(), 64u);
  EXPECT_EQ(raw, image);
}

TEST(FaceLivenessRaw, DataLineNeverReadsPastASmallBuffer) {
  FaceLiveness runner = FromRecord(vyzel::kit::ConstantLivenessNet(1, 8));
  ASSERT_TRUE(runner.has_net());
  const std::vector<float> pts = {1.f, 1.f, 3.f, 2.f};
  struct Case {
    int rows, cols;
    const char* words;
  };
  // 4 bytes hold word 0 only; 404 bytes hold word 100 too.
  const Case cases[] = {{1, 3, "[0]=n/a  ((int*)pImgData)[100]=n/a"},
                        {2, 2, "[0]=16909060  ((int*)pImgData)[100]=n/a"},
                        {4, 101, "[0]=16909060  ((int*)pImgData)[100]=16909060"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows * c.cols);
    // Exactly the pixels, so that a read past them is caught by the
    // sanitizers; the bytes 4, 3, 2, 1 repeat (0x01020304 little-endian).
    std::vector<unsigned char> pixels(static_cast<size_t>(c.rows * c.cols));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(4 - i % 4);
    std::vector<float> scores;
    ValueLog on;
    testing::internal::CaptureStdout();
    runner.predict(pixels.data(), c.rows, c.cols, CV_8UC1, pts, scores);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("--data-- type:0  ((int*)pImgData)") + c.words + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("--data-- box_enlarge_ratio: 3.000000\n"), std::string::npos) << out;
    EXPECT_EQ(scores.size(), 2u);
  }
}

TEST(FaceLivenessRaw, UnusableInputAppendsNothing) {
  vyzel::test::LogCapture capture;
  FaceLiveness grey_net = FromRecord(vyzel::kit::ConstantLivenessNet(1, 8));
  FaceLiveness colour_net = FromRecord(vyzel::kit::ConstantLivenessNet(3, 8));
  std::vector<unsigned char> pixels(64 * 64 * 3, 100);
  const std::vector<float> pts = {10.f, 10.f, 30.f, 12.f};
  std::vector<float> scores;
  grey_net.predict(nullptr, 64, 64, CV_8UC1, pts, scores);
  grey_net.predict(pixels.data(), 0, 64, CV_8UC1, pts, scores);
  grey_net.predict(pixels.data(), 64, -1, CV_8UC1, pts, scores);
  grey_net.predict(pixels.data(), 32, 32, CV_16UC1, pts, scores);
  grey_net.predict(pixels.data(), 64, 64, CV_8UC(5), pts, scores);
  grey_net.predict(cv::Mat(), {{1.f, 1.f}, {2.f, 2.f}}, scores);
  grey_net.predict(cv::Mat(10, 10, CV_32FC1, cv::Scalar(0)), {{1.f, 1.f}, {2.f, 2.f}}, scores);
  const float nan = std::nanf("");
  grey_net.predict(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), {{nan, 1.f}, {2.f, 2.f}}, scores);
  // A grey crop does not fit a colour network.
  colour_net.predict(pixels.data(), 64, 64, CV_8UC1, pts, scores);
  EXPECT_TRUE(scores.empty());
  // The colour network takes the colour pixels.
  colour_net.predict(pixels.data(), 64, 64, CV_8UC3, pts, scores);
  EXPECT_EQ(scores.size(), 2u);
}

}  // namespace
