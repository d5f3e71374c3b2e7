#include "caffe/face/face_blur_cnn.hpp"

#include <opencv2/imgproc.hpp>

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "Faceblur";
constexpr size_t kLandmarks = 72;

bool Predict(caffe::Net<float>& net, const mcv::Mat& crop, float* value) {
  if (!setImg(net, crop)) return false;
  if (!vyzel::runner::runForward(net, kWho)) return false;
  const caffe::Blob<float>* out = vyzel::runner::checkedOutput(net, 0, 2, kWho);
  if (out == nullptr) return false;
  *value = out->cpu_data()[1];
  return true;
}

}  // namespace

Faceblur::Faceblur(const std::string& path) { init(path); }

Faceblur::Faceblur(const char* data, long length) {
  AutoTimerPrint timer("--perf--", "Faceblur", "", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromBuffer(data, length, vyzel::runner::Quantized()));
}

void Faceblur::init(const std::string& path) {
  AutoTimerPrint timer("--perf--", "init", "blur CNN", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized()));
}

float Faceblur::detect(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts) {
  float value = 0.0f;
  detect(img, pts, value);
  return value;
}

bool Faceblur::detect(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts,
                      float& value) {
  AutoTimerPrint timer("--perf--", "detect", "blur CNN", __LINE__);
  if (!has_net()) return false;
  caffe::Net<float>& network = *net();
  vyzel::runner::BlobDims input;
  if (!vyzel::runner::inputDims(network, &input, kWho)) return false;
  if (pts.size() != kLandmarks) {
    LOG(ERROR) << kWho << ": " << pts.size() << " landmarks; the crop needs the " << kLandmarks
               << "-point layout";
    return false;
  }
  mcv::Mat crop;
  if (!face_blur::cutBlurCrop(img, pts, mcv::Size(input.width, input.height), crop)) {
    return false;
  }
  mcv::GaussianBlur(crop, crop, mcv::Size(kGaussianSide, kGaussianSide), kGaussianSigma,
                    kGaussianSigma, mcv::BORDER_REFLECT_101);
  return Predict(network, crop, &value);
}

namespace face_blur {

bool cutBlurCrop(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts,
                 mcv::Size size, mcv::Mat& crop) {
  crop.release();
  if (img.empty() || img.type() != CV_8UC3) {
    LOG(ERROR) << kWho << ": the image must be a non-empty 8-bit BGR image";
    return false;
  }
  mcv::RotatedRect rect;
  if (getRotRect(pts, rect) != 0) return false;
  const SimilarityTrans t = faceCropTransform(rect, crop_factor::kBlur, size.width, size.height);
  return cutFaceCrop(img, t, size, CV_8UC3, kCropBilinear, crop);
}

}  // namespace face_blur

float blur_predict(caffe::Net<float>& net, const mcv::Mat& crop) {
  float value = 0.0f;
  Predict(net, crop, &value);
  return value;
}
