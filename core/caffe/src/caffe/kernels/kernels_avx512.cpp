// The AVX-512 table: its own packed product, depthwise convolution,
// small-depth direct convolution and Winograd's form; the other entries are
// the AVX2 kernels, which every AVX-512 machine runs.
#include "caffe/kernels/avx2.hpp"
#include "caffe/kernels/avx512.hpp"

namespace caffe {
namespace kernels {

const Kernels& Avx512Kernels() {
  static const Kernels table{Isa::kAvx512,      &avx512::kGemm,       &avx512::Depthwise,
                             &avx2::MaxPoolRow, &avx2::MaxPoolRowMask, &avx2::AvePoolRow,
                             &avx2::Dense,      avx512::kWinograd,     &avx512::DirectConv};
  return table;
}

}  // namespace kernels
}  // namespace caffe
