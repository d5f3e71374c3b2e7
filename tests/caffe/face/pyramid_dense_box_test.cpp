// The dense-box search: scale range and levels, the canvas input, the cell
// boxes and their border, and the conversion to face rectangles.
#include "caffe/util/pyramid_dense_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "caffe/net.hpp"
#include "detector_fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using caffe::PyramidDenseBox;
using caffe::RotateBBox;

std::unique_ptr<caffe::Net<float>> Build(const caffe::NetParameter& record) {
  caffe::NetParameter test_phase = record;
  test_phase.state_.phase_ = 1;
  return std::make_unique<caffe::Net<float>>(test_phase);
}

std::vector<mcv::Size> LevelSizes(PyramidDenseBox& search, int cols, int rows) {
  mcv::Mat img(rows, cols, CV_8UC3, mcv::Scalar::all(0));
  std::vector<mcv::Mat> levels;
  std::vector<mcv::Size> sizes;
  if (!search.constructPyramidImgs(img, levels)) return sizes;
  for (const mcv::Mat& l : levels) sizes.push_back(l.size());
  return sizes;
}

TEST(PyramidScales, RangeOfA640x480Frame) {
  PyramidDenseBox search;
  float lo = -1, hi = -1;
  // minFace 30, no largest face, ratio 0.02: 24 / 30 down to 24 / 480.
  ASSERT_EQ(search.setDetSize(640, 480, 24, 30, -1, 24, 4096, 0.02f, 0.8f, lo, hi), 1);
  EXPECT_FLOAT_EQ(hi, 0.8f);
  EXPECT_FLOAT_EQ(lo, 0.05f);
  // The ratio wins over a smaller minFace: 0.1 x 640 = 64.
  ASSERT_EQ(search.setDetSize(640, 480, 24, 30, -1, 24, 4096, 0.1f, 0.8f, lo, hi), 1);
  EXPECT_FLOAT_EQ(hi, 24.f / 64.f);
  // maxFace 200 below 0.8 x 480: the smallest scale is 24 / 200.
  ASSERT_EQ(search.setDetSize(640, 480, 24, 30, 200, 24, 4096, 0.02f, 0.8f, lo, hi), 1);
  EXPECT_FLOAT_EQ(lo, 24.f / 200.f);
  // The long side caps the largest level: 4096 / 8000.
  ASSERT_EQ(search.setDetSize(8000, 600, 24, 1, -1, 24, 4096, 0.0001f, 0.8f, lo, hi), 1);
  EXPECT_FLOAT_EQ(hi, 4096.f / 8000.f);
  // maxFace 0: infinite smallest scale, brought down to the largest.
  ASSERT_EQ(search.setDetSize(640, 480, 24, 30, 0, 24, 4096, 0.02f, 0.8f, lo, hi), 1);
  EXPECT_FLOAT_EQ(lo, hi);
}

TEST(PyramidScales, RefusalsLeaveTheOutputs) {
  PyramidDenseBox search;
  vyzel::test::LogCapture log;
  struct Case {
    int width, height, templ;
    float ratio;
  };
  for (const Case& c : {Case{0, 480, 24, 0.02f}, Case{640, -1, 24, 0.02f},
                        Case{640, 480, 0, 0.02f}, Case{640, 480, 24, 0.f},
                        Case{640, 480, 24, 0.9f}, Case{640, 480, 24, NAN}}) {
    float lo = 7, hi = 9;
    EXPECT_EQ(search.setDetSize(c.width, c.height, c.templ, 30, -1, 24, 4096, c.ratio, 0.8f, lo,
                                hi),
              0);
    EXPECT_EQ(lo, 7.f);
    EXPECT_EQ(hi, 9.f);
  }
  const std::vector<std::string> lines = log.lines_of("ERROR");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("template_size > 0"), std::string::npos);
  EXPECT_NE(lines[1].find("minScaleFaceToImg > 0 && minScaleFaceToImg <= maxScaleFaceToImg"),
            std::string::npos);
}

TEST(PyramidLevels, FactorFourLevelsLargestFirst) {
  PyramidDenseBox search;
  search.minFaceSide = 30;
  search.maxFaceSide = -1;
  search.minScaleFaceToImg = 0.02f;
  EXPECT_EQ(LevelSizes(search, 640, 480),
            (std::vector<mcv::Size>{{512, 384}, {128, 96}, {32, 24}}));
  search.maxFaceSide = 0;
  EXPECT_EQ(LevelSizes(search, 640, 480), (std::vector<mcv::Size>{{512, 384}}));
  search.minScaleFaceToImg = 0.f;
  EXPECT_TRUE(LevelSizes(search, 640, 480).empty());
  // Limits switched off with a vanishing ratio: an infinite largest scale
  // gives no level rather than an endless walk.
  search.minFaceSide = 0;
  search.maxFaceSide = -1;
  search.maxPyramidLongSide = 0;
  search.minScaleFaceToImg = 1e-44f;
  EXPECT_TRUE(LevelSizes(search, 640, 480).empty());
}

