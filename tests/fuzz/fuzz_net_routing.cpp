// Builds nets from records made of the routing and shape layers (Input,
// Split, Concat, Slice, Reshape, Flatten, Filter, Silence) with arbitrary
// wiring and parameters, runs them forward, changes the input shape and
// runs them again, and builds a twin that shares their weights. Beyond
// memory safety it checks that a net that says it is unusable runs no
// layer and leaves its blobs alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "caffe/common.hpp"
#include "caffe/net.hpp"
#include "capped_allocator.hpp"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_net_routing: %s\n", what);
    std::abort();
  }
}

const char* const kNames[] = {"a", "b", "c", "d", "e"};
const char* const kTypes[] = {"Input",   "Split",  "Concat",  "Slice", "Reshape",
                              "Flatten", "Filter", "Silence", "Nope"};

std::string Name(FuzzedDataProvider& in) { return kNames[in.ConsumeIntegralInRange(0, 4)]; }

std::vector<int> Dims(FuzzedDataProvider& in, int max_axes, int lo, int hi) {
  std::vector<int> dims(static_cast<size_t>(in.ConsumeIntegralInRange(0, max_axes)));
  for (int& d : dims) d = in.ConsumeIntegralInRange(lo, hi);
  return dims;
}

caffe::LayerParameter Layer(FuzzedDataProvider& in, int index) {
  caffe::LayerParameter p;
  p.name_ = "l" + std::to_string(index % 4);  // repeated names on purpose
  p.type_ = kTypes[in.ConsumeIntegralInRange(0, 8)];
  const int bottoms = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < bottoms; ++i) p.bottom_.push_back(Name(in));
  const int tops = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < tops; ++i) p.top_.push_back(Name(in));
  if (in.ConsumeBool()) p.loss_weight_.push_back(in.ConsumeIntegralInRange(-1, 2));
  p.concat_param_.axis_ = in.ConsumeIntegralInRange(-5, 5);
  p.slice_param_.axis_ = in.ConsumeIntegralInRange(-5, 5);
  p.slice_param_.slice_dim_ = in.ConsumeIntegralInRange(-2, 5);
  p.slice_param_.slice_point_ = Dims(in, 4, -2, 9);
  p.reshape_param_.shape_.dim_ = Dims(in, 4, -2, 7);
  p.reshape_param_.axis_ = in.ConsumeIntegralInRange(-5, 5);
  p.reshape_param_.num_axes_ = in.ConsumeIntegralInRange(-3, 5);
  p.flatten_param_.axis_ = in.ConsumeIntegralInRange(-5, 5);
  p.flatten_param_.end_axis_ = in.ConsumeIntegralInRange(-5, 5);
  const int shapes = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < shapes; ++i) {
    caffe::BlobShape s;
    s.dim_ = Dims(in, 4, -1, 6);
    p.input_param_.shape_.push_back(s);
  }
  if (in.ConsumeBool()) {
    caffe::NetStateRule rule;
    rule.max_level_ = in.ConsumeIntegralInRange(-1, 1);
    (in.ConsumeBool() ? p.include_ : p.exclude_).push_back(rule);
  }
  return p;
}

// Every blob's values, to see that a refused pass changes nothing.
std::vector<std::vector<float>> Snapshot(const caffe::Net<float>& net) {
  std::vector<std::vector<float>> all;
  for (const auto& b : net.blobs()) {
    const float* d = b->count() > 0 && b->data() ? b->cpu_data() : nullptr;
    all.emplace_back(d ? std::vector<float>(d, d + b->count()) : std::vector<float>());
  }
  return all;
}

void Fill(caffe::Net<float>& net, FuzzedDataProvider& in) {
  for (caffe::Blob<float>* b : net.input_blobs()) {
    if (in.ConsumeBool()) b->Reshape(Dims(in, 4, 0, 6));
    float* d = b->count() > 0 ? b->mutable_cpu_data() : nullptr;
    for (int i = 0; d && i < b->count(); ++i)
      d[i] = static_cast<float>(in.ConsumeIntegralInRange(-1, 2));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  caffe::LogMessage::enable = false;
  vyzel::fuzz::StartCappedInput();
  FuzzedDataProvider in(data, size);
  caffe::NetParameter record;
  record.state_.level_ = in.ConsumeIntegralInRange(0, 1);
  const int layers = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < layers; ++i) record.layer_.push_back(Layer(in, i));

  caffe::Net<float> net(record);
  for (int pass = 0; pass < 2; ++pass) {
    Fill(net, in);
    if (net.is_usable()) {
      float loss = 0.f;
      net.Forward(&loss);
    } else {
      const auto before = Snapshot(net);
      float loss = -1.f;
      net.Forward(&loss);
      Require(loss == 0.f, "an unusable net reported a loss");
      Require(Snapshot(net) == before, "an unusable net changed a blob");
    }
  }
  caffe::Net<float> twin(net.record_copy());
  twin.ShareTrainedLayersWith(&net);
  twin.CopyTrainedLayersFrom(record);
  Fill(twin, in);
  twin.Forward();
  return 0;
}
