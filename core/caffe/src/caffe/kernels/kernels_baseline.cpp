#include "caffe/kernels/kernels.hpp"

namespace caffe {
namespace kernels {

// The baseline runs the layers' own portable paths (and Eigen's products,
// built for the baseline): it has no kernels of its own.
const Kernels& BaselineKernels() {
  static const Kernels table{Isa::kBaseline, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr};
  return table;
}

}  // namespace kernels
}  // namespace caffe
