// Loading speed of the net record reader: a model with about 4 M stored
// weights (16 MB as floats), read from memory and from a string stream, in
// both blob forms.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "caffe/util/io.hpp"
#include "caffe/util/net_writer.hpp"

namespace {

// Builds a synthetic net of 16 convolution layers, serializes it once in plain and once in
// quantized form, and times parsing each form back into a fresh record. Argument 0 selects plain
// and 1 quantized, and the same flag goes to the loader, since it must match the form of the
// bytes.
caffe::NetParameter ModelWithWeights() {
  caffe::NetParameter net;
  net.name_ = "bench";
  for (int i = 0; i < 16; ++i) {
    caffe::LayerParameter l = caffe::MakeLayer("conv" + std::to_string(i), "Convolution",
                                                     {"x"}, {"x"});
    l.convolution_param_.num_output_ = 256;
    l.convolution_param_.kernel_size_ = {4};
    std::vector<float> w(256 * 64 * 4 * 4);
    // Values cycle through 255 steps of 1/256, from -0.5 at k = 0 to 0.4921875 at k = 254.
    for (size_t k = 0; k < w.size(); ++k) w[k] = static_cast<float>(k % 255) / 256.f - 0.5f;
    l.blobs_ = {caffe::MakeBlobProto({256, 64, 4, 4}, w)};
    net.layer_.push_back(l);
  }
  return net;
}

const std::string& Bytes(bool quantized) {
  // The first call builds all three statics, whichever form is asked for; net must come first
  // because both strings are written from it. Callers fetch the bytes before their loop, so this
  // cost is not timed.
  static const caffe::NetParameter net = ModelWithWeights();
  static const std::string plain = caffe::WriteNetRecord(net);
  static const std::string q = [] {
    caffe::BlobEncoding enc;
    enc.quantized = true;
    return caffe::WriteNetRecord(net, enc);
  }();
  return quantized ? q : plain;
}

void BM_ReadFromMemory(benchmark::State& state) {
  const bool quantized = state.range(0) != 0;
  const std::string& bytes = Bytes(quantized);
  for (auto _ : state) {
    caffe::NetParameter record;
    benchmark::DoNotOptimize(
        caffe::LoadNetParameterFromMemory(bytes.data(), bytes.size(), record, quantized));
    benchmark::DoNotOptimize(record.layer_.data());
  }
  // Throughput counts serialized bytes, not decoded floats, so compare the two forms by time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadFromStream(benchmark::State& state) {
  const bool quantized = state.range(0) != 0;
  const std::string& bytes = Bytes(quantized);
  for (auto _ : state) {
    // Reading consumes the stream, so each iteration needs a new one; copying the bytes into it is
    // timed too.
    std::istringstream stream(bytes);
    caffe::NetParameter record;
    benchmark::DoNotOptimize(caffe::LoadNetParameterFromFile(stream, record, quantized));
    benchmark::DoNotOptimize(record.layer_.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadFromStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
