// Runs one layer in OpenCV's dnn module, the independent engine that the
// cross-check tests and benchmarks compare ours against.
#ifndef VYZEL_TESTS_SUPPORT_DNN_PEER_HPP_
#define VYZEL_TESTS_SUPPORT_DNN_PEER_HPP_

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "support/layer_harness.hpp"  // FillRandom

namespace vyzel {
namespace test {

// An N-d CV_32F Mat with the blob's shape and a copy of its data.
cv::Mat BlobToMat(const caffe::Blob<float>& blob);
// Reshapes `blob` like `mat` (any dims) and copies its data in.
void MatToBlob(const cv::Mat& mat, caffe::Blob<float>* blob);

// Builds a one-layer dnn net of `type` with `params` (weights in
// params.blobs), feeds `inputs` and returns the layer's outputs. Single
// thread, OpenCV backend, CPU target.
std::vector<cv::Mat> RunDnnLayer(const std::string& type, cv::dnn::LayerParams params,
                                 const std::vector<cv::Mat>& inputs);

// Largest |a - b| / max(1, |b|) over all elements; +inf when shapes differ.
double MaxRelativeError(const caffe::Blob<float>& ours, const cv::Mat& peer);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_DNN_PEER_HPP_
