// FaceParsing_caffe: class masks from hand-made score blobs (ties, the
// floor of -10000, batches), the kit's band nets labelling a frame painted
// with band codes (the classes come back exactly where the bands were,
// upright and turned), and the seven-class refinement against boxes worked
// out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "caffe/face/face_parsing_cnn.hpp"
#include "caffe/face/runner_input.hpp"
#include "quality_fixtures.hpp"
#include "quality_models.hpp"
#include "support/log_capture.hpp"

namespace {

using quality_test::FaceAt;
using quality_test::FromBytes;
using quality_test::KitBytes;
using vyzel::kit::BandClass;
using vyzel::kit::BandCode;

// ---------------------------------------------------------------------------
// getClassMask

std::unique_ptr<caffe::Blob<float>> Scores(int num, int channels, int height, int width,
                                           const std::vector<float>& values) {
  auto blob = std::make_unique<caffe::Blob<float>>(num, channels, height, width);
  for (size_t i = 0; i < values.size(); ++i) blob->mutable_cpu_data()[i] = values[i];
  return blob;
}

// The class each pixel of item 0 was given; -1 where no mask or more than
// one mask is set.
std::vector<int> Winners(const std::vector<cv::Mat_<unsigned char>>& masks, int channels) {
  std::vector<int> out;
  const cv::Mat_<unsigned char>& first = masks[0];
  for (int y = 0; y < first.rows; ++y) {
    for (int x = 0; x < first.cols; ++x) {
      int winner = -1, set = 0;
      for (int c = 0; c < channels; ++c) {
        if (masks[static_cast<size_t>(c)](y, x) == 255) {
          winner = c;
          ++set;
        } else {
          EXPECT_EQ(masks[static_cast<size_t>(c)](y, x), 0);
        }
      }
      out.push_back(set == 1 ? winner : -1);
    }
  }
  return out;
}

TEST(GetClassMask, StrictMaximumWithTiesToTheLowerClassAndAFloor) {
  // Three classes over four pixels (plane by plane): a clear winner, a tie
  // between classes 1 and 2, scores all at the floor, all below it.
  const auto blob = Scores(1, 3, 1, 4,
                                         {0.f, -1.f, -10000.f, -20000.f,    //
                                          5.f, 3.f, -10000.f, -20000.f,     //
                                          1.f, 3.f, -10000.f, -30000.f});
  std::vector<cv::Mat_<unsigned char>> masks;
  ASSERT_TRUE(getClassMask(blob.get(), masks));
  ASSERT_EQ(masks.size(), 3u);
  EXPECT_EQ(Winners(masks, 3), (std::vector<int>{1, 1, 0, 0}));
}

TEST(GetClassMask, ASecondItemGivesMasksThatStayEmpty) {
  std::vector<float> values(2 * 2 * 3, 0.f);
  values[3] = 1.f;  // item 0, class 1 wins pixel 0
  values[6 + 0] = 9.f;  // item 1 would pick class 0 everywhere: never read
  const auto blob = Scores(2, 2, 1, 3, values);
  std::vector<cv::Mat_<unsigned char>> masks;
  ASSERT_TRUE(getClassMask(blob.get(), masks));
  ASSERT_EQ(masks.size(), 4u);
  EXPECT_EQ(Winners(masks, 2), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(cv::countNonZero(masks[2]) + cv::countNonZero(masks[3]), 0);
}

TEST(GetClassMask, FeatureMapsAreCopiesOfEachPlane) {
  std::vector<float> values(2 * 3 * 2 * 2);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  const auto blob = Scores(2, 3, 2, 2, values);
  std::vector<cv::Mat_<float>> maps;
  ASSERT_TRUE(getFeatureMaps(blob.get(), maps));
  ASSERT_EQ(maps.size(), 6u);
  EXPECT_EQ(maps[4](1, 0), 18.f);  // item 1, channel 1, row 1, column 0
  blob->mutable_cpu_data()[18] = -1.f;
  EXPECT_EQ(maps[4](1, 0), 18.f);
}

TEST(GetClassMask, RefusesBlobsItCannotRead) {
  vyzel::test::LogCapture capture;
  std::vector<cv::Mat_<unsigned char>> masks(2);
  EXPECT_FALSE(getClassMask(nullptr, masks));
  EXPECT_TRUE(masks.empty());
  caffe::Blob<float> five(std::vector<int>{1, 2, 2, 2, 2});
  EXPECT_FALSE(getClassMask(&five, masks));
  caffe::Blob<float> empty(std::vector<int>{1, 0, 2, 2});
  EXPECT_FALSE(getClassMask(&empty, masks));
  EXPECT_GE(capture.lines_of("ERROR").size(), 3u);
}

// ---------------------------------------------------------------------------
// parsing with the kit's band nets

const cv::Point2f kCentre(320.f, 240.f);

// A 640 x 480 frame of horizontal bands 9 rows high whose blue values run
// through the codes of classes 0 to classes - 1; green and red carry
// noise that the band nets ignore.
cv::Mat BandFrame(int classes) {
  cv::Mat frame(480, 640, CV_8UC3);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const int c = (y / 9 + x / 50) % classes;
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<unsigned char>(BandCode(c)),
                                            static_cast<unsigned char>((x * 37 + y * 11) % 256),
                                            static_cast<unsigned char>((x * 13) % 256));
    }
  }
  return frame;
}

