// Faceblur: the kit's Laplacian net against the same measure computed with
// OpenCV on the crop smoothed by cv::GaussianBlur; the crop's centre and
// size probed pixel by pixel; the inputs the runner refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "caffe/face/face_blur_cnn.hpp"
#include "quality_fixtures.hpp"
#include "quality_models.hpp"
#include "support/log_capture.hpp"

namespace {

using quality_test::FaceAt;
using quality_test::FromBytes;
using quality_test::KitBytes;

// At scale 0.625 the drawn face is 80 wide: the blur crop spans 1.2 x 80 =
// 96 image pixels in the kit's 96, so crop pixel p shows image pixel p +
// kCentre - (48, 48).
const cv::Point2f kCentre(300.f, 250.f);
constexpr double kFit = 0.625;
const cv::Rect kCropRect(300 - 48, 250 - 48, 96, 96);

// The kit net's value for a crop, from OpenCV alone: smoothed by the 3 x 3
// Gaussian of sigma 2.5, plane 0 normalised, its Laplacian where defined,
// squared and averaged into E, then 1 / (1 + 32 E).
double OracleValue(const cv::Mat& crop, bool smooth) {
  // A crop of its own: the border of a block inside a frame would be read
  // from the frame.
  const cv::Mat own = crop.clone();
  cv::Mat smoothed = own.clone();
  if (smooth) cv::GaussianBlur(own, smoothed, cv::Size(3, 3), 2.5, 2.5, cv::BORDER_REFLECT_101);
  std::vector<cv::Mat> planes;
  cv::split(smoothed, planes);
  cv::Mat u;
  planes[0].convertTo(u, CV_64F, 1.0 / 256.0, -0.5);
  cv::Mat lap;
  cv::Laplacian(u, lap, CV_64F, 1);  // kernel [0 1 0; 1 -4 1; 0 1 0]
  const cv::Mat inner = lap(cv::Rect(1, 1, u.cols - 2, u.rows - 2));
  const double e = cv::mean(inner.mul(inner))[0];
  return 1.0 / (1.0 + vyzel::kit::kBlurGain * e);
}

cv::Mat NoiseFrame(int seed) {
  cv::Mat frame(480, 640, CV_8UC3);
  cv::RNG rng(static_cast<uint64>(seed));
  rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  return frame;
}

cv::Mat StripeFrame() {
  cv::Mat frame(480, 640, CV_8UC3);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const auto v = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.9) * std::cos(y * 0.4));
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(v, static_cast<unsigned char>(255 - v), 7);
    }
  }
  return frame;
}

TEST(Faceblur, ValueIsTheKitMeasureOfTheSmoothedCrop) {
  Faceblur runner = FromBytes<Faceblur>(KitBytes("blur.binary"));
  ASSERT_TRUE(runner.has_net());
  const std::vector<cv::Point2f> pts = FaceAt(kCentre, 0.0, kFit);
  struct Case {
    const char* what;
    cv::Mat frame;
  };
  const Case cases[] = {{"noise", NoiseFrame(1)},
                        {"other noise", NoiseFrame(2)},
                        {"stripes", StripeFrame()},
                        {"flat", cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 20, 200))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cv::Mat crop = c.frame(kCropRect);
    float value = -1.f;
    ASSERT_TRUE(runner.detect(c.frame, pts, value));
    EXPECT_NEAR(value, OracleValue(crop, true), 1e-5);
    EXPECT_EQ(runner.detect(c.frame, pts), value);
  }
  // A flat crop has no Laplacian at all.
  EXPECT_EQ(runner.detect(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(77)), pts), 1.f);
}

TEST(Faceblur, EveryCropIsSmoothedBeforeTheNetwork) {
  Faceblur runner = FromBytes<Faceblur>(KitBytes("blur.binary"));
  const cv::Mat frame = NoiseFrame(3);
  const float value = runner.detect(frame, FaceAt(kCentre, 0.0, kFit));
  const double smoothed = OracleValue(frame(kCropRect), true);
  const double raw = OracleValue(frame(kCropRect), false);
  EXPECT_NEAR(value, smoothed, 1e-5);
  EXPECT_GT(std::fabs(smoothed - raw), 0.05);
  // The blurrier the frame, the larger the value.
  cv::Mat blurred;
  cv::GaussianBlur(frame, blurred, cv::Size(7, 7), 3.0);
  EXPECT_GT(runner.detect(blurred, FaceAt(kCentre, 0.0, kFit)), value);
}

TEST(Faceblur, TheCropAlwaysHasTheInputSize) {
  // Faces of any size (and turned) give one value from a crop of the
  // network's input size; the cut crop is 96 x 96 whatever the face.
  Faceblur runner = FromBytes<Faceblur>(KitBytes("blur.binary"));
  const cv::Mat frame = StripeFrame();
  for (double scale : {0.2, 0.625, 1.0, 3.0}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const std::vector<cv::Point2f> pts = FaceAt(kCentre, 20.0, scale);
    cv::Mat crop;
    ASSERT_TRUE(face_blur::cutBlurCrop(frame, pts, cv::Size(96, 96), crop));
    EXPECT_EQ(crop.size(), cv::Size(96, 96));
    EXPECT_EQ(crop.type(), CV_8UC3);
    float value = -1.f;
    ASSERT_TRUE(runner.detect(frame, pts, value));
    EXPECT_GT(value, 0.f);
    EXPECT_LE(value, 1.f);
  }
  // At the fitting scale the crop is the frame's 96 x 96 block.
  cv::Mat crop;
  ASSERT_TRUE(face_blur::cutBlurCrop(frame, FaceAt(kCentre, 0.0, kFit), cv::Size(96, 96), crop));
  EXPECT_EQ(cv::norm(crop, frame(kCropRect), cv::NORM_INF), 0.0);
}

