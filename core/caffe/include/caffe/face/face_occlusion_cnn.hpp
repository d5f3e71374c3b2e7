// FaceOcclusion: how much of seven face regions is covered.
//
// The face is cut upright into a 192 x 192 crop (1.5 face-axis rectangle
// widths across, centred on the rectangle, bilinear), a segmentation network
// labels every pixel (getClassMask; class 1 is uncovered face), and each
// region, a polygon through fixed landmarks, reports the share of its
// pixels that are not class 1:
//
//   ratio = 1 - |class 1 AND polygon| / |polygon|
//
// Results, in this order: left eye, right eye, nose, mouth, left contour,
// right contour, chin contour (see kRegions).
//
// Quantised two-record model (see cnn_runner.hpp). detect refuses (empty
// result) a runner without a network, an image that is not 8-bit BGR, a
// landmark list that is not the 72-point layout or holds a coordinate that
// is not finite, and a network whose output has fewer than two classes.
// A segmentation output of another size than the crop is scaled to the
// crop (nearest-neighbour) before the polygons are laid on it. A region
// that covers no pixel of the crop (it lies wholly outside) cannot be seen
// and counts as fully covered, 1.
#ifndef VYZEL_CAFFE_FACE_FACE_OCCLUSION_CNN_HPP_
#define VYZEL_CAFFE_FACE_FACE_OCCLUSION_CNN_HPP_

#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/face/runner_input.hpp"
#include "mcv.hpp"

class FaceOcclusion : public vyzel::runner::CnnRunner {
 public:
  // Loads the model file through init.
  explicit FaceOcclusion(const std::string& path);
  // Loads a deciphered model of `length` bytes at `data`.
  FaceOcclusion(const char* data, long length);
  FaceOcclusion(const FaceOcclusion&) = default;
  FaceOcclusion& operator=(const FaceOcclusion&) = default;

  // A file that cannot be opened writes "can not open file: <path>" and
  // leaves the runner without a network.
  void init(const std::string& path);

  // Clears `result` and appends the seven ratios of the face with landmarks
  // `pts` (image pixels, 72-point layout) on the BGR image `img`. False
  // (result left empty) when they cannot be computed.
  bool detect(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts,
              std::vector<float>& result);

  static constexpr int kCropSide = 192;
  static constexpr float kCropFactor = crop_factor::kOcclusion;
  // The class of uncovered face.
  static constexpr int kFaceClass = 1;
  static constexpr int kRegionCount = 7;
};

namespace face_occlusion {

// A region: its name and its polygon's landmark indices (72-point layout).
struct Region {
  const char* name;
  std::vector<int> points;
};
// The seven regions in result order.
const std::vector<Region>& kRegions();

// The seven ratios of the uncovered-face mask `face` (non-zero: face) for the
// landmarks `pts` in mask pixels (each coordinate truncated toward zero,
// the polygon filled 8-connected and clipped to the mask). A region whose
// polygon covers no mask pixel gives 1. False (result empty) for an empty
// mask, fewer than 72 points or a coordinate that is not finite.
bool regionRatios(const mcv::Mat_<unsigned char>& face,
                  const std::vector<mcv::Point_<float>>& pts, std::vector<float>& result);

}  // namespace face_occlusion

#endif  // VYZEL_CAFFE_FACE_FACE_OCCLUSION_CNN_HPP_
