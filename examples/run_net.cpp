// Reads a network from a net-record file, runs it forward on an input and
// prints the output blobs and the time per forward pass.
//
//   run_net --write-example <file> [--quantized]   writes a small classifier
//   run_net <file> [--quantized] [--passes N]
//   run_net --help
//
// --quantized stores (or reads) the weights in the 16-bit form. N is a
// whole number from 1 to 100000; anything else, and any unknown option, is
// refused with the usage.
//
// The file holds two records, the structure and then the weights, as model
// files are read from a stream.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "caffe/face/cnn_runner.hpp"
#include "caffe/net.hpp"
#include "caffe/util/io.hpp"
#include "caffe/util/net_writer.hpp"
#include "tool_common.hpp"

namespace {

using caffe::MakeBlob;
using caffe::MakeInputLayer;
using caffe::MakeLayer;

// Larger than any network this example is meant to run.
constexpr std::size_t kMaxModelBytes = std::size_t{1} << 30;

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

const char kUsage[] =
    "usage: run_net --write-example FILE [--quantized]   writes a small classifier\n"
    "       run_net FILE [--quantized] [--passes N]      runs a model file N times (default 20,\n"
    "                                                    at most 100000)\n"
    "       run_net --help\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int BadLine(const std::string& message) {
  std::fprintf(stderr, "run_net: %s\n", message.c_str());
  return Usage();
}

constexpr long kMaxPasses = 100000;

// A whole number from 1 to kMaxPasses written as plain decimal digits:
// no sign, no spaces, no suffix.
bool ParsePasses(const char* text, int* passes) {
  long value = 0;
  const char* p = text;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > kMaxPasses) return false;
  }
  if (value < 1) return false;
  *passes = static_cast<int>(value);
  return true;
}

struct CommandLine {
  std::string example;  // --write-example FILE
  std::string model;    // FILE
  bool quantized = false;
  bool help = false;
  bool passes_given = false;
  int passes = 20;
};

// 0 with `line` filled, or the exit status of a refused line.
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line->help = true;
    } else if (arg == "--quantized") {
      line->quantized = true;
    } else if (arg == "--passes" || arg == "--write-example") {
      if (i + 1 >= argc) return BadLine(arg + " needs a value");
      const char* value = argv[++i];
      if (arg == "--write-example") {
        if (!line->example.empty() || *value == '\0') return BadLine("--write-example needs one file");
        line->example = value;
      } else {
        if (!ParsePasses(value, &line->passes)) {
          return BadLine("--passes takes a whole number from 1 to " + std::to_string(kMaxPasses) +
                         ", not '" + value + "'");
        }
        line->passes_given = true;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return BadLine("unknown option " + arg);
    } else if (line->model.empty() && !arg.empty()) {
      line->model = arg;
    } else {
      return BadLine("one model file only, not also '" + arg + "'");
    }
  }
  if (line->help) return 0;
  if (line->example.empty() == line->model.empty()) return Usage();
  if (!line->example.empty() && line->passes_given) {
    return BadLine("--passes runs a model; it does not go with --write-example");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (int rc = ParseCommandLine(argc, argv, &line)) return rc;
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.example.empty()) {
    caffe::BlobEncoding encoding;
    encoding.quantized = line.quantized;
    std::string error;
    const std::string bytes = caffe::WriteModel(ExampleNet(), encoding);
    if (!vyzel::tools::WriteFileAtomically(line.example, bytes.data(), bytes.size(),
                                           vyzel::tools::Access::kShared, &error)) {
      std::fprintf(stderr, "run_net: %s\n", error.c_str());
      return 1;
    }
    std::printf("wrote %s\n", line.example.c_str());
    return 0;
  }

  const std::string& path = line.model;
  const bool quantized = line.quantized;
  const int passes = line.passes;
  std::vector<std::uint8_t> file;
  std::string error;
  if (!vyzel::tools::ReadFile(path, kMaxModelBytes, &file, &error)) {
    std::fprintf(stderr, "run_net: %s\n", error.c_str());
    return 1;
  }

  // The runners' loading seam: both records, the test phase, the weights
  // and the checks that the net can run.
  vyzel::runner::LoadStatus status = vyzel::runner::LoadStatus::kLoaded;
  vyzel::runner::NetPtr loaded = vyzel::runner::LoadRunnerNetFromBuffer(
      file.data(), static_cast<long>(file.size()),
      quantized ? vyzel::runner::Quantized() : vyzel::runner::FloatWeights(), &status);
  if (!loaded) {
    std::fprintf(stderr, "run_net: %s is not a readable model file (%s)\n", path.c_str(),
                 vyzel::runner::LoadStatusText(status));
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
