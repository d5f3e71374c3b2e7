// Winograd's form of 3 x 3, stride-1 convolutions: its error against the
// exact sum over the value ranges that face networks see, the cache of
// transformed weights, and the switch back to the direct product.
#include "caffe/util/winograd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <random>
#include <vector>

#include "caffe/common.hpp"
#include "caffe/kernels/kernels.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "support/conv_reference.hpp"

namespace caffe {
namespace {

using vyzel::test::ConvConfig;

// Restores the engine-wide switch when a test ends.
class WinogradSetting {
 public:
  WinogradSetting() : saved_(Caffe::winograd()) {}
  ~WinogradSetting() { Caffe::set_winograd(saved_); }

 private:
  bool saved_;
};

struct Shape {
  int channels, num_output, height, width, pad;
};

// Edge tiles on every side, partial tile and channel panels, no padding
// and wide padding, a depth past one block of the product, and planes of
// several chunks.
const Shape kShapes[] = {
    {16, 16, 30, 34, 1}, {24, 13, 17, 13, 0}, {8, 37, 9, 11, 2},
    {300, 8, 10, 9, 1},  {16, 16, 80, 70, 1}, {64, 64, 28, 28, 1},
};

winograd::Geometry GeometryOf(const Shape& s) {
  return {s.channels, s.height, s.width, s.num_output, s.pad, s.pad,
          s.height + 2 * s.pad - 2, s.width + 2 * s.pad - 2};
}

// Value ranges: a generator per element of the input, the weights and
// the bias.
struct Values {
  const char* what;
  std::function<float(std::mt19937&, const Shape&)> input, weight, bias;
};

// Weights of a trained layer stored as 16-bit integers with one scale: a
// He-like spread (standard deviation sqrt(2 / fan-in)) with a tail of
// larger weights, rounded to a step of max / 32767.
float Quantised16(std::mt19937& gen, const Shape& s) {
  const double sigma = std::sqrt(2.0 / (9.0 * s.channels));
  std::normal_distribution<double> normal(0.0, sigma);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double w = normal(gen);
  if (u(gen) < 0.02) w *= 6.0;
  const double max = 8.0 * sigma;
  const double step = max / 32767.0;
  w = std::max(-max, std::min(max, w));
  return static_cast<float>(std::round(w / step) * step);
}

const Values kValues[] = {
    {"unit: inputs, weights and bias uniform in [-1, 1]",
     [](std::mt19937& g, const Shape&) { return std::uniform_real_distribution<float>(-1, 1)(g); },
     [](std::mt19937& g, const Shape&) { return std::uniform_real_distribution<float>(-1, 1)(g); },
     [](std::mt19937& g, const Shape&) { return std::uniform_real_distribution<float>(-1, 1)(g); }},
    {"pixels: inputs in [0, 255], 16-bit quantised weights",
     [](std::mt19937& g, const Shape&) { return std::floor(std::uniform_real_distribution<float>(0, 256)(g)); },
     Quantised16,
     [](std::mt19937& g, const Shape&) { return std::normal_distribution<float>(0, 4)(g); }},
    {"large activations: rectified, spread 300, outliers to 10^4",
     [](std::mt19937& g, const Shape&) {
       float x = std::max(0.f, std::normal_distribution<float>(0, 300)(g));
       if (std::uniform_real_distribution<float>(0, 1)(g) < 0.01f) x *= 30.f;
       return x;
     },
     Quantised16,
     [](std::mt19937& g, const Shape&) { return std::normal_distribution<float>(0, 50)(g); }},
    {"signed activations, spread 1000",
     [](std::mt19937& g, const Shape&) { return std::normal_distribution<float>(0, 1000)(g); },
     Quantised16,
     [](std::mt19937& g, const Shape&) { return std::normal_distribution<float>(0, 10)(g); }},
};

struct Data {
  std::vector<float> input, weights, bias;
};

Data Make(const Shape& s, const Values& v, unsigned seed) {
  std::mt19937 gen(seed);
  Data d;
  d.input.resize(static_cast<size_t>(s.channels) * s.height * s.width);
  d.weights.resize(static_cast<size_t>(s.num_output) * s.channels * 9);
  d.bias.resize(static_cast<size_t>(s.num_output));
  for (float& x : d.input) x = v.input(gen, s);
  for (float& x : d.weights) x = v.weight(gen, s);
  for (float& x : d.bias) x = v.bias(gen, s);
  return d;
}

// The exact sum in double precision, and the size of its terms (the sum of
// their magnitudes, bias included): the scale that rounding errors of any
// evaluation order are measured against.
void Exact(const Shape& s, const Data& d, std::vector<double>* exact, std::vector<double>* scale) {
  const winograd::Geometry g = GeometryOf(s);
  exact->assign(static_cast<size_t>(s.num_output) * g.out_h * g.out_w, 0.0);
  scale->assign(exact->size(), 0.0);
  for (int o = 0; o < s.num_output; ++o) {
    for (int y = 0; y < g.out_h; ++y) {
      for (int x = 0; x < g.out_w; ++x) {
        double sum = d.bias[o], size = std::abs(d.bias[o]);
        for (int c = 0; c < s.channels; ++c) {
          for (int ky = 0; ky < 3; ++ky) {
            const int iy = y - s.pad + ky;
            if (iy < 0 || iy >= s.height) continue;
            for (int kx = 0; kx < 3; ++kx) {
              const int ix = x - s.pad + kx;
              if (ix < 0 || ix >= s.width) continue;
              const double term =
                  double(d.weights[((static_cast<size_t>(o) * s.channels + c) * 3 + ky) * 3 + kx]) *
                  d.input[(static_cast<size_t>(c) * s.height + iy) * s.width + ix];
              sum += term;
              size += std::abs(term);
            }
          }
        }
        const size_t i = (static_cast<size_t>(o) * g.out_h + y) * g.out_w + x;
        (*exact)[i] = sum;
        (*scale)[i] = size;
      }
    }
  }
}

// The worst error of `got` against the exact sums, relative to the size
// of each sum's terms.
double WorstError(const std::vector<float>& got, const std::vector<double>& exact,
                  const std::vector<double>& scale) {
  double worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const double e = std::abs(got[i] - exact[i]) / std::max(scale[i], 1e-30);
    worst = std::max(worst, std::isfinite(e) ? e : 1e30);
  }
  return worst;
}

// The worst error relative to the largest exact output of its channel:
// how far a value moves against the activations the next layer sees.
double WorstErrorOfThePlane(const std::vector<float>& got, const std::vector<double>& exact,
                            size_t plane) {
  double worst = 0;
  for (size_t first = 0; first < got.size(); first += plane) {
    double largest = 0, error = 0;
    for (size_t i = first; i < first + plane; ++i) {
      largest = std::max(largest, std::abs(exact[i]));
      error = std::max(error, std::abs(got[i] - exact[i]));
    }
    const double e = error / std::max(largest, 1e-30);
    worst = std::max(worst, std::isfinite(e) ? e : 1e30);
  }
  return worst;
}

// Single precision carries 24 bits (6e-8); the direct product stays within
// a few units of that of its terms' size. Winograd's transforms add and
// scale up to 36 (F(4 x 4)) or 64 (F(6 x 6)) terms on either side of the
// products, so each output carries rounding errors of its whole input
// tile: an output next to a large activation (the outliers below) errs by
// a share of that activation, not of its own terms.
struct Tolerance {
  double of_terms, of_plane;
};
Tolerance TolerancesOf(int tile) { return tile == 4 ? Tolerance{4e-5, 2e-5} : Tolerance{2e-4, 4e-5}; }

TEST(Winograd, ErrorAgainstTheExactSumStaysWithinTheTolerance) {
  unsigned seed = 11;
  for (int tile : {4, 6}) {
    const Tolerance tolerance = TolerancesOf(tile);
    for (const Shape& s : kShapes) {
      const winograd::Geometry g = GeometryOf(s);
      const size_t plane = static_cast<size_t>(g.out_h) * g.out_w;
      for (const Values& v : kValues) {
        SCOPED_TRACE(testing::Message() << "F(" << tile << ") c" << s.channels << " o"
                                        << s.num_output << " " << s.height << "x" << s.width
                                        << " p" << s.pad << ", " << v.what);
        const Data d = Make(s, v, seed++);
        winograd::TransformedWeights u;
        ASSERT_TRUE(u.Prepare(tile, s.num_output, s.channels, d.weights.data()));
        std::vector<float> out(static_cast<size_t>(s.num_output) * plane, NAN);
        winograd::Forward(u, g, d.input.data(), d.bias.data(), false, 0.f, out.data());
        std::vector<double> exact, scale;
        Exact(s, d, &exact, &scale);
        EXPECT_LT(WorstError(out, exact, scale), tolerance.of_terms);
        EXPECT_LT(WorstErrorOfThePlane(out, exact, plane), tolerance.of_plane);

        // Rectified (ReLU and leaky ReLU): the ReLU layer's formula over
        // the unrectified values, to the bit.
        for (float slope : {0.f, 0.125f}) {
          std::vector<float> rectified(out.size(), NAN);
          winograd::Forward(u, g, d.input.data(), d.bias.data(), true, slope, rectified.data());
          for (size_t i = 0; i < out.size(); ++i) {
            const float want = std::max(out[i], 0.f) + slope * std::min(out[i], 0.f);
            ASSERT_EQ(std::memcmp(&rectified[i], &want, sizeof want), 0)
                << "element " << i << " slope " << slope;
          }
        }
      }
    }
  }
}

// Sizes the transform refuses.
TEST(Winograd, PrepareRefusesOtherTilesAndEmptySizes) {
  const std::vector<float> w(9 * 4, 1.f);
  winograd::TransformedWeights u;
  EXPECT_TRUE(u.Prepare(4, 2, 2, w.data()));
  EXPECT_FALSE(u.Prepare(2, 2, 2, w.data()));
  EXPECT_EQ(u.tile(), 0);
  EXPECT_FALSE(u.Prepare(4, 0, 2, w.data()));
  EXPECT_FALSE(u.Prepare(6, 2, 2, nullptr));
}

// ---- The vector variants side by side.

// One sample through one variant's kernels, cut into chunks of `chunk`
// tiles; V and P on 64-byte boundaries, as the engine lays them out.
void RunKernels(const kernels::WinogradKernels& kern, const winograd::TransformedWeights& u,
                const winograd::Geometry& g, const Data& d, bool rectify, float slope, int chunk,
                float* out) {
  const int m = u.tile(), points = (m + 2) * (m + 2);
  const int tiles_x = (g.out_w + m - 1) / m;
  const int tiles = tiles_x * ((g.out_h + m - 1) / m);
  for (int first = 0; first < tiles; first += chunk) {
    kernels::WinogradChunk k{};
    k.tile = m;
    k.input = d.input.data();
    k.channels = g.channels;
    k.height = g.height;
    k.width = g.width;
    k.pad_h = g.pad_h;
    k.pad_w = g.pad_w;
    k.output = out;
    k.num_output = g.num_output;
    k.out_h = g.out_h;
    k.out_w = g.out_w;
    k.tiles_x = tiles_x;
    k.first_tile = first;
    k.count = std::min(chunk, tiles - first);
    k.stride = (k.count + kern.tile_panel - 1) / kern.tile_panel * kern.tile_panel;
    k.U = u.data();
    k.v_point = static_cast<size_t>(g.channels) * k.stride + 32;
    k.p_point = static_cast<size_t>(g.num_output) * k.stride + 32;
    std::vector<float> v(points * k.v_point + 16);
    std::vector<float> p(points * k.p_point + 16, NAN);
    auto align = [](float* f) {
      return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(f) + 63) & ~uintptr_t{63});
    };
    k.V = align(v.data());
    k.P = align(p.data());
    k.bias = d.bias.data();
    k.rectify = rectify;
    k.slope = slope;
    kern.input(k, 0, g.channels);
    kern.product(k, 0, points);
    kern.output(k, 0, g.num_output);
  }
}

