/*
 * Gathers the AVX2 kernels into one table that callers share by reference.
 */
#include "caffe/kernels/avx2.hpp"

namespace caffe {
namespace kernels {

const Kernels& Avx2Kernels() {
  // Entries are positional and must follow the field order of Kernels; built on the first call
  // only.
  static const Kernels table{Isa::kAvx2,          &avx2::kGemm,         &avx2::Depthwise,
                             &avx2::MaxPoolRow,   &avx2::MaxPoolRowMask, &avx2::AvePoolRow,
                             &avx2::Dense,        avx2::kWinograd,       &avx2::DirectConv};
  return table;
}

}  // namespace kernels
}  // namespace caffe
