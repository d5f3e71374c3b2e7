// The packed matrix product, AVX-512F: an 8 x 48 register tile (twenty-four
// accumulators of sixteen lanes), its panel packing, and the gather of a
// convolution's column panels straight from the image. Partial rows and
// panels go through lane masks (loads under a mask never touch the memory
// of the lanes that are off, so nothing here reads or writes past what it
// is given).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "caffe/kernels/avx512.hpp"
#include "caffe/util/parallel.hpp"

namespace caffe {
namespace kernels {
namespace avx512 {

using blocked::ConvImage;
using blocked::Output;
using blocked::kDepthBlock;
using gemm::Aligned;
using gemm::Run;
using gemm::RoundUp;
using gemm::Span;
using gemm::TileOut;
using gemm::kAccumulate;
using gemm::kOverwrite;
using gemm::kScale;

namespace {

// An 8 x 48 tile: per step of depth three loads of B and eight broadcasts
// of A feed twenty-four fused multiply-adds (a 12 x 32 tile did no better
// on the shapes of bench/caffe, and pads a 64- or 128-row product to more
// rows).
constexpr int MR = 8;
// Vectors of sixteen columns across the tile.
constexpr int NV = 3;
constexpr int NR = 16 * NV;
static_assert(MR * NV + NV + 1 <= 32, "the tile's accumulators, B vectors and A value fit the registers");
// Floats of packed A kept per block of rows: the block stays in the L2
// cache while every column panel passes over it.
constexpr long kABlockFloats = 64 * 1024;
// Floats of packed B per block of columns, kept in the L2 cache beside it:
// enough for a whole piece of columns (two to four panels) at full depth, so
// each stored row of B is read in one stretch.
constexpr long kBBlockFloats = 48 * 1024;

// Lanes [0, n) of sixteen on; n below 0 is none, above 16 all.
inline __mmask16 Lanes(int n) {
  return n >= 16 ? static_cast<__mmask16>(0xFFFF)
                 : n <= 0 ? static_cast<__mmask16>(0) : static_cast<__mmask16>((1u << n) - 1u);
}

// The tile's store (gemm::TileOut), as the AVX2 tile's: the same
// operations lane by lane, so a product summed in the same order rounds the
// same way.

// max(x, 0) + slope * min(x, 0), NaN, -0 and infinities as the ReLU
// layer's std::max and std::min treat them.
VYZEL_TARGET_AVX512 inline __m512 Rectify(__m512 x, __m512 slope) {
  const __m512 zero = _mm512_setzero_ps();
  return _mm512_add_ps(_mm512_max_ps(zero, x), _mm512_mul_ps(slope, _mm512_min_ps(zero, x)));
}

VYZEL_TARGET_AVX512 inline __m512 Finish(__m512 acc, __m512 old, const TileOut& t) {
  const __m512 va = _mm512_set1_ps(t.alpha);
  if (t.mode == kOverwrite) return _mm512_mul_ps(va, acc);
  if (t.mode == kScale) old = _mm512_mul_ps(_mm512_set1_ps(t.beta), old);
  return _mm512_fmadd_ps(va, acc, old);
}

VYZEL_TARGET_AVX512 inline void StoreRow(float* c, const __m512* acc, int n, const TileOut& t,
                                         int row) {
  const __m512 bias = t.bias ? _mm512_set1_ps(t.bias[row]) : _mm512_setzero_ps();
  const __m512 slope = _mm512_set1_ps(t.slope);
  for (int v = 0; v < NV; ++v) {
    const int lanes = n - 16 * v;
    if (lanes <= 0) break;
    float* p = c + 16 * v;
    const __mmask16 mask = Lanes(lanes);
    const __m512 old = t.mode == kOverwrite ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(mask, p);
    __m512 r = Finish(acc[v], old, t);
    if (t.bias) r = _mm512_add_ps(r, bias);
    if (t.rectify) r = Rectify(r, slope);
    _mm512_mask_storeu_ps(p, mask, r);
  }
}

// One step of depth: the tile's accumulators += the step's MR values of A
// times its NR values of B.
VYZEL_TARGET_AVX512 inline void Step(const float* a, const float* b, __m512 (&acc)[MR][NV]) {
  __m512 bv[NV];
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) bv[v] = _mm512_load_ps(b + 16 * v);
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r) {
    const __m512 av = _mm512_set1_ps(a[r]);
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) acc[r][v] = _mm512_fmadd_ps(av, bv[v], acc[r][v]);
  }
}

// C (rows [0, m), columns [0, n) of an MR x NR tile, row stride ldc) from kc
// steps of packed A (MR values a step) and of packed B (NR values a step,
// 64-byte aligned). Every accumulator is one chain of fused multiply-adds
// from zero over the steps in order, whatever the tile's shape.
VYZEL_TARGET_AVX512 __attribute__((noinline)) void Tile(int kc, const float* a, const float* b,
                                                        float* c, long ldc, int m, int n,
                                                        const TileOut& t) {
  __m512 acc[MR][NV];
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r) {
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) acc[r][v] = _mm512_setzero_ps();
  }
  // The first steps also ask for the tile's lines of C, one a step, so the
  // store at the end finds them in the L1 cache: a large C (a layer's whole
  // top) is in no cache by then, and asked for all at once the lines would
  // stall the loop on the few misses the core keeps in flight. Each row's
  // stretch is NV sixteens and its last float (a row need not start on a
  // line).
  constexpr int kLinesPerRow = NV + 1;
  const int asked = std::min(kc, m * kLinesPerRow);
  int k = 0;
  for (; k < asked; ++k, a += MR, b += NR) {
    const int r = k / kLinesPerRow, v = k % kLinesPerRow;
    const int col = std::min(16 * v, n - 1);
    _mm_prefetch(reinterpret_cast<const char*>(c + r * ldc + col), _MM_HINT_T0);
    Step(a, b, acc);
  }
