#include "AffineChop.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// The reference face of the canvas.
constexpr float kRefEyeDistance = 128.0f;
constexpr float kRefMouthDistance = 134.0f;
constexpr float kRefMidX = 300.0f;
constexpr float kRefMidY = 270.0f;

bool Finite(const cv::Matx23f& m) {
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(m.val[i])) return false;
  }
  return true;
}

}  // namespace

bool CreateComputeOmbriAffineMat(cv::Matx23f& m, float x21, float y21, float x38, float y38,
                                 float x67, float y67) {
  const float e2 = (x21 - x38) * (x21 - x38) + (y21 - y38) * (y21 - y38);
  const float mx = (x21 + x38) / 2;
  const float my = (y21 + y38) / 2;
  const float m2 = (mx - x67) * (mx - x67) + (my - y67) * (my - y67);
  if (!(e2 > 0) || !(m2 > 0)) return false;
  // 17956 = 134^2 and 16384 = 128^2: t = k / (128 E).
  const float t = std::sqrt(
      std::sqrt(kRefMouthDistance * kRefMouthDistance /
                (e2 * m2 * (kRefEyeDistance * kRefEyeDistance))) /
      e2);
  const float a = kRefEyeDistance * t * (x38 - x21);
  const float b = kRefEyeDistance * t * (y38 - y21);
  const cv::Matx23f r(a, b, kRefMidX - a * mx - b * my, -b, a, kRefMidY + b * mx - a * my);
  if (!Finite(r)) return false;
  m = r;
  return true;
}

cv::Point2f AffineTransformPoint(cv::Point2f p, const cv::Matx23f& m) {
  return cv::Point2f(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2),
                     m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
}

int OmbriAffineTransform(const cv::Mat& src, cv::Mat& canvas, const int* landmarks,
                         std::vector<double>& movedPoints) {
  using namespace affine_chop;
  if (src.empty() || src.type() != CV_8UC3 || landmarks == nullptr) return 0;
  const auto point = [landmarks](int i) {
    return cv::Point2f(static_cast<float>(landmarks[2 * i]),
                       static_cast<float>(landmarks[2 * i + 1]));
  };
  const cv::Point2f p21 = point(kLeftEyeCentre), p38 = point(kRightEyeCentre),
                    p67 = point(kMouthPoint);
  cv::Matx23f m;
  if (!CreateComputeOmbriAffineMat(m, p21.x, p21.y, p38.x, p38.y, p67.x, p67.y)) return 0;
  cv::Mat out(kCanvasSide, kCanvasSide, CV_8UC3);
  cv::warpAffine(src, out, cv::Mat(m), out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar::all(0));
  canvas = out;
  for (int i = 0; i < kPointCount; ++i) {
    const cv::Point2f q = AffineTransformPoint(point(i), m);
    movedPoints.push_back(q.x);
    movedPoints.push_back(q.y);
  }
  return 1;
}

cv::Mat CropImage(const cv::Mat& src, int height, int width, int centreX, int centreY) {
  if (src.empty() || height <= 0 || width <= 0 || src.cols < width || src.rows < height) {
    return cv::Mat();
  }
  if (centreX <= 0 || centreY <= 0) {
    centreX = src.cols / 2;
    centreY = src.rows / 2;
  }
  const int left = centreX - width / 2;
  const int top = centreY - height / 2;
  cv::Mat dst = cv::Mat::zeros(height, width, src.type());
  // The source region, clipped to the source; placed in the destination at
  // its offset from (left, top), which keeps it inside the destination.
  const cv::Rect from = cv::Rect(left, top, width, height) & cv::Rect(0, 0, src.cols, src.rows);
  if (from.area() > 0) {
    src(from).copyTo(dst(cv::Rect(from.x - left, from.y - top, from.width, from.height)));
  }
  return dst;
}

void GetRef3Points(float x1, float y1, float x2, float y2, float x3, float y3, float* refX,
                   float* refY, float* srcX, float* srcY, bool threePoints) {
  if (threePoints) {
    const float rx[3] = {236, 364, 300}, ry[3] = {270, 270, 404};
    const float sx[3] = {x1, x2, x3}, sy[3] = {y1, y2, y3};
    for (int i = 0; i < 3; ++i) {
      refX[i] = rx[i];
      refY[i] = ry[i];
      srcX[i] = sx[i];
      srcY[i] = sy[i];
    }
    return;
  }
  const auto complete = [](float* x, float* y) {
    x[2] = (x[0] + x[1] + y[1] - y[0]) / 2;
    y[2] = (y[0] + y[1] + x[0] - x[1]) / 2;
  };
  refX[0] = 300;
  refY[0] = 270;
  refX[1] = 300;
  refY[1] = 404;
  complete(refX, refY);
  srcX[0] = (x1 + x2) / 2;
  srcY[0] = (y1 + y2) / 2;
  srcX[1] = x3;
  srcY[1] = y3;
  complete(srcX, srcY);
}

bool RecognitionCrop(const cv::Mat& bgr, const int* landmarks, int pointCount, int alignFlag,
                     cv::Mat* crop) {
  using namespace affine_chop;
  if (crop == nullptr || bgr.empty() || bgr.type() != CV_8UC3) return false;
  cv::Mat source = bgr;
  if (alignFlag == 1) {
    if (landmarks == nullptr || pointCount != kPointCount) return false;
    std::vector<double> moved;
    if (OmbriAffineTransform(bgr, source, landmarks, moved) != 1) return false;
  }
  cv::Mat scaled;
  cv::resize(source, scaled, cv::Size(kScaledSide, kScaledSide), 0, 0, cv::INTER_LINEAR);
  cv::Mat out = CropImage(scaled, kCropSide, kCropSide, 0, 0);
  if (out.empty()) return false;
  *crop = out;
  return true;
}