TEST(DenseBoxInput, CanvasValuesAreScaledDifferencesFromTheMeans) {
  auto net = Build(detector_test::ConstantMapNet(0.9f, 0, 0, 0, 0));
  PyramidDenseBox search;
  mcv::Mat canvas(16, 8, CV_8UC3, mcv::Scalar(10, 128, 255));
  ASSERT_TRUE(search.setImgDenseBox(*net, canvas, mcv::Scalar(95.7652, 99.1183, 94.7109, 0),
                                    1.0f, 0.01f, 0.0f));
  const caffe::Blob<float>& in = *net->input_blobs()[0];
  EXPECT_EQ(in.shape(), (std::vector<int>{1, 3, 16, 8}));
  const float* d = in.cpu_data();
  EXPECT_NEAR(d[0], 0.01 * (10 - 95.7652), 1e-6);
  EXPECT_NEAR(d[128], 0.01 * (128 - 99.1183), 1e-6);
  EXPECT_NEAR(d[2 * 128 + 127], 0.01 * (255 - 94.7109), 1e-6);
  vyzel::test::LogCapture log;
  EXPECT_FALSE(search.setImgDenseBox(*net, canvas, mcv::Scalar::all(0), 2.0f, 0.01f, 0.0f));
  ASSERT_EQ(log.lines_of("ERROR").size(), 1u);
  EXPECT_NE(log.lines_of("ERROR")[0].find("mvnPower==1.0f"), std::string::npos);
}

TEST(DenseBoxCells, CornersCompleteTheSquare) {
  PyramidDenseBox search;
  // Cell (6, 6) is the first inside the border: centre (2, 2).
  const RotateBBox<float> up = search.cellBox(6, 6, 0.7f, 3, 3, -3, -3);
  EXPECT_FLOAT_EQ(up.score, 0.7f);
  const std::vector<float> want = {-10, -10, 14, -10, 14, 14, -10, 14};
  EXPECT_EQ((std::vector<float>{up.x0, up.y0, up.x1, up.y1, up.x2, up.y2, up.x3, up.y3}), want);
  // A vertical diagonal from (2, 2) to (2, 12): a diamond.
  const RotateBBox<float> diamond = search.cellBox(6, 6, 1, 0, 0, 0, -2.5f);
  EXPECT_EQ((std::vector<float>{diamond.x1, diamond.y1, diamond.x3, diamond.y3}),
            (std::vector<float>{7, 7, -3, 7}));
}

TEST(DenseBoxCells, BorderCellsNeverGiveBoxes) {
  // Tiny boxes (0.8 px) so that no two cells suppress each other: a 16 x 16
  // level has a 64 x 64 canvas and a 16 x 16 map, of which the inner 4 x 4
  // cells lie on the level.
  auto net = Build(detector_test::ConstantMapNet(0.9f, 0.1f, 0.1f, -0.1f, -0.1f));
  PyramidDenseBox search;
  mcv::Mat level(16, 16, CV_8UC3, mcv::Scalar::all(0));
  std::vector<RotateBBox<float>> boxes;
  ASSERT_TRUE(search.predictDenseBox(*net, level, boxes));
  ASSERT_EQ(boxes.size(), 16u);
  std::vector<float> xs, ys;
  for (const auto& b : boxes) {
    const float cx = (b.x0 + b.x2) / 2, cy = (b.y0 + b.y2) / 2;
    EXPECT_TRUE(cx == 2 || cx == 6 || cx == 10 || cx == 14) << cx;
    EXPECT_TRUE(cy == 2 || cy == 6 || cy == 10 || cy == 14) << cy;
  }
  // Scores below the threshold give nothing.
  auto low = Build(detector_test::ConstantMapNet(0.49f, 0.1f, 0.1f, -0.1f, -0.1f));
  ASSERT_TRUE(search.predictDenseBox(*low, level, boxes));
  EXPECT_TRUE(boxes.empty());
}

TEST(DenseBoxCells, EveryGroupOfFiveChannelsGivesBoxes) {
  // Ten channels: two groups with the same constant cells, so every cell
  // gives two identical boxes and suppression keeps one of each.
  auto net = Build(detector_test::ConstantMapNet(0.9f, 0.1f, 0.1f, -0.1f, -0.1f, 10));
  PyramidDenseBox search;
  mcv::Mat level(16, 16, CV_8UC3, mcv::Scalar::all(0));
  std::vector<RotateBBox<float>> boxes;
  ASSERT_TRUE(search.predictDenseBox(*net, level, boxes));
  EXPECT_EQ(boxes.size(), 16u);
}

