// Lists the kernel variants that this machine runs and this build has,
// narrowest first, whatever VYZEL_CPU says.
#include <cstdio>

#include "caffe/kernels/kernels.hpp"

int main() {
  using caffe::kernels::Isa;
  const int widest = static_cast<int>(caffe::kernels::Choose(caffe::kernels::Supported(), nullptr, nullptr));
  for (int i = 0; i <= widest; ++i) std::printf("%s\n", caffe::kernels::IsaName(static_cast<Isa>(i)));
  return 0;
}
