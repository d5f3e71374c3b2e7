// A Convolution followed by an in-place ReLU in a net: the convolution
// rectifies its top as it stores it, and the values are the ReLU layer's
// to the bit on every path (Winograd's form, the blocked product over
// gathered panels and over the column matrix, the depthwise kernel, the
// portable product), for ReLU and leaky ReLU, infinities and NaN included.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "caffe/layers/conv_layer.hpp"
#include "caffe/net.hpp"
#include "support/conv_reference.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

struct Case {
  const char* what;
  int channels, height, width, num_output, kernel, stride, pad, group;
};

const Case kCases[] = {
    {"Winograd's form", 32, 30, 28, 24, 3, 1, 1, 1},
    {"blocked product, gathered panels", 16, 41, 40, 24, 3, 2, 1, 1},
    {"blocked product, column matrix", 16, 12, 14, 12, 3, 1, 1, 1},
    {"pointwise", 32, 20, 21, 40, 1, 1, 0, 1},
    {"depthwise", 24, 17, 19, 24, 3, 1, 1, 24},
    {"depthwise, stride 2", 16, 17, 37, 16, 3, 2, 1, 16},
    {"depthwise 5 x 5", 8, 13, 21, 8, 5, 1, 2, 8},
    {"few channels", 3, 9, 11, 4, 3, 1, 1, 1},
};

LayerParameter ConvLayer(const Case& c) {
  vyzel::test::ConvConfig config;
  config.num_output = c.num_output;
  config.kernel = {c.kernel};
  config.stride = {c.stride};
  config.pad = {c.pad};
  config.group = c.group;
  LayerParameter p = vyzel::test::ConvRecord("Convolution", config);
  p.bottom_ = {"data"};
  p.top_ = {"conv"};
  return p;
}

// data -> conv -> ReLU, the ReLU in place or into a blob of its own.
NetParameter Record(const Case& c, float slope, bool in_place) {
  LayerParameter relu =
      vyzel::test::MakeLayer("relu", "ReLU", {"conv"}, {in_place ? "conv" : "relu"});
  relu.relu_param_.leak_slope_ = slope;
  return vyzel::test::MakeNet(
      "fusion", {vyzel::test::MakeInput("input", {"data"}, {2, c.channels, c.height, c.width}),
                 ConvLayer(c), relu});
}

void FillInput(Net<float>* net, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-2.f, 2.f);
  Blob<float>& data = *net->blob_by_name("data");
  float* d = data.mutable_cpu_data();
  for (int i = 0; i < data.count(); ++i) d[i] = u(gen);
  // Overflowing sums (infinities of either sign, NaN where they meet) and
  // zeros of either sign.
  const float big = std::numeric_limits<float>::max();
  for (int i = 7; i < data.count(); i += 97) d[i] = (i / 97) % 2 ? big : -big;
  for (int i = 3; i < data.count(); i += 89) d[i] = (i / 89) % 2 ? 0.f : -0.f;
}

TEST(ConvReLUFusion, InPlaceReLUValuesEqualTheReLULayersToTheBit) {
  unsigned seed = 41;
  for (const Case& c : kCases) {
    for (float slope : {0.f, 0.25f}) {
      SCOPED_TRACE(testing::Message() << c.what << ", slope " << slope);
      Net<float> fused(Record(c, slope, true));
      Net<float> plain(Record(c, slope, false));
      ASSERT_TRUE(fused.is_usable());
      ASSERT_TRUE(plain.is_usable());
      Layer<float>& conv = *fused.layer_by_name("conv");
      std::mt19937 gen(seed++);
      std::uniform_real_distribution<float> u(-1.f, 1.f);
      for (size_t b = 0; b < conv.blobs().size(); ++b) {
        float* w = conv.blobs()[b]->mutable_cpu_data();
        for (int i = 0; i < conv.blobs()[b]->count(); ++i) w[i] = u(gen);
        plain.layer_by_name("conv")->blobs()[b]->CopyFrom(*conv.blobs()[b]);
      }
      FillInput(&fused, seed);
      FillInput(&plain, seed);

      fused.Forward();
      plain.Forward();
      const Blob<float>& got = *fused.blob_by_name("conv");
      const Blob<float>& want = *plain.blob_by_name("relu");
      ASSERT_EQ(got.shape(), want.shape());
      EXPECT_EQ(std::memcmp(got.cpu_data(), want.cpu_data(), got.count() * sizeof(float)), 0);
      EXPECT_FALSE(static_cast<ConvolutionLayer<float>&>(conv).rectify());

      // Run alone, the convolution leaves its top unrectified.
      fused.ForwardTo(1);
      const Blob<float>& raw = *plain.blob_by_name("conv");
      EXPECT_EQ(std::memcmp(got.cpu_data(), raw.cpu_data(), got.count() * sizeof(float)), 0);
    }
  }
}

}  // namespace
}  // namespace caffe
