// FaceScore: rates a set of 72 landmarks on a BGR image with a network, as
// the confidence that they sit on a real face (value 1 of the network's
// first output). Two kinds of network, told apart by their input size:
//
//   whole-face (input wider or taller than 32 pixels): one upright crop of
//   the face, 1.2 face-axis rectangle widths across, of the input's size
//   and the image's type, bilinear;
//   patch (input at most 32 x 32): one batch item per landmark, each patch
//   showing the 16 x 16 pixels around its landmark in a 128 x 128 face crop
//   (1.5 rectangle widths across, nearest-neighbour), all in one pass.
//
// Quantised two-record model (see cnn_runner.hpp). A runner without a
// network, or an input it cannot score (an empty or non-8-bit image, fewer
// than 57 landmarks, a patch batch without room for every landmark, a first
// output of fewer than two values), scores 0: callers drop faces below
// their non-face threshold, and a score that cannot be computed is no
// evidence of a face.
#ifndef VYZEL_CAFFE_FACE_FACE_SCORE_CNN_HPP_
#define VYZEL_CAFFE_FACE_FACE_SCORE_CNN_HPP_

#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "mcv.hpp"

class FaceScore : public vyzel::runner::CnnRunner {
 public:
  // Loads the model file through init (a missing file writes
  // "can not open file: <path>" and leaves the runner without a network).
  explicit FaceScore(const std::string& path);
  // Loads a deciphered model of `length` bytes at `data`.
  FaceScore(const char* data, long length);
  FaceScore(const FaceScore&) = default;
  FaceScore& operator=(const FaceScore&) = default;

  void init(const std::string& path);

  // The score of landmarks `pts` (image pixels, 72-point layout) on the
  // 8-bit image `img`; 0 when it cannot be computed (see above).
  float score(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts);

  // The input size above which a network is a whole-face network.
  static constexpr int kPatchMaxSide = 32;
  // The side of the face crop the patches are cut from.
  static constexpr int kPatchCropSide = 128;
};

namespace face_score_cnn {

// The patch network on a 128 x 128 face crop and the landmarks in crop
// pixels: batch item i shows the 16 x 16 crop pixels centred on landmark i,
// scaled to the input's size. Returns value 1 of the first output, or 0
// (with a line) when the batch has no room for every landmark, the crop
// does not fit the input's channels, or the output is too small.
float predict(caffe::Net<float>& net, const mcv::Mat& crop,
              const std::vector<mcv::Point_<float>>& pts);

}  // namespace face_score_cnn

#endif  // VYZEL_CAFFE_FACE_FACE_SCORE_CNN_HPP_
