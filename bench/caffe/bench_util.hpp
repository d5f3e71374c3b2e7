// Pairs each of our cases with OpenCV's dnn module in the same run: every
// iteration times our pass and the peer's pass back to back, so both see the
// same machine state. Counters: our time and the peer's (ms), their ratio
// (ours / peer, below 1 means we are faster), our GFLOP/s and that as a
// share of the measured single-core peak of the width in use (peak.hpp).
#ifndef VYZEL_BENCH_CAFFE_BENCH_UTIL_HPP_
#define VYZEL_BENCH_CAFFE_BENCH_UTIL_HPP_

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "caffe/kernels/kernels.hpp"
#include "caffe/layer.hpp"
#include "peak.hpp"
#include "random_net.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"

namespace vyzel {
namespace bench {

// Single-precision flops per cycle of one core for a kernel variant (by
// default the one that runs; VYZEL_CPU caps it), on paper: two fused multiply-add pipes of its
// vectors (AVX-512: 16 lanes, AVX2 with FMA: 8 lanes); the baseline's SSE
// has 4 lanes and separate add and multiply. Only for the nominal estimate
// beside the measured peak.
inline double FlopsPerCycle(caffe::kernels::Isa isa = caffe::kernels::Active().isa) {
  switch (isa) {
    case caffe::kernels::Isa::kAvx512: return 2 * 2 * 16;
    case caffe::kernels::Isa::kAvx2: return 2 * 2 * 8;
    default: return 2 * 4;
  }
}

// The kernel variant that runs, named in every case's label.
inline const char* Variant() { return caffe::kernels::IsaName(caffe::kernels::Active().isa); }

// The nominal clock from /proc/cpuinfo (the first "cpu MHz" line), in GHz;
// 0 when it cannot be read.
inline double ClockGHz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu MHz", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return std::stod(line.substr(colon + 1)) / 1000.0;
    }
  }
  return 0;
}

// Flops per cycle x nominal clock: what the peak was once estimated as. A
// core under load runs at another clock, and not every part has two wide
// pipes, so shares of peak are read against the measured peak below.
inline double NominalPeakGflops() { return FlopsPerCycle() * ClockGHz(); }

// The measured single-core peak of the width the running variant uses
// (peak.hpp), the first call measuring it on the calling thread.
inline double PeakGflops() { return MeasuredPeakGflops(caffe::kernels::Active().isa); }

// The thread counts a case runs at, as its argument: 1, and 0 for all
// cores (the image library's default, which both engines follow).
inline void OneAndAllThreads(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(0);
}

// The mean seconds of one pass of ours and of the peer.
struct PairedTimes {
  double ours_s = 0, peer_s = 0;
};

// Warms both up once (allocations, first touch of buffers), then times
// `ours` and `peer` back to back every iteration; the benchmark's own time
// is ours (manual time).
inline PairedTimes TimePaired(benchmark::State& state, const std::function<void()>& ours,
                              const std::function<void()>& peer) {
  ours();
  peer();
  double ours_total = 0, peer_total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ours();
    const auto t1 = std::chrono::steady_clock::now();
    peer();
    const auto t2 = std::chrono::steady_clock::now();
    const double a = std::chrono::duration<double>(t1 - t0).count();
    ours_total += a;
    peer_total += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(a);
  }
  const double n = static_cast<double>(state.iterations());
  return {ours_total / n, peer_total / n};
}

// Runs `ours` and `peer` once per iteration on `threads` threads (0: the
// image library's default, every core); the benchmark's own time is ours
// (manual time). The peak share is of the peak of the threads in use.
inline void RunPaired(benchmark::State& state, double flops, const std::function<void()>& ours,
                      const std::function<void()>& peer, int threads = 1) {
  const double core_peak = PeakGflops();  // measured before anything else runs
  cv::setNumThreads(threads > 0 ? threads : -1);
  const int running = cv::getNumThreads();
  const PairedTimes t = TimePaired(state, ours, peer);
  const double ours_s = t.ours_s, peer_s = t.peer_s;
  state.counters["ours_ms"] = ours_s * 1e3;
  state.counters["peer_ms"] = peer_s * 1e3;
  state.counters["ratio"] = ours_s / peer_s;
  state.counters["GFLOPs"] = flops / ours_s * 1e-9;
  state.counters["threads"] = running;
  const double peak = core_peak * running;
  if (peak > 0) state.counters["peak_pct"] = 100.0 * flops / ours_s * 1e-9 / peak;
  state.SetLabel(Variant());
  cv::setNumThreads(1);
}


// The peer's parameters for `op`, carrying the weights `layer` (our layer
// for that step, set up) holds, so both compute the same function. The
// caller names the layer.
inline cv::dnn::LayerParams PeerParams(const Op& op, const caffe::Layer<float>& layer) {
  cv::dnn::LayerParams p;
  switch (op.kind) {
    case Op::kConv: {
      const test::AxisGeometry g{{op.kernel, op.kernel}, {op.stride, op.stride}, {op.pad, op.pad},
                                 {1, 1}};
      p = test::DnnConvParams(op.num_output, g, 1, *layer.blobs()[0], layer.blobs()[1].get());
      p.type = "Convolution";
      break;
    }
    case Op::kReLU:
      p.type = "ReLU";
      break;
    case Op::kPool:
      p.type = "Pooling";
      p.set("pool", "max");
      p.set("kernel_size", op.kernel);
      p.set("stride", op.stride);
      break;
    case Op::kInnerProduct:
      p.type = "InnerProduct";
      p.set("num_output", op.num_output);
      p.set("bias_term", true);
      p.set("axis", 1);
      p.blobs.push_back(test::BlobToMat(*layer.blobs()[0]));
      p.blobs.push_back(test::BlobToMat(*layer.blobs()[1]).reshape(1, 1));
      break;
  }
  return p;
}

}  // namespace bench
}  // namespace vyzel

#endif  // VYZEL_BENCH_CAFFE_BENCH_UTIL_HPP_
