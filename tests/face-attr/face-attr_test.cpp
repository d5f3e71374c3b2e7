// The host's attribute functions over the process-wide pool: filling it
// from an enciphered file, the C form's formats and the fields it copies,
// indexes without an instance, and Attribute_det's records and line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "attr_fixtures.hpp"
#include "face-attr.hpp"
#include "model_kit.hpp"
#include "support/log_capture.hpp"

namespace {

using attr_test::Sentinel;

// The pool's model: a probe of plane 0 (blue), so that the value tells
// whether the pixels arrived in B, G, R order; classes as the kit's file.
vyzel::kit::AttributeOutputs PoolOutputs() {
  vyzel::kit::AttributeOutputs o = vyzel::kit::KitAttributeOutputs();
  o.regression = 1.f;
  o.probe_channel = 0;
  return o;
}

std::string WriteEnciphered(const std::string& name, const std::string& plain) {
  std::string sealed, error;
  EXPECT_TRUE(vyzel::kit::Encipher(plain, "", &sealed, &error)) << error;
  // Unique to this process: ctest runs the cases side by side.
  const std::string path = testing::TempDir() + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary).write(sealed.data(),
                                              static_cast<std::streamsize>(sealed.size()));
  return path;
}

std::vector<int> IntLandmarks() {
  std::vector<int> v;
  for (float f : attr_test::Face()) v.push_back(static_cast<int>(f));  // whole numbers
  return v;
}

// Fills the pool once per process with two instances of the probe.
class AttributePool : public testing::Test {
 protected:
  void SetUp() override {
    if (vyzel::kit::DefaultEncryptTables().empty()) GTEST_SKIP() << "no encrypt tables";
    const std::string path =
        WriteEnciphered("face_attr_test_pool.binary", attr_test::ModelBytes(PoolOutputs()));
    EXPECT_EQ(FaceAttributeModelInitN(2, path.c_str()), 0);
    std::remove(path.c_str());
    ASSERT_EQ(gface_attribute_box.size(), 2);
  }
};

// Runs first in this file; under ctest every case has a process of its own.
TEST(AttributeEmptyPool, PredictsNothingAndAMissingFileKeepsItEmpty) {
  if (!gface_attribute_box.empty()) GTEST_SKIP() << "an earlier case in this process filled it";
  vyzel::test::LogCapture capture(false);
  EXPECT_EQ(FaceAttributeModelInitN(1, (testing::TempDir() + "face_attr_missing").c_str()), 0);
  EXPECT_EQ(FaceAttributeModelInit(nullptr), 0);
  EXPECT_TRUE(gface_attribute_box.empty());

  cv::Mat frame = attr_test::Disc(30);
  std::vector<int> pts = IntLandmarks();
  Attrs out = Sentinel();
  Attribute(frame.data, frame.rows, frame.cols, kAttrFormatBGR, pts.data(),
            static_cast<int>(pts.size()), &out);
  EXPECT_TRUE(attr_test::SameRecord(out, Sentinel()));

  std::vector<Attrs> records;
  EXPECT_EQ(Attribute_det(frame, {attr_test::Face()}, records), 0);
  EXPECT_TRUE(records.empty());
}

TEST_F(AttributePool, RgbaAndBgrGiveTheSameFields) {
  const cv::Mat bgr = attr_test::Disc(30, {255, 0, 0});  // a blue disc
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  std::vector<int> pts = IntLandmarks();
  Attrs from_bgr = Sentinel(), from_rgba = Sentinel();
  AttributeAt(1, bgr.data, bgr.rows, bgr.cols, kAttrFormatBGR, pts.data(),
              static_cast<int>(pts.size()), &from_bgr);
  Attribute(rgba.data, rgba.rows, rgba.cols, kAttrFormatRGBA, pts.data(),
            static_cast<int>(pts.size()), &from_rgba);
  // The blue disc lies in plane 0, so the probe sees it in both forms.
  EXPECT_GT(from_bgr.value, 0.6f);
  EXPECT_EQ(from_bgr.value, from_rgba.value);
  EXPECT_EQ(from_bgr.class1, 1);
  EXPECT_EQ(from_bgr.class2, 2);
  EXPECT_EQ(from_rgba.class1, 1);
  EXPECT_EQ(from_rgba.class2, 2);
}

