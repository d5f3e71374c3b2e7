// Pooling and InnerProduct geometries of face networks, each run by our
// engine and by OpenCV's dnn module on the same input and weights, single
// thread. Compare the _Ours and _Peer lines of a case.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "support/dnn_peer.hpp"

namespace {

using caffe::Blob;
using caffe::LayerParameter;
using vyzel::test::BlobToMat;
using vyzel::test::FillRandom;

struct PoolCase {
  int method, channels, height, width, kernel, stride, pad;
};

const PoolCase kPoolCases[] = {
    {0, 32, 112, 112, 2, 2, 0},  // landmark net, first MAX
    {0, 64, 56, 56, 3, 2, 1},    // MAX 3x3 stride 2, padded
    {0, 16, 240, 320, 3, 2, 0},  // detector-size plane
    {1, 128, 28, 28, 3, 1, 1},   // AVE 3x3 stride 1, padded
    {1, 512, 7, 7, 7, 1, 0},     // average over the last 7x7 map
};

LayerParameter PoolRecord(const PoolCase& c) {
  LayerParameter p;
  p.name_ = "pool";
  p.type_ = "Pooling";
  p.pooling_param_.pool_ = c.method;
  p.pooling_param_.kernel_size_ = c.kernel;
  p.pooling_param_.stride_ = c.stride;
  p.pooling_param_.pad_ = c.pad;
  return p;
}

void SetLabel(benchmark::State& state, const PoolCase& c) {
  state.SetLabel(std::string(c.method == 0 ? "MAX " : "AVE ") + std::to_string(c.channels) + "x" +
                 std::to_string(c.height) + "x" + std::to_string(c.width) + " k" +
                 std::to_string(c.kernel) + " s" + std::to_string(c.stride) + " p" +
                 std::to_string(c.pad));
}

void BM_Pooling_Ours(benchmark::State& state) {
  const PoolCase& c = kPoolCases[state.range(0)];
  Blob<float> bottom(1, c.channels, c.height, c.width), top;
  FillRandom(&bottom, 1);
  std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
  auto layer = caffe::LayerRegistry<float>::CreateLayer(PoolRecord(c));
  layer->SetUp(bottoms, tops);
  for (auto _ : state) {
    layer->Forward(bottoms, tops);
    benchmark::DoNotOptimize(top.cpu_data());
  }
  SetLabel(state, c);
}

void BM_Pooling_Peer(benchmark::State& state) {
  const PoolCase& c = kPoolCases[state.range(0)];
  Blob<float> bottom(1, c.channels, c.height, c.width);
  FillRandom(&bottom, 1);
  cv::setNumThreads(1);
  cv::dnn::Net net;
  net.setInputsNames({"in0"});
  cv::dnn::LayerParams params;
  params.set("pool", c.method == 0 ? "max" : "ave");
  params.set("kernel_size", c.kernel);
  params.set("stride", c.stride);
  params.set("pad", c.pad);
  const int id = net.addLayer("pool", "Pooling", params);
  net.connect(0, 0, id, 0);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  net.setInput(BlobToMat(bottom), "in0");
  std::vector<cv::Mat> outs;
  net.forward(outs, "pool");
  for (auto _ : state) {
    net.forward(outs, "pool");
    benchmark::DoNotOptimize(outs[0].data);
  }
  SetLabel(state, c);
}

struct IpCase {
  int batch, features, outputs;
};

const IpCase kIpCases[] = {
    {1, 4608, 256},  // 128x6x6 landmark features to a hidden layer
    {1, 256, 144},   // 72 landmarks
    {1, 25088, 512}, // 512x7x7 to a recognition feature
    {8, 4608, 256},  // a batch of face crops
};

void BM_InnerProduct_Ours(benchmark::State& state) {
  const IpCase& c = kIpCases[state.range(0)];
  LayerParameter p;
  p.name_ = "fc";
  p.type_ = "InnerProduct";
  p.inner_product_param_.num_output_ = c.outputs;
  p.inner_product_param_.bias_term_ = true;
  p.inner_product_param_.axis_ = 1;
  p.inner_product_param_.weight_filler_.type_ = "gaussian";
  p.inner_product_param_.weight_filler_.std_ = 0.01f;
  p.inner_product_param_.weight_filler_.sparse_ = -1;
  Blob<float> bottom(std::vector<int>{c.batch, c.features}), top;
  FillRandom(&bottom, 2);
  std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
  auto layer = caffe::LayerRegistry<float>::CreateLayer(p);
  layer->SetUp(bottoms, tops);
  for (auto _ : state) {
    layer->Forward(bottoms, tops);
    benchmark::DoNotOptimize(top.cpu_data());
  }
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * c.batch * c.features * c.outputs,
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::kIs1000);
  state.SetLabel(std::to_string(c.batch) + "x" + std::to_string(c.features) + " -> " +
                 std::to_string(c.outputs));
}

void BM_InnerProduct_Peer(benchmark::State& state) {
  const IpCase& c = kIpCases[state.range(0)];
  Blob<float> bottom(std::vector<int>{c.batch, c.features});
  Blob<float> weights(std::vector<int>{c.outputs, c.features});
  Blob<float> bias(std::vector<int>{1, c.outputs});
  FillRandom(&bottom, 2);
  FillRandom(&weights, 3, -0.01f, 0.01f);
  FillRandom(&bias, 4);
  cv::setNumThreads(1);
  cv::dnn::Net net;
  net.setInputsNames({"in0"});
  cv::dnn::LayerParams params;
  params.set("num_output", c.outputs);
  params.set("bias_term", true);
  params.set("axis", 1);
  params.blobs = {BlobToMat(weights), BlobToMat(bias)};
  const int id = net.addLayer("fc", "InnerProduct", params);
  net.connect(0, 0, id, 0);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  net.setInput(BlobToMat(bottom), "in0");
  std::vector<cv::Mat> outs;
  net.forward(outs, "fc");
  for (auto _ : state) {
    net.forward(outs, "fc");
    benchmark::DoNotOptimize(outs[0].data);
  }
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * c.batch * c.features * c.outputs,
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::kIs1000);
  state.SetLabel(std::to_string(c.batch) + "x" + std::to_string(c.features) + " -> " +
                 std::to_string(c.outputs));
}

BENCHMARK(BM_Pooling_Ours)->DenseRange(0, 4);
BENCHMARK(BM_Pooling_Peer)->DenseRange(0, 4);
BENCHMARK(BM_InnerProduct_Ours)->DenseRange(0, 3);
BENCHMARK(BM_InnerProduct_Peer)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
