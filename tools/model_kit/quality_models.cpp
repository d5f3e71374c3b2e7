// Quality and parsing nets (Faceblur, FaceOcclusion, FaceParsing_caffe),
// quantised as the runners read them and enciphered, as the facade reads
// them, under the model bundle's names.
#include "quality_models.hpp"

#include <string>
#include <vector>

#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {

namespace {

caffe::LayerParameter Convolution(const std::string& name, const std::string& bottom,
                                  const std::string& top, int outputs, int kernel,
                                  const std::vector<float>& weights,
                                  const std::vector<float>& bias) {
  caffe::LayerParameter conv = caffe::MakeLayer(name, "Convolution", {bottom}, {top});
  caffe::ConvolutionParameter& c = conv.convolution_param_;
  c.num_output_ = outputs;
  c.bias_term_ = true;
  c.kernel_size_ = {kernel};
  c.stride_ = {1};
  c.pad_ = {0};
  c.group_ = 1;
  c.axis_ = 1;
  conv.blobs_ = {caffe::MakeBlobProto({outputs, 3, kernel, kernel}, weights),
                 caffe::MakeBlobProto({outputs}, bias)};
  return conv;
}

caffe::LayerParameter Power(const std::string& name, const std::string& bottom,
                            const std::string& top, float power, float scale, float shift) {
  caffe::LayerParameter p = caffe::MakeLayer(name, "Power", {bottom}, {top});
  p.power_param_.power_ = power;
  p.power_param_.scale_ = scale;
  p.power_param_.shift_ = shift;
  return p;
}

}  // namespace

caffe::NetParameter BlurNet(int height, int width) {
  // The Laplacian reads plane 0 only.
  std::vector<float> laplace(27, 0.f);
  const float kernel[9] = {0, 1, 0, 1, -4, 1, 0, 1, 0};
  for (int i = 0; i < 9; ++i) laplace[static_cast<size_t>(i)] = kernel[i];
  caffe::LayerParameter pool = caffe::MakeLayer("energy_mean", "Pooling", {"energy"}, {"mean"});
  pool.pooling_param_.pool_ = 1;  // average
  pool.pooling_param_.whole_plane_ = true;
  pool.pooling_param_.stride_h_ = pool.pooling_param_.stride_w_ = 1;
  caffe::LayerParameter ip = caffe::MakeLayer("spread", "InnerProduct", {"mean"}, {"spread"});
  ip.inner_product_param_.num_output_ = 2;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  ip.blobs_ = {caffe::MakeBlobProto({2, 1}, {0.f, 1.f}), caffe::MakeBlobProto({2}, {0.f, 0.f})};
  return caffe::MakeNet(
      "blur_laplacian",
      {caffe::MakeInputLayer("data", "data", {1, 3, height, width}),
       Convolution("laplace", "data", "laplace", 1, 3, laplace, {0.f}),
       Power("square", "laplace", "energy", 2.f, 1.f, 0.f), pool, ip,
       Power("blur", "spread", "blur", -1.f, kBlurGain, 1.f)});
}

caffe::NetParameter BandNet(int classes, int height, int width) {
  std::vector<float> weights(static_cast<size_t>(classes) * 3, 0.f);
  std::vector<float> bias(static_cast<size_t>(classes), 0.f);
  for (int c = 0; c < classes; ++c) {
    const float fc = static_cast<float>(c);
    weights[static_cast<size_t>(c) * 3] = 4.f * fc;
    bias[static_cast<size_t>(c)] = 2.f * fc - fc * fc / 4.f;
  }
  return caffe::MakeNet("bands_" + std::to_string(classes),
                        {caffe::MakeInputLayer("data", "data", {1, 3, height, width}),
                         Convolution("scores", "data", "scores", classes, 1, weights, bias)});
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(quality_models) {
  using vyzel::kit::KitModel;
  using vyzel::kit::NetModelBytes;
  kit.Add(KitModel{"blur.binary", "quality",
                   "blur, 96 x 96 input: 1 / (1 + 32 x mean squared Laplacian of the blue plane)",
                   true, [] {
                     return NetModelBytes(vyzel::kit::BlurNet(vyzel::kit::kBlurInputSide,
                                                              vyzel::kit::kBlurInputSide),
                                          true);
                   }});
  kit.Add(KitModel{"occlu.binary", "quality",
                   "occlusion, 192 x 192 input: 3 classes by blue band (0, 32, 64; class 1 face)",
                   true, [] {
                     return NetModelBytes(vyzel::kit::BandNet(vyzel::kit::kOcclusionClasses,
                                                              vyzel::kit::kOcclusionInputSide,
                                                              vyzel::kit::kOcclusionInputSide),
                                          true);
                   }});
  kit.Add(KitModel{"parsing_3class.model", "parsing",
                   "three-class parsing, 128 x 128 input: class by blue band (0, 32, 64)", true,
                   [] {
                     return NetModelBytes(vyzel::kit::BandNet(3, vyzel::kit::kParsingInputSide,
                                                              vyzel::kit::kParsingInputSide),
                                          true);
                   }});
  kit.Add(KitModel{"parsing_7class.model", "parsing",
                   "seven-class parsing, 128 x 128 input: class by blue band (0, 32, ..., 192)",
                   true, [] {
                     return NetModelBytes(vyzel::kit::BandNet(7, vyzel::kit::kParsingInputSide,
                                                              vyzel::kit::kParsingInputSide),
                                          true);
                   }});
}
