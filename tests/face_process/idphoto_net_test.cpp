// The ID-photo view and its round trip: the scale and the rounded region
// against hand values, the output bytes, the identity and doubling nets
// against the image library's own resize, saturation, refusals, the loading
// forms and the instance's lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "caffe/util/net_writer.hpp"
#include "idphoto_fixtures.hpp"
#include "idphoto_models.hpp"
#include "idphoto_net.hpp"
#include "remove_texture.hpp"
#include "super_resolution.hpp"
#include "support/log_capture.hpp"
#include "utils/logging.hpp"

namespace {

using idphoto_test::ExpectedView;
using idphoto_test::FloatModel;
using idphoto_test::Noise;

template <class R>
std::unique_ptr<R> FromModel(const std::string& bytes) {
  auto runner = std::make_unique<R>();
  std::istringstream stream(bytes);
  runner->init(&stream);
  return runner;
}

std::unique_ptr<RemoveTexture> Identity(float gain = 1.f, int planes = 3) {
  return FromModel<RemoveTexture>(FloatModel(vyzel::kit::IdentityPhotoNet(gain, planes)));
}

// Every byte of `got` is the expected one or one below it: the truncation
// of (v / 127.5 - 1 + 1) x 127.5 in float gives v or, where the float sum
// lost the low bits, the level below.
void ExpectRoundTrip(const cv::Mat& got, const cv::Mat& expected) {
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_EQ(got.type(), CV_8UC3);
  int off = 0;
  for (int y = 0; y < got.rows; ++y) {
    for (int x = 0; x < got.cols * 3; ++x) {
      const int g = got.ptr<unsigned char>(y)[x], e = expected.ptr<unsigned char>(y)[x];
      if (!(g == e || g == e - 1)) ++off;
    }
  }
  EXPECT_EQ(off, 0);
}

TEST(IdPhotoLayout, ScaleAndRoundedRegion) {
  struct Case {
    int rows, cols;
    float scale;
    int canvas_rows, canvas_cols, x, y;
  };
  const Case cases[] = {
      {440, 356, 0.5f, 220, 178, 2, 7},   // x = 1.5 and y = 6.5, halves away from zero
      {110, 89, 2.f, 220, 178, 2, 7},
      {300, 300, static_cast<float>(220.0 / 300.0), 220, 220, 23, 7},
      {220, 178, 1.f, 220, 178, 2, 7},
      {600, 300, static_cast<float>(178.0 / 300.0), 356, 178, 2, 75},  // y = 74.5
      {8, 8, 27.5f, 220, 220, 23, 7},
      {10, 372, 22.f, 220, 8184, 4005, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
    idphoto::PhotoLayout layout;
    ASSERT_TRUE(idphoto::PlanPhoto(c.rows, c.cols, &layout, "test"));
    EXPECT_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.canvas, cv::Size(c.canvas_cols, c.canvas_rows));
    EXPECT_EQ(layout.region, cv::Rect(c.x, c.y, 175, 207));
  }
}

TEST(IdPhotoLayout, TinyAndOverwidePhotosAreRefused) {
  vyzel::test::LogCapture capture;
  const struct {
    int rows, cols;
  } cases[] = {{7, 100}, {100, 7}, {0, 0}, {-5, 300}, {10, 400}, {2000, 8}, {8, 1 << 30}};
  for (const auto& c : cases) {
    idphoto::PhotoLayout layout;
    EXPECT_FALSE(idphoto::PlanPhoto(c.rows, c.cols, &layout, "test")) << c.rows << " x " << c.cols;
  }
  EXPECT_EQ(capture.lines_of("ERROR").size(), std::size(cases));
}

TEST(IdPhotoOutput, PlaneValuesAsBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float p;
    int byte;
  } cases[] = {{1.f, 255},   {-1.f, 0},   {0.f, 127},    {0.5f, 191},  {-0.5f, 63},
               {-0.999f, 0}, {2.f, 255},  {-3.f, 0},     {nan, 0},     {inf, 255},
               {-inf, 0},    {0.99f, 253}, {1.0001f, 255}};
  for (const auto& c : cases) EXPECT_EQ(idphoto::PlaneByte(c.p), c.byte) << c.p;
}

