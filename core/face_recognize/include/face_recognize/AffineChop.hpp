// The recognition crop: the face put on a 600 x 600 canvas by a similarity
// from the two eye centres (points 21 and 38) and a mouth point (67), the
// canvas scaled to 192 x 192, and its central 108 x 108 pixels (rows and
// columns 42 to 149) as the network's input.
//
// The canvas's reference face has its eyes at (236, 270) and (364, 270)
// and point 67 at (300, 404): eye distance 128, eye midpoint to mouth 134.
// The similarity scales by the geometric mean of the two ratios to those
// distances, turns the eye line horizontal with point 38 on the right and
// moves the eye midpoint to (300, 270).
#ifndef VYZEL_FACE_RECOGNIZE_AFFINE_CHOP_HPP_
#define VYZEL_FACE_RECOGNIZE_AFFINE_CHOP_HPP_

#include <vector>

#include <opencv2/core.hpp>

namespace affine_chop {

constexpr int kCanvasSide = 600;
constexpr int kScaledSide = 192;
constexpr int kCropSide = 108;
constexpr int kPointCount = 72;
// The landmarks the similarity is taken from.
constexpr int kLeftEyeCentre = 21;
constexpr int kRightEyeCentre = 38;
constexpr int kMouthPoint = 67;

}  // namespace affine_chop

// The 2 x 3 single-precision similarity from the image onto the canvas for
// point 21 at (x21, y21), point 38 at (x38, y38) and point 67 at (x67, y67):
// rows (a, b, 300 - a mx - b my) and (-b, a, 270 + b mx - a my) with
// (mx, my) the eye midpoint and (a, b) = k (x38 - x21, y38 - y21) / E,
// k = sqrt((128 / E) (134 / M)). False (matrix untouched) when the eyes
// coincide, point 67 sits on the eye midpoint or the matrix is not finite.
bool CreateComputeOmbriAffineMat(cv::Matx23f& m, float x21, float y21, float x38, float y38,
                                 float x67, float y67);

// m x (x, y, 1).
cv::Point2f AffineTransformPoint(cv::Point2f p, const cv::Matx23f& m);

// Warps the 8-bit BGR image `src` onto a new 600 x 600 canvas by the
// similarity of `landmarks` (72 points, x and y interleaved), bilinear;
// canvas pixels whose source lies outside the image are 0. `movedPoints`
// gets the 72 mapped points appended, x then y of each in point order.
// Returns 1, or 0 (nothing written) for an empty or non-BGR image, no
// landmarks or a similarity that cannot be formed.
int OmbriAffineTransform(const cv::Mat& src, cv::Mat& canvas, const int* landmarks,
                         std::vector<double>& movedPoints);

// The height x width pixels of `src` around (centreX, centreY), a new
// zero-filled image of the source's type with the requested centre in its
// centre; parts outside the source stay 0. A centre with either coordinate
// <= 0 stands for the source's centre (cols / 2, rows / 2). Empty when the
// source is empty, narrower than width or lower than height, or a side is
// not positive.
cv::Mat CropImage(const cv::Mat& src, int height, int width, int centreX, int centreY);

// The three canvas reference points (refX, refY) and the three source points
// (srcX, srcY) of a three-point fit. With threePoints: the eyes and the
// mouth of the reference face and the three given points. Otherwise the eye
// midpoint and the mouth point of each, completed by the third corner of the
// right isosceles triangle over them, x = (X0 + X1 + Y1 - Y0) / 2,
// y = (Y0 + Y1 + X0 - X1) / 2. Each array holds three values.
void GetRef3Points(float x1, float y1, float x2, float y2, float x3, float y3, float* refX,
                   float* refY, float* srcX, float* srcY, bool threePoints);

// The network input crop of the 8-bit BGR image `bgr`: with alignFlag 1 the
// canvas of the 72 landmarks, else the whole image; scaled to 192 x 192
// (bilinear, each axis on its own) and cut to its central 108 x 108 pixels.
// False (crop untouched) for an empty or non-BGR image, or alignFlag 1 with
// no landmarks, a point count other than 72 or a similarity that cannot be
// formed.
bool RecognitionCrop(const cv::Mat& bgr, const int* landmarks, int pointCount, int alignFlag,
                     cv::Mat* crop);

#endif  // VYZEL_FACE_RECOGNIZE_AFFINE_CHOP_HPP_
