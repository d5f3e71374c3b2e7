// Pooling and InnerProduct geometries of face networks, each run by our
// engine and by OpenCV's dnn module on the same input and weights, single
// thread, back to back in every iteration (bench_util.hpp). Counters: our
// time and the peer's (ms), their ratio (below 1: we are faster) and, for
// the inner products, our GFLOP/s and its share of the estimated peak.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "support/dnn_peer.hpp"

namespace {

using caffe::Blob;
using caffe::LayerParameter;
using vyzel::test::BlobToMat;
using vyzel::test::FillRandom;

cv::dnn::Net OneLayerPeer(const std::string& type, cv::dnn::LayerParams params) {
  cv::dnn::Net net;
  net.setInputsNames({"in0"});
  const int id = net.addLayer("peer", type, params);
  net.connect(0, 0, id, 0);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

struct PoolCase {
  const char* name;
  int method, channels, height, width, kernel, stride, pad;
};

const PoolCase kPoolCases[] = {
    {"max2x2s2_112x112_c32", 0, 32, 112, 112, 2, 2, 0},  // landmark net, first pooling
    {"max3x3s2p1_56x56_c64", 0, 64, 56, 56, 3, 2, 1},
    {"max3x3s2_320x240_c16", 0, 16, 240, 320, 3, 2, 0},  // detector-size plane
    {"ave3x3s1p1_28x28_c128", 1, 128, 28, 28, 3, 1, 1},
    {"ave7x7_7x7_c512", 1, 512, 7, 7, 7, 1, 0},  // average over the last map
};

void BM_Pooling(benchmark::State& state, const PoolCase& c) {
  Blob<float> bottom(1, c.channels, c.height, c.width), top;
  FillRandom(&bottom, 1);
  LayerParameter p;
  p.name_ = "pool";
  p.type_ = "Pooling";
  p.pooling_param_.pool_ = c.method;
  p.pooling_param_.kernel_size_ = c.kernel;
  p.pooling_param_.stride_ = c.stride;
  p.pooling_param_.pad_ = c.pad;
  std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
  auto layer = caffe::LayerRegistry<float>::CreateLayer(p);
  layer->SetUp(bottoms, tops);

  cv::dnn::LayerParams params;
  params.set("pool", c.method == 0 ? "max" : "ave");
  params.set("kernel_size", c.kernel);
  params.set("stride", c.stride);
  params.set("pad", c.pad);
  cv::dnn::Net net = OneLayerPeer("Pooling", params);
  const cv::Mat input = BlobToMat(bottom);
  std::vector<cv::Mat> outs;
  vyzel::bench::RunPaired(
      state, 0, [&] { layer->Forward(bottoms, tops); },
      [&] {
        net.setInput(input, "in0");
        net.forward(outs, "peer");
      });
  state.counters.erase("GFLOPs");
  state.counters.erase("peak_pct");
}

struct IpCase {
  const char* name;
  int batch, features, outputs;
};

const IpCase kIpCases[] = {
    {"1x4608_to_256", 1, 4608, 256},    // 128x6x6 landmark features to a hidden layer
    {"1x256_to_144", 1, 256, 144},      // 72 landmarks
    {"1x25088_to_512", 1, 25088, 512},  // 512x7x7 to a recognition feature
    {"8x4608_to_256", 8, 4608, 256},    // a batch of face crops
};

void BM_InnerProduct(benchmark::State& state, const IpCase& c) {
  Blob<float> bottom(std::vector<int>{c.batch, c.features}), top;
  Blob<float> weights(std::vector<int>{c.outputs, c.features});
  Blob<float> bias(std::vector<int>{1, c.outputs});
  FillRandom(&bottom, 2);
  FillRandom(&weights, 3, -0.01f, 0.01f);
  FillRandom(&bias, 4);
  LayerParameter p;
  p.name_ = "fc";
  p.type_ = "InnerProduct";
  p.inner_product_param_.num_output_ = c.outputs;
  p.inner_product_param_.bias_term_ = true;
  p.inner_product_param_.axis_ = 1;
  caffe::BlobProto w, b;
  weights.ToProto(&w);
  bias.ToProto(&b);
  b.shape_.dim_ = {c.outputs};
  p.blobs_ = {w, b};
  std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
  auto layer = caffe::LayerRegistry<float>::CreateLayer(p);
  layer->SetUp(bottoms, tops);

  cv::dnn::LayerParams params;
  params.set("num_output", c.outputs);
  params.set("bias_term", true);
  params.set("axis", 1);
  params.blobs = {BlobToMat(weights), BlobToMat(bias)};
  cv::dnn::Net net = OneLayerPeer("InnerProduct", params);
  const cv::Mat input = BlobToMat(bottom);
  std::vector<cv::Mat> outs;
  vyzel::bench::RunPaired(
      state, 2.0 * c.batch * c.features * c.outputs, [&] { layer->Forward(bottoms, tops); },
      [&] {
        net.setInput(input, "in0");
        net.forward(outs, "peer");
      });
}

const bool registered = [] {
  for (const PoolCase& c : kPoolCases) {
    benchmark::RegisterBenchmark((std::string("Pooling/") + c.name).c_str(), BM_Pooling, c)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  for (const IpCase& c : kIpCases) {
    benchmark::RegisterBenchmark((std::string("InnerProduct/") + c.name).c_str(),
                                 BM_InnerProduct, c)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
