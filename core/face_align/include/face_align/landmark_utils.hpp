// The 72-point landmark layout and the small geometric helpers of the
// regression aligners and the shape score: mirroring, the similarity onto a
// reference frame, shape and image affine maps, bounding boxes.
//
// Layout (left and right as seen in the image):
//   0-12  face contour, left end at eye height, chin 6, right end 12
//   13-20 left eye contour (13 outer corner, 15 top, 17 inner corner,
//         19 bottom), 21 its centre; 22-29 left brow
//   30-37 right eye contour (30 inner corner, 32 top, 34 outer corner,
//         36 bottom), 38 its centre; 39-46 right brow
//   47-57 nose (47 and 56 the bridge top, 50 and 53 the wings, 57 the tip)
//   58-71 mouth (58 left corner, 60 upper lip centre, 62 right corner,
//         64 lower lip centre, 66-68 and 69-71 the inner edges)
//
// Matrices are 2 x 3 single precision and map (x, y) to
// (A00 x + A01 y + A02, A10 x + A11 y + A12).
#ifndef VYZEL_FACE_ALIGN_LANDMARK_UTILS_HPP_
#define VYZEL_FACE_ALIGN_LANDMARK_UTILS_HPP_

#include <vector>

#include "mcv.hpp"
#include "shape_vec.hpp"

namespace landmark72 {
constexpr int kPointCount = 72;
constexpr int kContourLeft = 0;
constexpr int kChin = 6;
constexpr int kContourRight = 12;
constexpr int kLeftEyeOuter = 13;
constexpr int kLeftEyeInner = 17;
constexpr int kLeftEyeCentre = 21;
constexpr int kRightEyeInner = 30;
constexpr int kRightEyeOuter = 34;
constexpr int kRightEyeCentre = 38;
constexpr int kNoseBridgeLeft = 47;
constexpr int kNoseWingLeft = 50;
constexpr int kNoseWingRight = 53;
constexpr int kNoseBridgeRight = 56;
constexpr int kNoseTip = 57;
constexpr int kMouthLeft = 58;
constexpr int kMouthRight = 62;
}  // namespace landmark72

// Horizontal mirror of an image with its 72 landmarks. Constructing it does
// the work: dst = src flipped around the vertical axis (dst may be src), and
// dstPoints = for each i the mirror (W - x, y) of srcPoints[idx[i]], W the
// image width. For any point count other than 72, dstPoints is left empty
// (the image is flipped all the same). srcPoints and dstPoints may be the
// same list.
struct HFlipsample {
  HFlipsample(const mcv::Mat& src, const std::vector<mcv::Point_<float>>& srcPoints,
              mcv::Mat& dst, std::vector<mcv::Point_<float>>& dstPoints);

  // Mirrored point i is taken from input point idx[i].
  static const int idx[72];
};

// The similarity that maps shape coordinates into the frame of ref: the
// rotation and scale of the least-squares fit from shape to ref, and the
// translation that moves the centre of the shape's (rotated) bounding box
// onto the centre of ref's bounding box. Shapes of unequal size or a shape
// whose points all coincide give the unit rotation and scale (reported).
mcv::Mat_<float> getWarpingMap(const ShapeVec& shape, const ShapeVec& ref);

// dst = every point of src mapped with A; src and dst may be the same
// shape. False (dst unchanged) when A is not 2 x 3 single precision.
bool Affine_Shape(const mcv::Mat& A, const ShapeVec& src, ShapeVec& dst);

// The inverse of a 2 x 3 similarity or affine matrix, a zero factor when
// it is singular.
mcv::Mat_<float> invertAffine2x3(const mcv::Mat_<float>& A);

// 8-bit image warp: each destination pixel (x, y) samples src at A (x, y).
// Mode 0: the floored position, only where it lies inside the border frame
// of src (other pixels keep their values). Mode 1: bilinear, with indices
// clamped to 1 .. size - 2 and the unclamped fractions, truncated to a byte;
// every pixel is written. An empty dst is created with the size and type of
// src and zeroed. False (dst unchanged) for a matrix other than 2 x 3
// single precision, an empty or non-8-bit source, a destination of another
// type, a source below 3 x 3 in mode 1, or an unknown mode.
bool mAffineWarp(const mcv::Mat& A, const mcv::Mat& src, mcv::Mat& dst, int mode);

// Box around the points, widened by 1 on every side: topLeft = (min - 1),
// bottomRight = (max + 1). The integer form converts the coordinates to
// float and truncates the corners toward zero (saturated).
void getBoundingBox(const std::vector<mcv::Point_<float>>& points, mcv::Point_<float>& topLeft,
                    mcv::Point_<float>& bottomRight);
void getBoundingBox(const std::vector<mcv::Point_<int>>& points, mcv::Point_<int>& topLeft,
                    mcv::Point_<int>& bottomRight);

// Centre and size of a single-row matrix of interleaved x, y values: centre
// of the extents and scale = (width + height) / 2, the minima starting at
// 10000 and the maxima at 0. An empty matrix writes "the imput shape is
// empty!" to standard error and leaves the outputs; fewer than 2 columns
// give centre (5000, 5000) and scale 10000.
void getPointSetCenterScale(const mcv::Mat_<float>& points, mcv::Point_<float>& centre,
                            float& scale);
// The same plus angle = atan2(y_j - y_i, x_j - x_i) of interleaved points
// i and j (left unchanged when either is outside the row).
void getPointSetCenterScaleOri(const mcv::Mat_<float>& points, int i, int j,
                               mcv::Point_<float>& centre, float& scale, float& angle);

#endif  // VYZEL_FACE_ALIGN_LANDMARK_UTILS_HPP_
