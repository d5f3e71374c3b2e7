#include "caffe/face/face_score_cnn.hpp"

#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "FaceScore";

// The score is value 1 of the first output.
float SecondOutputValue(const caffe::Net<float>& net) {
  const caffe::Blob<float>* out = vyzel::runner::checkedOutput(net, 0, 2, kWho);
  return out ? out->cpu_data()[1] : 0.0f;
}

}  // namespace

FaceScore::FaceScore(const std::string& path) { init(path); }

FaceScore::FaceScore(const char* data, long length) {
  set_net(vyzel::runner::LoadRunnerNetFromBuffer(data, length, vyzel::runner::Quantized()));
}

void FaceScore::init(const std::string& path) {
  AutoTimerPrint timer("--perf--", "init", "score CNN", __LINE__);
  set_net(vyzel::runner::LoadRunnerNetFromFile(path, vyzel::runner::Quantized()));
}

float FaceScore::score(const mcv::Mat& img, const std::vector<mcv::Point_<float>>& pts) {
  AutoTimerPrint timer("--perf--", "score", "score CNN", __LINE__);
  if (!has_net()) return 0.0f;
  caffe::Net<float>& network = *net();
  vyzel::runner::BlobDims input;
  if (!vyzel::runner::inputDims(network, &input, kWho)) return 0.0f;
  if (img.empty() || img.depth() != CV_8U) {
    LOG(ERROR) << kWho << ": the image must be a non-empty 8-bit image";
    return 0.0f;
  }
  mcv::RotatedRect rect;
  if (getRotRect(pts, rect) != 0) return 0.0f;
  const int w = input.width, h = input.height;

  if (w > kPatchMaxSide || h > kPatchMaxSide) {
    const SimilarityTrans t = faceCropTransform(rect, crop_factor::kFaceScore, w, h);
    mcv::Mat crop;
    if (!cutFaceCrop(img, t, mcv::Size(w, h), img.type(), kCropBilinear, crop)) return 0.0f;
    // The crop fills the first batch item; the blob keeps its shape.
    if (!setImg(*network.input_blobs()[0], crop, 0)) return 0.0f;
    if (!vyzel::runner::runForward(network, kWho)) return 0.0f;
    return SecondOutputValue(network);
  }

  if (img.type() != CV_8UC3) {
    LOG(ERROR) << kWho << ": the patch network needs an 8-bit three-channel image";
    return 0.0f;
  }
  const SimilarityTrans t = faceCropTransform(rect, crop_factor::kFaceScorePatch, kPatchCropSide,
                                              kPatchCropSide);
  mcv::Mat crop;
  if (!cutFaceCrop(img, t, mcv::Size(kPatchCropSide, kPatchCropSide), CV_8UC3, kCropNearest,
                   crop)) {
    return 0.0f;
  }
  return face_score_cnn::predict(network, crop, pointsIntoCrop(t, pts));
}

namespace face_score_cnn {

float predict(caffe::Net<float>& net, const mcv::Mat& crop,
              const std::vector<mcv::Point_<float>>& pts) {
  AutoTimerPrint timer("--perf--", "predict", "score CNN", __LINE__);
  vyzel::runner::BlobDims input;
  if (!vyzel::runner::inputDims(net, &input, kWho)) return 0.0f;
  if (static_cast<long long>(pts.size()) > input.num) {
    LOG(ERROR) << kWho << ": the patch network's batch of " << input.num << " has no room for "
               << pts.size() << " landmarks";
    return 0.0f;
  }
  caffe::Blob<float>& blob = *net.input_blobs()[0];
  const int w = input.width, h = input.height;
  // The patch shows 16 crop pixels across, whatever the input's size.
  const mcv::Point2f c(static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f);
  const float scale = 1.0f / (0.0625f * static_cast<float>(w));
  mcv::Mat patch(h, w, crop.type());
  for (size_t i = 0; i < pts.size(); ++i) {
    SimilarityTrans t;
    t.setTransMatrix(pts[i], c, 0.0f, scale);
    patch.setTo(mcv::Scalar::all(0));
    if (!t.transImage(crop, patch, kCropNearest, 0)) return 0.0f;
    if (!setImg(blob, patch, static_cast<int>(i))) return 0.0f;
  }
  if (!vyzel::runner::runForward(net, kWho)) return 0.0f;
  return SecondOutputValue(net);
}

}  // namespace face_score_cnn