// The identity net hands the view back: the result is the photo resized by
// s and cut at the region, whatever the photo's size.
TEST(IdPhotoRoundTrip, IdentityNetReturnsTheView) {
  struct Case {
    int rows, cols;
    double scale;
    int x, y;
  };
  const Case cases[] = {{440, 356, 0.5, 2, 7},
                        {110, 89, 2.0, 2, 7},
                        {300, 300, static_cast<float>(220.0 / 300.0), 23, 7},
                        {641, 480, static_cast<float>(178.0 / 480.0), 2, 16}};
  auto runner = Identity();
  ASSERT_TRUE(runner->has_net());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
    const cv::Mat photo = Noise(c.rows, c.cols, 7 + c.rows);
    cv::Mat result;
    ASSERT_TRUE(runner->predict(photo, result));
    EXPECT_EQ(result.rows, 207);
    EXPECT_EQ(result.cols, 175);
    ExpectRoundTrip(result, ExpectedView(photo, c.scale, c.x, c.y));
  }
}

TEST(IdPhotoRoundTrip, DoublingNetGivesTwiceTheView) {
  auto runner = FromModel<SuperResolution>(FloatModel(vyzel::kit::DoublingPhotoNet()));
  const cv::Mat photo = Noise(440, 356, 3);
  cv::Mat result;
  ASSERT_TRUE(runner->predict(photo, result));
  ASSERT_EQ(result.size(), cv::Size(350, 414));
  const cv::Mat view = ExpectedView(photo, 0.5, 2, 7);
  cv::Mat doubled;
  cv::resize(view, doubled, cv::Size(350, 414), 0, 0, cv::INTER_NEAREST);
  ExpectRoundTrip(result, doubled);
}

// Values beyond -1 .. 1 saturate: a net with gain 2 on a uniform photo of
// level v gives about 2 v - 127.5, clamped to 0 .. 255.
TEST(IdPhotoRoundTrip, OutputSaturates) {
  auto runner = Identity(2.f);
  for (int v : {0, 40, 64, 100, 128, 180, 200, 255}) {
    const cv::Mat photo(300, 240, CV_8UC3, cv::Scalar::all(v));
    cv::Mat result;
    ASSERT_TRUE(runner->predict(photo, result));
    const double expected = std::min(255.0, std::max(0.0, 2.0 * v - 127.5));
    double lo = 255, hi = 0;
    cv::minMaxLoc(result.reshape(1), &lo, &hi);
    EXPECT_NEAR(lo, expected, 1.0) << v;
    EXPECT_EQ(lo, hi) << v;
  }
}

TEST(IdPhotoRoundTrip, PlanesAreReadInBlueGreenRedOrder) {
  // Four planes: the fourth (zero) is not read; a single colour keeps its
  // channels in place (blue 255, green 128, red 0).
  auto runner = Identity(1.f, 4);
  const cv::Mat photo(220, 178, CV_8UC3, cv::Scalar(255, 128, 0));
  cv::Mat result;
  ASSERT_TRUE(runner->predict(photo, result));
  const cv::Vec3b px = result.at<cv::Vec3b>(100, 80);
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_EQ(px[2], 0);
}

TEST(IdPhotoRefusals, LeaveTheResultUntouched) {
  vyzel::test::LogCapture capture;
  auto identity = Identity();
  auto two_planes = Identity(1.f, 2);
  RemoveTexture empty;
  const cv::Mat photo = Noise(300, 240, 1);
  struct Case {
    const char* what;
    IdPhotoNet* runner;
    cv::Mat photo;
  };
  const Case cases[] = {
      {"no network", &empty, photo},
      {"two planes", two_planes.get(), photo},
      {"empty photo", identity.get(), cv::Mat()},
      {"grey photo", identity.get(), cv::Mat(300, 240, CV_8UC1, cv::Scalar(9))},
      {"RGBA photo", identity.get(), cv::Mat(300, 240, CV_8UC4, cv::Scalar::all(9))},
      {"7 rows", identity.get(), Noise(7, 240, 2)},
      {"overwide", identity.get(), Noise(10, 400, 2)},
  };
  for (const Case& c : cases) {
    cv::Mat result(3, 3, CV_8UC1, cv::Scalar(42));
    EXPECT_FALSE(c.runner->predict(c.photo, result)) << c.what;
    EXPECT_EQ(result.size(), cv::Size(3, 3)) << c.what;
    EXPECT_EQ(result.at<unsigned char>(1, 1), 42) << c.what;
  }
}

