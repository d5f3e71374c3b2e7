// The small-depth direct convolution of every wider variant the machine
// runs, against the same variant's packed product over the same
// convolution: the same bits, whatever the geometry, the bias, the
// rectifier or the thread count.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "caffe/kernels/kernels.hpp"
#include "support/kernel_variants.hpp"

namespace caffe {
namespace kernels {
namespace {

using vyzel::test::WiderVariants;

class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(cv::getNumThreads()) { cv::setNumThreads(n); }
  ~ThreadCount() { cv::setNumThreads(saved_); }

 private:
  int saved_;
};

struct Geometry {
  int channels, height, width, num_output;
  int kh, kw, ph, pw, sh, sw, dh, dw;
  bool bias, rectify;
  float slope;
};

int Extent(int size, int kernel, int pad, int stride, int dilation) {
  return (size + 2 * pad - (dilation * (kernel - 1) + 1)) / stride + 1;
}

// A layer's worth of inputs, weights and bias, and the args over them.
struct Layer {
  Geometry g;
  int out_h, out_w;
  std::vector<float> input, weights, bias;

  Layer(const Geometry& geometry, unsigned seed) : g(geometry) {
    out_h = Extent(g.height, g.kh, g.ph, g.sh, g.dh);
    out_w = Extent(g.width, g.kw, g.pw, g.sw, g.dw);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    input.resize(static_cast<size_t>(g.channels) * g.height * g.width);
    weights.resize(static_cast<size_t>(g.num_output) * depth());
    bias.resize(static_cast<size_t>(g.num_output));
    for (float& v : input) v = u(gen) * 4.f;
    for (float& v : weights) v = u(gen);
    for (float& v : bias) v = u(gen);
  }
  int depth() const { return g.channels * g.kh * g.kw; }
  size_t outputs() const { return static_cast<size_t>(g.num_output) * out_h * out_w; }
  DirectConvArgs Args(float* out) const {
    return DirectConvArgs{input.data(), weights.data(), g.bias ? bias.data() : nullptr, out,
                          g.channels, g.height, g.width, g.num_output, out_h, out_w,
                          g.kh, g.kw, g.ph, g.pw, g.sh, g.sw, g.dh, g.dw,
                          g.rectify, g.slope};
  }
};

// The packed product of variant `v` over the same convolution: the path
// the layer takes where the direct kernel does not.
std::vector<float> PackedProduct(const Kernels& v, const Layer& l) {
  const int M = l.g.num_output, K = l.depth();
  const int rows = v.gemm->rows_per_tile;
  std::vector<float> packed(static_cast<size_t>((M + rows - 1) / rows) * rows * K + 64);
  v.gemm->pack_a(false, M, K, l.weights.data(), K, packed.data());
  const blocked::ConvImage image{l.input.data(), l.g.channels, l.g.height, l.g.width,
                                 l.g.kh, l.g.kw, l.g.ph, l.g.pw, l.g.sh, l.g.sw, l.g.dh, l.g.dw,
                                 l.out_h, l.out_w};
  std::vector<float> out(l.outputs(), -7.f);
  blocked::Output o{out.data(), static_cast<long>(l.out_h) * l.out_w, 1.f, 0.f,
                    l.g.bias ? l.bias.data() : nullptr, l.g.rectify, l.g.slope};
  v.gemm->gemm_conv(packed.data(), M, K, image, o);
  return out;
}

std::vector<float> Direct(const Kernels& v, const Layer& l, bool* taken) {
  std::vector<float> out(l.outputs(), -7.f);
  *taken = v.direct_conv(l.Args(out.data()));
  return out;
}

// Chosen geometries (the first layers of the face networks at a reduced
// size, borders wider than the kernel reaches, rows of one column, rows a
// whole number of vectors and not, rectangular and dilated kernels), then
// random ones: strides 1 to 3, pads 0 to 2, odd sizes, 1 to 4 channels, 1
// to 40 output channels.
std::vector<Geometry> Geometries() {
  std::vector<Geometry> out = {
      // c, h, w, out, kh, kw, ph, pw, sh, sw, dh, dw, bias, rectify, slope
      {3, 61, 83, 16, 3, 3, 1, 1, 2, 2, 1, 1, true, true, 0.f},
      {3, 48, 64, 16, 3, 3, 1, 1, 2, 2, 1, 1, true, false, 0.f},
      {3, 40, 96, 24, 3, 3, 0, 0, 2, 2, 1, 1, false, true, 0.1f},
      {1, 9, 1, 5, 3, 1, 1, 0, 1, 1, 1, 1, true, false, 0.f},
      {2, 7, 13, 40, 3, 3, 3, 4, 1, 1, 1, 1, true, true, 0.25f},
      {2, 20, 33, 9, 5, 3, 2, 1, 3, 2, 2, 1, true, false, 0.f},
      {3, 17, 50, 7, 3, 3, 2, 2, 1, 2, 2, 2, false, false, 0.f},
      {2, 16, 48, 33, 1, 7, 0, 3, 1, 1, 1, 1, true, true, 0.f},
      {4, 30, 35, 12, 3, 3, 1, 1, 3, 3, 1, 1, true, false, 0.f},
      // A deep case on a large plane (the depth of one product block).
      {16, 130, 160, 16, 3, 3, 1, 1, 1, 1, 1, 1, true, true, 0.f},
      {28, 100, 164, 20, 3, 3, 1, 1, 1, 1, 1, 1, true, false, 0.f},
  };
  std::mt19937 gen(20261231);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(gen() % (hi - lo + 1)); };
  for (int i = 0; i < 40; ++i) {
    Geometry g{};
    g.channels = pick(1, 4);
    g.num_output = pick(1, 40);
    g.kh = pick(1, 3);
    g.kw = pick(1, 3);
    g.sh = pick(1, 3);
    g.sw = pick(1, 3);
    g.dh = pick(1, 2);
    g.dw = pick(1, 2);
    g.ph = pick(0, 2);
    g.pw = pick(0, 2);
    g.height = pick(g.dh * (g.kh - 1) + 1, 41) | 1;
    g.width = pick(g.dw * (g.kw - 1) + 1, 75) | 1;
    g.bias = gen() % 3 != 0;
    g.rectify = gen() % 2 != 0;
    g.slope = gen() % 2 ? 0.f : 0.125f;
    out.push_back(g);
  }
  return out;
}

TEST(DirectConv, EqualsThePackedProductBitForBit) {
  const auto variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  const auto geometries = Geometries();
  for (const Kernels* v : variants) {
    ASSERT_NE(v->direct_conv, nullptr) << IsaName(v->isa);
    for (size_t i = 0; i < geometries.size(); ++i) {
      const Layer l(geometries[i], static_cast<unsigned>(i) + 1);
      bool took = false;
      const std::vector<float> got = Direct(*v, l, &took);
      // Small depths are always the direct kernel's; the deep cases here
      // lie on planes where it is preferred too.
      ASSERT_TRUE(took) << IsaName(v->isa) << " geometry " << i;
      const std::vector<float> want = PackedProduct(*v, l);
      ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float)))
          << IsaName(v->isa) << " geometry " << i;
    }
  }
}

