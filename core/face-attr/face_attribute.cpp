#include "face_attribute.hpp"

#include <cstddef>

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "FaceAttributeCNN";
constexpr int kOutputsRead = 3;

// The first index of the largest value strictly above 0 among the first
// `count` values; index 0 with value 0 when none is above 0. The values are
// compared in double precision; a NaN never wins.
void FirstMaximum(const float* values, int count, int32_t* index, float* value) {
  int32_t best_index = 0;
  double best = 0.0;
  for (int i = 0; i < count; ++i) {
    const double v = static_cast<double>(values[i]);
    if (v > best) {
      best = v;
      best_index = i;
    }
  }
  *index = best_index;
  *value = static_cast<float>(best);
}

// The classification of output k: scanned over its channels (its second
// dimension), so a batch of several items reports the first item.
bool DecodeClass(const caffe::Net<float>& net, int k, int32_t* index, float* value) {
  const caffe::Blob<float>* blob = net.output_blobs().size() > static_cast<size_t>(k)
                                       ? net.output_blobs()[static_cast<size_t>(k)]
                                       : nullptr;
  const int channels = blob ? blob->channels() : 0;
  const long long read = channels > 0 ? channels : 0;
  const caffe::Blob<float>* checked = vyzel::runner::checkedOutput(net, k, read, kWho);
  if (checked == nullptr) return false;
  FirstMaximum(checked->cpu_data(), static_cast<int>(read), index, value);
  return true;
}

}  // namespace

FaceAttributeCNN::FaceAttributeCNN(const char* buffer, long length) {
  set_net(vyzel::runner::LoadRunnerNetFromBuffer(buffer, length, vyzel::runner::Quantized()));
}

FaceAttributeCNN::FaceAttributeCNN(const std::string& path) { init(path); }

void FaceAttributeCNN::init(const std::string& path) {
  set_net(vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized()));
}

bool FaceAttributeCNN::Faceattribute_predict(const mcv::Mat& img,
                                             const std::vector<float>& landmarks, Attrs& out) {
  if (!has_net()) return false;
  if (img.empty() || img.type() != CV_8UC3) {
    LOG(ERROR) << kWho << ": the image must be a non-empty 8-bit BGR image (type " << img.type()
               << ")";
    return false;
  }
  const size_t pairs = landmarks.size() / 2;
  if (pairs != static_cast<size_t>(kPoints)) {
    LOG(ERROR) << kWho << ": " << pairs << " landmarks; the attribute crop needs the " << kPoints
               << "-point layout";
    return false;
  }
  std::vector<mcv::Point2f> pts(pairs);
  for (size_t i = 0; i < pairs; ++i) pts[i] = mcv::Point2f(landmarks[2 * i], landmarks[2 * i + 1]);
  mcv::RotatedRect rect;
  if (getRotRect(pts, rect) != 0) return false;
  if (!(rect.size.width > 0.f)) {
    LOG(ERROR) << kWho << ": the landmarks span no width across the face axis";
    return false;
  }
  const SimilarityTrans t = faceCropTransform(rect, kCropFactor, kCropSide, kCropSide);
  mcv::Mat crop;
  if (!cutFaceCrop(img, t, mcv::Size(kCropSide, kCropSide), CV_8UC3, kCropBilinear, crop)) {
    return false;
  }
  return attribute_predict(*net(), crop, out);
}

bool attribute_predict(caffe::Net<float>& net, const mcv::Mat& crop, Attrs& out) {
  if (net.num_outputs() < kOutputsRead) {
    LOG(ERROR) << kWho << ": the network has " << net.num_outputs() << " outputs; "
               << kOutputsRead << " are read (a regression and two classifications)";
    return false;
  }
  if (!setImg(net, crop)) return false;
  if (!vyzel::runner::runForward(net, kWho)) return false;
  const caffe::Blob<float>* regression = vyzel::runner::checkedOutput(net, 0, 1, kWho);
  if (regression == nullptr) return false;
  Attrs decoded = out;
  const float v = regression->cpu_data()[0];
  decoded.value = v > 0.f ? v : 0.f;
  if (!DecodeClass(net, 1, &decoded.class1, &decoded.score1)) return false;
  if (!DecodeClass(net, 2, &decoded.class2, &decoded.score2)) return false;
  out = decoded;
  return true;
}
