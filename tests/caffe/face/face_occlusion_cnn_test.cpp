// FaceOcclusion: the kit's band net on frames whose 192 x 192 crop carries a
// hand-made mask of uncovered face; every region's ratio against the
// polygon areas counted with cv::fillPoly and cv::countNonZero on that mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "caffe/face/face_occlusion_cnn.hpp"
#include "quality_fixtures.hpp"
#include "quality_models.hpp"
#include "support/log_capture.hpp"

namespace {

using quality_test::FaceAt;
using quality_test::FromBytes;
using quality_test::KitBytes;
using vyzel::kit::BandCode;

// The drawn face is 128 wide: the crop spans 1.5 x 128 = 192 image pixels
// in 192, so crop pixel p shows image pixel p + kCentre - (96, 96).
const cv::Point2f kCentre(300.f, 250.f);
const cv::Point kCropOrigin(300 - 96, 250 - 96);

// The frame whose crop holds `face` (255: uncovered face, code of class 1)
// with `other` (255: class 2, something in front of the face) over it;
// elsewhere class 0.
cv::Mat FrameWithMask(const cv::Mat_<unsigned char>& face, const cv::Mat_<unsigned char>& other) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 90, 200));
  cv::Mat crop = frame(cv::Rect(kCropOrigin, cv::Size(192, 192)));
  crop.setTo(cv::Scalar(BandCode(1), 40, 10), face);
  crop.setTo(cv::Scalar(BandCode(2), 70, 250), other);
  return frame;
}

// The landmarks of the face in crop pixels.
std::vector<cv::Point2f> InCrop(const std::vector<cv::Point2f>& pts) {
  std::vector<cv::Point2f> out;
  for (const cv::Point2f& p : pts) out.push_back(p - cv::Point2f(kCropOrigin));
  return out;
}

// The oracle: for each region, 1 - |uncovered AND polygon| / |polygon| with
// the polygon's points truncated, filled by OpenCV and counted.
std::vector<float> Oracle(const cv::Mat_<unsigned char>& uncovered,
                          const std::vector<cv::Point2f>& crop_pts) {
  std::vector<float> out;
  for (const face_occlusion::Region& r : face_occlusion::kRegions()) {
    std::vector<std::vector<cv::Point>> polygon(1);
    for (int i : r.points) {
      polygon[0].emplace_back(static_cast<int>(crop_pts[static_cast<size_t>(i)].x),
                              static_cast<int>(crop_pts[static_cast<size_t>(i)].y));
    }
    cv::Mat_<unsigned char> area = cv::Mat_<unsigned char>::zeros(uncovered.size());
    cv::fillPoly(area, polygon, cv::Scalar(255));
    const int total = cv::countNonZero(area);
    const int seen = cv::countNonZero(area & uncovered);
    out.push_back(static_cast<float>(1.0 - static_cast<double>(seen) / total));
  }
  return out;
}

cv::Mat_<unsigned char> Blank() { return cv::Mat_<unsigned char>::zeros(192, 192); }

// Hand-made masks of uncovered face and of things in front of it.
struct MaskCase {
  const char* what;
  cv::Mat_<unsigned char> face, other;
};

std::vector<MaskCase> MaskCases() {
  std::vector<MaskCase> cases;
  cases.push_back({"all face", Blank() + 255, Blank()});
  cases.push_back({"no face", Blank(), Blank()});
  {
    // A scarf over mouth and chin: everything below crop row 140 is not
    // face; the rest is face.
    cv::Mat_<unsigned char> face = Blank() + 255, other = Blank();
    other.rowRange(140, 192).setTo(255);
    face.rowRange(140, 192).setTo(0);
    cases.push_back({"scarf", face, other});
  }
  {
    // A hand over the left eye (a disc) and a band of background through
    // the right cheek.
    cv::Mat_<unsigned char> face = Blank() + 255, other = Blank();
    cv::circle(other, cv::Point(70, 75), 17, cv::Scalar(255), cv::FILLED);
    face.setTo(0, other);
    face(cv::Rect(150, 100, 12, 60)).setTo(0);
    cases.push_back({"hand and gap", face, other});
  }
  {
    // A checker of 2 x 2 blocks.
    cv::Mat_<unsigned char> face = Blank();
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 192; ++x) face(y, x) = ((x / 2 + y / 2) % 2) ? 255 : 0;
    }
    cases.push_back({"checker", face, Blank()});
  }
  return cases;
}

TEST(FaceOcclusion, RegionRatiosMatchPolygonAreasOfTheMask) {
  FaceOcclusion runner = FromBytes<FaceOcclusion>(KitBytes("occlu.binary"));
  ASSERT_TRUE(runner.has_net());
  const std::vector<cv::Point2f> pts = FaceAt(kCentre);
  for (const MaskCase& c : MaskCases()) {
    SCOPED_TRACE(c.what);
    std::vector<float> result(3, 9.f);
    ASSERT_TRUE(runner.detect(FrameWithMask(c.face, c.other), pts, result));
    const std::vector<float> expected = Oracle(c.face, InCrop(pts));
    ASSERT_EQ(result.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_FLOAT_EQ(result[i], expected[i]) << face_occlusion::kRegions()[i].name;
    }
  }
}

