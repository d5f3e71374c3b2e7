// Convolution geometries of face networks, ours against OpenCV's dnn on the
// same layer and weights, on one thread and on all cores.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/dnn.hpp>

#include "bench_util.hpp"
#include "caffe/layer_factory.hpp"
#include "caffe/layers/conv_layer.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"

namespace {

// Registers one benchmark per row of a geometry table during static initialization, then lets
// BENCHMARK_MAIN run them. For each row BM_Conv builds our layer and a one-layer dnn net outside
// the timed loop, and hands both passes to RunPaired, which does the warm-up, the timing and the
// counters. Setup order matters: SetUp creates the weight blobs and shapes the top, the fill
// follows, and the peer's parameters are made from the filled blobs.
struct Case {
  const char* name;
  const char* type;
  int channels, height, width, num_output, kernel, stride, pad, group;
};

// Names give width x height, but the fields hold height first: 3x3s1_320x240_c16 is stored as 16,
// 240, 320. A group equal to the channel count makes a row depthwise.
const Case kCases[] = {
    // 3x3 stride 1
    {"3x3s1_112x112_c16", "Convolution", 16, 112, 112, 16, 3, 1, 1, 1},
    {"3x3s1_112x112_c32", "Convolution", 32, 112, 112, 32, 3, 1, 1, 1},
    {"3x3s1_320x240_c16", "Convolution", 16, 240, 320, 16, 3, 1, 1, 1},
    {"3x3s1_160x120_c32", "Convolution", 32, 120, 160, 32, 3, 1, 1, 1},
    {"3x3s1_56x56_c64", "Convolution", 64, 56, 56, 64, 3, 1, 1, 1},
    {"3x3s1_28x28_c128", "Convolution", 128, 28, 28, 128, 3, 1, 1, 1},
    {"3x3s1_112x112_c64", "Convolution", 64, 112, 112, 64, 3, 1, 1, 1},
    {"3x3s1_320x240_c32", "Convolution", 32, 240, 320, 32, 3, 1, 1, 1},
    {"3x3s1_56x56_c128", "Convolution", 128, 56, 56, 128, 3, 1, 1, 1},
    // 3x3 stride 2
    {"3x3s2_320x240_c3to16", "Convolution", 3, 240, 320, 16, 3, 2, 1, 1},
    {"3x3s2_112x112_c16to32", "Convolution", 16, 112, 112, 32, 3, 2, 1, 1},
    {"3x3s2_320x240_c16to32", "Convolution", 16, 240, 320, 32, 3, 2, 1, 1},
    {"3x3s2_56x56_c64to128", "Convolution", 64, 56, 56, 128, 3, 2, 1, 1},
    // 1x1
    {"1x1_56x56_c64to128", "Convolution", 64, 56, 56, 128, 1, 1, 0, 1},
    {"1x1_28x28_c128", "Convolution", 128, 28, 28, 128, 1, 1, 0, 1},
    {"1x1_160x120_c32to64", "Convolution", 32, 120, 160, 64, 1, 1, 0, 1},
    // depthwise 3x3
    {"dw3x3s1_112x112_c32", "Convolution", 32, 112, 112, 32, 3, 1, 1, 32},
    {"dw3x3s2_112x112_c64", "Convolution", 64, 112, 112, 64, 3, 2, 1, 64},
    {"dw3x3s1_56x56_c128", "Convolution", 128, 56, 56, 128, 3, 1, 1, 128},
    // deconvolution (up-sampling)
    {"deconv4x4s2_28x28_c64to32", "Deconvolution", 64, 28, 28, 32, 4, 2, 1, 1},
    {"deconv2x2s2_56x56_c32to16", "Deconvolution", 32, 56, 56, 16, 2, 2, 0, 1},
};

void BM_Conv(benchmark::State& state, const Case& c) {
  vyzel::test::ConvConfig config;
  config.num_output = c.num_output;
  config.kernel = {c.kernel};
  config.stride = {c.stride};
  config.pad = {c.pad};
  config.group = c.group;
  auto layer = caffe::LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord(c.type, config));
  caffe::Blob<float> bottom(1, c.channels, c.height, c.width), top;
  vyzel::test::FillRandom(&bottom, 1);
  layer->SetUp({&bottom}, {&top});
  // Both blobs exist only after SetUp. The bias blob is dereferenced here and below, so the config
  // must leave the bias on.
  vyzel::test::FillRandom(layer->blobs()[0].get(), 2, -0.1f, 0.1f);
  vyzel::test::FillRandom(layer->blobs()[1].get(), 3);

  const vyzel::test::AxisGeometry g{{c.kernel, c.kernel}, {c.stride, c.stride},
                                    {c.pad, c.pad}, {1, 1}};
  cv::dnn::LayerParams params = vyzel::test::DnnConvParams(c.num_output, g, c.group,
                                                           *layer->blobs()[0],
                                                           layer->blobs()[1].get());
  params.name = "peer";
  params.type = c.type;
  cv::dnn::Net net;
  net.setInputsNames({"data"});
  const int id = net.addLayer("peer", c.type, params);
  // addLayer does not wire the layer; layer id 0 is the net's own input.
  net.connect(0, 0, id, 0);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  const cv::Mat input = vyzel::test::BlobToMat(bottom);
  cv::Mat out;

  // Multiply-adds: every top element sums (input channels per group) x
  // kernel products; a deconvolution does the same work seen from its bottom.
  const bool deconv = std::string(c.type) == "Deconvolution";
  // count(2) is height x width. For dw3x3s1_112x112_c32 this gives 12544 x 32 x 32 / 32 x 9 =
  // 3,612,672 multiply-adds; for deconv4x4s2_28x28_c64to32, 784 x 64 x 32 x 16 = 25,690,112. Bias
  // additions are not counted.
  const double positions = deconv ? double(bottom.count(2)) : double(top.count(2));
  const double macs = positions * (deconv ? c.channels : c.num_output) *
                      (deconv ? c.num_output : c.channels) / c.group * c.kernel * c.kernel;
  // Each multiply-add counts as two flops. The lambdas capture locals by reference, which holds
  // because RunPaired calls them before it returns.
  vyzel::bench::RunPaired(
      state, 2 * macs, [&] { layer->Forward({&bottom}, {&top}); },
      [&] {
        // Setting the input is part of the peer's measured time.
        net.setInput(input, "data");
        out = net.forward("peer");
      },
      static_cast<int>(state.range(0)));
  benchmark::DoNotOptimize(top.cpu_data());
}

// The initializer exists for its side effect of registering the cases before main. Manual time is
// required: RunPaired reports only our pass through SetIterationTime, while the loop body also
// runs the peer.
const bool registered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("Conv/") + c.name).c_str(), BM_Conv, c)
        ->Apply(vyzel::bench::OneAndAllThreads)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
