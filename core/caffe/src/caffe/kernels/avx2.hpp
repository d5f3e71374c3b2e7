// The AVX2 + FMA variant's kernels, for its table (kernels_avx2.cpp).
#ifndef CAFFE_KERNELS_AVX2_HPP_
#define CAFFE_KERNELS_AVX2_HPP_

#include <immintrin.h>

#include "caffe/kernels/gemm_common.hpp"
#include "caffe/kernels/kernels.hpp"

// Every function of the variant's files carries this: the files themselves
// are compiled for the baseline.
#define VYZEL_TARGET_AVX2 __attribute__((target("avx2,fma")))

namespace caffe {
namespace kernels {
namespace avx2 {

extern const GemmKernels kGemm;
extern const WinogradKernels kWinograd[2];  // tiles 4 and 6

// The product's register tile (gemm_avx2.cpp), for the kernels that lay
// out their own panels: C (rows [0, m), columns [0, n) of a
// blocked::kRowsPerTile x blocked::kColsPerTile tile, row stride ldc) from
// kc steps of packed A (kRowsPerTile values a step) and of packed B
// (kColsPerTile values a step, 32-byte aligned).
using gemm::kAccumulate;
using gemm::kOverwrite;
using gemm::kScale;
using gemm::TileMode;
using gemm::TileOut;

// max(x, 0) + slope * min(x, 0) lane by lane, each step rounded on its
// own and NaN, -0 and infinities treated as the ReLU layer's std::max and
// std::min treat them: the layer's values to the bit.
VYZEL_TARGET_AVX2 inline __m256 Rectify(__m256 x, __m256 slope) {
  const __m256 zero = _mm256_setzero_ps();
  return _mm256_add_ps(_mm256_max_ps(zero, x), _mm256_mul_ps(slope, _mm256_min_ps(zero, x)));
}
void Tile(int kc, const float* a, const float* b, float* c, long ldc, int m, int n,
          const TileOut& t);
bool Depthwise(const DepthwiseArgs& args);
int MaxPoolRow(const PoolRow& row, float* out, int* where);
int MaxPoolRowMask(const PoolRow& row, float* out, float* where);
int AvePoolRow(const PoolRow& row, float pool_size, float* out);
void Dense(const float* X, const float* W, int M, int N, int K, float* Y);
// The small-depth direct convolution in blocks of four channels by 24
// columns (direct_avx2.cpp).
bool DirectConv(const DirectConvArgs& args);
// Its phase rows of one input row (direct::SplitColumns over [0, span),
// span a whole number of sixteens).
void SplitRow(const float* x, int width, int pad, int stride, long long span, float* dst);

}  // namespace avx2
}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_AVX2_HPP_