// The classes the band net must give each pixel of `frame`.
cv::Mat ExpectedClasses(const cv::Mat& frame, int classes) {
  cv::Mat out(frame.size(), CV_8UC1);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      out.at<unsigned char>(y, x) =
          static_cast<unsigned char>(BandClass(frame.at<cv::Vec3b>(y, x)[0], classes));
    }
  }
  return out;
}

cv::RotatedRect RectOf(const std::vector<cv::Point2f>& pts) {
  cv::RotatedRect r;
  EXPECT_EQ(getRotRect(pts, r), 0);
  return r;
}

TEST(FaceParsing, BandsComeBackExactlyWhereTheyWere) {
  // The drawn face is 128 wide and the kit's input 128 pixels: at scale 1
  // every crop pixel is one image pixel, upright or turned a quarter, so
  // the crop holds exact copies of the frame's values and the class image
  // must match the frame's bands over the crop's 128 x 128 footprint and be
  // 0 elsewhere.
  for (int classes : {3, 7}) {
    for (double deg : {0.0, 90.0, -90.0}) {
      SCOPED_TRACE(testing::Message() << classes << " classes, " << deg << " degrees");
      FaceParsing_caffe runner = FromBytes<FaceParsing_caffe>(
          KitBytes(classes == 3 ? "parsing_3class.model" : "parsing_7class.model"));
      ASSERT_TRUE(runner.has_net());
      const cv::Mat frame = BandFrame(classes);
      const cv::RotatedRect rect = RectOf(FaceAt(kCentre, deg));
      ASSERT_EQ(rect.size.width, 128.f);
      cv::Mat out;
      int count = -1;
      ASSERT_TRUE(runner.parsing(frame, rect, 1.0f, 0.5f, 0.5f, out, count));
      EXPECT_EQ(count, classes);
      ASSERT_EQ(out.size(), frame.size());
      ASSERT_EQ(out.type(), CV_8UC1);
      // The footprint: the pixels whose crop coordinates (whole numbers at
      // these angles) lie in 0 .. 127.
      const cv::Mat classes_of_frame = ExpectedClasses(frame, classes);
      cv::Mat expected = cv::Mat::zeros(frame.size(), CV_8UC1);
      const double a = deg * 3.141592653589793 / 180.0;
      int footprint = 0;
      for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
          const double dx = x - kCentre.x, dy = y - kCentre.y;
          const long u = std::lround(std::cos(a) * dx + std::sin(a) * dy + 64.0);
          const long v = std::lround(-std::sin(a) * dx + std::cos(a) * dy + 64.0);
          if (u >= 0 && u < 128 && v >= 0 && v < 128) {
            expected.at<unsigned char>(y, x) = classes_of_frame.at<unsigned char>(y, x);
            ++footprint;
          }
        }
      }
      EXPECT_EQ(footprint, 128 * 128);
      EXPECT_EQ(cv::countNonZero(out != expected), 0);
    }
  }
}

