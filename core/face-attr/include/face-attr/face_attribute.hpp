// FaceAttributeCNN: the face-attribute network on a 144 x 144 upright crop
// of a 72-point face, and the attribute record it fills.
//
// The crop is cut on the face-axis rectangle of the landmarks (getRotRect):
// its centre on the rectangle's centre, its rows along the face axis, 144
// crop pixels spanning 1.5 rectangle widths, bilinear, 0 outside the image.
// The network's outputs are read as
//   output 0: a regression value (its first value, raised to 0 when
//             negative; a NaN gives 0 too),
//   output 1, output 2: a classification each, reported as the first
//             index whose value is the largest strictly above 0 (index 0
//             with value 0 when no value is above 0), over the blob's
//             channels.
// The system gives the outputs no names; their meaning is the trained
// model's. Models are quantised two-record files (see caffe/face/README.md).
//
// Nothing is predicted, and the caller's record is left as it was, for a
// runner without a network, an image that is not 8-bit BGR, a landmark set
// that is not exactly 72 points, a network with fewer than three outputs
// (refused before it runs), or an output too small for what is read.
#ifndef VYZEL_FACE_ATTR_FACE_ATTRIBUTE_HPP_
#define VYZEL_FACE_ATTR_FACE_ATTRIBUTE_HPP_

#include <cstdint>
#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"
#include "mcv.hpp"

// The attribute record: nine 32-bit fields, shared with C callers. A
// prediction writes `value`, `class1`, `score1`, `class2` and `score2`; the
// reserved fields are never written by it.
extern "C" {
struct Attrs {
  float value;        // output 0: the regression value, never negative
  int32_t reserved2;
  int32_t reserved3;
  int32_t class1;     // output 1: the class found
  float score1;       //   and its value
  int32_t class2;     // output 2: the class found
  float score2;       //   and its value
  int32_t reserved8;
  int32_t reserved9;
};
}
static_assert(sizeof(Attrs) == 36, "Attrs is nine 32-bit fields");

class FaceAttributeCNN : public vyzel::runner::CnnRunner {
 public:
  // A deciphered model of `length` bytes at `buffer`.
  FaceAttributeCNN(const char* buffer, long length);
  // A plain model file, through init (a missing file writes
  // "can not open file: <path>" and leaves the runner without a network).
  explicit FaceAttributeCNN(const std::string& path);
  FaceAttributeCNN(const FaceAttributeCNN&) = default;
  FaceAttributeCNN& operator=(const FaceAttributeCNN&) = default;

  void init(const std::string& path);

  // Predicts the attributes of the face with `landmarks` (x, y interleaved,
  // image pixels, 72 points; a trailing odd value is ignored) on the BGR
  // image into `out`. False, `out` untouched, when nothing was predicted
  // (see above).
  bool Faceattribute_predict(const mcv::Mat& img, const std::vector<float>& landmarks,
                             Attrs& out);

  static constexpr int kCropSide = 144;
  static constexpr float kCropFactor = 1.5f;  // rectangle widths across the crop
  static constexpr int kPoints = 72;
};

// Runs the network on a ready crop and decodes its outputs into `out`.
// False, `out` untouched, when the net has fewer than three outputs, the
// crop cannot be filled in, the pass does not complete or an output holds
// fewer values than are read.
bool attribute_predict(caffe::Net<float>& net, const mcv::Mat& crop, Attrs& out);

#endif  // VYZEL_FACE_ATTR_FACE_ATTRIBUTE_HPP_
