// FaceScore: the kit's constant nets from buffers, files and enciphered
// files; the whole-face and patch paths told apart by the input size; their
// crops measured with probe nets that return the mean of a plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "caffe/face/face_score_cnn.hpp"
#include "face_score_models.hpp"
#include "model_decryption/decryption.hpp"
#include "model_kit.hpp"
#include "runner_fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using runner_test::MeanProbeNet;
using runner_test::Moved;
using runner_test::UprightLandmarks;

constexpr double kPi = 3.141592653589793;

std::string KitBytes(const std::string& file) {
  const vyzel::kit::KitModel* m = vyzel::kit::TheKit().Find(file);
  EXPECT_NE(m, nullptr) << file;
  return m ? m->plain() : std::string();
}

FaceScore FromBytes(const std::string& bytes) {
  return FaceScore(bytes.data(), static_cast<long>(bytes.size()));
}

FaceScore Probe(int num, int height, int width) {
  return FromBytes(vyzel::kit::NetModelBytes(MeanProbeNet(num, height, width), true));
}

// The mean that a probe reports for a crop in which a fraction f of the
// pixels is 255 and the rest 0.
double ProbeMean(double f) { return -0.5 + f * 255.0 / 256.0; }

const cv::Point2f kCentre(300.f, 240.f);

// The kit's landmark set with its rectangle centred on the origin, scaled
// and turned about that centre, then moved to kCentre.
std::vector<cv::Point2f> Face(double deg = 0.0, double scale = 1.0) {
  return Moved(Moved(UprightLandmarks(), 0.0, cv::Point2f(0.f, 5.f)), deg, kCentre, scale);
}

// A black 640 x 480 frame with a white disc of radius r around the face's
// rectangle centre.
cv::Mat DiscFrame(double r) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      if (std::hypot(x - kCentre.x, y - kCentre.y) < r) frame.at<cv::Vec3b>(y, x) = {255, 255, 255};
    }
  }
  return frame;
}

TEST(FaceScoreKit, ConstantNetsScoreTheirValue) {
  const cv::Mat frame = DiscFrame(30);
  std::vector<cv::Point2f> pts = Face();
  FaceScore whole = FromBytes(KitBytes("assets/score.binary"));
  FaceScore patches = FromBytes(KitBytes("assets/score_patch.binary"));
  ASSERT_TRUE(whole.has_net() && patches.has_net());
  EXPECT_EQ(whole.score(frame, pts), vyzel::kit::kFaceScoreValue);
  EXPECT_EQ(patches.score(frame, pts), vyzel::kit::kFaceScorePatchValue);
}

TEST(FaceScoreKit, PathFormReadsThePlainFileAndCopiesShareIt) {
  const std::string path = testing::TempDir() + "face_score_cnn_test_score.binary";
  {
    const std::string bytes = KitBytes("assets/score.binary");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  FaceScore runner(path);
  ASSERT_TRUE(runner.has_net());
  const FaceScore copy(runner);
  FaceScore second = copy;
  EXPECT_EQ(second.score(DiscFrame(30), Face()), vyzel::kit::kFaceScoreValue);
  std::remove(path.c_str());
}

TEST(FaceScoreKit, EncipheredFileDecipheredByTheCallerLoads) {
  if (vyzel::kit::DefaultEncryptTables().empty()) GTEST_SKIP() << "no encrypt tables in this build";
  std::string sealed, error;
  ASSERT_TRUE(vyzel::kit::Encipher(KitBytes("score.binary"), "", &sealed, &error)) << error;
  const std::string path = testing::TempDir() + "face_score_cnn_test_score.enc";
  std::ofstream(path, std::ios::binary).write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
  char* plain = nullptr;
  long length = 0;
  ASSERT_EQ(wbaesdecryption::Decryption().decrypt_from_file(path.c_str(), plain, length), 0);
  std::unique_ptr<char[]> owned(plain);
  FaceScore runner(plain, length);
  EXPECT_EQ(runner.score(DiscFrame(30), Face()), vyzel::kit::kFaceScoreValue);
  // The seam's own enciphered form reads the same file.
  EXPECT_TRUE(vyzel::runner::LoadRunnerNetFromEncipheredFile(path, vyzel::runner::Quantized()));
  std::remove(path.c_str());
}

TEST(FaceScoreKit, WithoutANetworkOrAUsableInputTheScoreIsZero) {
  vyzel::test::LogCapture capture(false);
  FaceScore missing(testing::TempDir() + "face_score_cnn_test_missing.binary");
  EXPECT_FALSE(missing.has_net());
  EXPECT_EQ(missing.score(DiscFrame(30), Face()), 0.f);
  const FaceScore copy(missing);
  EXPECT_FALSE(copy.has_net());

  FaceScore whole = FromBytes(KitBytes("assets/score.binary"));
  std::vector<cv::Point2f> few = Face();
  few.resize(40);
  EXPECT_EQ(whole.score(DiscFrame(30), few), 0.f);
  EXPECT_EQ(whole.score(cv::Mat(), Face()), 0.f);
  EXPECT_EQ(whole.score(cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0)), Face()), 0.f);
}

