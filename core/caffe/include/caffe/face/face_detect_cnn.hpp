// FaceDetectCNN: faces in an 8-bit BGR image, as rotated face rectangles,
// from a dense-box network searched over an image pyramid (see
// caffe/util/pyramid_dense_box.hpp) with rotated-box suppression.
//
// Quantised two-record model (see cnn_runner.hpp). A runner without a
// network, an image that is not 8-bit three-channel, an image smaller than
// the minimum face, or a network whose last output is not a score and
// corner map yields no faces, with the caller's list untouched.
#ifndef VYZEL_CAFFE_FACE_FACE_DETECT_CNN_HPP_
#define VYZEL_CAFFE_FACE_FACE_DETECT_CNN_HPP_

#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/util/pyramid_dense_box.hpp"
#include "mcv.hpp"

class FaceDetectCNN : public vyzel::runner::CnnRunner {
 public:
  // Loads the model file through init (a missing file writes
  // "can not open file: <path>" and leaves the runner without a network).
  explicit FaceDetectCNN(const std::string& path);
  // Loads a deciphered model of `length` bytes at `data`.
  FaceDetectCNN(const char* data, long length);
  FaceDetectCNN(const FaceDetectCNN&) = default;
  FaceDetectCNN& operator=(const FaceDetectCNN&) = default;

  void init(const std::string& path);

  // Appends one rectangle per face to `rects` (not cleared first), best
  // score first: faces of minFace to maxFace pixels (maxFace negative: no
  // upper limit), at least minScaleFaceToImg of the image's long side, at
  // most maxCount of them (maxCount outside 1..99: up to 100). A ratio
  // outside (0, 0.8] finds nothing.
  void detect(const mcv::Mat& img, std::vector<mcv::RotatedRect>& rects, int minFace, int maxFace,
              float minScaleFaceToImg, int maxCount);

  // The search record detect fills for these arguments.
  static caffe::PyramidDenseBox searchFor(int minFace, int maxFace, float minScaleFaceToImg,
                                          int maxCount);
};

#endif  // VYZEL_CAFFE_FACE_FACE_DETECT_CNN_HPP_
