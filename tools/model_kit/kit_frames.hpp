// Camera frames the kit's detector finds faces in: white squares on a black
// 640 x 480 BGR frame. Header-only, so that the kit library itself needs no
// image library; its users draw with OpenCV already.
#ifndef VYZEL_TOOLS_MODEL_KIT_KIT_FRAMES_HPP_
#define VYZEL_TOOLS_MODEL_KIT_KIT_FRAMES_HPP_

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_KIT_FRAMES_HPP_
