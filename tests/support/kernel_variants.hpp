// The kernel tables a test compares against the baseline.
#ifndef VYZEL_TESTS_SUPPORT_KERNEL_VARIANTS_HPP_
#define VYZEL_TESTS_SUPPORT_KERNEL_VARIANTS_HPP_

#include <vector>

#include "caffe/kernels/kernels.hpp"

namespace vyzel {
namespace test {

// The distinct kernel tables past the baseline that this machine can run.
inline std::vector<const caffe::kernels::Kernels*> WiderVariants() {
  using namespace caffe::kernels;
  std::vector<const Kernels*> out;
  const int top = static_cast<int>(Choose(Supported(), nullptr, nullptr));
  for (int i = 1; i <= top; ++i) {
    const Kernels* k = &Of(static_cast<Isa>(i));
    if (out.empty() || out.back() != k) out.push_back(k);
  }
  return out;
}

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_KERNEL_VARIANTS_HPP_