TEST(FaceParsing, TurnedAndEnlargedCropsMissOnlyAtBandEdges) {
  // At any angle and scale the class at a pixel well inside a band is that
  // band's class; the crop spans 1.2 widths, so pixels further than 0.6
  // widths from the centre along either crop axis are outside and 0.
  FaceParsing_caffe runner = FromBytes<FaceParsing_caffe>(KitBytes("parsing_7class.model"));
  const cv::Mat frame = BandFrame(7);
  const cv::Mat classes = ExpectedClasses(frame, 7);
  for (double deg : {30.0, -17.0}) {
    SCOPED_TRACE(testing::Message() << deg << " degrees");
    const cv::RotatedRect rect = RectOf(FaceAt(kCentre, deg, 1.5));
    cv::Mat out;
    int count = 0;
    ASSERT_TRUE(runner.parsing(frame, rect, 1.2f, 0.5f, 0.5f, out, count));
    const double half = 0.6 * rect.size.width;
    const double a = rect.angle * 3.141592653589793 / 180.0;
    int inside = 0, wrong_inside = 0;
    for (int y = 0; y < frame.rows; ++y) {
      for (int x = 0; x < frame.cols; ++x) {
        const double dx = x - rect.center.x, dy = y - rect.center.y;
        const double u = std::cos(a) * dx + std::sin(a) * dy;
        const double v = -std::sin(a) * dx + std::cos(a) * dy;
        // Three pixels from any band edge: the crop's bilinear samples and
        // the nearest crop pixel of the way back stay inside the band.
        const bool in_band = y % 9 >= 3 && y % 9 <= 5 && x % 50 >= 3 && x % 50 <= 46;
        if (std::fabs(u) < half - 2 && std::fabs(v) < half - 2) {
          if (!in_band) continue;
          ++inside;
          if (out.at<unsigned char>(y, x) != classes.at<unsigned char>(y, x)) ++wrong_inside;
        } else if (std::fabs(u) > half + 2 || std::fabs(v) > half + 2) {
          ASSERT_EQ(out.at<unsigned char>(y, x), 0) << x << ", " << y;
        }
      }
    }
    EXPECT_GT(inside, 10000);
    EXPECT_EQ(wrong_inside, 0);
  }
}

TEST(FaceParsing, CropPositionMovesThePointThatLandsOnTheCentre) {
  // With the crop point at (W / 4, H / 2) the crop reaches 32 pixels left
  // of the centre and 96 to its right.
  FaceParsing_caffe runner = FromBytes<FaceParsing_caffe>(KitBytes("parsing_3class.model"));
  const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(BandCode(1), 0, 0));
  cv::Mat out;
  int count = 0;
  ASSERT_TRUE(runner.parsing(frame, RectOf(FaceAt(kCentre)), 1.0f, 0.25f, 0.5f, out, count));
  const cv::Rect footprint(static_cast<int>(kCentre.x) - 32, static_cast<int>(kCentre.y) - 64,
                           128, 128);
  EXPECT_EQ(cv::countNonZero(out), 128 * 128);
  EXPECT_EQ(cv::countNonZero(out(footprint)), 128 * 128);
}

