// Whole small networks of face models, ours against OpenCV's dnn with the
// same layers and weights, on one thread and on all cores: a detector-style
// trunk (convolution, pooling and ReLU layers) at 320x240 and 640x480, and a
// 112x112 landmark-style network ending in InnerProduct layers.
//
// Our network runs as the chain of its layers, each created by type string
// through the registry, set up once and run forward in order, which is what
// the net's forward pass does; as there, a convolution followed by an
// in-place ReLU rectifies its own outputs and the ReLU is not run (the peer
// fuses the two as well). A case whose layer types are not registered
// in this build is skipped with a message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/dnn.hpp>

#include "bench_util.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "caffe/layers/base_conv_layer.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"

namespace {

using vyzel::bench::Conv;
using vyzel::bench::IP;
using vyzel::bench::Op;
using vyzel::bench::PeerParams;
using vyzel::bench::Pool;
using vyzel::bench::ReLU;

const std::vector<Op> kDetector = {
    Conv(16, 3, 2, 1), ReLU(), Pool(),           //
    Conv(32, 3, 1, 1), ReLU(), Pool(),           //
    Conv(64, 3, 1, 1), ReLU(), Conv(64, 1, 1, 0), ReLU(), Pool(),  //
    Conv(128, 3, 1, 1), ReLU(), Conv(2, 1, 1, 0),
};

const std::vector<Op> kLandmark = {
    Conv(16, 3, 1, 1), ReLU(), Pool(),   //
    Conv(32, 3, 1, 1), ReLU(), Pool(),   //
    Conv(64, 3, 1, 1), ReLU(), Pool(),   //
    Conv(128, 3, 1, 1), ReLU(), Pool(),  //
    IP(256), ReLU(), IP(144),
};

caffe::FillerParameter Gaussian() {
  caffe::FillerParameter f;
  f.type_ = "gaussian";
  f.std_ = 0.1f;
  f.sparse_ = -1;
  return f;
}

caffe::LayerParameter Record(const Op& op, int index) {
  caffe::LayerParameter p;
  p.name_ = "l" + std::to_string(index);
  switch (op.kind) {
    case Op::kConv: {
      vyzel::test::ConvConfig config;
      config.num_output = op.num_output;
      config.kernel = {op.kernel};
      config.stride = {op.stride};
      config.pad = {op.pad};
      p = vyzel::test::ConvRecord("Convolution", config);
      p.name_ = "l" + std::to_string(index);
      break;
    }
    case Op::kReLU:
      p.type_ = "ReLU";
      break;
    case Op::kPool:
      p.type_ = "Pooling";
      p.pooling_param_.pool_ = 0;  // MAX
      p.pooling_param_.kernel_size_ = op.kernel;
      p.pooling_param_.stride_ = op.stride;
      break;
    case Op::kInnerProduct:
      p.type_ = "InnerProduct";
      p.inner_product_param_.num_output_ = op.num_output;
      p.inner_product_param_.bias_term_ = true;
      p.inner_product_param_.axis_ = 1;
      p.inner_product_param_.weight_filler_ = Gaussian();
      p.inner_product_param_.bias_filler_ = Gaussian();
      break;
  }
  return p;
}

// As the net's forward pass does: each convolution followed by a ReLU
// rectifies as it stores; true for the ReLU layers that then do not run.
std::vector<bool> FuseRectifiers(const std::vector<std::shared_ptr<caffe::Layer<float>>>& layers,
                                 const std::vector<Op>& ops) {
  std::vector<bool> fused(layers.size(), false);
  for (size_t i = 0; i + 1 < layers.size(); ++i) {
    auto* conv = dynamic_cast<caffe::BaseConvolutionLayer<float>*>(layers[i].get());
    if (conv && ops[i + 1].kind == Op::kReLU) {
      conv->set_rectify(true, 0.f);
      fused[i + 1] = true;
    }
  }
  return fused;
}

// With VYZEL_NET_PROFILE set, each case also prints the median time of each
// of our layers beside the peer's own per-layer profile, to show where the
// time of a pass goes (a ReLU fused into the convolution before it shows as
// about zero on both sides).
void PrintProfile(const std::string& name,
                  const std::vector<std::shared_ptr<caffe::Layer<float>>>& layers,
                  const std::vector<Op>& ops, const std::vector<bool>& fused,
                  const std::vector<std::unique_ptr<caffe::Blob<float>>>& blobs,
                  cv::dnn::Net& net) {
  constexpr int kRuns = 51;
  std::vector<std::vector<double>> ours(layers.size());
  const cv::Mat input = vyzel::test::BlobToMat(*blobs[0]);
  for (int run = 0; run < kRuns; ++run) {
    size_t b = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
      caffe::Blob<float>* bottom = blobs[b].get();
      caffe::Blob<float>* top = bottom;
      if (ops[i].kind != Op::kReLU) top = blobs[++b].get();
      const auto t0 = std::chrono::steady_clock::now();
      if (!fused[i]) layers[i]->Forward({bottom}, {top});
      ours[i].push_back(std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::vector<std::vector<double>> peer(layers.size());
  for (int run = 0; run < kRuns; ++run) {
    net.setInput(input, "data");
    net.forward();
    std::vector<double> times;
    net.getPerfProfile(times);
    // Entries beyond ours lead the list (the peer's input layer).
    const size_t skip = times.size() > layers.size() ? times.size() - layers.size() : 0;
    for (size_t i = 0; i < layers.size() && i + skip < times.size(); ++i) {
      peer[i].push_back(times[i + skip] * 1e3 / cv::getTickFrequency());
    }
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  std::fprintf(stderr, "%s (%d threads): layer, type, top shape, ours ms, peer ms\n", name.c_str(),
               cv::getNumThreads());
  double sum_ours = 0, sum_peer = 0;
  size_t b = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (ops[i].kind != Op::kReLU) ++b;
    const double o = median(ours[i]), p = median(peer[i]);
    sum_ours += o;
    sum_peer += p;
    std::fprintf(stderr, "  l%-3zu %-13s %-16s %8.4f %8.4f\n", i, layers[i]->type(),
                 blobs[b]->shape_string().c_str(), o, p);
  }
  std::fprintf(stderr, "  sum of medians                  %8.4f %8.4f\n", sum_ours, sum_peer);
}

void BM_Net(benchmark::State& state, const char* name, const std::vector<Op>& ops, int height,
            int width) {
  std::vector<std::shared_ptr<caffe::Layer<float>>> layers;
  std::vector<std::unique_ptr<caffe::Blob<float>>> blobs;
  blobs.push_back(std::make_unique<caffe::Blob<float>>(1, 3, height, width));
  vyzel::test::FillRandom(blobs[0].get(), 1);
  cv::dnn::Net net;
  net.setInputsNames({"data"});
  double flops = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    const caffe::LayerParameter record = Record(ops[i], static_cast<int>(i));
    auto layer = caffe::LayerRegistry<float>::CreateLayer(record);
    if (!layer) {
      state.SkipWithError(("layer type " + record.type_ + " is not registered in this build").c_str());
      return;
    }
    // ReLU runs in place, as face networks wire it.
    caffe::Blob<float>* bottom = blobs.back().get();
    caffe::Blob<float>* top = bottom;
    if (ops[i].kind != Op::kReLU) {
      blobs.push_back(std::make_unique<caffe::Blob<float>>());
      top = blobs.back().get();
    }
    layer->SetUp({bottom}, {top});
    for (size_t b = 0; b < layer->blobs().size(); ++b) {
      vyzel::test::FillRandom(layer->blobs()[b].get(), 10 + static_cast<unsigned>(i * 7 + b),
                              -0.2f, 0.2f);
    }
    if (ops[i].kind == Op::kConv || ops[i].kind == Op::kInnerProduct) {
      flops += 2.0 * top->count() * (layer->blobs()[0]->count() / layer->blobs()[0]->shape(0));
    }
    cv::dnn::LayerParams params = PeerParams(ops[i], *layer);
    params.name = record.name_;
    net.addLayerToPrev(record.name_, params.type, params);
    layers.push_back(layer);
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  const cv::Mat input = vyzel::test::BlobToMat(*blobs[0]);
  cv::Mat peer_out;

  const std::vector<bool> fused = FuseRectifiers(layers, ops);
  auto ours = [&] {
    size_t b = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
      caffe::Blob<float>* bottom = blobs[b].get();
      caffe::Blob<float>* top = bottom;
      if (ops[i].kind != Op::kReLU) top = blobs[++b].get();
      if (!fused[i]) layers[i]->Forward({bottom}, {top});
    }
  };
  auto peer = [&] {
    net.setInput(input, "data");
    peer_out = net.forward();
  };
  // The two engines must compute the same network.
  ours();
  peer();
  const double err = vyzel::test::MaxRelativeError(*blobs.back(), peer_out);
  if (!(err < 1e-3)) {
    state.SkipWithError(("outputs differ from the peer's: " + std::to_string(err)).c_str());
    return;
  }
  vyzel::bench::RunPaired(state, flops, ours, peer, static_cast<int>(state.range(0)));
  // Once per case and thread count (the library runs a case more than once).
  static std::set<std::string> profiled;
  if (std::getenv("VYZEL_NET_PROFILE") &&
      profiled.insert(std::string(name) + "/" + std::to_string(state.range(0))).second) {
    cv::setNumThreads(state.range(0) > 0 ? static_cast<int>(state.range(0)) : -1);
    PrintProfile(name, layers, ops, fused, blobs, net);
    cv::setNumThreads(1);
  }
}

const bool registered = [] {
  struct Entry {
    const char* name;
    const std::vector<Op>* ops;
    int height, width;
  } entries[] = {
      {"Net/detector_320x240", &kDetector, 240, 320},
      {"Net/detector_640x480", &kDetector, 480, 640},
      {"Net/landmark_112x112", &kLandmark, 112, 112},
  };
  for (const Entry& e : entries) {
    benchmark::RegisterBenchmark(e.name, BM_Net, e.name, *e.ops, e.height, e.width)
        ->Apply(vyzel::bench::OneAndAllThreads)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
