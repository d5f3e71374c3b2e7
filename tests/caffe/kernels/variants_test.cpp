// Every wider variant the machine runs, against the definitions that the
// layers' portable paths follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Small integers with many ties, and a few NaNs.
std::vector<float> TieValues(size_t n, unsigned seed, bool with_nan) {
  std::mt19937 gen(seed);
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(static_cast<int>(gen() % 7) - 3) * 0.37f;
  if (with_nan) {
    for (size_t i = 5; i < n; i += 23) v[i] = std::numeric_limits<float>::quiet_NaN();
  }
  return v;
}

struct PoolCase {
  int width, height, kernel_w, stride, origin, hstart, hend;
};

// Windows wholly inside the row, as the pooling layer hands them over.
int InnerCount(const PoolCase& c) {
  return (c.width - c.kernel_w - c.origin) / c.stride + 1;
}

const PoolCase kPoolCases[] = {
    {37, 9, 3, 1, 0, 1, 4}, {37, 9, 3, 2, 1, 0, 3}, {64, 5, 2, 2, 0, 2, 4},
    {70, 4, 3, 3, 2, 0, 4},       {29, 3, 1, 1, 0, 0, 1}, {90, 6, 5, 4, 1, 1, 6},
    {16, 2, 2, 1, 3, 0, 2},
};

TEST(KernelVariants, PoolingRowsEqualTheWindowDefinitionsBitForBit) {
  const std::vector<const Kernels*> variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  for (const Kernels* k : variants) {
    for (const PoolCase& c : kPoolCases) {
      SCOPED_TRACE(testing::Message() << IsaName(k->isa) << " width " << c.width << " kernel "
                                      << c.kernel_w << " stride " << c.stride);
      const int count = InnerCount(c);
      const std::vector<float> plane =
          TieValues(static_cast<size_t>(c.width) * c.height, static_cast<unsigned>(c.width), true);
      const PoolRow row{plane.data(), c.width, c.kernel_w, c.stride, c.origin, c.hstart, c.hend,
                        count};
      std::vector<float> max_out(count, 99.f), ave_out(count, 99.f), mask(count, 99.f);
      std::vector<int> where(count, 99);
      const float pool_size = static_cast<float>((c.hend - c.hstart) * c.kernel_w);
      const int done_max = k->max_pool_row(row, max_out.data(), where.data());
      const int done_mask = k->max_pool_row_mask(row, max_out.data(), mask.data());
      const int done_ave = k->ave_pool_row(row, pool_size, ave_out.data());
      // The kernels take whole blocks of eight and leave the rest.
      EXPECT_EQ(done_max, count / 8 * 8);
      EXPECT_EQ(done_mask, done_max);
      EXPECT_EQ(done_ave, done_max);
      for (int j = 0; j < count; ++j) {
        float best = -3.4028234663852886e38f, sum = 0.f;
        int best_at = -1;
        for (int h = c.hstart; h < c.hend; ++h) {
          for (int t = 0; t < c.kernel_w; ++t) {
            const int at = h * c.width + c.origin + j * c.stride + t;
            const float v = plane[static_cast<size_t>(at)];
            if (v > best) {
              best = v;
              best_at = at;
            }
            sum += v;
          }
        }
        if (j < done_max) {
          EXPECT_EQ(Bits(max_out[j]), Bits(best)) << "window " << j;
          EXPECT_EQ(where[j], best_at) << "window " << j;
          EXPECT_EQ(mask[j], static_cast<float>(best_at)) << "window " << j;
          EXPECT_EQ(Bits(ave_out[j]), Bits(sum / pool_size)) << "window " << j;
        } else {
          EXPECT_EQ(max_out[j], 99.f);
          EXPECT_EQ(where[j], 99);
          EXPECT_EQ(ave_out[j], 99.f);
        }
      }
    }
  }
}

struct DwCase {
  int channels, height, width, kernel_h, kernel_w, pad_h, pad_w, stride_h, stride_w,
      dilation_h, dilation_w;
  bool bias;
};

int Extent(int in, int k, int p, int s, int d) { return (in + 2 * p - (d * (k - 1) + 1)) / s + 1; }

