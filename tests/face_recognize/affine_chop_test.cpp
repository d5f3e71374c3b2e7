// The recognition crop against closed forms: the canvas similarity of
// hand-placed eyes and mouth, integer shifts of a patterned image, and the
// crop window on position-coded pixels.
#include "AffineChop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

namespace {

using affine_chop::kCanvasSide;

// 72 landmarks, all at (x0, y0) but points 21, 38 and 67.
std::vector<int> Landmarks(int x21, int y21, int x38, int y38, int x67, int y67) {
  std::vector<int> p(144, 0);
  for (int i = 0; i < 72; ++i) {
    p[2 * i] = 150 + i;
    p[2 * i + 1] = 160 + 2 * i;
  }
  p[42] = x21, p[43] = y21, p[76] = x38, p[77] = y38, p[134] = x67, p[135] = y67;
  return p;
}

void ExpectMatrix(const cv::Matx23f& m, const cv::Matx23f& want, float tol) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.val[i], want.val[i], tol) << "entry " << i;
}

// Pixel (x, y) holds (x mod 256, y mod 256, (x + y) mod 256).
cv::Mat PositionCoded(int rows, int cols) {
  cv::Mat m(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x & 255), static_cast<uchar>(y & 255),
                                        static_cast<uchar>((x + y) & 255));
    }
  }
  return m;
}