#pragma GCC unroll 2
  for (; k < kc; ++k, a += MR, b += NR) Step(a, b, acc);
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r) {
    if (r < m) StoreRow(c + r * ldc, acc[r], n, t, r);
  }
}

// Rows [i0, i0 + mc) and depth [k0, k0 + kc) of op(A) into panels of MR
// rows: panel p holds, step by step, the MR values of rows i0 + MR p ...;
// rows past M are zero.
VYZEL_TARGET_AVX512 void PackABlock(bool trans, int M, const float* A, int lda, int i0, int mc,
                                    int k0, int kc, float* dst) {
  for (int p = 0; p < mc; p += MR) {
    const int rows = std::min(MR, M - (i0 + p));
    float* d = dst + static_cast<size_t>(p) * kc;
    if (!trans) {
      gemm::PackAPanelByRows<MR>(A, lda, i0 + p, rows, k0, kc, d);
    } else {
      const float* src = A + static_cast<size_t>(k0) * lda + i0 + p;
      const __mmask16 mask = Lanes(rows), all = Lanes(MR);
      for (int k = 0; k < kc; ++k, d += MR, src += lda) {
        _mm512_mask_storeu_ps(d, all, _mm512_maskz_loadu_ps(mask, src));
      }
    }
  }
}

// Depth [k0, k0 + kc) and columns [j0, j0 + nb) of op(B) as consecutive
// column panels of kc steps of NR values each, the last one zero past nb.
// Stored rows are read along their length, one row after the other.
VYZEL_TARGET_AVX512 void PackBMatrix(bool trans, const float* B, int ldb, int k0, int kc, int j0,
                                     int nb, float* dst) {
  const size_t panel = static_cast<size_t>(kc) * NR;
  if (!trans) {
    const float* src = B + static_cast<size_t>(k0) * ldb + j0;
    for (int k = 0; k < kc; ++k, src += ldb) {
      float* d = dst + static_cast<size_t>(k) * NR;
      int j = 0;
      for (; j + NR <= nb; j += NR, d += panel) {
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) _mm512_store_ps(d + 16 * v, _mm512_loadu_ps(src + j + 16 * v));
      }
      if (j < nb) {
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) {
          _mm512_store_ps(d + 16 * v, _mm512_maskz_loadu_ps(Lanes(nb - j - 16 * v), src + j + 16 * v));
        }
      }
    }
    return;
  }
  gemm::PackBTransposed<NR>(B, ldb, k0, kc, j0, nb, dst);
}