TEST(IdPhotoLoading, EncipheredFileMemoryRecordAndCopies) {
  if (vyzel::kit::DefaultEncryptTables().empty()) GTEST_SKIP() << "no encrypt tables";
  const cv::Mat photo = Noise(440, 356, 11);
  const cv::Mat expected = ExpectedView(photo, 0.5, 2, 7);

  const std::string path = idphoto_test::WriteEnciphered(
      "idphoto_net_test.model_fix", idphoto_test::KitFile("remove_texture.model_fix"));
  RemoveTexture from_file(path);
  std::remove(path.c_str());
  ASSERT_TRUE(from_file.has_net());
  cv::Mat result;
  ASSERT_TRUE(from_file.predict(photo, result));
  ExpectRoundTrip(result, expected);

  // A copy runs its own blobs over the same weights.
  RemoveTexture copy(from_file);
  ASSERT_TRUE(copy.has_net());
  EXPECT_NE(copy.net(), from_file.net());
  cv::Mat again;
  ASSERT_TRUE(copy.predict(photo, again));
  EXPECT_EQ(cv::norm(again, result, cv::NORM_INF), 0.0);

  // The memory form: one record that holds structure and weights, read
  // within its length.
  const std::string record = caffe::WriteNetRecord(vyzel::kit::IdentityPhotoNet());
  SuperResolution from_memory(record.data(), static_cast<int>(record.size()));
  ASSERT_TRUE(from_memory.has_net());
  ASSERT_TRUE(from_memory.predict(photo, again));
  EXPECT_EQ(cv::norm(again, result, cv::NORM_INF), 0.0);
  vyzel::test::LogCapture capture(false);
  SuperResolution cut(record.data(), static_cast<int>(record.size()) - 9);
  EXPECT_FALSE(cut.has_net());
  SuperResolution null_buffer(nullptr, 100);
  EXPECT_FALSE(null_buffer.has_net());
}

TEST(IdPhotoLoading, MissingFileAndStreams) {
  const std::string missing = testing::TempDir() + "idphoto_net_test_missing.model_fix";
  init_value_log(1);
  testing::internal::CaptureStdout();
  RemoveTexture runner(missing);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  init_value_log(0);
  EXPECT_FALSE(runner.has_net());
  EXPECT_NE(out.find("--data-- can not open file: " + missing + "\n"), std::string::npos) << out;

  // Quiet with the value log off.
  testing::internal::CaptureStdout();
  SuperResolution quiet(missing);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  vyzel::test::LogCapture capture(false);
  RemoveTexture from_stream;
  from_stream.init(nullptr);
  EXPECT_FALSE(from_stream.has_net());
  std::istringstream truncated(FloatModel(vyzel::kit::IdentityPhotoNet()).substr(0, 40));
  from_stream.init(&truncated);
  EXPECT_FALSE(from_stream.has_net());
}

// Two threads on one instance take turns: each gets its own photo's result.
TEST(IdPhotoConcurrency, OneInstanceServesTwoThreadsInTurn) {
  auto runner = Identity();
  const cv::Mat photos[2] = {Noise(440, 356, 21), Noise(300, 300, 22)};
  cv::Mat expected[2];
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(runner->predict(photos[i], expected[i]));
  int mismatches[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 25; ++k) {
        cv::Mat got;
        if (!runner->predict(photos[i], got) || cv::norm(got, expected[i], cv::NORM_INF) != 0.0) {
          ++mismatches[i];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
