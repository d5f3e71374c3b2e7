// FeatureExtract: the recognition network of one kind of photo. It cuts the
// recognition crop of a face (AffineChop.hpp) and runs the network on it;
// the first output blob is the face's feature.
//
// The network's input is 1 x 3 x 108 x 108: the crop's B, G and R planes,
// each pixel divided by 256 (no mean subtracted). The input keeps the shape
// the model declares, so nothing is reshaped per call; a model that
// declares any other input is refused before its blob is written.
#ifndef VYZEL_FACE_RECOGNIZE_FEATURE_EXTRACT_HPP_
#define VYZEL_FACE_RECOGNIZE_FEATURE_EXTRACT_HPP_

#include <string>

#include <opencv2/core.hpp>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"

class FeatureExtract : public vyzel::runner::CnnRunner {
 public:
  // Input values are pixel x kInputScale (1 / 256).
  static constexpr float kInputScale = 0.00390625f;

  // No network.
  FeatureExtract() = default;
  // An enciphered model file (float weights), deciphered in memory. Each
  // step of the load is traced as "FeatureExtract %i\n" on standard output;
  // a file that is missing or cannot be deciphered leaves no network and
  // says so on the value log.
  explicit FeatureExtract(const std::string& path);
  // A twin network over the other's weights.
  FeatureExtract(const FeatureExtract&) = default;
  ~FeatureExtract() override = default;

  // The feature of the face in the 8-bit BGR image `bgr`: with alignFlag 1
  // the face aligned by its 72 landmarks (pointCount must be 72), with any
  // other flag the whole image. `out` points at the network's output (valid
  // until the next run) and the result is its length; 0 with `out`
  // untouched when there is no network, the image or the points are
  // refused, or the network cannot run.
  int extract(const cv::Mat& bgr, const float*& out, const int* landmarks, int pointCount,
              int alignFlag);
};

// Fills the network's 1 x 3 x 108 x 108 input with the 108 x 108 8-bit BGR
// `crop`, runs it and points `out` at the first output blob's data: the
// result is that blob's element count. A network with more than one output
// says so on the engine log and the first is used. 0 with `out` untouched
// when the network's input is not 1 x 3 x 108 x 108, the crop does not
// match it, or the pass does not complete.
int extract_feature(caffe::Net<float>* net, const cv::Mat& crop, const float*& out);

#endif  // VYZEL_FACE_RECOGNIZE_FEATURE_EXTRACT_HPP_
