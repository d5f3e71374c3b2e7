// The element-wise, normalisation and eltwise layers, ours against OpenCV's
// dnn module on the same layer, weights and input, single thread. Every
// iteration times our pass and the peer's back to back. Counters: our time
// and the peer's (ms), their ratio (ours / peer, below 1 means we are
// faster) and our throughput in bottom elements per second.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "bench_util.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "support/dnn_peer.hpp"
#include "support/net_records.hpp"

namespace {

// The name only labels the benchmark; the blobs are built from the numbers, with a batch of one,
// so the two must be kept in step by hand.
struct Shape {
  const char* name;
  int channels, height, width;
};
const Shape kShapes[] = {{"32x112x112", 32, 112, 112}, {"16x240x320", 16, 240, 320}};

// One comparison, described twice: `record` configures our layer, `peer` and `peer_type` configure
// OpenCV's. Both halves must ask for the same arithmetic, or the ratio compares different work.
struct Case {
  std::string name;
  caffe::LayerParameter record;
  cv::dnn::LayerParams peer;
  std::string peer_type;
  int num_inputs = 1;
};

// The Mat constructor only wraps the vector's memory, hence the const_cast; the clone then owns
// its data, so temporaries such as `Column({1.f})` may die afterwards.
cv::Mat Column(const std::vector<float>& values) {
  return cv::Mat(static_cast<int>(values.size()), 1, CV_32F,
                 const_cast<float*>(values.data()))
      .clone();
}

using vyzel::test::MakeBlobProto;

// The channel count sizes the per-channel weights, so the list has to be rebuilt for each shape.
std::vector<Case> Cases(int channels) {
  std::vector<Case> cases;
  // Fills the common fields first, then lets `set` write the parameters of both engines side by
  // side.
  auto add = [&](const std::string& name, const std::string& type, const std::string& peer_type,
                 const std::function<void(caffe::LayerParameter&, cv::dnn::LayerParams&)>& set,
                 int num_inputs = 1) {
    Case c;
    c.name = name;
    c.record.type_ = type;
    c.record.name_ = "ours";
    c.peer_type = peer_type;
    c.num_inputs = num_inputs;
    set(c.record, c.peer);
    cases.push_back(std::move(c));
  };
  add("ReLU", "ReLU", "ReLU", [](auto&, auto&) {});
  add("LeakyReLU", "ReLU", "ReLU", [](auto& r, auto& p) {
    r.relu_param_.leak_slope_ = 0.1f;
    p.set("negative_slope", 0.1f);
  });
  add("Sigmoid", "Sigmoid", "Sigmoid", [](auto&, auto&) {});
  add("TanH", "TanH", "TanH", [](auto&, auto&) {});
  add("Power_scale_shift", "Power", "Power", [](auto& r, auto& p) {
    // In the order power, scale, shift, as the peer's settings spell out: (0.5x + 0.25)^1.
    r.power_param_ = {1.f, 0.5f, 0.25f};
    p.set("power", 1.f);
    p.set("scale", 0.5f);
    p.set("shift", 0.25f);
  });
  add("Power_0.75", "Power", "Power", [](auto& r, auto& p) {
    r.power_param_ = {0.75f, 1.f, 2.f};
    p.set("power", 0.75f);
    p.set("scale", 1.f);
    p.set("shift", 2.f);
  });
  // Weights vary by channel but stay positive: at 32 channels the last has mean 0.31, variance
  // 1.62 and scale 0.69.
  std::vector<float> mean(channels), variance(channels), scale(channels), bias(channels);
  for (int c = 0; c < channels; ++c) {
    mean[c] = 0.01f * c;
    variance[c] = 1.f + 0.02f * c;
    scale[c] = 1.f - 0.01f * c;
    bias[c] = 0.05f;
  }
  add("BatchNorm_scale_bias", "BatchNorm", "BatchNorm", [&](auto& r, auto& p) {
    r.phase_ = 1;
    r.batch_norm_param_ = {true, true, 0.999f, 1e-5f};
    // Blob order matters and matches the peer's list: mean, variance, a one-element factor by
    // which the statistics are normalised (1 leaves them as given), then scale and bias.
    r.blobs_ = {MakeBlobProto({channels}, mean), MakeBlobProto({channels}, variance), MakeBlobProto({1}, {1.f}),
                MakeBlobProto({channels}, scale), MakeBlobProto({channels}, bias)};
    p.set("eps", 1e-5f);
    p.set("has_weight", true);
    p.set("has_bias", true);
    p.blobs = {Column(mean), Column(variance), Column({1.f}), Column(scale), Column(bias)};
  });
  add("Eltwise_sum", "Eltwise", "Eltwise", [](auto& r, auto& p) {
    r.eltwise_param_.operation_ = caffe::EltwiseParameter_EltwiseOp_SUM;
    p.set("operation", cv::String("sum"));
  }, 2);
  add("Eltwise_prod", "Eltwise", "Eltwise", [](auto& r, auto& p) {
    r.eltwise_param_.operation_ = caffe::EltwiseParameter_EltwiseOp_PROD;
    p.set("operation", cv::String("prod"));
  }, 2);
  add("Eltwise_max", "Eltwise", "Eltwise", [](auto& r, auto& p) {
    r.eltwise_param_.operation_ = caffe::EltwiseParameter_EltwiseOp_MAX;
    p.set("operation", cv::String("max"));
  }, 2);
  add("Normalize_per_position", "Normalize", "Normalize", [&](auto& r, auto& p) {
    r.normalize_param_.whole_sample_ = false;
    r.normalize_param_.shared_scale_ = false;
    r.normalize_param_.eps_ = 1e-10f;
    r.blobs_ = {MakeBlobProto({channels}, scale)};
    p.set("across_spatial", false);
    p.set("channel_shared", false);
    p.set("eps", 1e-10f);
    p.blobs = {Column(scale)};
  });
  add("Normalize_whole_sample", "Normalize", "Normalize", [&](auto& r, auto& p) {
    r.normalize_param_.whole_sample_ = true;
    r.normalize_param_.shared_scale_ = true;
    r.normalize_param_.eps_ = 1e-10f;
    // An empty shape still holds one value, the single scale shared by all channels.
    r.blobs_ = {MakeBlobProto({}, {2.f})};
    p.set("across_spatial", true);
    p.set("eps", 1e-10f);
    p.blobs = {Column({2.f})};
  });
  return cases;
}

void BM_Layer(benchmark::State& state, const Case& c, const Shape& shape) {
  cv::setNumThreads(1);
  std::vector<std::unique_ptr<caffe::Blob<float>>> inputs;
  std::vector<caffe::Blob<float>*> bottom;
  std::vector<cv::Mat> mats;
  std::vector<std::string> names;
  for (int i = 0; i < c.num_inputs; ++i) {
    inputs.push_back(std::make_unique<caffe::Blob<float>>(1, shape.channels, shape.height,
                                                          shape.width));
    // The seed changes with the index, so two-input layers get 11 and 12 rather than the same
    // request twice.
    vyzel::test::FillRandom(inputs.back().get(), 11u + i, 0.1f, 2.f);
    bottom.push_back(inputs.back().get());
    mats.push_back(vyzel::test::BlobToMat(*inputs.back()));
    names.push_back("in" + std::to_string(i));
  }
  caffe::Blob<float> top;
  std::shared_ptr<caffe::Layer<float>> layer = caffe::LayerRegistry<float>::CreateLayer(c.record);
  // Set up once, outside the timed passes.
  layer->SetUp(bottom, {&top});

  cv::dnn::LayerParams params = c.peer;
  params.name = "peer";
  params.type = c.peer_type;
  cv::dnn::Net net;
  net.setInputsNames(names);
  const int id = net.addLayer("peer", c.peer_type, params);
  // Layer 0 is the network's input layer; its output i, named `names[i]`, feeds input i of the
  // peer layer.
  for (int i = 0; i < c.num_inputs; ++i) net.connect(0, i, id, i);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  cv::Mat out;
  auto ours = [&] { layer->Forward(bottom, {&top}); };
  auto peer = [&] {
    // Handing over the inputs is part of the peer's pass, so its cost counts in the peer's time.
    for (int i = 0; i < c.num_inputs; ++i) net.setInput(mats[i], names[i]);
    out = net.forward("peer");
  };
  // TimePaired drives the iterations, as there is no loop over `state` here; the counters below
  // need its result.
  const vyzel::bench::PairedTimes t = vyzel::bench::TimePaired(state, ours, peer);
  benchmark::DoNotOptimize(top.cpu_data());
  state.counters["ours_ms"] = t.ours_s * 1e3;
  state.counters["peer_ms"] = t.peer_s * 1e3;
  state.counters["ratio"] = t.ours_s / t.peer_s;
  // Counts the first input only, so a two-input Eltwise at 32x112x112 still processes 401408
  // elements per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bottom[0]->count()));
}

// The initialiser is run for its side effect: it registers twelve cases for each of the two shapes
// before main starts.
const bool registered = [] {
  for (const Shape& shape : kShapes) {
    for (const Case& c : Cases(shape.channels)) {
      // The case and shape are copied into the registered benchmark, so they outlive the temporary
      // list. Names read like "Misc/ReLU/32x112x112".
      benchmark::RegisterBenchmark(("Misc/" + c.name + "/" + shape.name).c_str(), BM_Layer, c,
                                   shape)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.1);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
