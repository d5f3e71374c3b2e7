#include "caffe/util/blocked_gemm.hpp"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "caffe/kernels/kernels.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {
namespace {

// Multiples of 1/8 in [-9/8, 9/8]: every product and every partial sum of
// the sizes below is exact in float, so any blocking and summation order
// must give the naive double result exactly.
std::vector<float> Eighths(size_t n, int seed) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(static_cast<int>((i * 37 + static_cast<size_t>(seed) * 11) % 19) - 9) / 8.f;
  }
  return v;
}

struct Shape {
  int M, N, K;
};

// Edge sizes: single rows, columns and depth; sizes off the 4 x 24 and the
// 8 x 48 tiles (one column over, one under, a sixteen over); depths over one
// and two block boundaries; more rows than one packed block of A holds.
const Shape kShapes[] = {{1, 1, 1},    {4, 24, 1},  {5, 25, 3},     {3, 30, 7},  {7, 1, 5},
                         {8, 48, 256}, {9, 50, 257}, {13, 47, 600}, {2, 97, 33}, {260, 26, 200},
                         {17, 71, 1},  {8, 32, 9},  {15, 63, 40},   {16, 33, 300}, {11, 49, 17},
                         {8, 95, 64},  {24, 144, 5}};

// op(X)(r, c) of a row-major matrix with row stride ld, stored rows x cols or
// (transposed) cols x rows.
double At(const std::vector<float>& m, bool transposed, int ld, int r, int c) {
  return transposed ? m[static_cast<size_t>(c) * ld + r] : m[static_cast<size_t>(r) * ld + c];
}

struct Scalars {
  float alpha, beta;
};

// Every transposition, alpha and beta (0 overwrites, 1 accumulates, others
// scale), strides wider than the rows, an optional row bias; the padding of
// C past N stays untouched.
TEST(BlockedGemm, MatchesANaiveDoubleProduct) {
  if (!blocked::Available()) GTEST_SKIP() << "no AVX2 + FMA kernel in this build";
  const Scalars scalars[] = {{1.f, 0.f}, {1.5f, 1.f}, {-0.5f, 0.5f}, {1.f, -2.f}};
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  for (const Shape& s : kShapes) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool ta = flags & 1, tb = flags & 2;
      for (const Scalars& sc : scalars) {
        for (bool with_bias : {false, true}) {
          SCOPED_TRACE(testing::Message() << s.M << "x" << s.N << "x" << s.K << " ta" << ta
                                          << " tb" << tb << " alpha" << sc.alpha << " beta"
                                          << sc.beta << " bias" << with_bias);
          const int lda = (ta ? s.M : s.K) + 3, ldb = (tb ? s.K : s.N) + 1, ldc = s.N + 5;
          const std::vector<float> A = Eighths(static_cast<size_t>(ta ? s.K : s.M) * lda, 1);
          const std::vector<float> B = Eighths(static_cast<size_t>(tb ? s.N : s.K) * ldb, 2);
          const std::vector<float> bias = Eighths(static_cast<size_t>(s.M), 4);
          std::vector<float> C = Eighths(static_cast<size_t>(s.M) * ldc, 3);
          // Beta 0 must not read C: stale NaNs are overwritten.
          if (sc.beta == 0.f) {
            for (int i = 0; i < s.M; ++i) C[static_cast<size_t>(i) * ldc] = kNaN;
          }
          const std::vector<float> C0 = C;
          blocked::Gemm(ta, tb, s.M, s.N, s.K, A.data(), lda, B.data(), ldb,
                        blocked::Output{C.data(), ldc, sc.alpha, sc.beta,
                                        with_bias ? bias.data() : nullptr});
          for (int i = 0; i < s.M; ++i) {
            for (int j = 0; j < ldc; ++j) {
              const size_t at = static_cast<size_t>(i) * ldc + j;
              if (j >= s.N) {
                ASSERT_EQ(C[at], C0[at]) << "padding " << i << "," << j;
                continue;
              }
              double sum = 0;
              for (int k = 0; k < s.K; ++k) sum += At(A, ta, lda, i, k) * At(B, tb, ldb, k, j);
              double want = sc.alpha * sum + (sc.beta == 0.f ? 0.0 : sc.beta * double(C0[at]));
              if (with_bias) want += bias[static_cast<size_t>(i)];
              ASSERT_EQ(C[at], want) << i << "," << j;
            }
          }
        }
      }
    }
  }
}