// Every vector variant this processor runs gives the AVX2 kernels' bits:
// the same transform formulas lane by lane and each product summed over
// the channels in the same order, whatever the register tile. Nothing is
// written past the output.
TEST(WinogradKernels, EveryVectorVariantGivesTheAvx2Bits) {
  using kernels::Isa;
  const Isa widest = kernels::Choose(kernels::Supported(), nullptr, nullptr);
  if (widest < Isa::kAvx512) GTEST_SKIP() << "one vector variant runs here";
  const kernels::WinogradKernels* base = kernels::Of(Isa::kAvx2).winograd;
  const kernels::WinogradKernels* wide = kernels::Of(Isa::kAvx512).winograd;
  ASSERT_TRUE(base && wide);
  // Beside kShapes: output channels past whole register tiles (4, 8, and
  // 12 of 8 + 4), many tile panels, a plane narrower than a row load,
  // padding wider than a tile (tiles that start right of the image).
  std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.push_back({20, 12, 41, 57, 1});
  shapes.push_back({7, 4, 6, 5, 1});
  shapes.push_back({33, 20, 64, 48, 0});
  shapes.push_back({9, 10, 12, 7, 5});
  unsigned seed = 101;
  constexpr size_t kGuard = 32;
  for (int tile : {4, 6}) {
    for (const Shape& s : shapes) {
      const winograd::Geometry g = GeometryOf(s);
      const size_t size = static_cast<size_t>(s.num_output) * g.out_h * g.out_w;
      for (const Values* v : {&kValues[0], &kValues[2]}) {
        const Data d = Make(s, *v, seed++);
        winograd::TransformedWeights u;
        ASSERT_TRUE(u.Prepare(tile, s.num_output, s.channels, d.weights.data()));
        for (int chunk : {1 << 20, 37}) {
          for (bool rectify : {false, true}) {
            SCOPED_TRACE(testing::Message() << "F(" << tile << ") c" << s.channels << " o"
                                            << s.num_output << " " << s.height << "x" << s.width
                                            << " p" << s.pad << " chunk " << chunk << " rectify "
                                            << rectify << ", " << v->what);
            std::vector<float> want(size + kGuard, 7.f), got(size + kGuard, 7.f);
            RunKernels(base[tile == 6], u, g, d, rectify, 0.125f, chunk, want.data());
            RunKernels(wide[tile == 6], u, g, d, rectify, 0.125f, chunk, got.data());
            ASSERT_EQ(std::memcmp(want.data(), got.data(), size * sizeof(float)), 0);
            for (size_t i = size; i < size + kGuard; ++i) ASSERT_EQ(got[i], 7.f) << "past the end";
            std::vector<double> exact, scale;
            Exact(s, d, &exact, &scale);
            // Not the same wrong values: within the tolerance against the
            // channel's largest output (outputs deep in a wide padding have
            // only a few small terms of their own, and err by a share of
            // the activations in their tile).
            if (!rectify) {
              EXPECT_LT(WorstErrorOfThePlane({got.begin(), got.begin() + size}, exact,
                                             static_cast<size_t>(g.out_h) * g.out_w),
                        TolerancesOf(tile).of_plane);
            }
          }
        }
      }
    }
  }
}

