// The engine's loops on many threads: the pieces a range is cut into, the
// calling thread for small work and for one thread, and every layer kind
// that is split giving the same bits on one thread and on many.
#include "caffe/util/parallel.hpp"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "one_layer.hpp"
#include "support/conv_reference.hpp"
#include "winograd_switch.hpp"

namespace caffe {
namespace {

using vyzel::test::FillRandom;

// Restores OpenCV's thread count when a test ends.
class ThreadCount {
 public:
  ThreadCount() : saved_(cv::getNumThreads()) {}
  ~ThreadCount() { cv::setNumThreads(saved_); }

 private:
  int saved_;
};

struct Pieces {
  std::mutex mutex;
  std::vector<std::pair<long long, long long>> ranges;
  std::set<std::thread::id> threads;
  void Add(long long b, long long e) {
    std::lock_guard<std::mutex> lock(mutex);
    ranges.emplace_back(b, e);
    threads.insert(std::this_thread::get_id());
  }
};

TEST(ParallelFor, CutsTheRangeIntoTheSamePiecesOnAnyThreadCount) {
  ThreadCount restore;
  for (int threads : {1, 4}) {
    cv::setNumThreads(threads);
    Pieces pieces;
    ParallelFor(103, 10, 1e9, [&](long long b, long long e) { pieces.Add(b, e); });
    std::sort(pieces.ranges.begin(), pieces.ranges.end());
    ASSERT_EQ(pieces.ranges.size(), 11u) << threads;
    for (size_t i = 0; i < pieces.ranges.size(); ++i) {
      EXPECT_EQ(pieces.ranges[i].first, static_cast<long long>(10 * i));
      EXPECT_EQ(pieces.ranges[i].second, std::min<long long>(103, 10 * (i + 1)));
    }
  }
}

TEST(ParallelFor, OneThreadAndSmallWorkStayOnTheCallingThread) {
  ThreadCount restore;
  struct Run {
    int threads;
    double work;
  };
  for (const Run& run : {Run{1, 1e9}, Run{4, kMinParallelWork / 2}}) {
    cv::setNumThreads(run.threads);
    Pieces pieces;
    ParallelFor(64, 1, run.work, [&](long long b, long long e) { pieces.Add(b, e); });
    EXPECT_EQ(pieces.ranges.size(), 64u);
    ASSERT_EQ(pieces.threads.size(), 1u);
    EXPECT_EQ(*pieces.threads.begin(), std::this_thread::get_id());
  }
}

TEST(ParallelFor, EmptyRangesRunNothingAndAZeroGrainIsOne) {
  int calls = 0;
  ParallelFor(0, 4, 1e9, [&](long long, long long) { ++calls; });
  ParallelFor(-3, 4, 1e9, [&](long long, long long) { ++calls; });
  EXPECT_EQ(calls, 0);
  ParallelFor(3, 0, 0, [&](long long b, long long e) { calls += static_cast<int>(e - b == 1); });
  EXPECT_EQ(calls, 3);
}

TEST(GrainFor, FollowsTheShapeWithItsMinimumAndMultiple) {
  EXPECT_EQ(GrainFor(76800, 64, 96, 24), 1200);
  EXPECT_EQ(GrainFor(400, 64, 96, 24), 96);
  EXPECT_EQ(GrainFor(16, 64, 1), 1);
  EXPECT_EQ(GrainFor(1000, 64, 1, 4), 16);
  EXPECT_EQ(GrainFor(0, 64, 0), 1);
}

// ---- Layers: one thread against many, bit for bit.

struct LayerCase {
  const char* what;
  LayerParameter record;
  std::vector<int> input;  // N, C, H, W
};

LayerParameter Conv(int out, int kernel, int stride, int pad, int group) {
  vyzel::test::ConvConfig c;
  c.num_output = out;
  c.kernel_h = c.kernel_w = kernel;
  c.stride_h = c.stride_w = stride;
  c.pad_h = c.pad_w = pad;
  c.group = group;
  return vyzel::test::ConvRecord("Convolution", c);
}

LayerParameter Deconv(int out, int kernel, int stride, int pad) {
  vyzel::test::ConvConfig c;
  c.num_output = out;
  c.kernel_h = c.kernel_w = kernel;
  c.stride_h = c.stride_w = stride;
  c.pad_h = c.pad_w = pad;
  return vyzel::test::ConvRecord("Deconvolution", c);
}

LayerParameter Pool(int method, int kernel, int stride, int pad) {
  LayerParameter p = vyzel::test::RecordOf("Pooling");
  p.pooling_param_.pool_ = method;
  p.pooling_param_.kernel_size_ = kernel;
  p.pooling_param_.stride_ = stride;
  p.pooling_param_.pad_ = pad;
  return p;
}

LayerParameter InnerProduct(int out) {
  LayerParameter p = vyzel::test::RecordOf("InnerProduct");
  p.inner_product_param_.num_output_ = out;
  p.inner_product_param_.axis_ = 1;
  p.inner_product_param_.bias_term_ = true;
  return p;
}

std::vector<LayerCase> Cases() {
  return {
      // Panels gathered from the image, cut by columns (16 channels on a
      // large plane) and by rows too (many channels, a small plane).
      {"3x3 16->16 gathered", Conv(16, 3, 1, 1, 1), {1, 16, 120, 96}},
      {"3x3 s2 16->24 gathered", Conv(24, 3, 2, 1, 1), {1, 16, 97, 83}},
      {"3x3 128->128 small plane", Conv(128, 3, 1, 1, 1), {1, 128, 12, 12}},
      {"3x3 grouped", Conv(32, 3, 1, 1, 2), {2, 16, 40, 40}},
      // The column matrix (pointwise) over rows and columns.
      {"1x1 96->200", Conv(200, 1, 1, 0, 1), {2, 96, 20, 21}},
      // Few rows of many columns (a score map), spread for its packing.
      {"1x1 128->2", Conv(2, 1, 1, 0, 1), {1, 128, 30, 40}},
      // Large samples through the band path (where the variant has no
      // blocked product).
      {"5x5 8->8", Conv(8, 5, 1, 2, 1), {1, 8, 150, 140}},
      // Winograd's form (with the switch on): chunks of tiles over a large
      // plane, and the transforms and products of one chunk over channels
      // and points on a small one.
      {"3x3 32->48 tiles", Conv(48, 3, 1, 1, 1), {1, 32, 150, 130}},
      {"3x3 64->64 one chunk", Conv(64, 3, 1, 0, 1), {2, 64, 20, 18}},
      {"3x3 32->32 a few chunks", Conv(32, 3, 1, 1, 1), {1, 32, 40, 41}},
      {"3x3 600->8 a few large chunks", Conv(8, 3, 1, 1, 1), {1, 600, 40, 40}},
      // Deconvolution: pieces of output channels, product and scatter
      // each; and on a large plane the whole product cut by columns, the
      // scatter by channels.
      {"deconv 4x4 s2 64->32", Deconv(32, 4, 2, 1), {1, 64, 28, 28}},
      {"deconv 2x2 s2 32->16", Deconv(16, 2, 2, 0), {1, 32, 56, 56}},
      // Depthwise planes, stride 1 and 2.
      {"depthwise 3x3", Conv(64, 3, 1, 1, 64), {1, 64, 56, 56}},
      {"depthwise 3x3 s2 16", Conv(16, 3, 2, 1, 16), {2, 16, 81, 77}},
      // Pooling planes.
      {"max 3x3 s2", Pool(PoolingParameter_PoolMethod_MAX, 3, 2, 1), {2, 32, 64, 66}},
      {"ave 2x2 s2", Pool(PoolingParameter_PoolMethod_AVE, 2, 2, 0), {2, 32, 64, 66}},
      // Pieces of output rows that run across planes: few large planes,
      // and many small ones.
      {"max 2x2 s2 few planes", Pool(PoolingParameter_PoolMethod_MAX, 2, 2, 0), {1, 3, 150, 131}},
      {"max 2x2 s2 small planes", Pool(PoolingParameter_PoolMethod_MAX, 2, 2, 0), {1, 128, 14, 14}},
      // Fully connected: output rows of one sample, and of a few samples
      // placed among the rows.
      {"inner product 1 sample", InnerProduct(256), {1, 128, 7, 7}},
      {"inner product 3 samples", InnerProduct(200), {3, 1000, 1, 1}},
      // Element-wise, in pieces of elements.
      {"relu", vyzel::test::RecordOf("ReLU"), {2, 16, 50, 61}},
  };
}

std::vector<float> RunOn(int threads, const LayerCase& c, unsigned seed) {
  cv::setNumThreads(threads);
  vyzel::test::OneLayer run(c.record);
  run.bottom.Reshape(c.input);
  FillRandom(&run.bottom, seed, -4.f, 4.f);
  run.SetUp();
  for (size_t i = 0; i < run.layer->blobs().size(); ++i) {
    FillRandom(run.layer->blobs()[i].get(), seed + 1 + static_cast<unsigned>(i));
  }
  run.Forward();
  return vyzel::test::Values(run.top);
}

// Every case with Winograd's form switched off and on: the direct kernels
// keep their coverage on the 3 x 3 layers that Winograd's form takes.
TEST(LayerThreads, OneAndManyThreadsGiveTheSameBits) {
  ThreadCount restore;
  cv::setNumThreads(8);
  ASSERT_GT(cv::getNumThreads(), 1) << "the image library runs no thread pool";
  for (bool winograd : {false, true}) {
    const vyzel::test::WinogradSwitch setting(winograd);
    unsigned seed = 700;
    for (const LayerCase& c : Cases()) {
      SCOPED_TRACE(testing::Message() << c.what << ", winograd " << winograd);
      const std::vector<float> one = RunOn(1, c, seed);
      for (int threads : {3, 8}) {
        const std::vector<float> many = RunOn(threads, c, seed);
        ASSERT_EQ(one.size(), many.size());
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0)
            << threads << " threads";
      }
      seed += 10;
    }
  }
}

// Eltwise over three bottoms (its pieces of elements): each operation, the
// top and (for MAX) the positions alike on one thread and on many.
TEST(LayerThreads, EltwiseGivesTheSameBitsOnAnyThreadCount) {
  ThreadCount restore;
  const std::vector<int> shape{2, 16, 50, 61};
  auto run = [&](int threads, EltwiseParameter_EltwiseOp op) {
    cv::setNumThreads(threads);
    LayerParameter p = vyzel::test::RecordOf("Eltwise");
    p.eltwise_param_.operation_ = op;
    if (op == EltwiseParameter_EltwiseOp_SUM) p.eltwise_param_.coeff_ = {0.5f, -1.25f, 3.f};
    std::vector<std::unique_ptr<Blob<float>>> inputs;
    std::vector<Blob<float>*> bottom;
    for (unsigned i = 0; i < 3; ++i) {
      inputs.push_back(std::make_unique<Blob<float>>(shape));
      FillRandom(inputs.back().get(), 40 + i, -2.f, 2.f);
      bottom.push_back(inputs.back().get());
    }
    Blob<float> top;
    std::vector<Blob<float>*> tops{&top};
    auto layer = vyzel::test::Make(p);
    layer->SetUp(bottom, tops);
    layer->Forward(bottom, tops);
    std::vector<float> out = vyzel::test::Values(top);
    // The positions MAX keeps for the backward pass.
    std::vector<float> diff(top.count(), 1.f);
    std::copy(diff.begin(), diff.end(), top.mutable_cpu_diff());
    layer->Backward(tops, {true, true, true}, bottom);
    for (Blob<float>* b : bottom) {
      const float* d = b->cpu_diff();
      out.insert(out.end(), d, d + b->count());
    }
    return out;
  };
  for (EltwiseParameter_EltwiseOp op :
       {EltwiseParameter_EltwiseOp_SUM, EltwiseParameter_EltwiseOp_MAX,
        EltwiseParameter_EltwiseOp_PROD}) {
    SCOPED_TRACE(testing::Message() << "operation " << op);
    const std::vector<float> one = run(1, op);
    const std::vector<float> many = run(8, op);
    ASSERT_EQ(one.size(), many.size());
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
  }
}

}  // namespace
}  // namespace caffe
