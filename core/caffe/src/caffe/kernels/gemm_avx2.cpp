// The packed matrix product, AVX2 + FMA: a 4 x 24 register tile (twelve
// accumulators of eight lanes), its panel packing, and the gather of a
// convolution's column panels straight from the image.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "caffe/kernels/avx2.hpp"
#include "caffe/util/parallel.hpp"

namespace caffe {
namespace kernels {
namespace avx2 {

using blocked::ConvImage;
using blocked::Output;
using blocked::kDepthBlock;
using gemm::Aligned;
using gemm::Run;
using gemm::RoundUp;
using gemm::Span;
using gemm::TileOut;

namespace {

constexpr int MR = blocked::kRowsPerTile;
constexpr int NR = blocked::kColsPerTile;
// Floats of packed A kept per block of rows: the block stays in the L2
// cache while every column panel passes over it.
constexpr long kABlockFloats = 48 * 1024;
// Floats of packed B per block of columns, kept in the L2 cache beside it.
constexpr long kBBlockFloats = 8 * 1024;

// Lanes [0, n) on, the rest off, for n in 0..8.
VYZEL_TARGET_AVX2 inline __m256i LaneMask(int n) {
  static const int32_t table[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8 - n));
}

VYZEL_TARGET_AVX2 inline __m256 Finish(__m256 acc, __m256 old, const TileOut& t) {
  const __m256 va = _mm256_set1_ps(t.alpha);
  if (t.mode == kOverwrite) return _mm256_mul_ps(va, acc);
  if (t.mode == kScale) old = _mm256_mul_ps(_mm256_set1_ps(t.beta), old);
  return _mm256_fmadd_ps(va, acc, old);
}

VYZEL_TARGET_AVX2 inline void StoreRow(float* c, __m256 a0, __m256 a1, __m256 a2, int n, const TileOut& t,
                     int row) {
  const __m256 bias = t.bias ? _mm256_set1_ps(t.bias[row]) : _mm256_setzero_ps();
  const __m256 slope = _mm256_set1_ps(t.slope);
  const __m256 acc[3] = {a0, a1, a2};
  for (int v = 0; v < 3; ++v) {
    const int lanes = n - 8 * v;
    if (lanes <= 0) break;
    float* p = c + 8 * v;
    if (lanes >= 8) {
      const __m256 old = t.mode == kOverwrite ? _mm256_setzero_ps() : _mm256_loadu_ps(p);
      __m256 r = Finish(acc[v], old, t);
      if (t.bias) r = _mm256_add_ps(r, bias);
      if (t.rectify) r = Rectify(r, slope);
      _mm256_storeu_ps(p, r);
    } else {
      const __m256i mask = LaneMask(lanes);
      const __m256 old =
          t.mode == kOverwrite ? _mm256_setzero_ps() : _mm256_maskload_ps(p, mask);
      __m256 r = Finish(acc[v], old, t);
      if (t.bias) r = _mm256_add_ps(r, bias);
      if (t.rectify) r = Rectify(r, slope);
      _mm256_maskstore_ps(p, mask, r);
    }
  }
}

}  // namespace

VYZEL_TARGET_AVX2 __attribute__((noinline)) void Tile(int kc, const float* a, const float* b, float* c, long ldc, int m, int n,
                 const TileOut& t) {
  __m256 c00 = _mm256_setzero_ps(), c01 = c00, c02 = c00;
  __m256 c10 = c00, c11 = c00, c12 = c00;
  __m256 c20 = c00, c21 = c00, c22 = c00;
  __m256 c30 = c00, c31 = c00, c32 = c00;
#pragma GCC unroll 4
  for (int k = 0; k < kc; ++k) {
    const __m256 b0 = _mm256_load_ps(b);
    const __m256 b1 = _mm256_load_ps(b + 8);
    const __m256 b2 = _mm256_load_ps(b + 16);
    __m256 av = _mm256_broadcast_ss(a);
    c00 = _mm256_fmadd_ps(av, b0, c00);
    c01 = _mm256_fmadd_ps(av, b1, c01);
    c02 = _mm256_fmadd_ps(av, b2, c02);
    av = _mm256_broadcast_ss(a + 1);
    c10 = _mm256_fmadd_ps(av, b0, c10);
    c11 = _mm256_fmadd_ps(av, b1, c11);
    c12 = _mm256_fmadd_ps(av, b2, c12);
    av = _mm256_broadcast_ss(a + 2);
    c20 = _mm256_fmadd_ps(av, b0, c20);
    c21 = _mm256_fmadd_ps(av, b1, c21);
    c22 = _mm256_fmadd_ps(av, b2, c22);
    av = _mm256_broadcast_ss(a + 3);
    c30 = _mm256_fmadd_ps(av, b0, c30);
    c31 = _mm256_fmadd_ps(av, b1, c31);
    c32 = _mm256_fmadd_ps(av, b2, c32);
    a += MR;
    b += NR;
  }
  StoreRow(c, c00, c01, c02, n, t, 0);
  if (m > 1) StoreRow(c + ldc, c10, c11, c12, n, t, 1);
  if (m > 2) StoreRow(c + 2 * ldc, c20, c21, c22, n, t, 2);
  if (m > 3) StoreRow(c + 3 * ldc, c30, c31, c32, n, t, 3);
}

namespace {

// Rows [i0, i0 + mc) and depth [k0, k0 + kc) of op(A) into panels of MR
// rows: panel p holds, step by step, the MR values of rows i0 + MR p ...;
// rows past M are zero.
VYZEL_TARGET_AVX2 void PackABlock(bool trans, int M, const float* A, int lda, int i0, int mc, int k0, int kc,
                float* dst) {
  for (int p = 0; p < mc; p += MR) {
    const int rows = std::min(MR, M - (i0 + p));
    float* d = dst + static_cast<size_t>(p) * kc;
    if (!trans) {
      gemm::PackAPanelByRows<MR>(A, lda, i0 + p, rows, k0, kc, d);
    } else {
      const float* src = A + static_cast<size_t>(k0) * lda + i0 + p;
      for (int k = 0; k < kc; ++k, d += MR, src += lda) {
        if (rows == MR) {
          _mm_storeu_ps(d, _mm_loadu_ps(src));
        } else {
          for (int r = 0; r < MR; ++r) d[r] = r < rows ? src[r] : 0.f;
        }
      }
    }
  }
}

// Depth [k0, k0 + kc) and columns [j0, j0 + nb) of op(B) as consecutive
// column panels of kc steps of NR values each, the last one zero past nb.
// Stored rows are read along their length, one row after the other.
VYZEL_TARGET_AVX2 void PackBMatrix(bool trans, const float* B, int ldb, int k0, int kc, int j0, int nb,
                 float* dst) {
  const size_t panel = static_cast<size_t>(kc) * NR;
  if (!trans) {
    const float* src = B + static_cast<size_t>(k0) * ldb + j0;
    for (int k = 0; k < kc; ++k, src += ldb) {
      float* d = dst + static_cast<size_t>(k) * NR;
      int j = 0;
      for (; j + NR <= nb; j += NR, d += panel) {
        _mm256_store_ps(d, _mm256_loadu_ps(src + j));
        _mm256_store_ps(d + 8, _mm256_loadu_ps(src + j + 8));
        _mm256_store_ps(d + 16, _mm256_loadu_ps(src + j + 16));
      }
      if (j < nb) {
        int t = 0;
        for (; j + t < nb; ++t) d[t] = src[j + t];
        for (; t < NR; ++t) d[t] = 0.f;
      }
    }
    return;
  }
  gemm::PackBTransposed<NR>(B, ldb, k0, kc, j0, nb, dst);
}

// The panel writers below store whole vectors and may write up to 7 floats
// past the end of what they are asked for: the panel is written in order,
// so what they overwrite is written again afterwards, and the panel buffer
// has room past its last row (masked stores are slow on some cores; masked
// loads keep the reads inside the image).

// n zeros, n <= NR.
VYZEL_TARGET_AVX2 inline void Zero(float* d, int n) {
  // Spelt out: a loop here becomes a call to memset.
  const __m256 z = _mm256_setzero_ps();
  if (n > 0) _mm256_storeu_ps(d, z);
  if (n > 8) _mm256_storeu_ps(d + 8, z);
  if (n > 16) _mm256_storeu_ps(d + 16, z);
}

// n contiguous floats, n <= NR.
VYZEL_TARGET_AVX2 inline void CopyRun(const float* src, float* dst, int n) {
  if (n == NR) {
    _mm256_storeu_ps(dst, _mm256_loadu_ps(src));
    _mm256_storeu_ps(dst + 8, _mm256_loadu_ps(src + 8));
    _mm256_storeu_ps(dst + 16, _mm256_loadu_ps(src + 16));
    return;
  }
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(dst + i, _mm256_loadu_ps(src + i));
  if (i < n) _mm256_storeu_ps(dst + i, _mm256_maskload_ps(src + i, LaneMask(n - i)));
}

// n floats at stride 2 from src, whose row holds `avail` floats from src on.
VYZEL_TARGET_AVX2 inline void CopyRun2(const float* src, long long avail, float* dst, int n) {
  int i = 0;
  for (; i + 8 <= n && 2LL * i + 16 <= avail; i += 8) {
    const __m256 a = _mm256_loadu_ps(src + 2 * i);
    const __m256 b = _mm256_loadu_ps(src + 2 * i + 8);
    const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    _mm256_storeu_ps(dst + i, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                  _mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0))));
  }
  for (; i < n; ++i) dst[i] = src[2 * i];
}