// No rows or no columns touch nothing; packed A of either orientation gives
// the product that packing on the fly gives.
TEST(BlockedGemm, PackedOperandAndEmptyShapes) {
  if (!blocked::Available()) GTEST_SKIP() << "no AVX2 + FMA kernel in this build";
  std::vector<float> C(8, 7.f);
  const std::vector<float> A = Eighths(64, 1), B = Eighths(64, 2);
  blocked::Gemm(false, false, 0, 4, 4, A.data(), 4, B.data(), 4, {C.data(), 4, 1.f, 0.f, nullptr});
  blocked::Gemm(false, false, 2, 0, 4, A.data(), 4, B.data(), 4, {C.data(), 4, 1.f, 0.f, nullptr});
  blocked::Gemm(false, false, 2, 4, 0, A.data(), 4, B.data(), 4, {C.data(), 4, 1.f, 0.f, nullptr});
  EXPECT_EQ(C, std::vector<float>(8, 7.f));

  for (const Shape& s : kShapes) {
    for (bool ta : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.M << "x" << s.N << "x" << s.K << " ta" << ta);
      const std::vector<float> a = Eighths(static_cast<size_t>(s.M) * s.K, 5);
      const std::vector<float> b = Eighths(static_cast<size_t>(s.K) * s.N, 6);
      blocked::PackedA packed;
      ASSERT_TRUE(packed.Pack(ta, s.M, s.K, a.data(), ta ? s.M : s.K));
      EXPECT_EQ(packed.rows(), s.M);
      EXPECT_EQ(packed.depth(), s.K);
      std::vector<float> want(static_cast<size_t>(s.M) * s.N), got(want.size());
      blocked::Gemm(ta, false, s.M, s.N, s.K, a.data(), ta ? s.M : s.K, b.data(), s.N,
                    {want.data(), s.N, 1.f, 0.f, nullptr});
      blocked::Gemm(packed, false, s.N, b.data(), s.N, {got.data(), s.N, 1.f, 0.f, nullptr});
      EXPECT_EQ(got, want);
    }
  }
  blocked::PackedA bad;
  EXPECT_FALSE(bad.Pack(false, -1, 4, A.data(), 4));
  EXPECT_EQ(bad.rows(), 0);
}

struct ConvShape {
  int channels, height, width, kernel_h, kernel_w, pad_h, pad_w, stride_h, stride_w, dilation;
  int out_channels;

  int OutH() const { return (height + 2 * pad_h - (dilation * (kernel_h - 1) + 1)) / stride_h + 1; }
  int OutW() const { return (width + 2 * pad_w - (dilation * (kernel_w - 1) + 1)) / stride_w + 1; }
  int Depth() const { return channels * kernel_h * kernel_w; }
};

// The product over the image equals weights x the im2col columns; cases
// with output rows shorter than a tile (column panels that span several
// rows), strides 2 and 3, dilation, padding wider than the kernel, a
// single output position, and depths over a block boundary.
TEST(BlockedGemm, ConvolutionColumnsGatheredFromTheImage) {
  if (!blocked::Available()) GTEST_SKIP() << "no AVX2 + FMA kernel in this build";
  const ConvShape shapes[] = {
      {3, 9, 11, 3, 3, 1, 1, 1, 1, 1, 5},   {2, 30, 31, 3, 3, 1, 1, 1, 1, 1, 8},
      {4, 13, 40, 3, 3, 1, 1, 2, 2, 1, 4},  {3, 17, 29, 5, 3, 2, 1, 3, 3, 1, 6},
      {2, 12, 27, 3, 3, 2, 2, 1, 1, 2, 4},  {1, 5, 5, 3, 3, 4, 4, 1, 1, 1, 4},
      {2, 3, 3, 3, 3, 0, 0, 1, 1, 1, 7},    {32, 10, 26, 3, 3, 1, 1, 1, 1, 1, 12},
      {5, 7, 50, 1, 7, 0, 3, 1, 2, 1, 9},
  };
  for (const ConvShape& s : shapes) {
    SCOPED_TRACE(testing::Message() << "c" << s.channels << " " << s.height << "x" << s.width
                                    << " k" << s.kernel_h << "x" << s.kernel_w << " s"
                                    << s.stride_h << "x" << s.stride_w << " p" << s.pad_h << "x"
                                    << s.pad_w << " d" << s.dilation);
    const int out_h = s.OutH(), out_w = s.OutW();
    const int K = s.Depth(), N = out_h * out_w, M = s.out_channels;
    const std::vector<float> image = Eighths(static_cast<size_t>(s.channels) * s.height * s.width, 7);
    const std::vector<float> weights = Eighths(static_cast<size_t>(M) * K, 8);
    const std::vector<float> bias = Eighths(static_cast<size_t>(M), 9);
    blocked::PackedA packed;
    ASSERT_TRUE(packed.Pack(false, M, K, weights.data(), K));
    const blocked::ConvImage g{image.data(), s.channels, s.height, s.width,
                               s.kernel_h, s.kernel_w, s.pad_h, s.pad_w,
                               s.stride_h, s.stride_w, s.dilation, s.dilation, out_h, out_w};
    std::vector<float> got(static_cast<size_t>(M) * N, std::numeric_limits<float>::quiet_NaN());
    blocked::Gemm(packed, g, {got.data(), N, 1.f, 0.f, bias.data()});
    for (int o = 0; o < M; ++o) {
      for (int oh = 0; oh < out_h; ++oh) {
        for (int ow = 0; ow < out_w; ++ow) {
          double sum = 0;
          for (int c = 0; c < s.channels; ++c) {
            for (int kh = 0; kh < s.kernel_h; ++kh) {
              for (int kw = 0; kw < s.kernel_w; ++kw) {
                const int ih = oh * s.stride_h - s.pad_h + kh * s.dilation;
                const int iw = ow * s.stride_w - s.pad_w + kw * s.dilation;
                if (ih < 0 || ih >= s.height || iw < 0 || iw >= s.width) continue;
                sum += double(weights[((static_cast<size_t>(o) * s.channels + c) * s.kernel_h + kh) * s.kernel_w + kw]) *
                       image[(static_cast<size_t>(c) * s.height + ih) * s.width + iw];
              }
            }
          }
          ASSERT_EQ(got[static_cast<size_t>(o) * N + oh * out_w + ow], sum + bias[static_cast<size_t>(o)])
              << o << " " << oh << "," << ow;
        }
      }
    }
  }
}

