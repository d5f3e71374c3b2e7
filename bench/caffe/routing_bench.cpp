// The routing layers copy contiguous runs (Concat, Slice) or nothing at all
// (Split, Reshape, Flatten); the net adds its per-layer bookkeeping on top.
#include <benchmark/benchmark.h>

#include <vector>

#include "caffe/layers/concat_layer.hpp"
#include "caffe/layers/slice_layer.hpp"
#include "caffe/net.hpp"
#include "support/dnn_peer.hpp"
#include "support/net_records.hpp"

namespace {

using vyzel::test::MakeInput;
using vyzel::test::MakeLayer;

// Two (1, C, 56, 56) inputs joined on the channel axis.
void BM_ConcatChannels(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  caffe::Blob<float> a(1, channels, 56, 56), b(1, channels, 56, 56), out;
  vyzel::test::FillRandom(&a, 1);
  vyzel::test::FillRandom(&b, 2);
  std::vector<caffe::Blob<float>*> bottom = {&a, &b}, top = {&out};
  caffe::LayerParameter p = MakeLayer("c", "Concat", {"a", "b"}, {"y"});
  p.concat_param_.axis_ = 1;
  caffe::ConcatLayer<float> layer(p);
  layer.SetUp(bottom, top);
  for (auto _ : state) {
    layer.Forward(bottom, top);
    benchmark::DoNotOptimize(out.cpu_data());
  }
  state.SetBytesProcessed(state.iterations() * 2 * a.count() * sizeof(float));
}
BENCHMARK(BM_ConcatChannels)->Arg(16)->Arg(64);

// One (1, 2C, 56, 56) input cut in two on the channel axis.
void BM_SliceChannels(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  caffe::Blob<float> in(1, 2 * channels, 56, 56), a, b;
  vyzel::test::FillRandom(&in, 3);
  std::vector<caffe::Blob<float>*> bottom = {&in}, top = {&a, &b};
  caffe::LayerParameter p = MakeLayer("s", "Slice", {"x"}, {"a", "b"});
  p.slice_param_.axis_ = 1;
  p.slice_param_.slice_dim_ = -1;
  caffe::SliceLayer<float> layer(p);
  layer.SetUp(bottom, top);
  for (auto _ : state) {
    layer.Forward(bottom, top);
    benchmark::DoNotOptimize(a.cpu_data());
  }
  state.SetBytesProcessed(state.iterations() * in.count() * sizeof(float));
}
BENCHMARK(BM_SliceChannels)->Arg(16)->Arg(64);

// A net of routing layers only: Input, a Split the net inserts, Slice,
// Concat, Flatten; mostly the net's per-pass bookkeeping.
void BM_RoutingNetForward(benchmark::State& state) {
  caffe::NetParameter p;
  p.layer_.push_back(MakeInput("in", {"data"}, {1, 8, 16, 16}));
  caffe::LayerParameter slice = MakeLayer("slice", "Slice", {"data"}, {"s0", "s1"});
  slice.slice_param_.axis_ = 1;
  slice.slice_param_.slice_dim_ = -1;
  p.layer_.push_back(slice);
  caffe::LayerParameter concat = MakeLayer("concat", "Concat", {"s1", "s0", "data"}, {"joined"});
  concat.concat_param_.axis_ = 1;
  p.layer_.push_back(concat);
  caffe::LayerParameter flatten = MakeLayer("flat", "Flatten", {"joined"}, {"flat"});
  flatten.flatten_param_.axis_ = 1;
  flatten.flatten_param_.end_axis_ = -1;
  p.layer_.push_back(flatten);
  caffe::Net<float> net(p);
  vyzel::test::FillRandom(net.input_blobs()[0], 4);
  for (auto _ : state) benchmark::DoNotOptimize(net.Forward());
}
BENCHMARK(BM_RoutingNetForward);

}  // namespace

BENCHMARK_MAIN();
