#include "caffe/util/blocked_gemm.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define VYZEL_BLOCKED_GEMM 1
#endif

namespace caffe {
namespace blocked {

#if defined(VYZEL_BLOCKED_GEMM)

namespace {

constexpr int MR = kRowsPerTile;
constexpr int NR = kColsPerTile;
// Floats of packed A kept per block of rows: the block stays in the L2
// cache while every column panel passes over it.
constexpr long kABlockFloats = 48 * 1024;

enum Mode { kOverwrite, kAccumulate, kScale };

// Per-thread scratch for the packed panels; it grows to the largest block
// seen and is kept, so products allocate only on their first use.
struct Scratch {
  std::vector<float> a;
  std::vector<float> b;
};
thread_local Scratch scratch;

float* Aligned(std::vector<float>* v, size_t n) {
  if (v->size() < n + 16) v->resize(n + 16);
  const uintptr_t p = reinterpret_cast<uintptr_t>(v->data());
  return reinterpret_cast<float*>((p + 63) & ~static_cast<uintptr_t>(63));
}

// Lanes [0, n) on, the rest off, for n in 0..8.
inline __m256i LaneMask(int n) {
  static const int32_t table[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8 - n));
}

struct TileOut {
  Mode mode;
  float alpha;
  float beta;
  const float* bias;  // per row of the tile, or null
};

inline __m256 Finish(__m256 acc, __m256 old, const TileOut& t) {
  const __m256 va = _mm256_set1_ps(t.alpha);
  if (t.mode == kOverwrite) return _mm256_mul_ps(va, acc);
  if (t.mode == kScale) old = _mm256_mul_ps(_mm256_set1_ps(t.beta), old);
  return _mm256_fmadd_ps(va, acc, old);
}

inline void StoreRow(float* c, __m256 a0, __m256 a1, __m256 a2, int n, const TileOut& t,
                     int row) {
  const __m256 bias = t.bias ? _mm256_set1_ps(t.bias[row]) : _mm256_setzero_ps();
  const __m256 acc[3] = {a0, a1, a2};
  for (int v = 0; v < 3; ++v) {
    const int lanes = n - 8 * v;
    if (lanes <= 0) break;
    float* p = c + 8 * v;
    if (lanes >= 8) {
      const __m256 old = t.mode == kOverwrite ? _mm256_setzero_ps() : _mm256_loadu_ps(p);
      __m256 r = Finish(acc[v], old, t);
      if (t.bias) r = _mm256_add_ps(r, bias);
      _mm256_storeu_ps(p, r);
    } else {
      const __m256i mask = LaneMask(lanes);
      const __m256 old =
          t.mode == kOverwrite ? _mm256_setzero_ps() : _mm256_maskload_ps(p, mask);
      __m256 r = Finish(acc[v], old, t);
      if (t.bias) r = _mm256_add_ps(r, bias);
      _mm256_maskstore_ps(p, mask, r);
    }
  }
}

// One MR x NR tile of C from kc steps of packed A (MR values per step) and
// packed B (NR values per step); rows [0, m) and columns [0, n) are stored.
inline void Tile(int kc, const float* a, const float* b, float* c, long ldc, int m, int n,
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

inline int RoundUp(int x, int to) { return (x + to - 1) / to * to; }

// Rows [i0, i0 + mc) and depth [k0, k0 + kc) of op(A) into panels of MR
// rows: panel p holds, step by step, the MR values of rows i0 + MR p ...;
// rows past M are zero.
void PackABlock(bool trans, int M, const float* A, int lda, int i0, int mc, int k0, int kc,
                float* dst) {
  for (int p = 0; p < mc; p += MR) {
    const int rows = std::min(MR, M - (i0 + p));
    float* d = dst + static_cast<size_t>(p) * kc;
    if (!trans) {
      const float* src[MR];
      for (int r = 0; r < MR; ++r) {
        src[r] = r < rows ? A + static_cast<size_t>(i0 + p + r) * lda + k0 : nullptr;
      }
      for (int k = 0; k < kc; ++k, d += MR) {
        for (int r = 0; r < MR; ++r) d[r] = src[r] ? src[r][k] : 0.f;
      }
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

// Depth [k0, k0 + kc) and columns [j0, j0 + nr) of op(B) as kc steps of NR
// values, zero past nr.
void PackBMatrix(bool trans, const float* B, int ldb, int k0, int kc, int j0, int nr,
                 float* dst) {
  if (!trans) {
    const float* src = B + static_cast<size_t>(k0) * ldb + j0;
    for (int k = 0; k < kc; ++k, src += ldb, dst += NR) {
      if (nr == NR) {
        _mm256_store_ps(dst, _mm256_loadu_ps(src));
        _mm256_store_ps(dst + 8, _mm256_loadu_ps(src + 8));
        _mm256_store_ps(dst + 16, _mm256_loadu_ps(src + 16));
      } else {
        int j = 0;
        for (; j < nr; ++j) dst[j] = src[j];
        for (; j < NR; ++j) dst[j] = 0.f;
      }
    }
    return;
  }
  for (int j = 0; j < NR; ++j) {
    if (j < nr) {
      const float* src = B + static_cast<size_t>(j0 + j) * ldb + k0;
      for (int k = 0; k < kc; ++k) dst[static_cast<size_t>(k) * NR + j] = src[k];
    } else {
      for (int k = 0; k < kc; ++k) dst[static_cast<size_t>(k) * NR + j] = 0.f;
    }
  }
}

inline void Zero(float* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = 0.f;
}

// n contiguous floats, n <= NR.
inline void CopyRun(const float* src, float* dst, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(dst + i, _mm256_loadu_ps(src + i));
  if (i < n) {
    const __m256i mask = LaneMask(n - i);
    _mm256_maskstore_ps(dst + i, mask, _mm256_maskload_ps(src + i, mask));
  }
}

// The column panel of a convolution, gathered from the image: depth
// [k0, k0 + kc) (channel, kernel row, kernel column) and output positions
// [j0, j0 + nr), laid out as PackBMatrix does.
void PackBConv(const ConvImage& g, int k0, int kc, int j0, int nr, float* dst) {
  struct Run {
    int offset, length;
    long long ih_base, iw_base;
  };
  Run runs[NR];
  int n_runs = 0;
  for (int j = j0; j < j0 + nr;) {
    const int oh = j / g.out_w, ow = j % g.out_w;
    const int length = std::min(g.out_w - ow, j0 + nr - j);
    runs[n_runs++] = {j - j0, length, static_cast<long long>(oh) * g.stride_h - g.pad_h,
                      static_cast<long long>(ow) * g.stride_w - g.pad_w};
    j += length;
  }
  const int window = g.kernel_h * g.kernel_w;
  int c = k0 / window;
  int kh = (k0 % window) / g.kernel_w;
  int kw = k0 % g.kernel_w;
  const size_t plane = static_cast<size_t>(g.height) * g.width;
  const long long sw = g.stride_w;
  for (int k = 0; k < kc; ++k, dst += NR) {
    const float* image = g.data + plane * c;
    const long long dh = static_cast<long long>(kh) * g.dilation_h;
    const long long dw = static_cast<long long>(kw) * g.dilation_w;
    for (int r = 0; r < n_runs; ++r) {
      const Run& run = runs[r];
      float* d = dst + run.offset;
      const long long ih = run.ih_base + dh;
      if (ih < 0 || ih >= g.height) {
        Zero(d, run.length);
        continue;
      }
      const float* row = image + static_cast<size_t>(ih) * g.width;
      const long long iw0 = run.iw_base + dw;
      // Positions t whose column iw0 + t * sw lies inside the row.
      long long lo = iw0 >= 0 ? 0 : (-iw0 + sw - 1) / sw;
      long long hi = iw0 > g.width - 1LL ? 0 : (g.width - 1LL - iw0) / sw + 1;
      lo = std::min<long long>(lo, run.length);
      hi = std::max(lo, std::min<long long>(hi, run.length));
      Zero(d, static_cast<int>(lo));
      if (sw == 1) {
        CopyRun(row + iw0 + lo, d + lo, static_cast<int>(hi - lo));
      } else {
        const float* src = row + iw0 + lo * sw;
        for (long long t = lo; t < hi; ++t, src += sw) d[t] = *src;
      }
      Zero(d + hi, static_cast<int>(run.length - hi));
    }
    Zero(dst + nr, NR - nr);
    if (++kw == g.kernel_w) {
      kw = 0;
      if (++kh == g.kernel_h) {
        kh = 0;
        ++c;
      }
    }
  }
}

// The loops around the tile. `a_block(k0, kc, i0, mc)` gives the packed
// panels of rows [i0, i0 + mc) for depth [k0, k0 + kc); `pack_b(k0, kc, j0,
// nr, dst)` writes one column panel.
template <class ABlock, class PackB>
void Drive(int M, int N, int K, ABlock&& a_block, PackB&& pack_b, const Output& out) {
  float* bbuf = Aligned(&scratch.b, static_cast<size_t>(kDepthBlock) * NR);
  const int n_blocks = (K + kDepthBlock - 1) / kDepthBlock;
  for (int blk = 0; blk < n_blocks; ++blk) {
    const int k0 = static_cast<int>(static_cast<long long>(K) * blk / n_blocks);
    const int k1 = static_cast<int>(static_cast<long long>(K) * (blk + 1) / n_blocks);
    const int kc = k1 - k0;
    TileOut t;
    t.alpha = out.alpha;
    t.beta = out.beta;
    t.mode = blk > 0 ? kAccumulate
                     : (out.beta == 0.f ? kOverwrite : out.beta == 1.f ? kAccumulate : kScale);
    const float* bias = blk == n_blocks - 1 ? out.row_bias : nullptr;
    const int mc_max = std::max(MR, static_cast<int>(kABlockFloats / kc) / MR * MR);
    for (int i0 = 0; i0 < M; i0 += mc_max) {
      const int mc = std::min(mc_max, M - i0);
      const float* ap = a_block(k0, kc, i0, mc);
      for (int j0 = 0; j0 < N; j0 += NR) {
        const int nr = std::min(NR, N - j0);
        pack_b(k0, kc, j0, nr, bbuf);
        for (int ir = 0; ir < mc; ir += MR) {
          const int i = i0 + ir;
          t.bias = bias ? bias + i : nullptr;
          Tile(kc, ap + static_cast<size_t>(ir) * kc, bbuf, out.C + out.ldc * i + j0, out.ldc,
               std::min(MR, M - i), nr, t);
        }
      }
    }
  }
}

// The packed block of rows [i0, ...) at depth [k0, ...) of a PackedA.
const float* PackedBlock(const PackedA& a, int k0, int kc, int i0) {
  return a.data() + static_cast<size_t>(RoundUp(a.rows(), MR)) * k0 + static_cast<size_t>(i0) * kc;
}

}  // namespace

bool Available() { return true; }

bool Preferred(int M, int N, int K) { return M >= MR && N >= NR && K >= 1; }

bool PackedA::Pack(bool transposed, int M, int K, const float* A, int lda) {
  rows_ = depth_ = 0;
  if (M < 0 || K < 0) return false;
  const size_t count = static_cast<size_t>(RoundUp(M, MR)) * static_cast<size_t>(K);
  try {
    data_.resize(count);
  } catch (const std::bad_alloc&) {
    data_.clear();
    return false;
  }
  if (count == 0) return true;
  const int n_blocks = (K + kDepthBlock - 1) / kDepthBlock;
  for (int blk = 0; blk < n_blocks; ++blk) {
    const int k0 = static_cast<int>(static_cast<long long>(K) * blk / n_blocks);
    const int k1 = static_cast<int>(static_cast<long long>(K) * (blk + 1) / n_blocks);
    PackABlock(transposed, M, A, lda, 0, M, k0, k1 - k0,
               data_.data() + static_cast<size_t>(RoundUp(M, MR)) * k0);
  }
  rows_ = M;
  depth_ = K;
  return true;
}

void Gemm(bool trans_a, bool trans_b, int M, int N, int K, const float* A, int lda,
          const float* B, int ldb, const Output& out) {
  if (M <= 0 || N <= 0 || K <= 0) return;
  float* abuf = Aligned(&scratch.a, static_cast<size_t>(kABlockFloats) + MR * kDepthBlock);
  Drive(
      M, N, K,
      [&](int k0, int kc, int i0, int mc) {
        PackABlock(trans_a, M, A, lda, i0, mc, k0, kc, abuf);
        return static_cast<const float*>(abuf);
      },
      [&](int k0, int kc, int j0, int nr, float* dst) {
        PackBMatrix(trans_b, B, ldb, k0, kc, j0, nr, dst);
      },
      out);
}

void Gemm(const PackedA& a, bool trans_b, int N, const float* B, int ldb, const Output& out) {
  if (a.rows() <= 0 || N <= 0 || a.depth() <= 0) return;
  Drive(
      a.rows(), N, a.depth(),
      [&](int k0, int kc, int i0, int) { return PackedBlock(a, k0, kc, i0); },
      [&](int k0, int kc, int j0, int nr, float* dst) {
        PackBMatrix(trans_b, B, ldb, k0, kc, j0, nr, dst);
      },
      out);
}

void Gemm(const PackedA& a, const ConvImage& image, const Output& out) {
  const long long window = static_cast<long long>(image.kernel_h) * image.kernel_w;
  const long long positions = static_cast<long long>(image.out_h) * image.out_w;
  if (a.rows() <= 0 || a.depth() <= 0 || positions <= 0 || positions > INT32_MAX ||
      window <= 0 || image.channels * window != a.depth()) {
    return;
  }
  Drive(
      a.rows(), static_cast<int>(positions), a.depth(),
      [&](int k0, int kc, int i0, int) { return PackedBlock(a, k0, kc, i0); },
      [&](int k0, int kc, int j0, int nr, float* dst) { PackBConv(image, k0, kc, j0, nr, dst); },
      out);
}

#else  // no AVX2 + FMA: the callers keep their Eigen paths.

bool Available() { return false; }
bool Preferred(int, int, int) { return false; }
bool PackedA::Pack(bool, int, int, const float*, int) {
  rows_ = depth_ = 0;
  data_.clear();
  return false;
}
void Gemm(bool, bool, int, int, int, const float*, int, const float*, int, const Output&) {}
void Gemm(const PackedA&, bool, int, const float*, int, const Output&) {}
void Gemm(const PackedA&, const ConvImage&, const Output&) {}

#endif

}  // namespace blocked
}  // namespace caffe
