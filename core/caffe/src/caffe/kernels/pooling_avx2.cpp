// Pooling rows, AVX2: eight windows at a time, each visiting its values in
// the reference path's order (rows, then columns), so the results are the
// reference path's to the bit: MAX compares only, AVE adds in the same
// order and divides once.
#include <immintrin.h>

#include "caffe/kernels/avx2.hpp"

namespace caffe {
namespace kernels {
namespace avx2 {

namespace {

constexpr int kLanes = 8;
constexpr float kLowestFloat = -3.4028234663852886e38f;

// Eight input values at src[0], src[stride], ..., src[7 * stride], reading
// no element beyond the last of them. `Stride` 0 means any stride.
template <int Stride>
VYZEL_TARGET_AVX2 inline __m256 LoadLanes(const float* src, __m256i gather_offsets) {
  if (Stride == 1) return _mm256_loadu_ps(src);
  if (Stride == 2) {
    const __m256 low = _mm256_loadu_ps(src);       // src[0..7]: lanes 0..3 at 0, 2, 4, 6
    const __m256 high = _mm256_loadu_ps(src + 7);  // src[7..14]: lanes 4..7 at 8, 10, 12, 14
    const __m256 evens = _mm256_permutevar8x32_ps(low, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    const __m256 odds = _mm256_permutevar8x32_ps(high, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
    return _mm256_blend_ps(evens, odds, 0xF0);
  }
  return _mm256_i32gather_ps(src, gather_offsets, 4);
}

VYZEL_TARGET_AVX2 inline void StorePositions(__m256i positions, int* where) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(where), positions);
}
VYZEL_TARGET_AVX2 inline void StorePositions(__m256i positions, float* where) {
  _mm256_storeu_ps(where, _mm256_cvtepi32_ps(positions));
}

VYZEL_TARGET_AVX2 inline __m256i LaneOffsets(int stride) {
  return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(stride));
}

template <int Stride, typename Index>
VYZEL_TARGET_AVX2 int MaxRow(const PoolRow& r, float* __restrict out, Index* __restrict where) {
  const int stride = Stride > 0 ? Stride : r.stride;
  const __m256i lane_offsets = LaneOffsets(stride);
  int j0 = 0;
  for (; j0 + kLanes <= r.count; j0 += kLanes) {
    __m256 best = _mm256_set1_ps(kLowestFloat);
    __m256i best_at = _mm256_set1_epi32(-1);
    for (int h = r.hstart; h < r.hend; ++h) {
      const int row_first = h * r.width + r.origin + j0 * stride;
      for (int kw = 0; kw < r.kernel_w; ++kw) {
        const int first = row_first + kw;
        const __m256 v = LoadLanes<Stride>(r.in + first, lane_offsets);
        // Ordered compare: a NaN never wins, a tie keeps the earlier value.
        const __m256 greater = _mm256_cmp_ps(v, best, _CMP_GT_OQ);
        best = _mm256_blendv_ps(best, v, greater);
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(first), lane_offsets);
        best_at = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(best_at),
                                                       _mm256_castsi256_ps(at), greater));
      }
    }
    _mm256_storeu_ps(out + j0, best);
    StorePositions(best_at, where + j0);
  }
  return j0;
}

template <int Stride>
VYZEL_TARGET_AVX2 int AveRow(const PoolRow& r, float pool_size, float* __restrict out) {
  const int stride = Stride > 0 ? Stride : r.stride;
  const __m256i lane_offsets = LaneOffsets(stride);
  const __m256 divisor = _mm256_set1_ps(pool_size);
  int j0 = 0;
  for (; j0 + kLanes <= r.count; j0 += kLanes) {
    __m256 sum = _mm256_setzero_ps();
    for (int h = r.hstart; h < r.hend; ++h) {
      const float* row = r.in + h * r.width + r.origin + j0 * stride;
      for (int kw = 0; kw < r.kernel_w; ++kw) {
        sum = _mm256_add_ps(sum, LoadLanes<Stride>(row + kw, lane_offsets));
      }
    }
    _mm256_storeu_ps(out + j0, _mm256_div_ps(sum, divisor));
  }
  return j0;
}

template <typename Index>
int MaxRowAnyStride(const PoolRow& r, float* out, Index* where) {
  switch (r.stride) {
    case 1: return MaxRow<1>(r, out, where);
    case 2: return MaxRow<2>(r, out, where);
    default: return MaxRow<0>(r, out, where);
  }
}

}  // namespace

int MaxPoolRow(const PoolRow& r, float* out, int* where) { return MaxRowAnyStride(r, out, where); }

int MaxPoolRowMask(const PoolRow& r, float* out, float* where) {
  return MaxRowAnyStride(r, out, where);
}

int AvePoolRow(const PoolRow& r, float pool_size, float* out) {
  switch (r.stride) {
    case 1: return AveRow<1>(r, pool_size, out);
    case 2: return AveRow<2>(r, pool_size, out);
    default: return AveRow<0>(r, pool_size, out);
  }
}

}  // namespace avx2
}  // namespace kernels
}  // namespace caffe