// A net over a 1 x 3 x h x w input whose output 1 is the normalised input
// value at (channel, y, x) and output 0 is 0.
caffe::NetParameter PixelProbeNet(int h, int w, int channel, int y, int x) {
  caffe::LayerParameter ip = caffe::MakeLayer("probe", "InnerProduct", {"data"}, {"probe"});
  ip.inner_product_param_.num_output_ = 2;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  const int n = 3 * h * w;
  std::vector<float> weights(static_cast<size_t>(2 * n), 0.f);
  weights[static_cast<size_t>(n + (channel * h + y) * w + x)] = 1.f;
  ip.blobs_ = {caffe::MakeBlobProto({2, n}, weights), caffe::MakeBlobProto({2}, {0.f, 0.f})};
  return caffe::MakeNet("pixel_probe", {caffe::MakeInputLayer("data", "data", {1, 3, h, w}), ip});
}

TEST(Faceblur, OddInputsAreCentredOnTheIntegerHalf) {
  // Blue rises by one per column and green by one per row, both 100 at the
  // face's centre. With a 97 x 97 input the crop's centre is pixel (48, 48)
  // and shows the face's centre: both probes read 100 (the Gaussian keeps
  // a ramp), where a centre of 48.5 would read about 102.
  cv::Mat frame(480, 640, CV_8UC3);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<unsigned char>(x - 200),
                                            cv::saturate_cast<unsigned char>(y - 150), 0);
    }
  }
  const std::vector<cv::Point2f> pts = FaceAt(kCentre, 0.0, 2.0);
  for (int channel : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "channel " << channel);
    Faceblur probe = FromBytes<Faceblur>(
        vyzel::kit::NetModelBytes(PixelProbeNet(97, 97, channel, 48, 48), true));
    EXPECT_EQ(probe.detect(frame, pts), 100.f / 256.f - 0.5f);
    Faceblur beside = FromBytes<Faceblur>(
        vyzel::kit::NetModelBytes(PixelProbeNet(97, 97, channel, 47, 47), true));
    EXPECT_LT(beside.detect(frame, pts), 98.f / 256.f - 0.5f);
  }
}

TEST(Faceblur, RefusedInputsGiveNoValue) {
  const std::string path = testing::TempDir() + "face_blur_cnn_test_missing.binary";
  {
    vyzel::test::LogCapture line(false);
    Faceblur absent(path);
    EXPECT_NE(line.text().find("can not open file: " + path + "\n"), std::string::npos);
  }
  vyzel::test::LogCapture capture(false);
  Faceblur missing(path);
  EXPECT_FALSE(missing.has_net());
  Faceblur runner = FromBytes<Faceblur>(KitBytes("blur.binary"));
  // An output of one value has no element 1.
  caffe::NetParameter single = PixelProbeNet(8, 8, 0, 1, 1);
  single.layer_[1].inner_product_param_.num_output_ = 1;
  single.layer_[1].blobs_ = {caffe::MakeBlobProto({1, 192}, std::vector<float>(192, 0.f)),
                             caffe::MakeBlobProto({1}, {0.5f})};
  Faceblur one_value = FromBytes<Faceblur>(vyzel::kit::NetModelBytes(single, true));
  ASSERT_TRUE(one_value.has_net());
  const cv::Mat frame = StripeFrame();
  const std::vector<cv::Point2f> pts = FaceAt(kCentre, 0.0, kFit);
  std::vector<cv::Point2f> longer = pts;
  longer.resize(76, cv::Point2f(300.f, 250.f));
  struct Case {
    const char* what;
    Faceblur* runner;
    cv::Mat image;
    std::vector<cv::Point2f> pts;
  };
  const Case cases[] = {
      {"no network", &missing, frame, pts},
      {"one output value", &one_value, frame, pts},
      {"empty image", &runner, cv::Mat(), pts},
      {"grey image", &runner, cv::Mat(480, 640, CV_8UC1, cv::Scalar(9)), pts},
      {"BGRA image", &runner, cv::Mat(480, 640, CV_8UC4, cv::Scalar::all(9)), pts},
      {"57 landmarks", &runner, frame, std::vector<cv::Point2f>(pts.begin(), pts.begin() + 57)},
      {"71 landmarks", &runner, frame, std::vector<cv::Point2f>(pts.begin(), pts.begin() + 71)},
      {"76 landmarks", &runner, frame, longer},
      {"no landmarks", &runner, frame, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float value = 42.f;
    EXPECT_FALSE(c.runner->detect(c.image, c.pts, value));
    EXPECT_EQ(value, 42.f);
    EXPECT_EQ(c.runner->detect(c.image, c.pts), 0.f);
  }
}

TEST(Faceblur, PathFormAndCopiesMeasureAlike) {
  const std::string path = testing::TempDir() + "face_blur_cnn_test_blur.binary";
  {
    const std::string bytes = KitBytes("blur.binary");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  Faceblur from_file(path);
  std::remove(path.c_str());
  ASSERT_TRUE(from_file.has_net());
  const Faceblur copy(from_file);
  Faceblur twin = copy;
  const cv::Mat frame = NoiseFrame(4);
  const std::vector<cv::Point2f> pts = FaceAt(kCentre, 0.0, kFit);
  EXPECT_EQ(twin.detect(frame, pts), from_file.detect(frame, pts));
  EXPECT_NEAR(twin.detect(frame, pts), OracleValue(frame(kCropRect), true), 1e-5);
}

}  // namespace