// The shifted 3 x 3 form (widths a multiple of eight and not), strides 1
// and 2, dilation, wide and asymmetric kernels, padding wider than the
// kernel's reach, a row of exactly eight outputs, rows wide enough for
// several runs of blocks (of sixteen outputs too) ending in a partial one.
const DwCase kDwCases[] = {
    {2, 5, 150, 3, 3, 1, 1, 1, 1, 1, 1, true},  {2, 5, 301, 3, 3, 1, 1, 2, 2, 1, 1, true},
    {1, 4, 211, 3, 5, 1, 2, 1, 1, 1, 1, false},
    {3, 10, 16, 3, 3, 1, 1, 1, 1, 1, 1, true},  {2, 9, 21, 3, 3, 1, 1, 1, 1, 1, 1, false},
    {2, 12, 70, 3, 3, 1, 1, 1, 1, 1, 1, true},  {3, 11, 23, 3, 3, 1, 1, 2, 2, 1, 1, true},
    {2, 9, 30, 3, 3, 2, 2, 1, 1, 2, 2, true},   {2, 13, 29, 5, 5, 2, 2, 1, 1, 1, 1, false},
    {2, 7, 40, 1, 7, 0, 3, 1, 2, 1, 1, true},   {1, 6, 8, 3, 3, 1, 1, 1, 1, 1, 1, true},
    {2, 8, 19, 2, 4, 0, 0, 2, 1, 1, 1, true},   {2, 5, 12, 3, 3, 4, 4, 1, 1, 1, 1, true},
    // Several output rows a pass: row groups that end short (7 rows), no
    // and wide vertical padding, a last block one lane short of full.
    {2, 7, 31, 3, 3, 1, 1, 1, 1, 1, 1, true},   {2, 9, 47, 3, 3, 0, 1, 1, 1, 1, 1, true},
    {1, 6, 33, 3, 3, 3, 1, 1, 1, 1, 1, false},
    // Stride 2 over rows split into even and odd columns: odd and even
    // widths, one kernel row, a vertical stride of 1, wide rows, and tall
    // dilated kernels reading rows far apart, on planes tall enough for the
    // split rows to go round their ring several times.
    {2, 9, 113, 3, 3, 1, 1, 2, 2, 1, 1, true},  {2, 8, 64, 3, 3, 1, 1, 2, 2, 1, 1, false},
    {1, 5, 17, 1, 3, 0, 1, 1, 2, 1, 1, true},   {2, 6, 200, 3, 3, 2, 1, 1, 2, 1, 1, true},
    {2, 14, 40, 5, 3, 4, 1, 1, 2, 2, 1, true},  {1, 40, 24, 5, 3, 4, 1, 1, 2, 2, 1, true},
    {2, 37, 50, 3, 3, 1, 1, 2, 2, 1, 1, true},
};

// The ReLU folded into the stores: off, plain, leaky.
struct DwRectify {
  bool on;
  float slope;
};
const DwRectify kDwRectify[] = {{false, 0.f}, {true, 0.f}, {true, 0.25f}};

