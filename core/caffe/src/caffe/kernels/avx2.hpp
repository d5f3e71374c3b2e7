// The AVX2 + FMA variant's kernels, for its table (kernels_avx2.cpp).
#ifndef CAFFE_KERNELS_AVX2_HPP_
#define CAFFE_KERNELS_AVX2_HPP_

#include "caffe/kernels/kernels.hpp"

// Every function of the variant's files carries this: the files themselves
// are compiled for the baseline.
#define VYZEL_TARGET_AVX2 __attribute__((target("avx2,fma")))

namespace caffe {
namespace kernels {
namespace avx2 {

extern const GemmKernels kGemm;
bool Depthwise(const DepthwiseArgs& args);
int MaxPoolRow(const PoolRow& row, float* out, int* where);
int MaxPoolRowMask(const PoolRow& row, float* out, float* where);
int AvePoolRow(const PoolRow& row, float pool_size, float* out);
void Dense(const float* X, const float* W, int M, int N, int K, float* Y);

}  // namespace avx2
}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_AVX2_HPP_
