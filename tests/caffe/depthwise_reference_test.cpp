// The depthwise convolution to the bit: every output adds its taps in
// kernel order (rows inside the image, then columns inside it), then the
// bias; the portable path rounds each product and sum apart, a vector
// kernel that takes the geometry fuses each multiply-add. Under
// VYZEL_CPU=baseline every case runs the portable path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "caffe/kernels/kernels.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "support/conv_reference.hpp"
#include "support/layer_harness.hpp"

namespace caffe {
namespace {

using vyzel::test::ConvConfig;

struct Case {
  int channels, height, width, k, stride, pad, dilation;
};

// Strides 1, 2 and 3, rows narrower than a vector block, padding past the
// kernel's reach, dilation.
const Case kCases[] = {
    {2, 9, 21, 3, 1, 1, 1}, {3, 7, 40, 3, 2, 1, 1}, {2, 8, 17, 3, 3, 1, 1},
    {2, 6, 5, 3, 1, 1, 1},  {2, 9, 11, 5, 2, 2, 1}, {2, 6, 9, 3, 1, 4, 1},
    {2, 12, 30, 3, 1, 2, 2}, {1, 5, 33, 7, 3, 3, 1},
};

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(DepthwiseConvolution, EveryOutputIsItsTapsInKernelOrderToTheBit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.height << "x" << c.width << " kernel " << c.k << " stride "
                                    << c.stride << " pad " << c.pad << " dilation " << c.dilation);
    ConvConfig config;
    config.num_output = c.channels;
    config.group = c.channels;
    config.kernel = {c.k};
    config.stride = {c.stride};
    config.pad = {c.pad};
    config.dilation = {c.dilation};
    std::shared_ptr<Layer<float>> layer =
        LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord("Convolution", config));
    Blob<float> bottom(1, c.channels, c.height, c.width), top;
    vyzel::test::FillRandom(&bottom, 11);
    layer->SetUp({&bottom}, {&top});
    ASSERT_FALSE(layer->disabled());
    vyzel::test::FillRandom(layer->blobs()[0].get(), 12);
    vyzel::test::FillRandom(layer->blobs()[1].get(), 13);
    layer->Forward({&bottom}, {&top});
    const int out_h = top.shape(2), out_w = top.shape(3);
    const float* in = bottom.cpu_data();
    const float* w = layer->blobs()[0]->cpu_data();
    const float* b = layer->blobs()[1]->cpu_data();

    // The rounding follows whichever path took the geometry.
    const kernels::Kernels& k = kernels::Active();
    std::vector<float> scratch(static_cast<size_t>(top.count()));
    const kernels::DepthwiseArgs args{in,     w,         b,         scratch.data(), c.channels,
                                      c.height, c.width, out_h,     out_w,          c.k,
                                      c.k,    c.pad,     c.pad,     c.stride,       c.stride,
                                      c.dilation, c.dilation};
    const bool fused = k.depthwise && k.depthwise(args);

    for (int ch = 0; ch < c.channels; ++ch) {
      for (int oh = 0; oh < out_h; ++oh) {
        for (int ow = 0; ow < out_w; ++ow) {
          float acc = 0.f;
          for (int kh = 0; kh < c.k; ++kh) {
            const int ih = oh * c.stride - c.pad + kh * c.dilation;
            if (ih < 0 || ih >= c.height) continue;
            for (int kw = 0; kw < c.k; ++kw) {
              const int iw = ow * c.stride - c.pad + kw * c.dilation;
              if (iw < 0 || iw >= c.width) continue;
              const float wv = w[(ch * c.k + kh) * c.k + kw];
              const float x = in[(ch * c.height + ih) * c.width + iw];
              if (fused) {
                acc = std::fma(wv, x, acc);
              } else {
                volatile float product = wv * x;
                acc = acc + product;
              }
            }
          }
          acc += b[ch];
          const float got = top.cpu_data()[(ch * out_h + oh) * out_w + ow];
          ASSERT_EQ(Bits(got), Bits(acc)) << (fused ? "kernel" : "portable path") << " channel "
                                          << ch << " at " << oh << "," << ow;
        }
      }
    }
  }
}

}  // namespace
}  // namespace caffe
