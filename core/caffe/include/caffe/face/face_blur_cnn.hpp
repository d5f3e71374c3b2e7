// Faceblur: one blur value for a face, computed by a network from an
// upright crop of the face.
//
// The crop has the network's input size W x H, shows the face upright and
// centred on its face-axis rectangle (crop point (W / 2, H / 2), halved as
// integers), 1.2 rectangle widths across, bilinear; it is smoothed with a
// 3 x 3 Gaussian of sigma 2.5 (border reflect-101) before it fills the
// network. The value is element 1 of the first output; callers count a face
// as blurred when it lies above their threshold.
//
// Quantised two-record model (see cnn_runner.hpp). A runner without a
// network, or an input it cannot measure (an image that is not 8-bit BGR, a
// landmark list that is not the 72-point layout, a first output of fewer
// than two values), gives no value: detect(img, pts, value) returns false
// and leaves `value` as it was, detect(img, pts) returns 0.
#ifndef VYZEL_CAFFE_FACE_FACE_BLUR_CNN_HPP_
#define VYZEL_CAFFE_FACE_FACE_BLUR_CNN_HPP_

#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"
#include "mcv.hpp"

class Faceblur : public vyzel::runner::CnnRunner {
 public:
  // Loads the model file through init.
  explicit Faceblur(const std::string& path);
  // Loads a deciphered model of `length` bytes at `data`.
  Faceblur(const char* data, long length);
  Faceblur(const Faceblur&) = default;
  Faceblur& operator=(const Faceblur&) = default;

  // A file that cannot be opened writes "can not open file: <path>" and
  // leaves the runner without a network.
  void init(const std::string& path);

  // The blur value of the face with landmarks `pts` (image pixels, 72-point
  // layout) on the BGR image `img`; 0 when it cannot be computed.
  float detect(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts);
  // The same; false (value untouched) when it cannot be computed.
  bool detect(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts, float& value);

  // The smoothing applied to every crop.
  static constexpr int kGaussianSide = 3;
  static constexpr double kGaussianSigma = 2.5;
};

namespace face_blur {

// The crop of the face as the network sees it, before smoothing: the
// network-input-sized upright crop described above. False (crop emptied)
// for an image that is not 8-bit BGR, a size without pixels or landmarks
// without a face-axis rectangle.
bool cutBlurCrop(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts,
                 mcv::Size size, mcv::Mat& crop);

}  // namespace face_blur

// Fills the network from the (already smoothed) crop, runs it and returns
// element 1 of its first output; 0 (with a line) when that cannot be read.
float blur_predict(caffe::Net<float>& net, const mcv::Mat& crop);

#endif  // VYZEL_CAFFE_FACE_FACE_BLUR_CNN_HPP_
