// Recognition nets (FeatureExtract): float weights, enciphered, as the
// recognition pools decipher them. One net serves the three kinds of photo
// under the bundle's three file names.
#include "recognize_models.hpp"

#include <string>

#include "caffe/util/net_writer.hpp"
#include "model_kit.hpp"

namespace vyzel {
namespace kit {

std::vector<float> RecognizeFeatureOf(float b, float g, float r) {
  std::vector<float> f(kRecognizeFeatureLength);
  for (int j = 0; j < kRecognizeFeatureLength; ++j) {
    const std::array<float, 3>& w = kRecognizeWeights[static_cast<size_t>(j)];
    f[static_cast<size_t>(j)] =
        w[0] * b + w[1] * g + w[2] * r + kRecognizeBias[static_cast<size_t>(j)];
  }
  return f;
}

caffe::NetParameter PlaneMeanFeatureNet(int outputs, int channels, int height, int width) {
  caffe::LayerParameter pool = caffe::MakeLayer("pool", "Pooling", {"data"}, {"pool"});
  pool.pooling_param_.pool_ = 1;  // average
  pool.pooling_param_.whole_plane_ = true;
  pool.pooling_param_.stride_h_ = pool.pooling_param_.stride_w_ = 1;
  std::vector<float> weights(static_cast<size_t>(outputs) * static_cast<size_t>(channels), 0.f);
  std::vector<float> bias(static_cast<size_t>(outputs), 0.5f);
  for (int j = 0; j < outputs && j < kRecognizeFeatureLength; ++j) {
    for (int c = 0; c < channels && c < 3; ++c) {
      weights[static_cast<size_t>(j * channels + c)] =
          kRecognizeWeights[static_cast<size_t>(j)][static_cast<size_t>(c)];
    }
    bias[static_cast<size_t>(j)] = kRecognizeBias[static_cast<size_t>(j)];
  }
  caffe::LayerParameter ip = caffe::MakeLayer("feature", "InnerProduct", {"pool"}, {"feature"});
  ip.inner_product_param_.num_output_ = outputs;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  ip.blobs_ = {caffe::MakeBlobProto({outputs, channels}, weights),
               caffe::MakeBlobProto({outputs}, bias)};
  return caffe::MakeNet(
      "plane_mean_feature",
      {caffe::MakeInputLayer("data", "data", {1, channels, height, width}), pool, ip});
}

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(recognize_models) {
  using vyzel::kit::KitModel;
  const auto net = [] {
    return vyzel::kit::NetModelBytes(vyzel::kit::PlaneMeanFeatureNet(), false);
  };
  const std::string text =
      "recognition, 3 x 108 x 108 input: 8 values, an affine function of the plane means";
  kit.Add(KitModel{"finance_rec_1p.dat_fix", "recognition", text, true, net});
  kit.Add(KitModel{"recognize_model.dat", "recognition", text, true, net});
  kit.Add(KitModel{"safe_1pfc1_nobn_100_32bit.kv", "recognition", text, true, net});
}
