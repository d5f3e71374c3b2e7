// The convolution layer's own kernels: the direct depthwise kernel (inner
// blocks, border blocks, the last block overlapping its neighbour, inputs
// shifted in from neighbouring vectors), the
// blocked product over panels gathered from the image or over the column
// matrix, and the bias folded into each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/layers/conv_layer.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"
#include "winograd_switch.hpp"

namespace caffe {
namespace {

using vyzel::test::ConvConfig;
using vyzel::test::FillRandom;

struct Case {
  int channels, height, width, num_output, kh, kw, stride, pad_h, pad_w, dilation, group;
};

ConvConfig ConfigFor(const Case& c, bool bias) {
  ConvConfig config;
  config.num_output = c.num_output;
  config.group = c.group;
  config.kernel_h = c.kh;
  config.kernel_w = c.kw;
  config.stride_h = config.stride_w = c.stride;
  config.pad_h = c.pad_h;
  config.pad_w = c.pad_w;
  if (c.dilation != 1) config.dilation = {c.dilation};
  config.bias = bias;
  return config;
}

const Case kCases[] = {
    // c, h, w, out, kh, kw, s, ph, pw, d, group
    // Depthwise: output rows of exactly one block, of one block and one
    // overlapping it, of more than eight inner blocks; stride 2; dilation;
    // padding wider than the kernel reaches; rectangular kernels.
    {3, 6, 8, 3, 3, 3, 1, 1, 1, 1, 3},
    {3, 5, 9, 3, 3, 3, 1, 1, 1, 1, 3},
    {2, 7, 83, 2, 3, 3, 1, 1, 1, 1, 2},
    {4, 9, 70, 4, 3, 3, 2, 1, 1, 1, 4},
    {2, 8, 41, 2, 3, 3, 2, 0, 0, 1, 2},
    {3, 11, 50, 3, 5, 5, 1, 2, 2, 2, 3},
    {2, 6, 30, 2, 3, 3, 1, 3, 4, 1, 2},
    {2, 10, 37, 2, 1, 7, 1, 0, 3, 1, 2},
    {2, 10, 37, 2, 7, 1, 2, 3, 0, 1, 2},
    {2, 4, 17, 2, 3, 3, 3, 1, 1, 1, 2},  // stride 3: the generic loop
    // Three columns, stride 1, padding 1: neighbours shifted in; widths a
    // multiple of eight or not, output rows that see no input row at all,
    // and the same kernel dilated (the loads of the other form).
    {2, 3, 16, 2, 3, 3, 1, 4, 1, 1, 2},
    {3, 8, 64, 3, 3, 3, 1, 1, 1, 1, 3},
    {2, 9, 30, 2, 3, 3, 1, 2, 2, 2, 2},
    // Blocked product: panels gathered from the image (large samples, with
    // and without groups, stride 2, dilation) and over the column matrix.
    {16, 40, 44, 24, 3, 3, 1, 1, 1, 1, 1},
    {8, 40, 40, 16, 3, 3, 1, 1, 1, 1, 2},
    {12, 45, 47, 20, 3, 3, 2, 1, 1, 1, 1},
    {6, 38, 36, 8, 3, 3, 1, 2, 2, 2, 1},
    {16, 12, 14, 12, 3, 3, 1, 1, 1, 1, 1},
    {32, 20, 30, 13, 1, 1, 1, 0, 0, 1, 1},
};

double WorstRelative(const Blob<float>& got, const Blob<float>& want) {
  double worst = 0;
  for (int i = 0; i < got.count(); ++i) {
    worst = std::max(worst, std::abs(double(got.cpu_data()[i]) - want.cpu_data()[i]) /
                                std::max(1.0, std::abs(double(want.cpu_data()[i]))));
  }
  return worst;
}

// Each case against the direct reference and the dnn peer, with Winograd's
// form switched off (the direct kernels) and on (where it runs, at its own
// tolerance).
TEST(ConvolutionFastPaths, AgreeWithTheReferenceAndThePeer) {
  for (bool winograd : {false, true}) {
    const vyzel::test::WinogradSwitch setting(winograd);
    unsigned seed = 300;
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "c" << c.channels << " " << c.height << "x" << c.width
                                      << " out" << c.num_output << " k" << c.kh << "x" << c.kw
                                      << " s" << c.stride << " p" << c.pad_h << "x" << c.pad_w
                                      << " d" << c.dilation << " g" << c.group << " winograd "
                                      << winograd);
      const double tolerance =
          winograd && vyzel::test::TakesWinograd(c.channels, c.height, c.width, c.num_output, c.kh,
                                                 c.kw, c.stride, c.stride, c.pad_h, c.pad_w,
                                                 c.dilation, c.group)
              ? vyzel::test::kWinogradCrossCheckTolerance
              : 1e-5;
      auto layer = LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord("Convolution", ConfigFor(c, true)));
      ASSERT_TRUE(layer);
      Blob<float> bottom(2, c.channels, c.height, c.width), top;
      FillRandom(&bottom, seed++);
      layer->SetUp({&bottom}, {&top});
      FillRandom(layer->blobs()[0].get(), seed++);
      FillRandom(layer->blobs()[1].get(), seed++);
      layer->Forward({&bottom}, {&top});