// caffe_cpu_gemm hands the shapes the kernel wins on to it and keeps the
// flag rules: every pair other than the three plain/transposed ones reads
// both operands transposed.
TEST(BlockedGemm, ThroughTheEngineRoutineWithEveryFlagPair) {
  const int M = 12, N = 40, K = 13;
  const std::vector<float> A = Eighths(M * K, 1), B = Eighths(K * N, 2);
  const CBLAS_TRANSPOSE values[] = {CblasNoTrans, CblasTrans, CblasConjTrans};
  for (CBLAS_TRANSPOSE fa : values) {
    for (CBLAS_TRANSPOSE fb : values) {
      const bool plain_pair = (fa == CblasNoTrans && (fb == CblasNoTrans || fb == CblasTrans)) ||
                              (fa == CblasTrans && fb == CblasNoTrans);
      const bool ta = plain_pair ? fa == CblasTrans : true;
      const bool tb = plain_pair ? fb == CblasTrans : true;
      std::vector<float> C(static_cast<size_t>(M) * N, 1.f);
      caffe_cpu_gemm<float>(fa, fb, M, N, K, 2.f, A.data(), B.data(), 1.f, C.data());
      for (int i = 0; i < M; ++i) {
        for (int j = 0; j < N; ++j) {
          double sum = 0;
          for (int k = 0; k < K; ++k) sum += At(A, ta, ta ? M : K, i, k) * At(B, tb, tb ? K : N, k, j);
          ASSERT_EQ(C[static_cast<size_t>(i) * N + j], 2 * sum + 1) << fa << "," << fb;
        }
      }
    }
  }
}

// Values with full mantissas, so that any other order or rounding of the
// sums would show in the last bits.
std::vector<float> Irregular(size_t n, unsigned seed) {
  std::vector<float> v(n);
  unsigned x = seed * 2654435761u + 1u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = static_cast<float>(static_cast<int>(x >> 8) - (1 << 23)) / 3.7e6f;
  }
  return v;
}

