#include "FeatureExtract.hpp"

#include <cstdio>
#include <vector>

#include "AffineChop.hpp"
#include "caffe/common.hpp"
#include "caffe/face/runner_input.hpp"
#include "utils/logging.hpp"

namespace {

constexpr const char* kWho = "FeatureExtract";

vyzel::runner::LoadOptions TracedFloatLoad() {
  vyzel::runner::LoadOptions options = vyzel::runner::FloatWeights();
  // Hosts watch these lines to see how far a slow load has come.
  options.progress = [](int step) {
    std::printf("FeatureExtract %i\n", step);
    std::fflush(stdout);
  };
  return options;
}

}  // namespace

FeatureExtract::FeatureExtract(const std::string& path) {
  vyzel::runner::LoadStatus status = vyzel::runner::LoadStatus::kLoaded;
  set_net(vyzel::runner::LoadRunnerNetFromEncipheredFile(path, TracedFloatLoad(), &status));
  if (status == vyzel::runner::LoadStatus::kCannotDecipher) {
    VZ_DATA_LOG("can not open file: %s\n", path.c_str());
  }
}

int FeatureExtract::extract(const cv::Mat& bgr, const float*& out, const int* landmarks,
                            int pointCount, int alignFlag) {
  if (!has_net()) return 0;
  cv::Mat crop;
  if (!RecognitionCrop(bgr, landmarks, pointCount, alignFlag, &crop)) return 0;
  return extract_feature(net(), crop, out);
}

int extract_feature(caffe::Net<float>* net, const cv::Mat& crop, const float*& out) {
  if (net == nullptr) return 0;
  vyzel::runner::BlobDims dims;
  if (!vyzel::runner::inputDims(*net, &dims, kWho)) return 0;
  if (dims.num != 1 || dims.channels != 3 || dims.height != affine_chop::kCropSide ||
      dims.width != affine_chop::kCropSide || net->input_blobs()[0]->num_axes() != 4) {
    LOG(ERROR) << kWho << ": the network's input is " << net->input_blobs()[0]->shape_string()
               << ", not 1 3 " << affine_chop::kCropSide << " " << affine_chop::kCropSide;
    return 0;
  }
  if (crop.type() != CV_8UC3 || crop.rows != dims.height || crop.cols != dims.width) {
    LOG(ERROR) << kWho << ": the crop is " << crop.cols << " x " << crop.rows << " of type "
               << crop.type() << ", not " << dims.width << " x " << dims.height << " BGR";
    return 0;
  }
  float* data = net->input_blobs()[0]->mutable_cpu_data();
  if (!setImg(data, crop, false)) return 0;
  const long long n = dims.count();
  for (long long i = 0; i < n; ++i) data[i] *= FeatureExtract::kInputScale;
  if (!vyzel::runner::runForward(*net, kWho)) return 0;

  const std::vector<caffe::Blob<float>*>& outputs = net->output_blobs();
  if (outputs.size() != 1) {
    LOG(ERROR) << "(outBlob.size()) == (1)the number of out blob not match! " << outputs.size();
  }
  const caffe::Blob<float>* feature = vyzel::runner::checkedOutput(*net, 0, 1, kWho);
  if (feature == nullptr) return 0;
  out = feature->cpu_data();
  return feature->count();
}
