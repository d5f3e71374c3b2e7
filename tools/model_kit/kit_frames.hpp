// Camera frames the kit's detector finds faces in: white squares on a black
// 640 x 480 BGR frame; and a textured frame of the same size for the
// models that need gradients. Header-only, so that the kit library itself needs no
// image library; its users draw with OpenCV already.
#ifndef VYZEL_TOOLS_MODEL_KIT_KIT_FRAMES_HPP_
#define VYZEL_TOOLS_MODEL_KIT_KIT_FRAMES_HPP_

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace vyzel {
namespace kit {

// The side of a square the detector finds with a minimum face size of 30.
constexpr int kFaceSquareSide = 30;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// A black frame with a white square for each (centre x, centre y, side);
// overlapping squares merge into one bright shape.
inline cv::Mat SizedSquareFrame(const std::vector<cv::Vec3i>& squares) {
  cv::Mat img(kFrameHeight, kFrameWidth, CV_8UC3, cv::Scalar::all(0));
  for (const cv::Vec3i& s : squares) {
    cv::rectangle(img, cv::Rect(s[0] - s[2] / 2, s[1] - s[2] / 2, s[2], s[2]),
                  cv::Scalar::all(255), cv::FILLED);
  }
  return img;
}

// The same with one side for every square, centred on the given points.
inline cv::Mat SquareFrame(const std::vector<cv::Point>& centres, int side = kFaceSquareSide) {
  std::vector<cv::Vec3i> squares;
  for (const cv::Point& c : centres) squares.emplace_back(c.x, c.y, side);
  return SizedSquareFrame(squares);
}

// A smooth colour texture over the whole frame (no face for the detector):
// the landmark refiners and the descriptors need gradients to work on.
inline cv::Mat TexturedFrame() {
  cv::Mat img(kFrameHeight, kFrameWidth, CV_8UC3);
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      const int v = 128 + static_cast<int>(60 * std::sin(x * 0.11) * std::cos(y * 0.07));
      img.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(v), static_cast<uchar>(255 - v),
                                          static_cast<uchar>((x + y) % 256));
    }
  }
  return img;
}

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_KIT_FRAMES_HPP_
