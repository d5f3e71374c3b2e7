// What the packed product's variants share beside their register tiles:
// the tile's store record, the per-thread panel scratch, and the records of
// the convolution gather's runs. No vector code: every variant's file
// compiles it for the baseline.
#ifndef CAFFE_KERNELS_GEMM_COMMON_HPP_
#define CAFFE_KERNELS_GEMM_COMMON_HPP_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "caffe/util/parallel.hpp"

namespace caffe {
namespace kernels {
namespace gemm {

// How a tile stores its sums into C: C = alpha AB, C += alpha AB, or
// C = alpha AB + beta C; the bias (per row) and the rectifier come last.
enum TileMode { kOverwrite, kAccumulate, kScale };
struct TileOut {
  TileMode mode;
  float alpha;
  float beta;
  const float* bias;     // per row of the tile, or null
  bool rectify = false;  // blocked::Output's ReLU, after the bias
  float slope = 0.f;
};

// Packed panels of A and B, one pair per thread.
struct Scratch {
  std::vector<float> a;
  std::vector<float> b;
};

// n floats of *v from a 64-byte boundary, growing *v when it is short.
inline float* Aligned(std::vector<float>* v, size_t n) {
  if (v->size() < n + 32) v->resize(n + 32);
  const uintptr_t p = reinterpret_cast<uintptr_t>(v->data());
  return reinterpret_cast<float*>((p + 63) & ~static_cast<uintptr_t>(63));
}

// Whether ParallelFor runs a range of `work` on the calling thread alone
// (its own test, pieces apart).
inline bool OnCallingThread(double work) {
  return work < kMinParallelWork || cv::getNumThreads() <= 1;
}

inline size_t RoundUp(int x, int to) {
  return (static_cast<size_t>(x) + static_cast<size_t>(to) - 1) / static_cast<size_t>(to) *
         static_cast<size_t>(to);
}

// One panel of MR rows of A stored by rows, rows [i, i + rows) at depth
// [k0, k0 + kc): step by step the MR values of the panel's rows, zero past
// `rows`. Each row is read along its length.
template <int MR>
void PackAPanelByRows(const float* A, int lda, int i, int rows, int k0, int kc, float* d) {
  const float* src[MR];
  for (int r = 0; r < MR; ++r) {
    src[r] = r < rows ? A + static_cast<size_t>(i + r) * lda + k0 : nullptr;
  }
  for (int k = 0; k < kc; ++k, d += MR) {
    for (int r = 0; r < MR; ++r) d[r] = src[r] ? src[r][k] : 0.f;
  }
}

// Depth [k0, k0 + kc) and columns [j0, j0 + nb) of B^T (B stored by
// columns) as consecutive column panels of kc steps of NR values, the last
// one zero past nb: element by element, each column read along its length.
template <int NR>
void PackBTransposed(const float* B, int ldb, int k0, int kc, int j0, int nb, float* dst) {
  const size_t panel = static_cast<size_t>(kc) * NR;
  for (int p = 0; p * NR < nb; ++p, dst += panel) {
    const int nr = std::min(NR, nb - p * NR);
    for (int j = 0; j < NR; ++j) {
      if (j < nr) {
        const float* src = B + static_cast<size_t>(j0 + p * NR + j) * ldb + k0;
        for (int k = 0; k < kc; ++k) dst[static_cast<size_t>(k) * NR + j] = src[k];
      } else {
        for (int k = 0; k < kc; ++k) dst[static_cast<size_t>(k) * NR + j] = 0.f;
      }
    }
  }
}

// A stretch of one column panel that lies in one output row, and per kernel
// column the part of it whose input columns lie inside the image row.
struct Run {
  int offset, length;
  long long ih_base;
};
struct Span {
  int lo, hi;
  long long src;  // input column of position lo
};

}  // namespace gemm
}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_GEMM_COMMON_HPP_