// Measured against Eigen 3.4, the fallback, which is compiled for the
// whole program's target.
bool Preferred(int M, int N, int K) {
#if defined(__AVX2__) && defined(__FMA__)
  // Eigen with the same vectors (a build for AVX2 machines only): below a
  // dozen steps of depth the tiles' stores dominate and Eigen's rank-k
  // update is faster, and so is Eigen where the last column panel would
  // leave more than a fifth of the tiles' columns empty (a 7 x 7 plane: 49
  // columns in 72).
  return M >= MR && N >= NR && K >= 12 && 4 * RoundUp(N, NR) <= 5 * static_cast<size_t>(N);
#else
  // Eigen for the portable baseline (SSE, no fused multiply-add) reaches
  // about half the tile's speed: the tile wins from two rows, half a column
  // panel and two steps of depth on (a 7 x 7 plane: 55 GFLOP/s against 31;
  // depth 8: 55 against 26), and loses only on single rows and on fewer
  // than a dozen columns.
  return M >= 2 && N >= NR / 2 && K >= 2;
#endif
}

#define VYZEL_GEMM_TARGET VYZEL_TARGET_AVX2
#include "caffe/kernels/gemm_driver.inc"
#undef VYZEL_GEMM_TARGET

}  // namespace

const GemmKernels kGemm{MR, &Preferred, &PackA, &Gemm, &GemmPacked, &GemmConv};

}  // namespace avx2
}  // namespace kernels
}  // namespace caffe