// Every variant's product sums each element as the first one does (the
// depth blocks in order, one chain of fused multiply-adds each) whatever
// its tile: the three forms give the first variant's bits, on shapes off
// every tile, with the scalars, a bias and a leaky ReLU.
TEST(BlockedGemm, EveryVariantGivesTheFirstVariantsBits) {
  using kernels::Isa;
  const int widest = static_cast<int>(kernels::Choose(kernels::Supported(), nullptr, nullptr));
  const kernels::GemmKernels* first = nullptr;
  int compared = 0;
  for (int v = 0; v <= widest; ++v) {
    const kernels::GemmKernels* k = kernels::Of(static_cast<Isa>(v)).gemm;
    if (!k) continue;
    if (!first) {
      first = k;
      continue;
    }
    ++compared;
    SCOPED_TRACE(kernels::IsaName(static_cast<Isa>(v)));
    // The shapes above, and an A too large to be packed whole before the
    // product starts (each piece then packs its own blocks).
    std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.push_back({1030, 50, 1030});
    for (const Shape& s : shapes) {
      for (int flags = 0; flags < 4; ++flags) {
        const bool ta = flags & 1, tb = flags & 2;
        SCOPED_TRACE(testing::Message() << s.M << "x" << s.N << "x" << s.K << " ta" << ta
                                        << " tb" << tb);
        const int lda = (ta ? s.M : s.K) + 1, ldb = (tb ? s.K : s.N) + 2, ldc = s.N + 3;
        const std::vector<float> A = Irregular(static_cast<size_t>(ta ? s.K : s.M) * lda, 1);
        const std::vector<float> B = Irregular(static_cast<size_t>(tb ? s.N : s.K) * ldb, 2);
        const std::vector<float> bias = Irregular(static_cast<size_t>(s.M), 3);
        const std::vector<float> C0 = Irregular(static_cast<size_t>(s.M) * ldc, 4);
        std::vector<float> want = C0, got = C0;
        blocked::Output out{want.data(), ldc, 0.75f, -1.25f, bias.data(), true, 0.125f};
        first->gemm(ta, tb, s.M, s.N, s.K, A.data(), lda, B.data(), ldb, out);
        out.C = got.data();
        k->gemm(ta, tb, s.M, s.N, s.K, A.data(), lda, B.data(), ldb, out);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);

        std::vector<float> packed(
            (static_cast<size_t>(s.M) + k->rows_per_tile - 1) / k->rows_per_tile * k->rows_per_tile *
            static_cast<size_t>(s.K));
        k->pack_a(ta, s.M, s.K, A.data(), lda, packed.data());
        got = C0;
        k->gemm_packed(packed.data(), s.M, s.K, tb, s.N, B.data(), ldb, out);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
      }
    }
    // The gathered columns: stride 1 and 2 (the vector paths), 3, padding
    // and short rows.
    const ConvShape convs[] = {{3, 19, 37, 3, 3, 1, 1, 1, 1, 1, 9}, {4, 21, 45, 3, 3, 1, 1, 2, 2, 1, 17},
                               {2, 12, 27, 3, 3, 2, 2, 1, 1, 2, 8}, {3, 17, 29, 5, 3, 2, 1, 3, 3, 1, 6},
                               {5, 7, 70, 1, 7, 0, 3, 1, 2, 1, 11}};
    for (const ConvShape& c : convs) {
      const int out_h = c.OutH(), out_w = c.OutW();
      const int K = c.Depth(), N = out_h * out_w, M = c.out_channels;
      SCOPED_TRACE(testing::Message() << "conv " << c.height << "x" << c.width << " s" << c.stride_w);
      const std::vector<float> image = Irregular(static_cast<size_t>(c.channels) * c.height * c.width, 5);
      const std::vector<float> weights = Irregular(static_cast<size_t>(M) * K, 6);
      const blocked::ConvImage g{image.data(), c.channels, c.height, c.width, c.kernel_h, c.kernel_w,
                                 c.pad_h, c.pad_w, c.stride_h, c.stride_w, c.dilation, c.dilation,
                                 out_h, out_w};
      std::vector<float> want(static_cast<size_t>(M) * N), got(want.size());
      for (const kernels::GemmKernels* kk : {first, k}) {
        std::vector<float> packed((static_cast<size_t>(M) + kk->rows_per_tile - 1) / kk->rows_per_tile *
                                  kk->rows_per_tile * static_cast<size_t>(K));
        kk->pack_a(false, M, K, weights.data(), K, packed.data());
        kk->gemm_conv(packed.data(), M, K, g,
                      {(kk == first ? want : got).data(), N, 1.f, 0.f, nullptr, true, 0.f});
      }
      ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
    }
  }
  if (compared == 0) GTEST_SKIP() << "one variant with a product on this machine";
}

// Sets OpenCV's thread count for a scope, restoring it after.
class Threads {
 public:
  explicit Threads(int n) : saved_(cv::getNumThreads()) { cv::setNumThreads(n); }
  ~Threads() { cv::setNumThreads(saved_); }

 private:
  int saved_;
};

