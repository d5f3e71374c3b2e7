// The small-depth direct convolution, AVX-512F: blocks of eight output
// channels by up to three vectors of sixteen output columns (twenty-four
// accumulators), the whole depth summed in registers from the split input
// rows (direct_common.hpp), the row's last vector stored under a lane mask.
#include <cstdint>

#include "caffe/kernels/avx512.hpp"
#include "caffe/kernels/direct_common.hpp"

namespace caffe {
namespace kernels {
namespace avx512 {

namespace {

using direct::RowJob;

constexpr int kRows = 8;
// Columns a vector of the sums; the split writes sixteens.
constexpr int kLanes = 8;
constexpr int kSplit = 16;
constexpr int kVectors = 3;

inline __mmask8 Lanes8(int n) {
  return n >= 8 ? static_cast<__mmask8>(0xFF)
                : n <= 0 ? static_cast<__mmask8>(0) : static_cast<__mmask8>((1u << n) - 1u);
}

VYZEL_TARGET_AVX512 inline __m256 Rectify(__m256 x, __m256 slope) {
  const __m256 zero = _mm256_setzero_ps();
  return _mm256_add_ps(_mm256_max_ps(zero, x), _mm256_mul_ps(slope, _mm256_min_ps(zero, x)));
}

VYZEL_TARGET_AVX512 void Split(const float* x, int width, int pad, int stride, long long span,
                               float* dst) {
  if (stride == 1) {
    for (long long j0 = 0; j0 < span; j0 += kSplit) {
      const long long u0 = j0 - pad;
      if (u0 >= 0 && u0 + kSplit <= width) {
        _mm512_storeu_ps(dst + j0, _mm512_loadu_ps(x + u0));
      } else {
        direct::SplitColumns(x, width, pad, 1, span, j0, j0 + kSplit, dst);
      }
    }
  } else if (stride == 2) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    for (long long j0 = 0; j0 < span; j0 += kSplit) {
      const long long u0 = 2 * j0 - pad;
      if (u0 >= 0 && u0 + 2 * kSplit <= width) {
        const __m512 a = _mm512_loadu_ps(x + u0);
        const __m512 b = _mm512_loadu_ps(x + u0 + kSplit);
        _mm512_storeu_ps(dst + j0, _mm512_permutex2var_ps(a, even, b));
        _mm512_storeu_ps(dst + span + j0, _mm512_permutex2var_ps(a, odd, b));
      } else {
        direct::SplitColumns(x, width, pad, 2, span, j0, j0 + kSplit, dst);
      }
    }
  } else {
    direct::SplitColumns(x, width, pad, stride, span, 0, span, dst);
  }
}

// Columns [ow, ow + n) of the block's output row, n in (8 (V - 1), 8 V].
// Each accumulator is one chain of fused multiply-adds from zero over the
// depth in order, as the product's tile runs it; then the bias and the
// rectifier as the tile's store applies them (the tile's multiply by an
// alpha of 1 changes no bit of a finished sum and is left out).
template <int V>
VYZEL_TARGET_AVX512 inline void Columns(const RowJob& job, int ow, int n) {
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
        _mm256_mask_storeu_ps(out + kLanes * v, Lanes8(n - kLanes * v), y);
      }
    }
  }
}

VYZEL_TARGET_AVX512 void Row(const RowJob& job) {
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
  static constexpr int kRows = avx512::kRows;
  static constexpr int kLanes = avx512::kLanes;
  static void Split(const float* x, int width, int pad, int stride, long long span, float* dst) {
    avx512::Split(x, width, pad, stride, span, dst);
  }
  static void Row(const RowJob& job) { avx512::Row(job); }
};

}  // namespace

bool DirectConv(const DirectConvArgs& args) { return direct::Run<Variant>(args); }

}  // namespace avx512
}  // namespace kernels
}  // namespace caffe
