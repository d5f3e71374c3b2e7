// The fully connected product for a few samples, AVX2 + FMA.
#include <immintrin.h>

#include <algorithm>

#include "caffe/kernels/avx2.hpp"

namespace caffe {
namespace kernels {
namespace avx2 {

namespace {

// The few samples of a face network's fully connected layers (mostly one)
// make a general matrix product spend its time packing the weights; this
// reads each weight once from memory instead: blocks of four weight rows,
// taken a slice of K at a time so that the slice stays in cache while it
// meets every sample.
constexpr int kRowBlock = 4;
constexpr int kSampleBlock = 2;
constexpr int kDepthBlock = 512;

VYZEL_TARGET_AVX2 inline float horizontal_sum(__m256 v) {
  const __m128 low = _mm256_castps256_ps128(v);
  const __m128 high = _mm256_extractf128_ps(v, 1);
  __m128 sum = _mm_add_ps(low, high);
  sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 0x55));
  return _mm_cvtss_f32(sum);
}

// y[m][r] += dot(x[m][0..depth), w[r][0..depth)) for MS samples, RS rows.
template <int MS, int RS>
VYZEL_TARGET_AVX2 void partial_dots(const float* x, int ldx, const float* w, int ldw, int depth, float* y,
                  int ldy) {
  __m256 acc[MS][RS];
  for (int m = 0; m < MS; ++m) {
    for (int r = 0; r < RS; ++r) acc[m][r] = _mm256_setzero_ps();
  }
  int k = 0;
  for (; k + 8 <= depth; k += 8) {
    __m256 wv[RS];
    for (int r = 0; r < RS; ++r) wv[r] = _mm256_loadu_ps(w + static_cast<long long>(r) * ldw + k);
    for (int m = 0; m < MS; ++m) {
      const __m256 xv = _mm256_loadu_ps(x + static_cast<long long>(m) * ldx + k);
      for (int r = 0; r < RS; ++r) acc[m][r] = _mm256_fmadd_ps(xv, wv[r], acc[m][r]);
    }
  }
  for (int m = 0; m < MS; ++m) {
    const float* xm = x + static_cast<long long>(m) * ldx;
    for (int r = 0; r < RS; ++r) {
      const float* wr = w + static_cast<long long>(r) * ldw;
      float total = horizontal_sum(acc[m][r]);
      for (int t = k; t < depth; ++t) total += xm[t] * wr[t];
      y[static_cast<long long>(m) * ldy + r] += total;
    }
  }
}

template <int MS>
VYZEL_TARGET_AVX2 void partial_dots_rows(int rows, const float* x, int ldx, const float* w, int ldw, int depth,
                       float* y, int ldy) {
  switch (rows) {
    case 8: return partial_dots<MS, 8>(x, ldx, w, ldw, depth, y, ldy);
    case 7: return partial_dots<MS, 7>(x, ldx, w, ldw, depth, y, ldy);
    case 6: return partial_dots<MS, 6>(x, ldx, w, ldw, depth, y, ldy);
    case 5: return partial_dots<MS, 5>(x, ldx, w, ldw, depth, y, ldy);
    case 4: return partial_dots<MS, 4>(x, ldx, w, ldw, depth, y, ldy);
    case 3: return partial_dots<MS, 3>(x, ldx, w, ldw, depth, y, ldy);
    case 2: return partial_dots<MS, 2>(x, ldx, w, ldw, depth, y, ldy);
    default: return partial_dots<MS, 1>(x, ldx, w, ldw, depth, y, ldy);
  }
}

}  // namespace

VYZEL_TARGET_AVX2 void Dense(const float* X, const float* W, int M, int N, int K, float* Y) {
  std::fill(Y, Y + static_cast<long long>(M) * N, 0.f);
  if (M == 1) {
    // One sample: nothing to reuse, so eight rows at a time keep eight
    // independent sums in flight over the whole depth.
    for (int n0 = 0; n0 < N; n0 += 8) {
      partial_dots_rows<1>(std::min(8, N - n0), X, K, W + static_cast<long long>(n0) * K, K, K,
                           Y + n0, N);
    }
    return;
  }
  for (int n0 = 0; n0 < N; n0 += kRowBlock) {
    const int rows = std::min(kRowBlock, N - n0);
    for (int k0 = 0; k0 < K; k0 += kDepthBlock) {
      const int depth = std::min(kDepthBlock, K - k0);
      const float* w = W + static_cast<long long>(n0) * K + k0;
      for (int m0 = 0; m0 < M; m0 += kSampleBlock) {
        const float* x = X + static_cast<long long>(m0) * K + k0;
        float* y = Y + static_cast<long long>(m0) * N + n0;
        if (M - m0 >= 2) {
          partial_dots_rows<2>(rows, x, K, w, K, depth, y, N);
        } else {
          partial_dots_rows<1>(rows, x, K, w, K, depth, y, N);
        }
      }
    }
  }
}


}  // namespace avx2
}  // namespace kernels
}  // namespace caffe