// On one thread the product runs its pieces in one go on the calling
// thread, each asking for the next one's operands ahead, on several the
// pieces apart: both give the same bits (Irregular values, where any other
// order of sums would show), and on one thread the
// exact sum of the naive product (Eighths, where every partial sum is
// exact). The shapes span several depth
// blocks, several blocks of B and pieces, both layouts of B, an A too large
// to be packed whole, and gathered columns of stride 1 and 2.
TEST(BlockedGemm, OneThreadAndManyGiveTheSameBitsOnLargeShapes) {
  using kernels::Isa;
  const int widest = static_cast<int>(kernels::Choose(kernels::Supported(), nullptr, nullptr));
  int compared = 0;
  struct Case {
    int M, N, K;
    bool tb;
  };
  const Case cases[] = {{128, 784, 1152, false}, {64, 3136, 576, true}, {20, 2003, 300, false},
                        {1100, 150, 1000, false}};
  const ConvShape convs[] = {{32, 50, 70, 3, 3, 1, 1, 1, 1, 1, 40},
                             {40, 61, 47, 3, 3, 1, 1, 2, 2, 1, 24}};
  for (int v = 0; v <= widest; ++v) {
    const kernels::GemmKernels* k = kernels::Of(static_cast<Isa>(v)).gemm;
    if (!k) continue;
    ++compared;
    SCOPED_TRACE(kernels::IsaName(static_cast<Isa>(v)));
    for (const Case& s : cases) {
      SCOPED_TRACE(testing::Message() << s.M << "x" << s.N << "x" << s.K << " tb" << s.tb);
      const int ldb = s.tb ? s.K : s.N;
      const auto run = [&](int threads, const std::vector<float>& A, const std::vector<float>& B,
                           float beta) {
        const Threads scope(threads);
        std::vector<float> C = Irregular(static_cast<size_t>(s.M) * s.N, 4);
        k->gemm(false, s.tb, s.M, s.N, s.K, A.data(), s.K, B.data(), ldb,
                {C.data(), s.N, 1.f, beta, nullptr, false, 0.f});
        return C;
      };
      {
        const std::vector<float> A = Irregular(static_cast<size_t>(s.M) * s.K, 1);
        const std::vector<float> B = Irregular(static_cast<size_t>(s.K) * s.N, 2);
        const std::vector<float> one = run(1, A, B, 0.5f), many = run(8, A, B, 0.5f);
        ASSERT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
      }
      if (s.M * static_cast<long long>(s.N) * s.K > 200000000LL) continue;  // the naive sum's time
      const std::vector<float> A = Eighths(static_cast<size_t>(s.M) * s.K, 1);
      const std::vector<float> B = Eighths(static_cast<size_t>(s.K) * s.N, 2);
      const std::vector<float> one = run(1, A, B, 0.f);
      for (int i = 0; i < s.M; ++i) {
        for (int j = 0; j < s.N; ++j) {
          double sum = 0;
          for (int kk = 0; kk < s.K; ++kk) sum += At(A, false, s.K, i, kk) * At(B, s.tb, ldb, kk, j);
          ASSERT_EQ(one[static_cast<size_t>(i) * s.N + j], sum) << i << "," << j;
        }
      }
    }
    for (const ConvShape& c : convs) {
      const int out_h = c.OutH(), out_w = c.OutW();
      const int K = c.Depth(), N = out_h * out_w, M = c.out_channels;
      SCOPED_TRACE(testing::Message() << "conv " << c.height << "x" << c.width << " s" << c.stride_w);
      const std::vector<float> image = Irregular(static_cast<size_t>(c.channels) * c.height * c.width, 5);
      const std::vector<float> weights = Irregular(static_cast<size_t>(M) * K, 6);
      std::vector<float> packed((static_cast<size_t>(M) + k->rows_per_tile - 1) / k->rows_per_tile *
                                k->rows_per_tile * static_cast<size_t>(K));
      k->pack_a(false, M, K, weights.data(), K, packed.data());
      const blocked::ConvImage g{image.data(), c.channels, c.height, c.width, c.kernel_h, c.kernel_w,
                                 c.pad_h, c.pad_w, c.stride_h, c.stride_w, c.dilation, c.dilation,
                                 out_h, out_w};
      std::vector<float> one(static_cast<size_t>(M) * N), many(one.size());
      {
        const Threads scope(1);
        k->gemm_conv(packed.data(), M, K, g, {one.data(), N, 1.f, 0.f, nullptr, true, 0.f});
      }
      {
        const Threads scope(8);
        k->gemm_conv(packed.data(), M, K, g, {many.data(), N, 1.f, 0.f, nullptr, true, 0.f});
      }
      ASSERT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
    }
  }
  if (compared == 0) GTEST_SKIP() << "no variant with a product on this machine";
}

}  // namespace
}  // namespace caffe
