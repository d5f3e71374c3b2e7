// Reads a network from a net-record file, runs it forward on an input and
// prints the output blobs and the time per forward pass.
//
//   run_net --write-example <file> [--quantized]   writes a small classifier
//   run_net <file> [--quantized] [--passes N]
//
// --quantized stores (or reads) the weights in the 16-bit form.
//
// The file holds two records, the structure and then the weights, as model
// files are read from a stream.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"
#include "caffe/util/io.hpp"
#include "caffe/util/net_writer.hpp"

namespace {

using caffe::MakeBlob;
using caffe::MakeInputLayer;
using caffe::MakeLayer;

// Deterministic weights, so that every run of the example prints the same.
std::vector<float> Wave(int n, float scale, float phase) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = scale * std::sin(0.37f * static_cast<float>(i) + phase);
  return v;
}

caffe::NetParameter ExampleNet() {
  std::vector<caffe::LayerParameter> layers;
  layers.push_back(MakeInputLayer("data", "data", {1, 3, 32, 32}));

  caffe::LayerParameter conv = MakeLayer("conv1", "Convolution", {"data"}, {"conv1"});
  auto& cp = conv.convolution_param_;
  cp.num_output_ = 8;
  cp.bias_term_ = true;
  cp.kernel_size_ = {3};
  cp.pad_ = {1};
  cp.stride_ = {1};
  cp.dilation_ = {1};
  cp.group_ = 1;
  cp.axis_ = 1;
  conv.blobs_.push_back(MakeBlob({8, 3, 3, 3}, Wave(8 * 3 * 3 * 3, 0.3f, 0.f)));
  conv.blobs_.push_back(MakeBlob({8}, Wave(8, 0.1f, 1.f)));
  layers.push_back(conv);

  layers.push_back(MakeLayer("relu1", "ReLU", {"conv1"}, {"conv1"}));

  caffe::LayerParameter pool = MakeLayer("pool1", "Pooling", {"conv1"}, {"pool1"});
  pool.pooling_param_.pool_ = caffe::PoolingParameter_PoolMethod_MAX;
  pool.pooling_param_.kernel_size_ = 2;
  pool.pooling_param_.kernel_h_ = 2;
  pool.pooling_param_.kernel_w_ = 2;
  pool.pooling_param_.stride_ = 2;
  pool.pooling_param_.stride_h_ = 2;
  pool.pooling_param_.stride_w_ = 2;
  layers.push_back(pool);

  caffe::LayerParameter fc = MakeLayer("fc1", "InnerProduct", {"pool1"}, {"fc1"});
  fc.inner_product_param_.num_output_ = 5;
  fc.inner_product_param_.bias_term_ = true;
  fc.inner_product_param_.axis_ = 1;
  fc.blobs_.push_back(MakeBlob({5, 8 * 16 * 16}, Wave(5 * 8 * 16 * 16, 0.05f, 2.f)));
  fc.blobs_.push_back(MakeBlob({5}, Wave(5, 0.2f, 3.f)));
  layers.push_back(fc);

  caffe::LayerParameter prob = MakeLayer("prob", "Softmax", {"fc1"}, {"prob"});
  prob.softmax_param_.axis_ = 1;
  layers.push_back(prob);

  return caffe::MakeNet("example-classifier", layers);
}

void PrintBlob(const std::string& name, const caffe::Blob<float>& blob) {
  std::printf("%s: shape %s\n", name.c_str(), blob.shape_string().c_str());
  const float* d = blob.cpu_data();
  const int shown = std::min(blob.count(), 16);
  for (int i = 0; i < shown; ++i) std::printf("%s%.6f", i ? " " : "  ", d[i]);
  if (blob.count() > shown) std::printf(" ...");
  std::printf("\n");
}

int Usage() {
  std::fprintf(stderr,
               "usage: run_net --write-example <file> [--quantized]\n"
               "       run_net <file> [--quantized] [--passes N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--write-example") == 0) {
    const bool quantized_out = argc == 4 && std::strcmp(argv[3], "--quantized") == 0;
    if (argc != 3 && !quantized_out) return Usage();
    caffe::BlobEncoding encoding;
    encoding.quantized = quantized_out;
    if (!caffe::WriteModelFile(argv[2], ExampleNet(), encoding)) {
      std::fprintf(stderr, "run_net: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("wrote %s\n", argv[2]);
    return 0;
  }

  const std::string path = argv[1];
  bool quantized = false;
  int passes = 20;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quantized") == 0) {
      quantized = true;
    } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else {
      return Usage();
    }
  }

  // The runners' loading seam: both records, the test phase, the weights
  // and the checks that the net can run.
  vyzel::runner::LoadStatus status = vyzel::runner::LoadStatus::kLoaded;
  vyzel::runner::NetPtr loaded = vyzel::runner::LoadRunnerNetFromFile(
      path, quantized ? vyzel::runner::Quantized() : vyzel::runner::FloatWeights(), &status);
  if (!loaded) {
    std::fprintf(stderr, "run_net: %s: %s\n", path.c_str(), vyzel::runner::LoadStatusText(status));
    return 1;
  }
  caffe::Net<float>& net = *loaded;

  caffe::Blob<float>* input = net.input_blobs()[0];
  float* x = input->mutable_cpu_data();
  for (int i = 0; i < input->count(); ++i) x[i] = std::cos(0.05f * static_cast<float>(i));

  std::printf("network %s: %zu layers, input %s\n", net.name().c_str(), net.layers().size(),
              input->shape_string().c_str());
  net.Forward();  // warm-up: the first pass allocates the blobs
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) net.Forward();
  const auto end = std::chrono::steady_clock::now();
  const double ms =
      std::chrono::duration<double, std::milli>(end - start).count() / static_cast<double>(passes);

  const auto& outputs = net.output_blobs();
  for (size_t i = 0; i < outputs.size(); ++i) {
    PrintBlob(net.blob_names()[net.output_blob_indices()[i]], *outputs[i]);
  }
  std::printf("time per forward pass: %.3f ms (%d passes)\n", ms, passes);
  return 0;
}