TEST_F(AttributePool, TheCFormCopiesValueAndClassesOnly) {
  cv::Mat frame = attr_test::Disc(30);
  std::vector<int> pts = IntLandmarks();
  Attrs out = Sentinel();
  Attribute(frame.data, frame.rows, frame.cols, kAttrFormatBGR, pts.data(),
            static_cast<int>(pts.size()), &out);
  const Attrs before = Sentinel();
  EXPECT_NE(out.value, before.value);
  EXPECT_EQ(out.class1, 1);
  EXPECT_EQ(out.class2, 2);
  EXPECT_EQ(out.score1, before.score1);
  EXPECT_EQ(out.score2, before.score2);
  EXPECT_EQ(out.reserved2, before.reserved2);
  EXPECT_EQ(out.reserved3, before.reserved3);
  EXPECT_EQ(out.reserved8, before.reserved8);
  EXPECT_EQ(out.reserved9, before.reserved9);
}

TEST_F(AttributePool, CallsThatPredictNothingLeaveTheRecord) {
  vyzel::test::LogCapture capture;
  cv::Mat frame = attr_test::Disc(30);
  std::vector<int> pts = IntLandmarks();
  const int n = static_cast<int>(pts.size());
  struct Case {
    const char* what;
    int index;
    unsigned char* pixels;
    int rows, cols, format;
    int* landmarks;
    int count;
  };
  const Case cases[] = {
      {"format 0", 0, frame.data, frame.rows, frame.cols, 0, pts.data(), n},
      {"index 2", 2, frame.data, frame.rows, frame.cols, kAttrFormatBGR, pts.data(), n},
      {"index -1", -1, frame.data, frame.rows, frame.cols, kAttrFormatBGR, pts.data(), n},
      {"null pixels", 0, nullptr, frame.rows, frame.cols, kAttrFormatBGR, pts.data(), n},
      {"no rows", 0, frame.data, 0, frame.cols, kAttrFormatBGR, pts.data(), n},
      {"negative cols", 0, frame.data, frame.rows, -4, kAttrFormatRGBA, pts.data(), n},
      {"overflowing size", 0, frame.data, 1 << 20, 1 << 20, kAttrFormatBGR, pts.data(), n},
      {"null landmarks", 0, frame.data, frame.rows, frame.cols, kAttrFormatBGR, nullptr, n},
      {"negative count", 0, frame.data, frame.rows, frame.cols, kAttrFormatBGR, pts.data(), -2},
      {"70 points", 0, frame.data, frame.rows, frame.cols, kAttrFormatBGR, pts.data(), 140},
  };
  for (const Case& c : cases) {
    Attrs out = Sentinel();
    AttributeAt(c.index, c.pixels, c.rows, c.cols, c.format, c.landmarks, c.count, &out);
    EXPECT_TRUE(attr_test::SameRecord(out, Sentinel())) << c.what;
  }
  AttributeAt(0, frame.data, frame.rows, frame.cols, kAttrFormatBGR, pts.data(), n, nullptr);
}

TEST_F(AttributePool, FillingAgainChangesNothing) {
  vyzel::test::LogCapture capture(false);
  EXPECT_EQ(FaceAttributeModelInitN(5, (testing::TempDir() + "face_attr_missing").c_str()), 0);
  EXPECT_EQ(FaceAttributeModelInit("/nonexistent"), 0);
  EXPECT_EQ(gface_attribute_box.size(), 2);
}

TEST_F(AttributePool, DetectionFormAppendsOneRecordPerShape) {
  const cv::Mat frame = attr_test::Disc(30);
  std::vector<float> bad = attr_test::Face();
  bad.resize(100);
  const std::vector<std::vector<float>> shapes = {attr_test::Face(), bad, attr_test::Face()};
  std::vector<Attrs> records;
  testing::internal::CaptureStderr();
  const int first = Attribute_det(frame, shapes, records);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nShapeNum = 3\n"), std::string::npos) << err;
  EXPECT_EQ(first, 2);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].class1, 1);
  EXPECT_EQ(records[0].score1, 0.75f);
  EXPECT_EQ(records[0].class2, 2);
  EXPECT_EQ(records[0].score2, 0.625f);
  EXPECT_EQ(records[0].reserved2, 0);
  EXPECT_EQ(records[0].reserved9, 0);
  // The refused shape keeps its place, marked as having no class.
  EXPECT_EQ(records[1].class1, -1);
  EXPECT_EQ(records[1].class2, -1);
  EXPECT_EQ(records[1].value, 0.f);
  EXPECT_TRUE(attr_test::SameRecord(records[0], records[2]));

  // The RGBA form appends to the same vector.
  cv::Mat rgba;
  cv::cvtColor(frame, rgba, cv::COLOR_BGR2RGBA);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Attribute_det(rgba.data, rgba.rows, rgba.cols, kAttrFormatRGBA, shapes, records), 2);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_TRUE(attr_test::SameRecord(records[3], records[0]));
}

}  // namespace