// ---- Through the layer.

std::shared_ptr<Layer<float>> ConvLayer(int num_output, int pad, int group) {
  ConvConfig config;
  config.num_output = num_output;
  config.kernel = {3};
  config.pad = {pad};
  config.group = group;
  return LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord("Convolution", config));
}

void Fill(Blob<float>* blob, std::mt19937& gen, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  float* p = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count(); ++i) p[i] = u(gen);
}

// A shape the engine runs by Winograd's form on every variant.
const Shape kLayerShape{64, 64, 28, 28, 1};

TEST(WinogradLayer, IsChosenForLargeLayersAndNotForFewChannelsOrSmallPlanes) {
  EXPECT_NE(winograd::ChooseTile(GeometryOf(kLayerShape)), 0);
  EXPECT_EQ(winograd::ChooseTile(GeometryOf({3, 16, 112, 112, 1})), 0);
  EXPECT_EQ(winograd::ChooseTile(GeometryOf({64, 64, 5, 5, 1})), 0);
}

// Off, a layer gives the direct product's bits: those of the same layer
// run as one half of a two-group layer (never Winograd's form) over two
// copies of its input. On, it gives Winograd's values, within the
// tolerance of the exact sums, on every sample.
TEST(WinogradLayer, TheSwitchChoosesBetweenTheDirectBitsAndWinogradsValues) {
  WinogradSetting restore;
  const Shape& s = kLayerShape;
  std::mt19937 gen(5);
  Blob<float> bottom(2, s.channels, s.height, s.width), top;
  Fill(&bottom, gen, -1, 1);
  auto layer = ConvLayer(s.num_output, s.pad, 1);
  layer->SetUp({&bottom}, {&top});
  Fill(layer->blobs()[0].get(), gen, -0.2f, 0.2f);
  Fill(layer->blobs()[1].get(), gen, -1, 1);

  // The two-group twin: input channels (x, x), weights (w, w), bias (b, b).
  Blob<float> twin_bottom(2, 2 * s.channels, s.height, s.width), twin_top;
  const size_t plane = static_cast<size_t>(s.channels) * s.height * s.width;
  for (int n = 0; n < 2; ++n) {
    for (int half = 0; half < 2; ++half) {
      std::memcpy(twin_bottom.mutable_cpu_data() + (2 * n + half) * plane,
                  bottom.cpu_data() + n * plane, plane * sizeof(float));
    }
  }
  auto twin = ConvLayer(2 * s.num_output, s.pad, 2);
  twin->SetUp({&twin_bottom}, {&twin_top});
  const int wcount = layer->blobs()[0]->count();
  for (int half = 0; half < 2; ++half) {
    std::memcpy(twin->blobs()[0]->mutable_cpu_data() + half * wcount, layer->blobs()[0]->cpu_data(),
                wcount * sizeof(float));
    std::memcpy(twin->blobs()[1]->mutable_cpu_data() + half * s.num_output,
                layer->blobs()[1]->cpu_data(), s.num_output * sizeof(float));
  }
  twin->Forward({&twin_bottom}, {&twin_top});
  const size_t out_sample = static_cast<size_t>(s.num_output) * s.height * s.width;

  Caffe::set_winograd(false);
  layer->Forward({&bottom}, {&top});
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(std::memcmp(top.cpu_data() + n * out_sample, twin_top.cpu_data() + 2 * n * out_sample,
                          out_sample * sizeof(float)),
              0)
        << "sample " << n;
  }

  Caffe::set_winograd(true);
  layer->Forward({&bottom}, {&top});
  EXPECT_NE(std::memcmp(top.cpu_data(), twin_top.cpu_data(), out_sample * sizeof(float)), 0)
      << "the direct product's bits with the switch on";
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(testing::Message() << "sample " << n);
    Data d;
    d.input.assign(bottom.cpu_data() + n * plane, bottom.cpu_data() + (n + 1) * plane);
    d.weights.assign(layer->blobs()[0]->cpu_data(), layer->blobs()[0]->cpu_data() + wcount);
    d.bias.assign(layer->blobs()[1]->cpu_data(), layer->blobs()[1]->cpu_data() + s.num_output);
    std::vector<double> exact, scale;
    Exact(s, d, &exact, &scale);
    const std::vector<float> got(top.cpu_data() + n * out_sample,
                                 top.cpu_data() + (n + 1) * out_sample);
    EXPECT_LT(WorstError(got, exact, scale), TolerancesOf(4).of_terms);
  }
}

