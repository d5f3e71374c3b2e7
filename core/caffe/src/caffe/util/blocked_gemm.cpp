/*
 * Forwards matrix products to the kernel table that kernels::Active() supplies, which may hold no
 * gemm entry. Each entry point looks the table up again; without it the queries and Pack return
 * false, and Gemm returns without touching the output. PackedA keeps a packed left operand so that
 * several products can reuse it.
 */
#include "caffe/util/blocked_gemm.hpp"

#include <exception>

#include "caffe/kernels/kernels.hpp"

namespace caffe {
namespace blocked {

namespace {

const kernels::GemmKernels* Kernel() { return kernels::Active().gemm; }

// Rounds M up to whole tiles: 10 rows with 6 per tile need (10 + 5) / 6 * 6 = 12.
size_t PanelRows(const kernels::GemmKernels& k, int M) {
  const size_t mr = static_cast<size_t>(k.rows_per_tile);
  return (static_cast<size_t>(M) + mr - 1) / mr * mr;
}

}  // namespace

bool Available() { return Kernel() != nullptr; }

bool Preferred(int M, int N, int K) {
  const kernels::GemmKernels* k = Kernel();
  return k && k->preferred(M, N, K);
}

// The dimensions are cleared first and set last, so after a failure the object describes an empty
// matrix.
bool PackedA::Pack(bool transposed, int M, int K, const float* A, int lda) {
  rows_ = depth_ = 0;
  const kernels::GemmKernels* k = Kernel();
  if (!k || M < 0 || K < 0) {
    data_.clear();
    return false;
  }
  const size_t count = PanelRows(*k, M) * static_cast<size_t>(K);
  try {
    data_.resize(count);
  } catch (const std::exception&) {  // bad_alloc, or length_error past max_size
    data_.clear();
    return false;
  }
  if (count > 0) k->pack_a(transposed, M, K, A, lda, data_.data());
  rows_ = M;
  depth_ = K;
  return true;
}

void Gemm(bool trans_a, bool trans_b, int M, int N, int K, const float* A, int lda,
          const float* B, int ldb, const Output& out) {
  const kernels::GemmKernels* k = Kernel();
  if (k) k->gemm(trans_a, trans_b, M, N, K, A, lda, B, ldb, out);
}

void Gemm(const PackedA& a, bool trans_b, int N, const float* B, int ldb, const Output& out) {
  const kernels::GemmKernels* k = Kernel();
  if (k) k->gemm_packed(a.data(), a.rows(), a.depth(), trans_b, N, B, ldb, out);
}

void Gemm(const PackedA& a, const ConvImage& image, const Output& out) {
  const kernels::GemmKernels* k = Kernel();
  if (k) k->gemm_conv(a.data(), a.rows(), a.depth(), image, out);
}

}  // namespace blocked
}  // namespace caffe