TEST(KernelVariants, DepthwiseEqualsTheTapsInKernelOrderWithFusedRounding) {
  const std::vector<const Kernels*> variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  for (const Kernels* k : variants) {
    for (const DwCase& c : kDwCases) {
      for (const DwRectify& relu : kDwRectify) {
        SCOPED_TRACE(testing::Message() << IsaName(k->isa) << " " << c.height << "x" << c.width
                                        << " kernel " << c.kernel_h << "x" << c.kernel_w
                                        << " stride " << c.stride_w << " relu " << relu.on << " slope "
                                        << relu.slope);
        const int out_h = Extent(c.height, c.kernel_h, c.pad_h, c.stride_h, c.dilation_h);
        const int out_w = Extent(c.width, c.kernel_w, c.pad_w, c.stride_w, c.dilation_w);
        std::mt19937 gen(static_cast<unsigned>(c.width * 31 + c.kernel_w));
        std::uniform_real_distribution<float> dist(-1.f, 1.f);
        std::vector<float> in(static_cast<size_t>(c.channels) * c.height * c.width);
        std::vector<float> w(static_cast<size_t>(c.channels) * c.kernel_h * c.kernel_w);
        std::vector<float> bias(static_cast<size_t>(c.channels));
        for (float& v : in) v = dist(gen);
        for (float& v : w) v = dist(gen);
        for (float& v : bias) v = dist(gen);
        const size_t out_count = static_cast<size_t>(c.channels) * out_h * out_w;
        std::vector<float> out(out_count + 16, 1234.f);
        const DepthwiseArgs args{in.data(), w.data(), c.bias ? bias.data() : nullptr, out.data(),
                                 c.channels, c.height, c.width, out_h, out_w, c.kernel_h,
                                 c.kernel_w, c.pad_h, c.pad_w, c.stride_h, c.stride_w,
                                 c.dilation_h, c.dilation_w, relu.on, relu.slope};
        ASSERT_TRUE(k->depthwise(args));
        for (int ch = 0; ch < c.channels; ++ch) {
          for (int oh = 0; oh < out_h; ++oh) {
            for (int ow = 0; ow < out_w; ++ow) {
              float acc = 0.f;
              for (int kh = 0; kh < c.kernel_h; ++kh) {
                const int ih = oh * c.stride_h - c.pad_h + kh * c.dilation_h;
                if (ih < 0 || ih >= c.height) continue;
                for (int kw = 0; kw < c.kernel_w; ++kw) {
                  const int iw = ow * c.stride_w - c.pad_w + kw * c.dilation_w;
                  if (iw < 0 || iw >= c.width) continue;
                  acc = std::fma(w[(static_cast<size_t>(ch) * c.kernel_h + kh) * c.kernel_w + kw],
                                 in[(static_cast<size_t>(ch) * c.height + ih) * c.width + iw], acc);
                }
              }
              if (c.bias) acc += bias[static_cast<size_t>(ch)];
              if (relu.on) acc = std::max(acc, 0.f) + relu.slope * std::min(acc, 0.f);
              const size_t at = (static_cast<size_t>(ch) * out_h + oh) * out_w + ow;
              ASSERT_EQ(Bits(out[at]), Bits(acc)) << "channel " << ch << " at " << oh << "," << ow;
            }
          }
        }
        for (size_t i = out_count; i < out.size(); ++i) ASSERT_EQ(out[i], 1234.f);
      }
    }
  }
}

// Geometries outside the kernel's forms are declined and nothing is written.
TEST(KernelVariants, DepthwiseDeclinesWhatItDoesNotCover) {
  const std::vector<const Kernels*> variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  std::vector<float> in(1000, 1.f), w(100, 1.f), out(1000, 7.f);
  for (const Kernels* k : variants) {
    const DepthwiseArgs stride3{in.data(), w.data(), nullptr, out.data(), 1, 10, 30, 8, 10,
                                3, 3, 0, 0, 1, 3, 1, 1};
    EXPECT_FALSE(k->depthwise(stride3));
    const DepthwiseArgs narrow{in.data(), w.data(), nullptr, out.data(), 1, 10, 7, 8, 5,
                               3, 3, 0, 0, 1, 1, 1, 1};
    EXPECT_FALSE(k->depthwise(narrow));
    for (float v : out) ASSERT_EQ(v, 7.f);
  }
}

// Multiples of 1/8: every product and partial sum below is exact in float,
// so any order of summation gives the double result exactly.
TEST(KernelVariants, DenseProductIsExactOnExactValues) {
  const std::vector<const Kernels*> variants = WiderVariants();
  if (variants.empty()) GTEST_SKIP() << "this machine runs the baseline only";
  struct Shape {
    int M, N, K;
  };
  const Shape shapes[] = {{1, 1, 1},  {1, 9, 7},    {1, 33, 600}, {2, 8, 8},
                          {3, 5, 513}, {5, 17, 100}, {16, 4, 1030}};
  for (const Kernels* k : variants) {
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message() << IsaName(k->isa) << " " << s.M << "x" << s.N << "x" << s.K);
      std::vector<float> x(static_cast<size_t>(s.M) * s.K), w(static_cast<size_t>(s.N) * s.K);
      for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(static_cast<int>(i * 7 % 19) - 9) / 8.f;
      for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(static_cast<int>(i * 5 % 17) - 8) / 8.f;
      std::vector<float> y(static_cast<size_t>(s.M) * s.N, 99.f);
      k->dense(x.data(), w.data(), s.M, s.N, s.K, y.data());
      for (int m = 0; m < s.M; ++m) {
        for (int n = 0; n < s.N; ++n) {
          double expected = 0;
          for (int t = 0; t < s.K; ++t) {
            expected += static_cast<double>(x[static_cast<size_t>(m) * s.K + t]) *
                        w[static_cast<size_t>(n) * s.K + t];
          }
          ASSERT_EQ(y[static_cast<size_t>(m) * s.N + n], static_cast<float>(expected))
              << m << "," << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kernels
}  // namespace caffe
