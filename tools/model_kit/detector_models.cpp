// Dense-box detector nets (FaceDetectCNN, quantised). The facade reads
// "facedetect.binary" (visible light) and "small_detect.model" (near
// infrared) enciphered; both are the bright-square detector.
#include "detector_models.hpp"

#include <string>
#include <vector>

#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {
namespace {

caffe::LayerParameter Conv(const std::string& name, const std::string& bottom,
                           const std::string& top, int outputs, int inputs, int kernel,
                           int stride, int pad, const std::vector<float>& weights,
                           const std::vector<float>& bias) {
  return caffe::MakeConvolutionLayer(name, bottom, top, outputs, inputs, kernel, stride, pad,
                                     weights, bias);
}

}  // namespace

caffe::NetParameter BrightSquareNet() {
  const int window = 2 * kSquareSide;
  const int inner0 = kSquareSide / 2, inner1 = inner0 + kSquareSide;
  const float innerArea = static_cast<float>(kSquareSide * kSquareSide);
  const float ringArea = static_cast<float>(window * window) - innerArea;
  const float gain = 4.f, threshold = 1.9f;
  std::vector<float> surround(static_cast<size_t>(window) * window);
  for (int y = 0; y < window; ++y) {
    for (int x = 0; x < window; ++x) {
      const bool inner = y >= inner0 && y < inner1 && x >= inner0 && x < inner1;
      surround[static_cast<size_t>(y) * window + x] =
          gain * (inner ? 1.f / innerArea : -1.f / ringArea);
    }
  }
  // The grey plane first, so the 48 x 48 window runs over one channel.
  caffe::LayerParameter grey =
      Conv("grey", "data", "grey", 1, 3, 1, 1, 0, {1.f / 3, 1.f / 3, 1.f / 3}, {0.f});
  // Window centred on the cell's centre (4c + 2): kernel 48 from 4c - 22.
  caffe::LayerParameter centre = Conv("surround", "grey", "surround", 1, 1, window, 4,
                                      window / 2 - 2, surround, {-gain * threshold});
  caffe::LayerParameter score = caffe::MakeLayer("score", "Sigmoid", {"surround"}, {"score"});
  const float d = kSquareSide / 2 / 4.f;
  caffe::LayerParameter offsets = Conv("offsets", "data", "offsets", 4, 3, 1, 4, 0,
                                       std::vector<float>(12, 0.f), {d, d, -d, -d});
  caffe::LayerParameter map = caffe::MakeLayer("map", "Concat", {"score", "offsets"}, {"map"});
  map.concat_param_.axis_ = 1;
  return caffe::MakeNet("bright_square", {caffe::MakeInputLayer("data", "data", {1, 3, 64, 64}),
                                          grey, centre, score, offsets, map});
}

std::string NetModelBytesScaled(const caffe::NetParameter& net) {
  caffe::BlobEncoding encoding;
  encoding.quantized = true;
  encoding.scale = 0.f;
  return caffe::WriteModel(net, encoding);
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(detector_models) {
  using vyzel::kit::KitModel;
  const auto bytes = [] { return vyzel::kit::NetModelBytesScaled(vyzel::kit::BrightSquareNet()); };
  const std::string text =
      "dense-box detector: fires on a bright 24-pixel square per pyramid level, box on the square";
  kit.Add(KitModel{"facedetect.binary", "detector", text, true, bytes});
  kit.Add(KitModel{"small_detect.model", "detector", text + " (near-infrared slot)", true, bytes});
}