TEST(FaceOcclusion, WholeRegionsFaceOrCoveredGiveZeroAndOne) {
  FaceOcclusion runner = FromBytes<FaceOcclusion>(KitBytes("occlu.binary"));
  const std::vector<cv::Point2f> pts = FaceAt(kCentre);
  std::vector<float> result;
  ASSERT_TRUE(runner.detect(FrameWithMask(Blank() + 255, Blank()), pts, result));
  EXPECT_EQ(result, std::vector<float>(7, 0.f));
  ASSERT_TRUE(runner.detect(FrameWithMask(Blank(), Blank() + 255), pts, result));
  EXPECT_EQ(result, std::vector<float>(7, 1.f));
  // The scarf (rows 140 on, image row 294 on) covers the chin region below
  // the mouth and none of the eyes.
  cv::Mat_<unsigned char> face = Blank() + 255;
  face.rowRange(140, 192).setTo(0);
  ASSERT_TRUE(runner.detect(FrameWithMask(face, Blank()), pts, result));
  EXPECT_EQ(result[0], 0.f);
  EXPECT_EQ(result[1], 0.f);
  EXPECT_GT(result[6], 0.3f);
}

TEST(FaceOcclusion, TurnedFaceIsMeasuredUpright) {
  // Frame and landmarks turned together: a disc of non-face centred on the
  // mouth (face coordinates (0, 45), radius 18) covers the mouth region in
  // every pose.
  FaceOcclusion runner = FromBytes<FaceOcclusion>(KitBytes("occlu.binary"));
  for (double deg : {0.0, 25.0, -40.0}) {
    SCOPED_TRACE(testing::Message() << deg << " degrees");
    const std::vector<cv::Point2f> pts = FaceAt(kCentre, deg);
    const cv::Point2f mouth = (pts[58] + pts[62]) * 0.5f;
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(BandCode(1), 0, 0));
    cv::circle(frame, cv::Point(cvRound(mouth.x), cvRound(mouth.y)), 30, cv::Scalar(0, 0, 0),
               cv::FILLED);
    std::vector<float> result;
    ASSERT_TRUE(runner.detect(frame, pts, result));
    EXPECT_EQ(result[3], 1.f);  // mouth
    EXPECT_EQ(result[0], 0.f);  // left eye
    EXPECT_EQ(result[1], 0.f);  // right eye
  }
}

TEST(FaceOcclusion, RegionsOutsideTheCropCountAsCoveredAndTheFrameEdgeAsNotFace) {
  FaceOcclusion runner = FromBytes<FaceOcclusion>(KitBytes("occlu.binary"));
  // The eyes and brows moved 300 pixels up: the face-axis rectangle grows
  // to 128 x 414, so the 192-pixel crop (1.5 widths) shows neither the
  // eyes at its top nor the chin at its bottom. Those regions have no
  // pixel in the crop and count as covered.
  std::vector<cv::Point2f> pts = FaceAt(kCentre);
  for (int i = 13; i <= 46; ++i) pts[static_cast<size_t>(i)].y -= 300.f;
  const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(BandCode(1), 0, 0));
  std::vector<float> result;
  ASSERT_TRUE(runner.detect(frame, pts, result));
  ASSERT_EQ(result.size(), 7u);
  for (float v : result) EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(result[0], 1.f);
  EXPECT_EQ(result[1], 1.f);
  EXPECT_EQ(result[6], 1.f);

  // A face half out of the frame: the crop beyond the frame is black, not
  // face, so the right-hand regions are covered and the left ones are not.
  const std::vector<cv::Point2f> at_edge = FaceAt(cv::Point2f(640.f, 250.f));
  ASSERT_TRUE(runner.detect(frame, at_edge, result));
  ASSERT_EQ(result.size(), 7u);
  EXPECT_EQ(result[0], 0.f);  // left eye, inside
  EXPECT_EQ(result[1], 1.f);  // right eye, beyond the edge
  EXPECT_EQ(result[4], 0.f);  // left contour
  EXPECT_EQ(result[5], 1.f);  // right contour
}