      const vyzel::test::AxisGeometry g{{c.kh, c.kw}, {c.stride, c.stride}, {c.pad_h, c.pad_w},
                                        {c.dilation, c.dilation}};
      Blob<float> expected;
      vyzel::test::ReferenceConvolution(bottom, *layer->blobs()[0], layer->blobs()[1].get(),
                                        c.group, g, &expected);
      ASSERT_EQ(top.shape(), expected.shape());
      EXPECT_LT(WorstRelative(top, expected), tolerance);

      const std::vector<cv::Mat> peer = vyzel::test::RunDnnLayer(
          "Convolution",
          vyzel::test::DnnConvParams(c.num_output, g, c.group, *layer->blobs()[0],
                                     layer->blobs()[1].get()),
          {vyzel::test::BlobToMat(bottom)});
      ASSERT_EQ(peer.size(), 1u);
      EXPECT_LT(vyzel::test::MaxRelativeError(top, peer[0]), tolerance);
    }
  }
}

// Folding the bias into a kernel (Winograd's output transform too) gives
// exactly what a separate pass gives: the finished sum first, then + bias,
// each rounded.
TEST(ConvolutionFastPaths, FoldedBiasEqualsASeparateBiasPass) {
  for (bool winograd : {false, true}) {
    const vyzel::test::WinogradSwitch setting(winograd);
    unsigned seed = 400;
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "c" << c.channels << " " << c.height << "x" << c.width
                                      << " k" << c.kh << "x" << c.kw << " g" << c.group
                                      << " winograd " << winograd);
      auto with_bias = LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord("Convolution", ConfigFor(c, true)));
      auto without = LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord("Convolution", ConfigFor(c, false)));
      Blob<float> bottom(1, c.channels, c.height, c.width), top_bias, top_plain;
      FillRandom(&bottom, seed++);
      with_bias->SetUp({&bottom}, {&top_bias});
      without->SetUp({&bottom}, {&top_plain});
      FillRandom(with_bias->blobs()[0].get(), seed++);
      FillRandom(with_bias->blobs()[1].get(), seed++);
      without->blobs()[0]->CopyFrom(*with_bias->blobs()[0]);
      with_bias->Forward({&bottom}, {&top_bias});
      without->Forward({&bottom}, {&top_plain});
      ASSERT_EQ(top_bias.shape(), top_plain.shape());
      const float* bias = with_bias->blobs()[1]->cpu_data();
      const int plane = top_plain.count(2);
      for (int i = 0; i < top_plain.count(); ++i) {
        const float want = top_plain.cpu_data()[i] + bias[i / plane];
        ASSERT_EQ(top_bias.cpu_data()[i], want) << "element " << i;
      }
    }
  }
}

}  // namespace
}  // namespace caffe