TEST(DirectConv, KeepsTheProductsRoundingOfInfinitiesAndNaNsAtTheBorders) {
  const auto variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  // An infinite weight times a padding zero is a NaN in the product: the
  // direct kernel must not skip the border's terms.
  Layer l({3, 21, 37, 10, 3, 3, 1, 1, 2, 2, 1, 1, true, false, 0.f}, 5);
  l.weights[0] = std::numeric_limits<float>::infinity();
  l.weights[27 + 8] = -std::numeric_limits<float>::infinity();
  l.input[50] = std::numeric_limits<float>::quiet_NaN();
  for (const Kernels* v : variants) {
    bool took = false;
    const std::vector<float> got = Direct(*v, l, &took);
    ASSERT_TRUE(took) << IsaName(v->isa);
    const std::vector<float> want = PackedProduct(*v, l);
    EXPECT_TRUE(std::isnan(got[0]));
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float)))
        << IsaName(v->isa);
  }
}

TEST(DirectConv, OneThreadAndManyGiveTheSameBits) {
  const auto variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  const Layer l({3, 240, 320, 16, 3, 3, 1, 1, 2, 2, 1, 1, true, true, 0.f}, 9);
  for (const Kernels* v : variants) {
    bool took_one = false, took_many = false;
    std::vector<float> one, many;
    {
      ThreadCount threads(1);
      one = Direct(*v, l, &took_one);
    }
    {
      ThreadCount threads(8);
      many = Direct(*v, l, &took_many);
    }
    ASSERT_TRUE(took_one && took_many) << IsaName(v->isa);
    EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(float)))
        << IsaName(v->isa);
  }
}

TEST(DirectConv, DeclinesWhatItDoesNotCoverAndWritesNothing) {
  const auto variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  const Layer l({3, 12, 14, 4, 3, 3, 1, 1, 1, 1, 1, 1, true, false, 0.f}, 3);
  struct Bad {
    const char* what;
    void (*spoil)(DirectConvArgs*);
  };
  const Bad bad[] = {
      {"null input", [](DirectConvArgs* a) { a->input = nullptr; }},
      {"null weights", [](DirectConvArgs* a) { a->weights = nullptr; }},
      {"null output", [](DirectConvArgs* a) { a->output = nullptr; }},
      {"no channels", [](DirectConvArgs* a) { a->channels = 0; }},
      {"no outputs", [](DirectConvArgs* a) { a->num_output = 0; }},
      {"empty plane", [](DirectConvArgs* a) { a->out_w = 0; }},
      {"stride 0", [](DirectConvArgs* a) { a->stride_w = 0; }},
      {"dilation 0", [](DirectConvArgs* a) { a->dilation_h = 0; }},
      {"negative pad", [](DirectConvArgs* a) { a->pad_h = -1; }},
      // Past one block of the product's depth (here 29 x 9).
      {"deep", [](DirectConvArgs* a) { a->channels = 29; }},
  };
  for (const Kernels* v : variants) {
    for (const Bad& b : bad) {
      std::vector<float> out(l.outputs(), -7.f);
      DirectConvArgs args = l.Args(out.data());
      b.spoil(&args);
      EXPECT_FALSE(v->direct_conv(args)) << IsaName(v->isa) << " " << b.what;
      for (float x : out) ASSERT_EQ(x, -7.f) << IsaName(v->isa) << " " << b.what;
    }
  }
}

}  // namespace
}  // namespace kernels
}  // namespace caffe
