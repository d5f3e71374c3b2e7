// FaceAttributeCNN: the decoding of the three outputs (the arg-max rule with
// ties and all-negative outputs, the regression raised to 0), the 144 x 144
// crop measured with a probe net, the fields a prediction writes, and the
// inputs it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "attr_fixtures.hpp"
#include "face_attribute.hpp"
#include "face_attribute_models.hpp"
#include "model_kit.hpp"
#include "support/log_capture.hpp"

namespace {

using attr_test::Face;
using attr_test::Runner;
using attr_test::Sentinel;
using attr_test::Stored;
using vyzel::kit::AttributeOutputs;

constexpr double kPi = 3.141592653589793;

AttributeOutputs Outputs(float regression, std::vector<float> first, std::vector<float> second) {
  AttributeOutputs o;
  o.regression = regression;
  o.first = std::move(first);
  o.second = std::move(second);
  return o;
}

// The first maximum strictly above 0 wins; ties go to the lower index; a
// blob with nothing above 0 gives index 0 with 0 (not its largest value).
TEST(FaceAttributeDecoding, FirstMaximumAboveZero) {
  struct Case {
    std::vector<float> values;
    int index;
    float value;
  };
  const Case cases[] = {
      {{0.1f, 0.7f, 0.7f}, 1, Stored(0.7f)},
      {{-0.2f, -0.5f}, 0, 0.f},
      {{0.f, 0.f, 0.f}, 0, 0.f},
      {{0.5f, 0.5f}, 0, 0.5f},
      {{-1.f, 0.25f, -3.f, 0.25f}, 1, 0.25f},
      {{-4.f, -0.125f, 0.375f}, 2, 0.375f},
      {{0.3125f}, 0, 0.3125f},
  };
  const cv::Mat frame = attr_test::Disc(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    // The same values as output 1 and, reversed, as output 2.
    std::vector<float> reversed(c.values.rbegin(), c.values.rend());
    FaceAttributeCNN runner = Runner(Outputs(2.f, c.values, reversed));
    ASSERT_TRUE(runner.has_net());
    Attrs out = Sentinel();
    ASSERT_TRUE(runner.Faceattribute_predict(frame, Face(), out));
    EXPECT_EQ(out.class1, c.index);
    EXPECT_EQ(out.score1, c.value);
    // Reversed, the first maximum is the last one of the original order.
    int last = 0;
    float best = 0.f;
    for (size_t i = 0; i < reversed.size(); ++i) {
      if (Stored(reversed[i]) > best) {
        best = Stored(reversed[i]);
        last = static_cast<int>(i);
      }
    }
    EXPECT_EQ(out.class2, last);
    EXPECT_EQ(out.score2, best);
  }
}

TEST(FaceAttributeDecoding, RegressionIsRaisedToZero) {
  const struct {
    float regression;
    float value;
  } cases[] = {{-3.2f, 0.f}, {0.f, 0.f}, {23.5f, 23.5f}, {0.0009765625f, 0.0009765625f}};
  for (const auto& c : cases) {
    FaceAttributeCNN runner = Runner(Outputs(c.regression, {0.5f}, {0.5f}));
    Attrs out = Sentinel();
    ASSERT_TRUE(runner.Faceattribute_predict(attr_test::Disc(30), Face(), out));
    EXPECT_EQ(out.value, c.value) << c.regression;
  }
}

TEST(FaceAttributeDecoding, WritesTheFiveFieldsAndNoOther) {
  const std::string bytes =
      vyzel::kit::TheKit().Find("attribute.binary")->plain();  // the kit's own file
  FaceAttributeCNN runner(bytes.data(), static_cast<long>(bytes.size()));
  Attrs out = Sentinel();
  ASSERT_TRUE(runner.Faceattribute_predict(attr_test::Disc(30), Face(), out));
  EXPECT_EQ(out.value, 23.5f);
  EXPECT_EQ(out.class1, 1);
  EXPECT_EQ(out.score1, 0.75f);
  EXPECT_EQ(out.class2, 2);
  EXPECT_EQ(out.score2, 0.625f);
  const Attrs before = Sentinel();
  EXPECT_EQ(out.reserved2, before.reserved2);
  EXPECT_EQ(out.reserved3, before.reserved3);
  EXPECT_EQ(out.reserved8, before.reserved8);
  EXPECT_EQ(out.reserved9, before.reserved9);
}

// The crop: 144 pixels span 1.5 rectangle widths, centred on the rectangle
// and turned with it. A probe reports 0.5 plus the white share of plane 0
// x 255 / 256.
TEST(FaceAttributeCrop, SpansOneAndAHalfWidthsAlongTheFaceAxis) {
  AttributeOutputs probe = Outputs(1.f, {0.5f}, {0.5f});
  probe.probe_channel = 0;
  FaceAttributeCNN runner = Runner(probe);
  const double s = 1.5 * attr_test::kRectWidth / 144.0;  // image pixels per crop pixel

  // A disc of radius r covers pi (r / s)^2 crop pixels.
  for (double r : {20.0, 30.0, 45.0}) {
    Attrs out = Sentinel();
    ASSERT_TRUE(runner.Faceattribute_predict(attr_test::Disc(r), Face(), out));
    const double f = kPi * (r / s) * (r / s) / (144.0 * 144.0);
    EXPECT_NEAR(out.value, attr_test::ProbeValue(f), 0.01) << r;
  }

  // A band half a rectangle width across, along the face axis, fills a
  // third of the crop's columns at any angle: 40 / s = 48 of 144. A crop
  // that did not turn with the face would cut the band at a slant.
  for (double deg : {0.0, 30.0, -50.0}) {
    const double a = deg * kPi / 180.0;
    const cv::Mat frame = attr_test::Frame([a](double x, double y) {
      const double across = (x - attr_test::kCentre.x) * std::cos(a) +
                            (y - attr_test::kCentre.y) * std::sin(a);
      return std::fabs(across) < 20.0;
    });
    Attrs out = Sentinel();
    ASSERT_TRUE(runner.Faceattribute_predict(frame, Face(deg), out));
    EXPECT_NEAR(out.value, attr_test::ProbeValue(1.0 / 3.0), 0.01) << deg;
  }
}

TEST(FaceAttributeRefusals, LeaveTheRecordUntouched) {
  vyzel::test::LogCapture capture;
  FaceAttributeCNN runner = Runner(vyzel::kit::KitAttributeOutputs());
  const cv::Mat frame = attr_test::Disc(30);
  std::vector<float> short_face = Face();
  short_face.resize(71 * 2);
  std::vector<float> long_face = Face();
  long_face.push_back(300.f);
  long_face.push_back(240.f);
  std::vector<float> odd_face = Face();
  odd_face.push_back(1.f);  // a trailing odd value is ignored
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> nan_face(144, nan);

  struct Case {
    const char* what;
    cv::Mat img;
    std::vector<float> landmarks;
    bool predicted;
  };
  const Case cases[] = {
      {"71 points", frame, short_face, false},
      {"73 points", frame, long_face, false},
      {"72 points and an odd value", frame, odd_face, true},
      {"every point NaN", frame, nan_face, false},
      {"no image", cv::Mat(), Face(), false},
      {"grey image", cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), Face(), false},
      {"float image", cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0)), Face(), false},
  };
  for (const Case& c : cases) {
    Attrs out = Sentinel();
    EXPECT_EQ(runner.Faceattribute_predict(c.img, c.landmarks, out), c.predicted) << c.what;
    if (!c.predicted) {
      EXPECT_TRUE(attr_test::SameRecord(out, Sentinel())) << c.what;
    }
  }
}