TEST(FaceParsing, WithoutANetworkOrAUsableInputNothingIsLabelled) {
  {
    // The path form writes nothing for a missing file.
    vyzel::test::LogCapture quiet;
    FaceParsing_caffe absent(testing::TempDir() + "face_parsing_cnn_test_absent.model");
    EXPECT_FALSE(absent.has_net());
    EXPECT_EQ(quiet.text(), "");
  }
  vyzel::test::LogCapture capture(false);
  const cv::Mat frame = BandFrame(3);
  const cv::RotatedRect rect = RectOf(FaceAt(kCentre));
  FaceParsing_caffe missing(testing::TempDir() + "face_parsing_cnn_test_missing.model");
  EXPECT_FALSE(missing.has_net());
  FaceParsing_caffe runner = FromBytes<FaceParsing_caffe>(KitBytes("parsing_3class.model"));
  // A network whose output holds two score blobs is read from the first.
  struct Case {
    const char* what;
    FaceParsing_caffe* runner;
    cv::Mat image;
    cv::RotatedRect rect;
    float scale;
  };
  const Case cases[] = {
      {"no network", &missing, frame, rect, 1.f},
      {"empty image", &runner, cv::Mat(), rect, 1.f},
      {"grey image", &runner, cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), rect, 1.f},
      {"float image", &runner, cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0)), rect, 1.f},
      {"rectangle without width", &runner, frame, cv::RotatedRect(kCentre, {0.f, 10.f}, 0.f), 1.f},
      {"zero scale", &runner, frame, rect, 0.f},
      {"NaN scale", &runner, frame, rect, std::nanf("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::Mat out(4, 4, CV_8UC1, cv::Scalar(9));
    int count = 5;
    EXPECT_FALSE(c.runner->parsing(c.image, c.rect, c.scale, 0.5f, 0.5f, out, count));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(count, 0);
  }
}