TEST(AffineChop, SimilarityClosedForms) {
  struct Case {
    const char* name;
    float x21, y21, x38, y38, x67, y67;
    cv::Matx23f want;
  };
  // Eyes 128 apart and the mouth 134 below their midpoint: a pure shift of
  // the midpoint (164, 200) to (300, 270). Twice that face: scale 1/2.
  // Eye line turned by 90 degrees (38 below 21): a rotation back. Eyes
  // 256 apart with the mouth 67 below: k = sqrt(0.5 x 2) = 1, no scaling.
  const Case cases[] = {
      {"level, reference size", 100, 200, 228, 200, 164, 334, {1, 0, 136, 0, 1, 70}},
      {"level, twice the size", 200, 400, 456, 400, 328, 668, {0.5f, 0, 136, 0, 0.5f, 70}},
      {"eye line vertical", 300, 100, 300, 228, 166, 164, {0, 1, 136, -1, 0, 570}},
      {"mean of two ratios", 44, 200, 300, 200, 172, 267, {1, 0, 128, 0, 1, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Matx23f m;
    ASSERT_TRUE(CreateComputeOmbriAffineMat(m, c.x21, c.y21, c.x38, c.y38, c.x67, c.y67));
    ExpectMatrix(m, c.want, 1e-4f);
  }
}

TEST(AffineChop, TiltedEyesLandOnRow270) {
  // Point 38 above and to the right of point 21.
  const cv::Point2f p21(120, 260), p38(230, 190), p67(200, 360);
  cv::Matx23f m;
  ASSERT_TRUE(CreateComputeOmbriAffineMat(m, p21.x, p21.y, p38.x, p38.y, p67.x, p67.y));
  const cv::Point2f q21 = AffineTransformPoint(p21, m), q38 = AffineTransformPoint(p38, m);
  EXPECT_NEAR(q21.y, 270, 1e-3);
  EXPECT_NEAR(q38.y, 270, 1e-3);
  EXPECT_GT(q38.x, q21.x);
  EXPECT_NEAR((q21.x + q38.x) / 2, 300, 1e-3);
  // The eye distance scaled by k = sqrt((128 / E) (134 / M)).
  const double e = std::hypot(110.0, 70.0);
  const double mouth = std::hypot(200.0 - 175.0, 360.0 - 225.0);
  EXPECT_NEAR(q38.x - q21.x, e * std::sqrt(128.0 / e * 134.0 / mouth), 1e-3);
}

TEST(AffineChop, DegenerateLandmarksFormNoSimilarity) {
  cv::Matx23f m(9, 9, 9, 9, 9, 9);
  EXPECT_FALSE(CreateComputeOmbriAffineMat(m, 100, 200, 100, 200, 164, 334));  // eyes coincide
  EXPECT_FALSE(CreateComputeOmbriAffineMat(m, 100, 200, 228, 200, 164, 200));  // mouth on midpoint
  EXPECT_FALSE(CreateComputeOmbriAffineMat(m, 0, 0, NAN, 0, 1, 1));
  EXPECT_EQ(m(0, 0), 9.0f);
}

TEST(AffineChop, ReferenceGeometryIsAShiftOntoTheCanvas) {
  const cv::Mat src = PositionCoded(300, 320);
  const std::vector<int> pts = Landmarks(100, 200, 228, 200, 164, 334);
  cv::Mat canvas;
  std::vector<double> moved = {-1};
  ASSERT_EQ(OmbriAffineTransform(src, canvas, pts.data(), moved), 1);
  ASSERT_EQ(canvas.size(), cv::Size(kCanvasSide, kCanvasSide));
  ASSERT_EQ(canvas.type(), CV_8UC3);
  for (int y = 0; y < kCanvasSide; y += 7) {
    for (int x = 0; x < kCanvasSide; x += 5) {
      const int sx = x - 136, sy = y - 70;
      const cv::Vec3b want = (sx >= 0 && sy >= 0 && sx < src.cols && sy < src.rows)
                                 ? src.at<cv::Vec3b>(sy, sx)
                                 : cv::Vec3b(0, 0, 0);
      ASSERT_EQ(canvas.at<cv::Vec3b>(y, x), want) << x << ", " << y;
    }
  }
  // Every landmark, shifted, appended after what was there.
  ASSERT_EQ(moved.size(), 1u + 144u);
  for (int i = 0; i < 72; ++i) {
    EXPECT_DOUBLE_EQ(moved[1 + 2 * i], pts[2 * i] + 136.0);
    EXPECT_DOUBLE_EQ(moved[2 + 2 * i], pts[2 * i + 1] + 70.0);
  }
}

TEST(AffineChop, RefusesWhatItCannotWarp) {
  const std::vector<int> pts = Landmarks(100, 200, 228, 200, 164, 334);
  const std::vector<int> flat = Landmarks(100, 200, 100, 200, 164, 334);
  std::vector<double> moved;
  cv::Mat canvas;
  EXPECT_EQ(OmbriAffineTransform(cv::Mat(), canvas, pts.data(), moved), 0);
  EXPECT_EQ(OmbriAffineTransform(cv::Mat(50, 50, CV_8UC1, cv::Scalar(1)), canvas, pts.data(), moved), 0);
  EXPECT_EQ(OmbriAffineTransform(PositionCoded(50, 50), canvas, nullptr, moved), 0);
  EXPECT_EQ(OmbriAffineTransform(PositionCoded(50, 50), canvas, flat.data(), moved), 0);
  EXPECT_TRUE(canvas.empty());
  EXPECT_TRUE(moved.empty());
}

TEST(AffineChop, CropWindows) {
  const cv::Mat src = PositionCoded(192, 192);
  struct Case {
    const char* name;
    int cx, cy;
    int first_x, first_y;  // the source pixel at crop (0, 0); -1 for none
  };
  const Case cases[] = {
      {"centre by default", 0, 0, 42, 42},
      {"negative centre is the default", -5, 70, 42, 42},
      {"given centre", 100, 60, 46, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat crop = CropImage(src, 108, 108, c.cx, c.cy);
    ASSERT_EQ(crop.size(), cv::Size(108, 108));
    EXPECT_EQ(crop.at<cv::Vec3b>(0, 0)[0], c.first_x);
    EXPECT_EQ(crop.at<cv::Vec3b>(0, 0)[1], c.first_y);
    EXPECT_EQ(crop.at<cv::Vec3b>(107, 107)[0], c.first_x + 107);
    EXPECT_EQ(crop.at<cv::Vec3b>(107, 107)[1], c.first_y + 107);
  }
  // Near the edge: the part outside the source stays 0.
  const cv::Mat edge = CropImage(src, 108, 108, 10, 180);
  ASSERT_EQ(edge.size(), cv::Size(108, 108));
  EXPECT_EQ(edge.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));        // source (-44, 126)
  EXPECT_EQ(edge.at<cv::Vec3b>(0, 44), src.at<cv::Vec3b>(126, 0));
  EXPECT_EQ(edge.at<cv::Vec3b>(65, 107), src.at<cv::Vec3b>(191, 63));
  EXPECT_EQ(edge.at<cv::Vec3b>(66, 107), cv::Vec3b(0, 0, 0));     // source row 192
}

TEST(AffineChop, CropRefusals) {
  const cv::Mat src = PositionCoded(100, 120);
  EXPECT_TRUE(CropImage(cv::Mat(), 10, 10, 0, 0).empty());
  EXPECT_TRUE(CropImage(src, 101, 10, 0, 0).empty());
  EXPECT_TRUE(CropImage(src, 10, 121, 0, 0).empty());
  EXPECT_TRUE(CropImage(src, 0, 10, 0, 0).empty());
  EXPECT_FALSE(CropImage(src, 100, 120, 0, 0).empty());
}

TEST(AffineChop, ReferencePoints) {
  float rx[3], ry[3], sx[3], sy[3];
  GetRef3Points(1, 2, 3, 4, 5, 6, rx, ry, sx, sy, true);
  EXPECT_EQ(std::vector<float>(rx, rx + 3), (std::vector<float>{236, 364, 300}));
  EXPECT_EQ(std::vector<float>(ry, ry + 3), (std::vector<float>{270, 270, 404}));
  EXPECT_EQ(std::vector<float>(sx, sx + 3), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(std::vector<float>(sy, sy + 3), (std::vector<float>{2, 4, 6}));
  GetRef3Points(100, 200, 228, 200, 164, 334, rx, ry, sx, sy, false);
  EXPECT_EQ(std::vector<float>(rx, rx + 3), (std::vector<float>{300, 300, 367}));
  EXPECT_EQ(std::vector<float>(ry, ry + 3), (std::vector<float>{270, 404, 337}));
  // The source triangle is the reference one shifted by (-136, -70).
  EXPECT_EQ(std::vector<float>(sx, sx + 3), (std::vector<float>{164, 164, 231}));
  EXPECT_EQ(std::vector<float>(sy, sy + 3), (std::vector<float>{200, 334, 267}));
}

TEST(AffineChop, RecognitionCropOfTheWholeImage) {
  // A 192 x 192 image is scaled by 1: the crop is its rows and columns 42..149.
  const cv::Mat src = PositionCoded(192, 192);
  cv::Mat crop;
  ASSERT_TRUE(RecognitionCrop(src, nullptr, 0, 0, &crop));
  ASSERT_EQ(crop.size(), cv::Size(108, 108));
  EXPECT_EQ(cv::norm(crop, src(cv::Rect(42, 42, 108, 108)), cv::NORM_INF), 0);
  // Landmarks are ignored without alignment, whatever their count.
  const std::vector<int> pts = Landmarks(100, 200, 100, 200, 164, 334);
  ASSERT_TRUE(RecognitionCrop(src, pts.data(), 71, 0, &crop));
  EXPECT_EQ(cv::norm(crop, src(cv::Rect(42, 42, 108, 108)), cv::NORM_INF), 0);
}

TEST(AffineChop, RecognitionCropOfAnAlignedFace) {
  // A face already in the reference geometry on a 600 x 600 image is its own
  // canvas; a constant image stays constant through the 600 to 192 scaling.
  const cv::Mat src(600, 600, CV_8UC3, cv::Scalar(50, 100, 150));
  const std::vector<int> pts = Landmarks(236, 270, 364, 270, 300, 404);
  cv::Mat crop;
  ASSERT_TRUE(RecognitionCrop(src, pts.data(), 72, 1, &crop));
  ASSERT_EQ(crop.size(), cv::Size(108, 108));
  EXPECT_EQ(cv::norm(crop, cv::Mat(108, 108, CV_8UC3, cv::Scalar(50, 100, 150)), cv::NORM_INF), 0);
  // The face 300 pixels further right: the canvas is the image shifted left
  // by 300, so its right half comes from outside the image and is 0.
  const std::vector<int> shifted = Landmarks(536, 270, 664, 270, 600, 404);
  ASSERT_TRUE(RecognitionCrop(src, shifted.data(), 72, 1, &crop));
  EXPECT_EQ(crop.at<cv::Vec3b>(54, 10), cv::Vec3b(50, 100, 150));  // canvas x about 162
  EXPECT_EQ(crop.at<cv::Vec3b>(54, 100), cv::Vec3b(0, 0, 0));      // canvas x about 443
}

TEST(AffineChop, RecognitionCropRefusals) {
  const cv::Mat src = PositionCoded(200, 200);
  const std::vector<int> pts = Landmarks(100, 200, 228, 200, 164, 334);
  const std::vector<int> flat = Landmarks(100, 200, 100, 200, 164, 334);
  cv::Mat crop(3, 3, CV_8UC1, cv::Scalar(7));
  EXPECT_FALSE(RecognitionCrop(src, pts.data(), 71, 1, &crop));
  EXPECT_FALSE(RecognitionCrop(src, nullptr, 72, 1, &crop));
  EXPECT_FALSE(RecognitionCrop(src, flat.data(), 72, 1, &crop));
  EXPECT_FALSE(RecognitionCrop(cv::Mat(), pts.data(), 72, 0, &crop));
  EXPECT_FALSE(RecognitionCrop(cv::Mat(20, 20, CV_8UC4), pts.data(), 72, 0, &crop));
  EXPECT_FALSE(RecognitionCrop(src, pts.data(), 72, 0, nullptr));
  EXPECT_EQ(crop.size(), cv::Size(3, 3));
}

}  // namespace