TEST(DenseBoxCells, MapWithTooFewChannelsIsRefusedBeforeReading) {
  auto net = Build(detector_test::ConstantMapNet(0.9f, 0, 0, 0, 0, 3));
  PyramidDenseBox search;
  mcv::Mat level(16, 16, CV_8UC3, mcv::Scalar::all(0));
  std::vector<RotateBBox<float>> boxes(2);
  vyzel::test::LogCapture log;
  EXPECT_FALSE(search.predictDenseBox(*net, level, boxes));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(log.lines_of("ERROR").size(), 1u);
}

TEST(DenseBoxSearch, SmallOrForeignImagesGiveNothing) {
  auto net = Build(detector_test::ConstantMapNet(0.9f, 0.1f, 0.1f, -0.1f, -0.1f));
  PyramidDenseBox search;
  search.minFaceSide = 30;
  std::vector<RotateBBox<float>> boxes(1);
  mcv::Mat small(20, 20, CV_8UC3, mcv::Scalar::all(0));
  EXPECT_FALSE(search.predictPyramidDenseBox(*net, small, boxes));
  mcv::Mat grey(100, 100, CV_8UC1, mcv::Scalar::all(0));
  mcv::Mat empty;
  vyzel::test::LogCapture log;
  EXPECT_FALSE(search.predictPyramidDenseBox(*net, grey, boxes));
  search.minFaceSide = 0;
  EXPECT_FALSE(search.predictPyramidDenseBox(*net, empty, boxes));
  EXPECT_EQ(boxes.size(), 1u) << "untouched";
}

TEST(DenseBoxSearch, BoxesScaleBackToTheImage) {
  // The long-side cap makes one 20 x 12 level of an 80 x 48 image (scale
  // 0.25, maxFace 0): level cell centres 2, 6, 10, 14 land at 8, 24, 40, 56.
  auto net = Build(detector_test::ConstantMapNet(0.9f, 0.1f, 0.1f, -0.1f, -0.1f));
  PyramidDenseBox search;
  search.minFaceSide = 1;
  search.maxFaceSide = 0;
  search.maxPyramidLongSide = 20;
  std::vector<RotateBBox<float>> boxes;
  mcv::Mat img(48, 80, CV_8UC3, mcv::Scalar::all(0));
  ASSERT_TRUE(search.predictPyramidDenseBox(*net, img, boxes));
  ASSERT_FALSE(boxes.empty());
  float minx = 1e9f, miny = 1e9f;
  for (const auto& b : boxes) {
    minx = std::min(minx, (b.x0 + b.x2) / 2);
    miny = std::min(miny, (b.y0 + b.y2) / 2);
  }
  EXPECT_FLOAT_EQ(minx, 8.f);
  EXPECT_FLOAT_EQ(miny, 8.f);
}

TEST(RotatedRectOfABox, CentreTruncatedSideAndRoundedAngle) {
  auto box_at = [](float cx, float cy, float side, double degrees) {
    const double a = degrees * M_PI / 180, h = side / 2.0;
    const double c = std::cos(a), s = std::sin(a);
    // Corners around the box from the top left, turned by a.
    const double px[4] = {-h, h, h, -h}, py[4] = {-h, -h, h, h};
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
      x[i] = static_cast<float>(cx + c * px[i] - s * py[i]);
      y[i] = static_cast<float>(cy + s * px[i] + c * py[i]);
    }
    RotateBBox<float> b;
    b.x0 = x[0], b.y0 = y[0], b.x1 = x[1], b.y1 = y[1];
    b.x2 = x[2], b.y2 = y[2], b.x3 = x[3], b.y3 = y[3];
    return b;
  };
  struct Case {
    double degrees;
    float angle;
  };
  for (const Case& c : {Case{0.51, 1}, Case{-0.51, -1}, Case{0.4, 0}, Case{-0.4, 0},
                        Case{29.6, 30}, Case{-90, -90}, Case{179.7, 180}}) {
    mcv::RotatedRect r;
    caffe::RotatedBBox2RotatedRect(box_at(10.9f, -3.7f, 20.f, c.degrees), r);
    EXPECT_EQ(r.angle, c.angle) << c.degrees;
    EXPECT_EQ(r.center, mcv::Point2f(10, -3)) << c.degrees;
    EXPECT_NEAR(r.size.width, 20.f, 1e-4);
    EXPECT_EQ(r.size.width, r.size.height);
  }
}

}  // namespace