// n zeros, n <= NR.
VYZEL_TARGET_AVX512 inline void Zero(float* d, int n) {
  const __m512 z = _mm512_setzero_ps();
  for (int v = 0; 16 * v < n; ++v) _mm512_mask_storeu_ps(d + 16 * v, Lanes(n - 16 * v), z);
}

// n contiguous floats, n <= NR: whole sixteens by plain loads and stores,
// only the tail under a mask.
VYZEL_TARGET_AVX512 inline void CopyRun(const float* src, float* dst, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(dst + i, _mm512_loadu_ps(src + i));
  if (i < n) {
    const __mmask16 m = Lanes(n - i);
    _mm512_mask_storeu_ps(dst + i, m, _mm512_maskz_loadu_ps(m, src + i));
  }
}

// n floats at stride 2 from src (n <= NR), reading only the 2 n - 1 floats
// the run covers, so `avail` is not needed. Sixteen at a time come from two
// plain loads that overlap by one float (s[0, 16) and s[15, 31)): a masked
// load there, cut at the run's last float, stalls the gather by about half
// on this case's cores. Only a short tail goes through masked loads.
VYZEL_TARGET_AVX512 inline void CopyRun2(const float* src, long long /*avail*/, float* dst, int n) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 17, 19, 21, 23, 25, 27, 29, 31);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const float* s = src + 2 * i;
    _mm512_storeu_ps(dst + i, _mm512_permutex2var_ps(_mm512_loadu_ps(s), even,
                                                      _mm512_loadu_ps(s + 15)));
  }
  if (i < n) {
    const int count = n - i;
    const int reads = 2 * count - 1;
    const float* s = src + 2 * i;
    const __m512i pairs =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512 a = _mm512_maskz_loadu_ps(Lanes(reads), s);
    const __m512 b = _mm512_maskz_loadu_ps(Lanes(reads - 16), s + 16);
    _mm512_mask_storeu_ps(dst + i, Lanes(count), _mm512_permutex2var_ps(a, pairs, b));
  }
}

// Measured against Eigen 3.4, the fallback, which is compiled for the
// whole program's target (bench/caffe/math_functions_bench, VYZEL_CPU=avx512).
bool Preferred(int M, int N, int K) {
#if defined(__AVX2__) && defined(__FMA__)
  // Eigen with fused multiply-adds of its own (a build for wider machines
  // only): the AVX2 tile's rule, on this tile's sizes.
  return M >= MR && N >= NR && K >= 12 && 4 * RoundUp(N, NR) <= 5 * static_cast<size_t>(N);
#else
  // Eigen for the portable baseline (SSE, no fused multiply-add) reaches
  // a quarter to two fifths of the tile's speed on one core, a 7 x 7 plane
  // (49 columns in 64) and depth 4 included; the AVX2 variant's rule for
  // this Eigen (single rows and fewer than a dozen columns stay with it)
  // holds here too.
  return M >= 2 && N >= 12 && K >= 2;
#endif
}

#define VYZEL_GEMM_TARGET VYZEL_TARGET_AVX512
#include "caffe/kernels/gemm_driver.inc"
#undef VYZEL_GEMM_TARGET

}  // namespace

const GemmKernels kGemm{MR, &Preferred, &PackA, &Gemm, &GemmPacked, &GemmConv};

}  // namespace avx512
}  // namespace kernels
}  // namespace caffe
