// Silent liveness of one face in one still image, per sensor kind, and the
// depth helpers that turn a 16-bit depth image into the upright, normalised
// 8-bit face image the depth classifier reads (the three-sensor checker
// uses the same crop and normalisation).
//
// Results of the scoring functions:
//    0  success: `score` holds the classifier's first value
//   -1  no classifier, no score from it (no network, or it refused the
//       crop), or a visible-light image that is not 8-bit with 3 or 4
//       channels (or has no pixels)
//   -2  a near-infrared image that is not 8-bit single-channel, or a depth
//       image that is not 16-bit single-channel (or either has no pixels)
//   -3  landmarks that cannot be read: a null list, a negative count (or,
//       in the forms with lengths, fewer values than 2n), or, for depth,
//       more than 20 unusable landmarks
// `score` is written only on success.
//
// Inputs: pixels wrapped in place as rows x cols of OpenCV type `imgType`
// (rows of cols x element-size bytes, never copied or freed); landmarks as
// n points of ints, x and y interleaved, in image pixels. Any count is
// taken: the classifier's crop places a face by 2, 9, 72 or 76 points and
// crops the whole image for others; the depth crop places it by 9, 72 or
// 76 and takes the image centre and width for others (saying so on
// standard error). A point with a negative coordinate is a missing point.
//
// No state and no lock: one classifier serves one call at a time.
#ifndef VYZEL_FACE_LIVE_LIVE_HPP_
#define VYZEL_FACE_LIVE_LIVE_HPP_

#include <cstddef>
#include <vector>

#include "face_liveness.hpp"
#include "mcv.hpp"

// Image type codes that the scoring functions take (OpenCV's).
constexpr int kLiveImage8UC1 = 0;   // near-infrared
constexpr int kLiveImage16UC1 = 2;  // depth
constexpr int kLiveImage8UC3 = 16;  // visible light, BGR
constexpr int kLiveImage8UC4 = 24;  // visible light, BGRA

// Side of the upright depth face crop.
constexpr int kDepthCropSide = 400;
// The depth crop spans this many face widths.
constexpr float kDepthCropRatio = 3.0f;
// More unusable landmarks than this and a depth face is refused.
constexpr int kMaxBadDepthLandmarks = 20;

class LivenessHelp {
 public:
  // The buffers are taken to hold what the call needs: rows x cols pixels
  // of `imgType` and 2n ints.
  int liveness_detection_vis(FaceLiveness* classifier, const unsigned char* data, int rows,
                             int cols, int imgType, const int* landmarks, int n, float& score);
  int liveness_detection_ir(FaceLiveness* classifier, const unsigned char* data, int rows, int cols,
                            int imgType, const int* landmarks, int n, float& score);
  int liveness_detection_depth(FaceLiveness* classifier, const unsigned char* data, int rows,
                               int cols, int imgType, const int* landmarks, int n, float& score);

  // The same, checked against the buffers' lengths (`dataLength` bytes,
  // `landmarkValues` ints): a pixel buffer shorter than the image needs is
  // refused as an image, a landmark list shorter than 2n ints with -3.
  int liveness_detection_vis(FaceLiveness* classifier, const unsigned char* data, size_t dataLength,
                             int rows, int cols, int imgType, const int* landmarks,
                             size_t landmarkValues, int n, float& score);
  int liveness_detection_ir(FaceLiveness* classifier, const unsigned char* data, size_t dataLength,
                            int rows, int cols, int imgType, const int* landmarks,
                            size_t landmarkValues, int n, float& score);
  int liveness_detection_depth(FaceLiveness* classifier, const unsigned char* data,
                               size_t dataLength, int rows, int cols, int imgType,
                               const int* landmarks, size_t landmarkValues, int n, float& score);

  // Appends count / 2 points: x from the even, y from the odd positions.
  void landmarklist2ptsVec(const int* values, unsigned long count,
                           std::vector<mcv::Point_<float>>& points);

  // Replaces `image` (any type) by its upright 400 x 400 face crop (the face
  // width times `ratio` across it, bilinear, 0 outside the image) and maps
  // the points into it. With a point count other than 9, 72 or 76 the crop
  // is centred on the image, the image width across, unrotated.
  void rotate_img_with_shape(mcv::Mat& image, std::vector<mcv::Point_<float>>& points, float ratio);

  // Maps the depth image (16-bit, one channel) into `out` (8-bit, same
  // size) on a window of +-127 around the mean depth of the usable
  // landmarks from point 13 on (the face contour, points 0 to 12, takes no
  // part); returns the count of unusable ones: outside the image or on a
  // zero (missing) depth. Inside the window a depth g becomes the low byte
  // of (int)(g * 255 / f - d), d = (int)(c - 127), f = (int)(c + 127) - d,
  // c the mean: the depth classifier was trained on images made this way,
  // wrap included (a value of 256 becomes 0). Outside it, 0. With fewer
  // than 14 points the mean is 1. Returns -1 (out released) when `depth`
  // is not a non-empty 16-bit single-channel image.
  int normaliize_depth_img(const mcv::Mat& depth, mcv::Mat& out,
                           const std::vector<mcv::Point_<float>>& points);

  // Centre, width and angle (radians, 0 for an upright face) of the points,
  // with the caller's defaults already in the outputs: 9 points take the
  // angle from points 0 and 4, 72 or 76 from point 6 to the midpoint of
  // points 47 and 56; the centre and width are those of the box of the
  // points with no negative coordinate. Any other count keeps the defaults
  // and says so on standard error.
  void getPointSetCenterScaleOri_inline2(const std::vector<mcv::Point_<float>>& points,
                                         mcv::Point_<float>& centre, float& scale, float& angle);
  // Centre and width of the box of the points with no negative coordinate
  // in a one-row matrix x0, y0, x1, y1, ... An empty matrix says so on
  // standard error and keeps the outputs.
  void getPointSetCenterScale_inline2(const mcv::Mat_<float>& shape, mcv::Point_<float>& centre,
                                      float& scale);
};

#endif  // VYZEL_FACE_LIVE_LIVE_HPP_
