// Feeds arbitrary bytes to the face runners' loading seam as a model
// buffer, the way a deciphered model file reaches it. The first byte
// chooses: bit 0 the quantised weight form; bits 1-2 the form: 0 the
// two-record buffer (also read as a stream, which must agree), 1 the single
// record of the memory forms, 2 the FaceScore buffer constructor, 3 the
// Faceblur, FaceOcclusion and FaceParsing_caffe buffer constructors. The
// rest is the model.
//
// A net that loads must be usable with an input and an output blob, and so
// must a copy of a runner holding it; a small one is filled from a fixed
// image and run once, and FaceScore scores a fixed landmark set (0 or the
// network's value, never a read outside a blob); the quality runners
// measure and parse the same face, giving a result of the promised shape or
// none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "caffe/common.hpp"
#include "caffe/face/cnn_runner.hpp"
#include "caffe/face/face_blur_cnn.hpp"
#include "caffe/face/face_occlusion_cnn.hpp"
#include "caffe/face/face_parsing_cnn.hpp"
#include "caffe/face/face_score_cnn.hpp"
#include "caffe/face/runner_input.hpp"
#include "capped_allocator.hpp"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_runner_models: %s\n", what);
    std::abort();
  }
}

// Nets larger than this are loaded and copied but not run: a forward pass
// over arbitrary layer sizes could take longer than an input should.
constexpr uint64_t kRunLimit = uint64_t{1} << 18;
// Small blobs can still hide a long pass (a wide kernel over many channels),
// so the weighted layers' work is bounded too.
constexpr uint64_t kWorkLimit = uint64_t{1} << 26;

// An upper bound of the multiply-adds of the layers that hold weights: each
// weight meets at most every value of the layer's largest bottom or top.
uint64_t WeightedWork(const caffe::Net<float>& net) {
  uint64_t work = 0;
  for (size_t i = 0; i < net.layers().size(); ++i) {
    uint64_t weights = 0;
    for (const auto& blob : net.layers()[i]->blobs()) {
      weights += static_cast<uint64_t>(blob->count());
    }
    if (weights == 0) continue;
    uint64_t values = 1;
    for (const caffe::Blob<float>* b : net.bottom_vecs()[i]) {
      values = std::max(values, static_cast<uint64_t>(b->count()));
    }
    for (const caffe::Blob<float>* t : net.top_vecs()[i]) {
      values = std::max(values, static_cast<uint64_t>(t->count()));
    }
    if (weights > kWorkLimit || values > kWorkLimit / weights) return kWorkLimit + 1;
    work += weights * values;
    if (work > kWorkLimit) return work;
  }
  return work;
}

// Whether a forward pass of the net as built stays short.
bool ShortPass(const caffe::Net<float>& net) {
  return net.data_count_total() <= kRunLimit && WeightedWork(net) <= kWorkLimit;
}

const cv::Mat& Frame() {
  static const cv::Mat frame = [] {
    cv::Mat m(48, 64, CV_8UC3);
    for (int y = 0; y < m.rows; ++y) {
      for (int x = 0; x < m.cols; ++x) {
        m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 4), static_cast<uchar>(y * 5),
                                          static_cast<uchar>((x + y) * 2));
      }
    }
    return m;
  }();
  return frame;
}

const std::vector<cv::Point2f>& Landmarks() {
  static const std::vector<cv::Point2f> pts = [] {
    std::vector<cv::Point2f> p(72);
    for (int i = 0; i < 72; ++i) p[i] = cv::Point2f(12.f + (i * 7) % 40, 8.f + (i * 11) % 32);
    p[6] = {32.f, 40.f};
    p[47] = {28.f, 20.f};
    p[56] = {36.f, 20.f};
    return p;
  }();
  return pts;
}

void CheckUsable(const caffe::Net<float>& net) {
  Require(net.is_usable(), "a loaded net is not usable");
  Require(net.num_inputs() >= 1 && net.num_outputs() >= 1, "a loaded net lacks inputs or outputs");
}

void RunOnce(caffe::Net<float>& net) {
  if (!ShortPass(net)) return;
  vyzel::runner::BlobDims dims;
  if (!vyzel::runner::inputDims(net, &dims, "fuzz")) return;
  if (dims.count() > static_cast<long long>(kRunLimit)) return;
  cv::Mat crop;
  const int type = dims.channels == 1 ? CV_8UC1 : dims.channels == 3 ? CV_8UC3 : -1;
  if (type < 0) return;
  if (dims.height <= Frame().rows && dims.width <= Frame().cols) {
    cv::Mat region = Frame()(cv::Rect(0, 0, dims.width, dims.height));
    if (type == CV_8UC1) {
      crop = cv::Mat(region.size(), CV_8UC1, cv::Scalar(77));
    } else {
      crop = region;
    }
    if (setImg(net, crop)) vyzel::runner::runForward(net, "fuzz");
  }
}