// The input size picks the path: above 32 in width or height the whole
// face, else one patch per landmark, which a one-item batch cannot hold.
TEST(FaceScorePaths, InputSizeChoosesThePath) {
  struct Case {
    int num, height, width;
    bool whole;
  };
  const Case cases[] = {{1, 64, 64, true}, {1, 48, 32, true}, {1, 32, 48, true},
                        {1, 32, 32, false}, {72, 32, 32, false}, {72, 16, 16, false}};
  const cv::Mat frame = DiscFrame(1000);  // all white: every crop pixel is 255
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << " x " << c.height << " x " << c.width);
    FaceScore probe = Probe(c.num, c.height, c.width);
    vyzel::test::LogCapture capture;
    const float score = probe.score(frame, Face());
    if (c.whole || c.num == 72) {
      EXPECT_FLOAT_EQ(score, ProbeMean(1.0));
    } else {
      EXPECT_EQ(score, 0.f);  // no room for 72 patches
      EXPECT_FALSE(capture.lines_of("ERROR").empty());
    }
  }
}

// The whole-face crop spans 1.2 rectangle widths: a disc of radius r covers
// pi (r / s)^2 of the W x H crop pixels, s = 1.2 x width / W.
TEST(FaceScorePaths, WholeFaceCropSpansOnePointTwoWidths) {
  for (double scale : {1.0, 0.5, 2.0}) {
    SCOPED_TRACE(testing::Message() << "face scale " << scale);
    const double width = 80.0 * scale, s = 1.2 * width / 64.0;
    const double r = 16.0 * s;  // 16 crop pixels
    FaceScore probe = Probe(1, 64, 64);
    const float score = probe.score(DiscFrame(r), Face(0.0, scale));
    const double fraction = kPi * 16.0 * 16.0 / (64.0 * 64.0);
    EXPECT_NEAR(score, ProbeMean(fraction), 0.01);
  }
}

// Each patch shows the 16 x 16 crop pixels around its landmark, and the
// crop spans 1.5 rectangle widths in 128 pixels: a white square 8 crop
// pixels across centred on landmark 0 fills a quarter of patch 0.
TEST(FaceScorePaths, PatchesShowSixteenCropPixelsAroundTheirLandmark) {
  for (int side : {32, 16}) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << "patch " << side << ", face scale " << scale);
      const std::vector<cv::Point2f> pts = Face(0.0, scale);
      const double s = 1.5 * 80.0 * scale / 128.0;
      const double half = 4.0 * s;
      cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
      for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
          if (std::fabs(x - pts[0].x) < half && std::fabs(y - pts[0].y) < half) {
            frame.at<cv::Vec3b>(y, x) = {255, 255, 255};
          }
        }
      }
      FaceScore probe = Probe(72, side, side);
      EXPECT_NEAR(probe.score(frame, pts), ProbeMean(0.25), 0.05);
    }
  }
}

// Turning frame and landmarks together changes the crops only by
// resampling: a pattern fixed to the face scores the same.
TEST(FaceScorePaths, RotatingFrameAndLandmarksTogetherKeepsTheScore) {
  auto render = [](double deg) {
    const double a = deg * kPi / 180.0;
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
    for (int y = 0; y < frame.rows; ++y) {
      for (int x = 0; x < frame.cols; ++x) {
        // Face coordinates of the pixel: undo the turn about the centre.
        const double dx = x - kCentre.x, dy = y - kCentre.y;
        const double u = std::cos(a) * dx + std::sin(a) * dy;
        const double v = -std::sin(a) * dx + std::cos(a) * dy;
        // A smooth pattern fixed to the face, so that resampling moves
        // the means little.
        const auto p = static_cast<unsigned char>(128 + 90 * std::sin(u / 13 + 0.3) * std::cos(v / 17));
        frame.at<cv::Vec3b>(y, x) = {p, p, p};
      }
    }
    return frame;
  };
  FaceScore whole = Probe(1, 64, 64);
  FaceScore patches = Probe(72, 16, 16);
  const float upright_whole = whole.score(render(0), Face(0));
  const float upright_patches = patches.score(render(0), Face(0));
  for (double deg : {20.0, -20.0, 90.0}) {
    SCOPED_TRACE(testing::Message() << deg << " degrees");
    const cv::Mat frame = render(deg);
    EXPECT_NEAR(whole.score(frame, Face(deg)), upright_whole, 0.01);
    EXPECT_NEAR(patches.score(frame, Face(deg)), upright_patches, 0.02);
  }
}

}  // namespace
