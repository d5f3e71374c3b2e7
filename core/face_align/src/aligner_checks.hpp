// Argument checks shared by the regression aligners: every operation
// refuses what it cannot align instead of computing on it.
#ifndef VYZEL_FACE_ALIGN_ALIGNER_CHECKS_HPP_
#define VYZEL_FACE_ALIGN_ALIGNER_CHECKS_HPP_

#include <cmath>

#include "mcv.hpp"
#include "shape_vec.hpp"

namespace aligner_detail {

// A face box the frame can be built from: finite, positive width.
inline bool UsableBox(const mcv::RotatedRect& box) {
  return std::isfinite(box.center.x) && std::isfinite(box.center.y) &&
         std::isfinite(box.size.width) && std::isfinite(box.size.height) &&
         std::isfinite(box.angle) && box.size.width > 0.0f;
}

// Every value of a 2N x 1 shape finite.
inline bool AllFinite(const ShapeVec& shape) {
  for (int r = 0; r < shape.rows; ++r) {
    if (!std::isfinite(shape(r, 0))) return false;
  }
  return true;
}

// A 2 x 3 matrix whose linear part has a finite, non-zero determinant in
// single precision.
inline bool Invertible(const mcv::Mat_<float>& m) {
  const float det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
  return det != 0.0f && std::isfinite(det);
}

// A shape of exactly `points` landmarks, all finite, not all at one place.
inline bool UsableShape(const ShapeVec& shape, int points) {
  if (points < 1 || shape.empty() || shape.rows != 2 * points || shape.cols != 1) return false;
  if (!AllFinite(shape)) return false;
  for (int k = 1; k < points; ++k) {
    if (shape(k, 0) != shape(0, 0) || shape(points + k, 0) != shape(points, 0)) return true;
  }
  return false;
}

// An image of the given 8-bit type with at least 3 rows and columns (the
// bilinear warps read one pixel beyond a clamped border position).
inline bool UsableImage(const mcv::Mat& image, int type) {
  return !image.empty() && image.dims == 2 && image.type() == type && image.rows >= 3 &&
         image.cols >= 3;
}

// The frame angle of a box angle in degrees: -(degrees / 180) x pi, the
// quotient in single precision and the product in double precision.
inline float FrameAngle(float degrees) {
  const float q = degrees / 180.0f;
  return static_cast<float>(-(static_cast<double>(q) * CV_PI));
}

}  // namespace aligner_detail

#endif  // VYZEL_FACE_ALIGN_ALIGNER_CHECKS_HPP_