TEST(FaceParsing, PathFormLoadsTheFileAndTwoOutputsAreReadFromTheFirst) {
  const std::string path = testing::TempDir() + "face_parsing_cnn_test_7.model";
  {
    const std::string bytes = KitBytes("parsing_7class.model");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  FaceParsing_caffe from_file(path);
  std::remove(path.c_str());
  ASSERT_TRUE(from_file.has_net());
  const FaceParsing_caffe copy(from_file);
  FaceParsing_caffe twin = copy;
  const cv::Mat frame = BandFrame(7);
  cv::Mat out;
  int count = 0;
  ASSERT_TRUE(twin.parsing(frame, RectOf(FaceAt(kCentre)), 1.f, 0.5f, 0.5f, out, count));
  EXPECT_EQ(count, 7);

  // The band net with a second output (the negated input through a Power
  // layer, its blob named to sort after "scores", as outputs are listed by
  // name): the line is written and the first output is read.
  caffe::NetParameter two = vyzel::kit::BandNet(3, 128, 128);
  caffe::LayerParameter copy_layer = caffe::MakeLayer("negated", "Power", {"data"}, {"window"});
  copy_layer.power_param_.power_ = 1.f;
  copy_layer.power_param_.scale_ = -1.f;
  two.layer_.push_back(copy_layer);
  FaceParsing_caffe both = FromBytes<FaceParsing_caffe>(vyzel::kit::NetModelBytes(two, true));
  ASSERT_TRUE(both.has_net());
  vyzel::test::LogCapture capture;
  cv::Mat out2;
  ASSERT_TRUE(both.parsing(BandFrame(3), RectOf(FaceAt(kCentre)), 1.f, 0.5f, 0.5f, out2, count));
  bool found = false;
  for (const std::string& line : capture.lines_of("ERROR")) {
    found = found || line.find("(outBlob.size()) == (1)the number of out blob not match! 2") !=
                         std::string::npos;
  }
  EXPECT_TRUE(found);
  cv::Mat expected = cv::Mat::zeros(480, 640, CV_8UC1);
  const cv::Rect footprint(256, 176, 128, 128);
  ExpectedClasses(BandFrame(3), 3)(footprint).copyTo(expected(footprint));
  EXPECT_EQ(cv::countNonZero(out2 != expected), 0);
}

// ---------------------------------------------------------------------------
// refineSegmentation

// 72 landmarks far beyond the image's far corner: their boxes are empty.
std::vector<cv::Point2f> Parked() { return std::vector<cv::Point2f>(72, cv::Point2f(5000.f, 5000.f)); }

void SetGroup(std::vector<cv::Point2f>& pts, int first, int end, cv::Rect2f box) {
  for (int i = first; i < end; ++i) {
    // Corners first, then the rest inside.
    const int k = i - first;
    const float x = k % 2 == 0 ? box.x : box.x + box.width;
    const float y = k % 4 < 2 ? box.y : box.y + box.height;
    pts[static_cast<size_t>(i)] = k < 4 ? cv::Point2f(x, y)
                                        : cv::Point2f(box.x + box.width / 2, box.y + box.height / 2);
  }
}

TEST(RefineSegmentation, BoxesAreEnlargedWithIntegerHalvesAndClipped) {
  // Left brow group over x 10.5 to 50.5 (width 40), y 20 to 31 (height 11):
  // halves 20 and 5; x' = trunc(30 - 36) = -6 -> 0, y' = trunc(25 - 9) = 16,
  // width' = 72, height' = trunc(19.8) = 19: columns 0 to 71, rows 16 to 34.
  std::vector<cv::Point2f> pts = Parked();
  SetGroup(pts, 22, 30, cv::Rect2f(10.5f, 20.f, 40.f, 11.f));
  cv::Mat_<unsigned char> labels(120, 200, static_cast<unsigned char>(2));
  ASSERT_TRUE(FaceParsing_caffe::refineSegmentation(labels, pts, 7));
  cv::Mat_<unsigned char> expected = cv::Mat_<unsigned char>::zeros(120, 200);
  expected(cv::Rect(0, 16, 72, 19)).setTo(2);
  EXPECT_EQ(cv::countNonZero(labels != expected), 0);
}

TEST(RefineSegmentation, ABoxReachingTheFarEdgesEndsBeforeIt) {
  // Nose group x 150 to 190, y 80 to 110 in a 200 x 120 image: x' = 170 -
  // 36 = 134, width' = 72 reaches 200 -> 200 - 134 - 1 = 65; y' = 95 - 27 =
  // 68, height' = 54 -> 120 - 68 - 1 = 51. The last column and row stay 0.
  std::vector<cv::Point2f> pts = Parked();
  SetGroup(pts, 47, 58, cv::Rect2f(150.f, 80.f, 40.f, 30.f));
  cv::Mat_<unsigned char> labels(120, 200, static_cast<unsigned char>(1));
  ASSERT_TRUE(FaceParsing_caffe::refineSegmentation(labels, pts, 7));
  EXPECT_EQ(cv::countNonZero(labels), 65 * 51);
  EXPECT_EQ(cv::countNonZero(labels(cv::Rect(134, 68, 65, 51))), 65 * 51);
  EXPECT_EQ(cv::countNonZero(labels.col(199)) + cv::countNonZero(labels.row(119)), 0);
}

TEST(RefineSegmentation, EachClassGoesToItsGroupsLabelsAndTheRightSideWins) {
  // Each group gets its own box; a class-index image holding class c in
  // every pixel keeps it only in the boxes of class c's groups.
  struct Group {
    int first, end;
    cv::Rect2f box;
  };
  const Group groups[] = {{47, 58, {90, 60, 20, 20}},   // nose
                          {22, 30, {20, 10, 30, 10}},   // left brow
                          {39, 47, {40, 10, 30, 10}},   // right brow, overlapping the left
                          {13, 22, {20, 30, 20, 10}},   // left eye
                          {30, 39, {140, 30, 20, 10}},  // right eye
                          {58, 72, {80, 95, 40, 10}}};  // mouth
  std::vector<cv::Point2f> pts = Parked();
  for (const Group& g : groups) SetGroup(pts, g.first, g.end, g.box);
  struct Case {
    int network_class;
    std::vector<int> labels;  // the labels the class may turn into
  };
  const Case cases[] = {{0, {}},  {1, {1}}, {2, {2, 3}}, {3, {4, 5}},
                        {4, {6}}, {5, {7}}, {6, {8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.network_class);
    cv::Mat_<unsigned char> labels(120, 200, static_cast<unsigned char>(c.network_class));
    ASSERT_TRUE(FaceParsing_caffe::refineSegmentation(labels, pts, 7));
    for (int v = 1; v <= 8; ++v) {
      const bool wanted = std::find(c.labels.begin(), c.labels.end(), v) != c.labels.end();
      EXPECT_EQ(cv::countNonZero(labels == v) > 0, wanted) << "label " << v;
    }
  }
  // The brows' boxes overlap at x 28 to 61 (left: 8 to 61, right: 28 to
  // 81): the right brow's label 3 wins there.
  cv::Mat_<unsigned char> brows(120, 200, static_cast<unsigned char>(2));
  ASSERT_TRUE(FaceParsing_caffe::refineSegmentation(brows, pts, 7));
  EXPECT_EQ(brows(15, 30), 3);
  EXPECT_EQ(brows(15, 20), 2);
  EXPECT_EQ(brows(15, 75), 3);
}

TEST(RefineSegmentation, OtherClassCountsAndBadInputsLeaveTheImage) {
  const cv::Mat_<unsigned char> original(60, 80, static_cast<unsigned char>(2));
  cv::Mat_<unsigned char> labels = original.clone();
  std::vector<cv::Point2f> pts = Parked();
  EXPECT_TRUE(FaceParsing_caffe::refineSegmentation(labels, pts, 3));
  EXPECT_EQ(cv::countNonZero(labels != original), 0);
  vyzel::test::LogCapture capture;
  for (size_t n : {0u, 71u, 76u}) {
    std::vector<cv::Point2f> wrong(n, cv::Point2f(10.f, 10.f));
    EXPECT_FALSE(FaceParsing_caffe::refineSegmentation(labels, wrong, 7)) << n;
    EXPECT_EQ(cv::countNonZero(labels != original), 0) << n;
  }
  cv::Mat_<unsigned char> empty;
  EXPECT_FALSE(FaceParsing_caffe::refineSegmentation(empty, pts, 7));
  // A component call with a range outside the list or a mask of another
  // size writes nothing.
  cv::Mat_<unsigned char> out = cv::Mat_<unsigned char>::zeros(60, 80);
  EXPECT_FALSE(FaceParsing_caffe::refineComponentMask(original, out, pts, 60, 80, 6));
  EXPECT_FALSE(FaceParsing_caffe::refineComponentMask(cv::Mat_<unsigned char>(10, 10), out, pts, 0,
                                                      5, 6));
  EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(RefineSegmentation, BoundingBoxMaximumStartsAtZero) {
  EXPECT_EQ(getbbox({{3.7f, 4.2f}, {10.9f, 20.5f}}), cv::Rect(3, 4, 7, 16));
  EXPECT_EQ(getbbox({{-30.f, -20.f}, {-10.f, -5.f}}), cv::Rect(-30, -20, 30, 20));
  EXPECT_EQ(getbbox({{5.f, 5.f}, {std::nanf(""), 1.f}, {9.f, 7.f}}), cv::Rect(5, 5, 4, 2));
  EXPECT_EQ(getbbox({}), cv::Rect());
}

// The facade's two calls: the whole parse of a seven-class model on the
// drawn face, refined with its landmarks, labels only the boxes.
TEST(FaceParsing, SevenClassParseRefinedKeepsOnlyLandmarkBoxes) {
  FaceParsing_caffe runner = FromBytes<FaceParsing_caffe>(KitBytes("parsing_7class.model"));
  const std::vector<cv::Point2f> pts = FaceAt(kCentre, 0.0, 1.2);
  cv::Mat out;
  int count = 0;
  ASSERT_TRUE(runner.parsing(BandFrame(7), RectOf(pts), 1.2f, 0.5f, 0.5f, out, count));
  ASSERT_EQ(count, 7);
  cv::Mat_<unsigned char> labels = out;
  ASSERT_TRUE(FaceParsing_caffe::refineSegmentation(labels, pts, count));
  // The mouth group's box (x 293.6 to 346.4 before enlarging) holds labels
  // 6 to 8 only; nothing outside the union of boxes is labelled.
  cv::Mat_<unsigned char> allowed = cv::Mat_<unsigned char>::zeros(labels.size());
  const int groups[][2] = {{47, 58}, {22, 30}, {39, 47}, {13, 22}, {30, 39}, {58, 72}};
  for (const auto& g : groups) {
    const cv::Rect b = getbbox(std::vector<cv::Point2f>(pts.begin() + g[0], pts.begin() + g[1]));
    const cv::Rect big(b.x + b.width / 2 - static_cast<int>(b.width / 2 * 1.8) - 1,
                       b.y + b.height / 2 - static_cast<int>(b.height / 2 * 1.8) - 1,
                       static_cast<int>(b.width * 1.8) + 2, static_cast<int>(b.height * 1.8) + 2);
    allowed(big & cv::Rect(0, 0, labels.cols, labels.rows)).setTo(255);
  }
  EXPECT_GT(cv::countNonZero(labels), 0);
  EXPECT_EQ(cv::countNonZero(labels & ~allowed), 0);
  double max_label = 0;
  cv::minMaxLoc(labels, nullptr, &max_label);
  EXPECT_LE(max_label, 8);
}

}  // namespace

namespace {

// The class image against the long way round: every class mask of the crop
// warped back into a whole image of zeros on its own (nearest) and added in
// as mask / 255 x class.
TEST(FaceParsing, ClassImageIsTheSumOfTheMasksWarpedBack) {
  FaceParsing_caffe runner = FromBytes<FaceParsing_caffe>(KitBytes("parsing_7class.model"));
  const cv::Mat frame = BandFrame(7);
  for (double deg : {0.0, 13.0, -71.0, 180.0}) {
    for (double scale : {0.7, 1.6}) {
      SCOPED_TRACE(testing::Message() << deg << " degrees, scale " << scale);
      const cv::RotatedRect rect = RectOf(FaceAt(cv::Point2f(350.f, 220.f), deg, scale));
      cv::Mat out;
      int count = 0;
      ASSERT_TRUE(runner.parsing(frame, rect, 1.2f, 0.5f, 0.4f, out, count));
      const SimilarityTrans t = faceCropTransform(rect, 1.2f, 128, cv::Point2f(64.f, 51.2f));
      cv::Mat crop;
      ASSERT_TRUE(cutFaceCrop(frame, t, cv::Size(128, 128), CV_8UC3, kCropBilinear, crop));
      std::vector<cv::Mat_<unsigned char>> masks;
      ASSERT_TRUE(predict_parsing(*runner.net(), crop, masks));
      ASSERT_EQ(static_cast<int>(masks.size()), count);
      cv::Mat sum = cv::Mat::zeros(frame.size(), CV_8UC1);
      for (int i = 0; i < count; ++i) {
        cv::Mat back = cv::Mat::zeros(frame.size(), CV_8UC1);
        ASSERT_TRUE(t.transImage(masks[static_cast<size_t>(i)], back, kCropNearest, 1));
        sum += back / 255 * i;
      }
      EXPECT_EQ(cv::countNonZero(out != sum), 0);
    }
  }
}

}  // namespace