TEST(FaceAttributeRefusals, ANetWithTwoOutputsIsRefusedBeforeItRuns) {
  FaceAttributeCNN runner = Runner(Outputs(5.f, {0.5f, 0.25f}, {}));
  ASSERT_TRUE(runner.has_net());
  ASSERT_EQ(runner.net()->num_outputs(), 2);
  vyzel::test::LogCapture capture;
  Attrs out = Sentinel();
  EXPECT_FALSE(runner.Faceattribute_predict(attr_test::Disc(30), Face(), out));
  EXPECT_TRUE(attr_test::SameRecord(out, Sentinel()));
  ASSERT_FALSE(capture.lines_of("ERROR").empty());
  EXPECT_NE(capture.lines_of("ERROR")[0].find("2 outputs"), std::string::npos);
  // Refused before the pass: the outputs were never computed (still the
  // zeros of the net's set-up).
  EXPECT_EQ(runner.net()->output_blobs()[0]->cpu_data()[0], 0.f);
}

TEST(FaceAttributeLoading, PathFormCopiesAndAMissingFile) {
  const std::string path =
      testing::TempDir() + std::to_string(::getpid()) + "_face_attribute_test.binary";
  {
    const std::string bytes = attr_test::ModelBytes(vyzel::kit::KitAttributeOutputs());
    std::ofstream(path, std::ios::binary).write(bytes.data(),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  FaceAttributeCNN runner(path);
  ASSERT_TRUE(runner.has_net());
  FaceAttributeCNN copy(runner);
  Attrs out = Sentinel();
  ASSERT_TRUE(copy.Faceattribute_predict(attr_test::Disc(30), Face(), out));
  EXPECT_EQ(out.class2, 2);
  std::remove(path.c_str());

  vyzel::test::LogCapture capture(false);
  FaceAttributeCNN missing(testing::TempDir() + "face_attribute_test_missing.binary");
  EXPECT_FALSE(missing.has_net());
  EXPECT_NE(capture.text().find("can not open file: "), std::string::npos);
  out = Sentinel();
  EXPECT_FALSE(missing.Faceattribute_predict(attr_test::Disc(30), Face(), out));
  EXPECT_TRUE(attr_test::SameRecord(out, Sentinel()));
}

}  // namespace
