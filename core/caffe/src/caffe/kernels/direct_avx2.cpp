// The small-depth direct convolution, AVX2 + FMA: blocks of four output
// channels by up to three vectors of eight output columns (twelve
// accumulators, the product tile's shape), the whole depth summed in
// registers from the split input rows (direct_common.hpp), the row's last
// vector stored under a lane mask.
#include <cstdint>

#include "caffe/kernels/avx2.hpp"
#include "caffe/kernels/direct_common.hpp"

namespace caffe {
namespace kernels {
namespace avx2 {

// Vectors of eight; the AVX-512 kernel splits its rows with this too (on
// the cores measured, the sixteen-lane form of the split was the slower).
VYZEL_TARGET_AVX2 void SplitRow(const float* x, int width, int pad, int stride, long long span,
                                float* dst) {
  constexpr int kSplitLanes = 8;
  if (stride == 1) {
    for (long long j0 = 0; j0 < span; j0 += kSplitLanes) {
      const long long u0 = j0 - pad;
      if (u0 >= 0 && u0 + kSplitLanes <= width) {
        _mm256_storeu_ps(dst + j0, _mm256_loadu_ps(x + u0));
      } else {
        direct::SplitColumns(x, width, pad, 1, span, j0, j0 + kSplitLanes, dst);
      }
    }
  } else if (stride == 2) {
    for (long long j0 = 0; j0 < span; j0 += kSplitLanes) {
      const long long u0 = 2 * j0 - pad;
      if (u0 >= 0 && u0 + 2 * kSplitLanes <= width) {
        const __m256 a = _mm256_loadu_ps(x + u0);
        const __m256 b = _mm256_loadu_ps(x + u0 + kSplitLanes);
        // Within each 128-bit half: a's two evens (odds), then b's; the
        // 64-bit pairs then go in order.
        const __m256 e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 o = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(dst + j0, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                       _mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0))));
        _mm256_storeu_ps(dst + span + j0, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                              _mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0))));
      } else {
        direct::SplitColumns(x, width, pad, 2, span, j0, j0 + kSplitLanes, dst);
      }
    }
  } else {
    direct::SplitColumns(x, width, pad, stride, span, 0, span, dst);
  }
}

namespace {

using direct::RowJob;

constexpr int kRows = 4;
constexpr int kLanes = 8;
constexpr int kVectors = 3;

// Lanes [0, n) on, the rest off, for n in 1..8.
VYZEL_TARGET_AVX2 inline __m256i LaneMask(int n) {
  static const int32_t table[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8 - n));
}

// Columns [ow, ow + n) of the block's output row, n in (8 (V - 1), 8 V].
// Each accumulator is one chain of fused multiply-adds from zero over the
// depth in order, as the product's tile runs it; then the bias and the
// rectifier as the tile's store applies them (the tile's multiply by an
// alpha of 1 changes no bit of a finished sum and is left out).
template <int V>
VYZEL_TARGET_AVX2 inline void Columns(const RowJob& job, int ow, int n) {
  __m256 acc[kRows][V];
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) {
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) acc[r][v] = _mm256_setzero_ps();
  }
  const float* w = job.weights;
  for (int k = 0; k < job.depth; ++k, w += kRows) {
    const float* s = job.src[k] + ow;
    __m256 x[V];
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) x[v] = _mm256_loadu_ps(s + kLanes * v);
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) {
      const __m256 b = _mm256_set1_ps(w[r]);
#pragma GCC unroll 3
      for (int v = 0; v < V; ++v) acc[r][v] = _mm256_fmadd_ps(b, x[v], acc[r][v]);
    }
  }
  const __m256 slope = _mm256_set1_ps(job.slope);
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) {
    if (r >= job.rows) break;
    float* out = job.out + job.plane * r + ow;
    const __m256 bias = job.bias ? _mm256_set1_ps(job.bias[r]) : _mm256_setzero_ps();
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) {
      __m256 y = acc[r][v];
      if (job.bias) y = _mm256_add_ps(y, bias);
      if (job.rectify) y = Rectify(y, slope);
      if (v + 1 < V) {
        _mm256_storeu_ps(out + kLanes * v, y);
      } else {
        _mm256_maskstore_ps(out + kLanes * v, LaneMask(n - kLanes * v), y);
      }
    }
  }
}

VYZEL_TARGET_AVX2 void Row(const RowJob& job) {
  int ow = 0;
  for (; ow + kVectors * kLanes <= job.out_w; ow += kVectors * kLanes) {
    Columns<kVectors>(job, ow, kVectors * kLanes);
  }
  const int rest = job.out_w - ow;
  if (rest > 2 * kLanes) {
    Columns<3>(job, ow, rest);
  } else if (rest > kLanes) {
    Columns<2>(job, ow, rest);
  } else if (rest > 0) {
    Columns<1>(job, ow, rest);
  }
}

struct Variant {
  static constexpr int kRows = avx2::kRows;
  static constexpr int kLanes = avx2::kLanes;
  static void Split(const float* x, int width, int pad, int stride, long long span, float* dst) {
    avx2::SplitRow(x, width, pad, stride, span, dst);
  }
  static void Row(const RowJob& job) { avx2::Row(job); }
};

}  // namespace

bool DirectConv(const DirectConvArgs& args) { return direct::Run<Variant>(args); }

}  // namespace avx2
}  // namespace kernels
}  // namespace caffe
