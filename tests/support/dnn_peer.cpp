/*
 * Carries blob data into OpenCV Mats, through a one-layer net and back for comparison. Inputs go
 * through BlobToMat into RunDnnLayer, and an output Mat goes to MaxRelativeError or MatToBlob.
 * Both sides are read as flat runs of floats in the same order, so a Mat must be CV_32F and is
 * cloned first when its memory is not continuous.
 */
#include "support/dnn_peer.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace vyzel {
namespace test {

cv::Mat BlobToMat(const caffe::Blob<float>& blob) {
  std::vector<int> dims = blob.shape();
  // A blob without axes still holds one value, so it becomes a one-element Mat.
  if (dims.empty()) dims = {1};
  cv::Mat m(static_cast<int>(dims.size()), dims.data(), CV_32F);
  if (blob.count() > 0) std::memcpy(m.ptr<float>(), blob.cpu_data(), sizeof(float) * blob.count());
  return m;
}

void MatToBlob(const cv::Mat& mat, caffe::Blob<float>* blob) {
  std::vector<int> dims(mat.size.p, mat.size.p + mat.dims);
  blob->Reshape(dims);
  // A Mat that views part of a larger one has gaps between its rows; clone() packs them so that
  // one memcpy can take everything.
  cv::Mat m = mat.isContinuous() ? mat : mat.clone();
  if (blob->count() > 0) std::memcpy(blob->mutable_cpu_data(), m.ptr<float>(), sizeof(float) * blob->count());
}

std::vector<cv::Mat> RunDnnLayer(const std::string& type, cv::dnn::LayerParams params,
                                 const std::vector<cv::Mat>& inputs) {
  // The setting outlives this call and also holds for later OpenCV work.
  cv::setNumThreads(1);
  cv::dnn::Net net;
  std::vector<std::string> names;
  for (size_t i = 0; i < inputs.size(); ++i) names.push_back("in" + std::to_string(i));
  net.setInputsNames(names);
  params.name = "peer";
  params.type = type;
  const int id = net.addLayer("peer", type, params);
  // Layer id 0 is the net's own input layer; its output i is the i-th name given to
  // setInputsNames.
  for (size_t i = 0; i < inputs.size(); ++i) net.connect(0, static_cast<int>(i), id, static_cast<int>(i));
  for (size_t i = 0; i < inputs.size(); ++i) net.setInput(inputs[i], names[i]);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  std::vector<cv::Mat> outs;
  net.forward(outs, "peer");
  return outs;
}

double MaxRelativeError(const caffe::Blob<float>& ours, const cv::Mat& peer) {
  std::vector<int> pdims(peer.size.p, peer.size.p + peer.dims);
  if (static_cast<size_t>(peer.total()) != static_cast<size_t>(ours.count())) {
    return std::numeric_limits<double>::infinity();
  }
  cv::Mat p = peer.isContinuous() ? peer : peer.clone();
  const float* a = ours.cpu_data();
  const float* b = p.ptr<float>();
  double worst = 0;
  for (int i = 0; i < ours.count(); ++i) {
    // The error is absolute for small peer values and relative for large ones: 0.5 against 0.25
    // gives 0.25, while 202 against 200 gives 2 / 200 = 0.01.
    const double d = std::fabs(double(a[i]) - double(b[i])) / std::max(1.0, std::fabs(double(b[i])));
    if (!(d <= worst)) worst = d;  // NaN wins
  }
  return worst;
}

}  // namespace test
}  // namespace vyzel