// Weights rewritten in place between passes are transformed again.
TEST(WinogradLayer, WeightsChangedInPlaceAreTransformedAgain) {
  WinogradSetting restore;
  Caffe::set_winograd(true);
  const Shape& s = kLayerShape;
  std::mt19937 gen(9);
  Blob<float> bottom(1, s.channels, s.height, s.width), top;
  Fill(&bottom, gen, -1, 1);
  auto layer = ConvLayer(s.num_output, s.pad, 1);
  layer->SetUp({&bottom}, {&top});
  Fill(layer->blobs()[1].get(), gen, -1, 1);
  Data d;
  d.input.assign(bottom.cpu_data(), bottom.cpu_data() + bottom.count());
  d.bias.assign(layer->blobs()[1]->cpu_data(), layer->blobs()[1]->cpu_data() + s.num_output);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    Blob<float>& w = *layer->blobs()[0];
    if (pass < 2) {
      Fill(&w, gen, -0.2f, 0.2f);
    } else {
      w.mutable_cpu_data()[w.count() / 2] += 1.f;  // one weight only
    }
    layer->Forward({&bottom}, {&top});
    d.weights.assign(w.cpu_data(), w.cpu_data() + w.count());
    std::vector<double> exact, scale;
    Exact(s, d, &exact, &scale);
    const std::vector<float> got(top.cpu_data(), top.cpu_data() + top.count());
    EXPECT_LT(WorstError(got, exact, scale), TolerancesOf(4).of_terms);
  }
}

// The switch starts as VYZEL_WINOGRAD says (CTest runs this once more with
// VYZEL_WINOGRAD=0): on unless it is one of the words for off.
TEST(WinogradSwitch, StartsAsTheEnvironmentSays) {
  const char* text = std::getenv("VYZEL_WINOGRAD");
  const std::string word = text ? text : "";
  const bool off = word == "0" || word == "off" || word == "OFF" || word == "false" || word == "no";
  EXPECT_EQ(Caffe::winograd(), !off) << "VYZEL_WINOGRAD=" << word;
}

}  // namespace
}  // namespace caffe
