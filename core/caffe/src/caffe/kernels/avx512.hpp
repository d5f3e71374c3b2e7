// The AVX-512 variant's kernels, for its table (kernels_avx512.cpp). The
// variant runs where AVX-512 F, BW, DQ and VL are all there (dispatch.cpp);
// its kernels use F (and VL) only, the rest is the conventional set that
// every AVX-512 core since the first server parts has.
#ifndef CAFFE_KERNELS_AVX512_HPP_
#define CAFFE_KERNELS_AVX512_HPP_

#include "caffe/kernels/gemm_common.hpp"
#include "caffe/kernels/immintrin.hpp"
#include "caffe/kernels/kernels.hpp"

// Every function of the variant's files carries this: the files themselves
// are compiled for the baseline.
#define VYZEL_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma")))

namespace caffe {
namespace kernels {
namespace avx512 {

// The packed product with an 8 x 48 register tile (gemm_avx512.cpp).
extern const GemmKernels kGemm;

// The depthwise convolution in blocks of sixteen outputs
// (depthwise_avx512.cpp); the same geometries and bits as avx2::Depthwise.
bool Depthwise(const DepthwiseArgs& args);

// The small-depth direct convolution in blocks of eight channels by 48
// columns (direct_avx512.cpp); the same geometries and bits as
// avx2::DirectConv.
bool DirectConv(const DirectConvArgs& args);

// Winograd's transforms sixteen tiles a vector and the products over a
// register tile of eight output channels by 48 tiles (winograd_avx512.cpp),
// tiles 4 and 6; the same bits as avx2::kWinograd.
extern const WinogradKernels kWinograd[2];

}  // namespace avx512
}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_AVX512_HPP_
