// A single-precision matrix product of our own for the shapes that
// convolutions produce: a few dozen to a few hundred output channels (M), a
// long inner dimension (K) and many output positions (N). Operands are
// copied into packed panels (A in panels of kRowsPerTile rows, B in panels of
// kColsPerTile columns, both cut into blocks of at most kDepthBlock along K)
// and multiplied by a register-blocked kernel, chosen at run time among the
// engine's kernel variants (caffe/kernels). The baseline variant has no
// such kernel: Available() is false there and the callers keep their Eigen
// paths.
//
// Every output element is one float sum over K in blocks; within a block the
// terms are added in order with fused multiply-adds. Results therefore
// differ from another summation order in the last bits only.
//
// The tile and block sizes below are those of the AVX2 + FMA kernel; a
// PackedA is laid out for the kernel of the running process.
#ifndef CAFFE_UTIL_BLOCKED_GEMM_HPP_
#define CAFFE_UTIL_BLOCKED_GEMM_HPP_

#include <cstddef>
#include <vector>

namespace caffe {
namespace blocked {

constexpr int kRowsPerTile = 4;
constexpr int kColsPerTile = 24;
constexpr int kDepthBlock = 256;

// True when the running variant has the kernel.
bool Available();

// Whether the kernel beats Eigen on an M x N x K product (float only).
bool Preferred(int M, int N, int K);

// op(A) (M x K) in the kernel's layout, made once and used for many
// products (a convolution's weights serve every sample and band).
class PackedA {
 public:
  // A is row-major with row stride lda: M x K as stored, or K x M when
  // `transposed`. Returns false (and holds nothing) on negative sizes or a
  // size that does not fit in memory.
  bool Pack(bool transposed, int M, int K, const float* A, int lda);
  int rows() const { return rows_; }
  int depth() const { return depth_; }
  const float* data() const { return data_.data(); }

 private:
  int rows_ = 0;
  int depth_ = 0;
  std::vector<float> data_;
};

// The image side of a two-axis convolution, read as the column matrix that
// im2col would build (channels * kernel_h * kernel_w rows, out_h * out_w
// columns) without building it.
struct ConvImage {
  const float* data;
  int channels, height, width;
  int kernel_h, kernel_w, pad_h, pad_w, stride_h, stride_w, dilation_h, dilation_w;
  int out_h, out_w;
};

// How the product meets C (row-major, row stride ldc):
//   C = alpha * product + beta * C, except that beta 0 overwrites C;
// then, when row_bias is given, C[i][j] += row_bias[i] as a separate
// rounding (the same value as adding the bias in a pass of its own);
// then, when `rectify`, c = max(c, 0) + slope * min(c, 0), each step
// rounded on its own: the value of a ReLU layer run over C afterwards.
struct Output {
  float* C;
  long ldc;
  float alpha;
  float beta;
  const float* row_bias;
  bool rectify = false;
  float slope = 0.f;
};

// C = op(A) op(B) with op(B) K x N: B row-major with row stride ldb, K x N as
// stored or N x K when `trans_b`. M, N, K >= 1.
void Gemm(bool trans_a, bool trans_b, int M, int N, int K, const float* A, int lda,
          const float* B, int ldb, const Output& out);

// The same with op(A) packed beforehand.
void Gemm(const PackedA& a, bool trans_b, int N, const float* B, int ldb, const Output& out);

// The convolution: C (a.rows() x out_h * out_w) = a x columns(image), where
// a.depth() must be channels * kernel_h * kernel_w.
void Gemm(const PackedA& a, const ConvImage& image, const Output& out);

}  // namespace blocked
}  // namespace caffe

#endif  // CAFFE_UTIL_BLOCKED_GEMM_HPP_