TEST(FaceOcclusion, ACoarserSegmentationIsScaledToTheCrop) {
  // The band net after a 2 x 2 max pooling labels a 96 x 96 map; on a mask
  // of 2 x 2 blocks the map scaled back to 192 x 192 is the mask itself, so
  // the ratios are those of the full-size mask.
  caffe::NetParameter net = vyzel::kit::BandNet(3, 192, 192);
  caffe::LayerParameter pool = caffe::MakeLayer("halve", "Pooling", {"data"}, {"half"});
  pool.pooling_param_.pool_ = 0;
  pool.pooling_param_.kernel_size_ = 2;
  pool.pooling_param_.stride_ = 2;
  net.layer_.insert(net.layer_.begin() + 1, pool);
  net.layer_[2].bottom_ = {"half"};
  FaceOcclusion runner = FromBytes<FaceOcclusion>(vyzel::kit::NetModelBytes(net, true));
  ASSERT_TRUE(runner.has_net());
  const std::vector<cv::Point2f> pts = FaceAt(kCentre);
  cv::Mat_<unsigned char> face = Blank() + 255;
  cv::circle(face, cv::Point(70, 76), 16, cv::Scalar(0), cv::FILLED);
  face.rowRange(150, 192).setTo(0);
  for (int y = 0; y < 192; y += 2) {
    for (int x = 0; x < 192; x += 2) {
      face(cv::Rect(x, y, 2, 2)).setTo(face(y, x));
    }
  }
  std::vector<float> result;
  ASSERT_TRUE(runner.detect(FrameWithMask(face, Blank()), pts, result));
  const std::vector<float> expected = Oracle(face, InCrop(pts));
  ASSERT_EQ(result.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(result[i], expected[i]) << i;
}

TEST(FaceOcclusion, RefusedInputsLeaveAnEmptyResult) {
  const std::string path = testing::TempDir() + "face_occlusion_cnn_test_missing.binary";
  {
    vyzel::test::LogCapture line(false);
    FaceOcclusion absent(path);
    EXPECT_NE(line.text().find("can not open file: " + path + "\n"), std::string::npos);
  }
  vyzel::test::LogCapture capture(false);
  FaceOcclusion missing(path);
  EXPECT_FALSE(missing.has_net());
  FaceOcclusion runner = FromBytes<FaceOcclusion>(KitBytes("occlu.binary"));
  FaceOcclusion one_class =
      FromBytes<FaceOcclusion>(vyzel::kit::NetModelBytes(vyzel::kit::BandNet(1, 192, 192), true));
  ASSERT_TRUE(one_class.has_net());
  const cv::Mat frame = FrameWithMask(Blank() + 255, Blank());
  const std::vector<cv::Point2f> pts = FaceAt(kCentre);
  std::vector<cv::Point2f> short_list(pts.begin(), pts.begin() + 71);
  std::vector<cv::Point2f> long_list = pts;
  long_list.resize(76, cv::Point2f(1.f, 1.f));
  std::vector<cv::Point2f> nan_point = pts;
  nan_point[60].x = std::nanf("");
  struct Case {
    const char* what;
    FaceOcclusion* runner;
    cv::Mat image;
    std::vector<cv::Point2f> pts;
  };
  const Case cases[] = {
      {"no network", &missing, frame, pts},
      {"one class", &one_class, frame, pts},
      {"empty image", &runner, cv::Mat(), pts},
      {"grey image", &runner, cv::Mat(480, 640, CV_8UC1, cv::Scalar(32)), pts},
      {"71 landmarks", &runner, frame, short_list},
      {"76 landmarks", &runner, frame, long_list},
      {"NaN landmark", &runner, frame, nan_point},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> result(7, 0.5f);
    EXPECT_FALSE(c.runner->detect(c.image, c.pts, result));
    EXPECT_TRUE(result.empty());
  }
}

TEST(FaceOcclusion, FarAwayLandmarksGiveSevenValuesOrNone) {
  // Landmarks far outside the frame (or one far off on its own, which
  // stretches the rectangle) must not reach outside any buffer: either the
  // crop is refused or seven ratios come back, none of them NaN.
  vyzel::test::LogCapture capture(false);
  FaceOcclusion runner = FromBytes<FaceOcclusion>(KitBytes("occlu.binary"));
  const cv::Mat frame = FrameWithMask(Blank() + 255, Blank());
  for (float far : {1e4f, 1e9f, 3e38f, -3e38f}) {
    SCOPED_TRACE(testing::Message() << far);
    std::vector<cv::Point2f> moved = FaceAt(cv::Point2f(far, far));
    std::vector<cv::Point2f> one_off = FaceAt(kCentre);
    one_off[30] = cv::Point2f(far, -far);
    for (const auto& pts : {moved, one_off}) {
      std::vector<float> result;
      if (runner.detect(frame, pts, result)) {
        ASSERT_EQ(result.size(), 7u);
        for (float v : result) EXPECT_TRUE(v >= 0.f && v <= 1.f) << v;
      } else {
        EXPECT_TRUE(result.empty());
      }
    }
  }
}

TEST(FaceOcclusion, PathFormAndCopiesMeasureAlike) {
  const std::string path = testing::TempDir() + "face_occlusion_cnn_test_occlu.binary";
  {
    const std::string bytes = KitBytes("occlu.binary");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  FaceOcclusion from_file(path);
  std::remove(path.c_str());
  ASSERT_TRUE(from_file.has_net());
  FaceOcclusion copy = from_file;
  cv::Mat_<unsigned char> face = Blank() + 255;
  face.rowRange(120, 192).setTo(0);
  const cv::Mat frame = FrameWithMask(face, Blank());
  std::vector<float> a, b;
  ASSERT_TRUE(from_file.detect(frame, FaceAt(kCentre), a));
  ASSERT_TRUE(copy.detect(frame, FaceAt(kCentre), b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, Oracle(face, InCrop(FaceAt(kCentre))));
}

}  // namespace