// Whether a runner's pass over a crop of the net's input size stays small:
// the net is small and the crop (three channels) does not make it grow much.
bool SmallRun(const caffe::Net<float>& net) {
  if (!ShortPass(net)) return false;
  vyzel::runner::BlobDims dims;
  if (!vyzel::runner::inputDims(net, &dims, "fuzz")) return false;
  return 3LL * dims.height * dims.width <= static_cast<long long>(kRunLimit);
}

void RunQualityRunners(const char* bytes, long length) {
  Faceblur blur(bytes, length);
  if (!blur.has_net()) return;  // the three read the same quantised model
  CheckUsable(*blur.net());
  if (SmallRun(*blur.net())) {
    float value = 0.f;
    (void)blur.detect(Frame(), Landmarks(), value);
  }
  FaceParsing_caffe parsing(bytes, length);
  Require(parsing.has_net(), "the parsing runner refused a model the blur runner read");
  if (SmallRun(*parsing.net())) {
    cv::Mat labels;
    int count = 0;
    const cv::RotatedRect rect(cv::Point2f(32.f, 24.f), cv::Size2f(30.f, 36.f), 10.f);
    if (parsing.parsing(Frame(), rect, 1.2f, 0.5f, 0.5f, labels, count)) {
      Require(labels.rows == Frame().rows && labels.cols == Frame().cols && labels.type() == CV_8UC1,
              "a class image of another size than the frame");
      Require(count > 0, "a class image without classes");
      cv::Mat_<unsigned char> refined = labels;
      FaceParsing_caffe::refineSegmentation(refined, Landmarks(), 7);
    }
  }
  // The occlusion crop is 192 x 192 whatever the net says: run it only on
  // nets declared at that size.
  FaceOcclusion occlusion(bytes, length);
  Require(occlusion.has_net(), "the occlusion runner refused a model the blur runner read");
  vyzel::runner::BlobDims dims;
  if (ShortPass(*occlusion.net()) &&
      vyzel::runner::inputDims(*occlusion.net(), &dims, "fuzz") &&
      dims.height == FaceOcclusion::kCropSide && dims.width == FaceOcclusion::kCropSide) {
    std::vector<float> ratios(3, 0.f);
    const bool ok = occlusion.detect(Frame(), Landmarks(), ratios);
    Require(ok ? ratios.size() == 7 : ratios.empty(), "occlusion ratios of another count");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  caffe::LogMessage::enable = false;
  vyzel::fuzz::StartCappedInput();
  if (size == 0) return 0;
  const bool quantized = (data[0] & 1) != 0;
  const int form = (data[0] >> 1) & 3;
  // A copy of exactly the model's bytes, so that a read past them is seen.
  const std::vector<char> body(data + 1, data + size);
  const long length = static_cast<long>(body.size());
  const char* bytes = body.empty() ? nullptr : body.data();
  vyzel::runner::LoadOptions options;
  options.quantized = quantized;

  if (form == 0) {
    vyzel::runner::NetPtr net = vyzel::runner::LoadRunnerNetFromBuffer(bytes, length, options);
    std::istringstream stream(std::string(body.begin(), body.end()));
    vyzel::runner::NetPtr streamed = vyzel::runner::LoadRunnerNetFromStream(stream, options);
    // An empty buffer is refused by length; the stream form finds it empty.
    Require((net != nullptr) == (streamed != nullptr),
            "the buffer and stream forms disagree on success");
    if (!net) return 0;
    CheckUsable(*net);
    vyzel::runner::NetPtr twin = vyzel::runner::TwinNet(net.get());
    if (twin) CheckUsable(*twin);
    RunOnce(*net);
    return 0;
  }
  if (form == 1) {
    vyzel::runner::NetPtr net = vyzel::runner::LoadRunnerNetFromSingleRecord(bytes, length, options);
    if (!net) return 0;
    CheckUsable(*net);
    RunOnce(*net);
    return 0;
  }
  if (form == 3) {
    // The quality runners read quantised models only; the flag bit is
    // ignored here.
    RunQualityRunners(bytes, length);
    return 0;
  }
  // FaceScore reads quantised models only; the flag bit is ignored here.
  FaceScore runner(bytes, length);
  if (!runner.has_net()) return 0;
  CheckUsable(*runner.net());
  const FaceScore copy(runner);
  if (copy.has_net()) CheckUsable(*copy.net());
  if (ShortPass(*runner.net())) {
    const float score = runner.score(Frame(), Landmarks());
    (void)score;
  }
  return 0;
}
