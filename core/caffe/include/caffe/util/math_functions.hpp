// Dense arithmetic over raw row-major buffers. Scaled additions, dot
// products, sums and the matrix-vector product run on Eigen maps of the
// caller's buffers; single-precision matrix products of the shapes where it
// is faster run on the engine's own blocked kernel (util/blocked_gemm.hpp),
// the others on Eigen; the element-wise kernels are plain loops that check
// their arguments.
#ifndef CAFFE_UTIL_MATH_FUNCTIONS_HPP_
#define CAFFE_UTIL_MATH_FUNCTIONS_HPP_

#include <cstdint>

#include "caffe/common.hpp"

namespace caffe {

// C = alpha * op(A) * op(B) + beta * C, C is M x N. With beta 0, C is
// overwritten (as in BLAS), so stale NaNs in a reused buffer cannot leak in.
template <typename Dtype>
void caffe_cpu_gemm(CBLAS_TRANSPOSE TransA, CBLAS_TRANSPOSE TransB, int M, int N, int K,
                    Dtype alpha, const Dtype* A, const Dtype* B, Dtype beta, Dtype* C);

// y = alpha * op(A) * x + beta * y, A is M x N; beta 0 overwrites y.
template <typename Dtype>
void caffe_cpu_gemv(CBLAS_TRANSPOSE TransA, int M, int N, Dtype alpha, const Dtype* A,
                    const Dtype* x, Dtype beta, Dtype* y);

template <typename Dtype>
void caffe_axpy(int N, Dtype alpha, const Dtype* X, Dtype* Y);
template <typename Dtype>
void caffe_cpu_axpby(int N, Dtype alpha, const Dtype* X, Dtype beta, Dtype* Y);
template <typename Dtype>
void caffe_scal(int N, Dtype alpha, Dtype* X);
template <typename Dtype>
void caffe_cpu_scale(int n, Dtype alpha, const Dtype* x, Dtype* y);
template <typename Dtype>
void caffe_add_scalar(int N, Dtype alpha, Dtype* X);

template <typename Dtype>
Dtype caffe_cpu_strided_dot(int n, const Dtype* x, int incx, const Dtype* y, int incy);
template <typename Dtype>
Dtype caffe_cpu_dot(int n, const Dtype* x, const Dtype* y);
template <typename Dtype>
Dtype caffe_cpu_asum(int n, const Dtype* x);

template <typename Dtype>
void caffe_set(int N, Dtype alpha, Dtype* X);
template <typename Dtype>
void caffe_copy(int N, const Dtype* X, Dtype* Y);

template <typename Dtype>
void caffe_add(int N, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void caffe_sub(int N, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void caffe_mul(int N, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void caffe_div(int N, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void caffe_powx(int n, const Dtype* a, Dtype b, Dtype* y);
template <typename Dtype>
void caffe_sqr(int n, const Dtype* a, Dtype* y);
template <typename Dtype>
void caffe_exp(int n, const Dtype* a, Dtype* y);
template <typename Dtype>
void caffe_log(int n, const Dtype* a, Dtype* y);
template <typename Dtype>
void caffe_abs(int n, const Dtype* a, Dtype* y);

template <typename Dtype>
Dtype caffe_nextafter(Dtype b);

// Random fills. Each call draws from its own minimal-standard generator
// (x' = 48271 x mod 2^31-1) that starts at state 1, so equal calls fill
// equal values.
template <typename Dtype>
void caffe_rng_uniform(int n, Dtype a, Dtype b, Dtype* r);
template <typename Dtype>
void caffe_rng_gaussian(int n, Dtype mu, Dtype sigma, Dtype* r);
template <typename Dtype>
void caffe_rng_bernoulli(int n, Dtype p, int* r);
template <typename Dtype>
void caffe_rng_bernoulli(int n, Dtype p, unsigned int* r);

// The next output of the engine context's Mersenne twister.
unsigned int caffe_rng_rand();

}  // namespace caffe

// Element-wise kernels (global scope). Each checks n > 0 and its pointers,
// writing one line per failed check, and then does nothing.
template <typename Dtype>
void vAdd(int n, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void vSub(int n, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void vMul(int n, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void vDiv(int n, const Dtype* a, const Dtype* b, Dtype* y);
template <typename Dtype>
void vPowx(int n, const Dtype* a, Dtype b, Dtype* y);
template <typename Dtype>
void vSqr(int n, const Dtype* a, Dtype* y);
template <typename Dtype>
void vExp(int n, const Dtype* a, Dtype* y);
template <typename Dtype>
void vLn(int n, const Dtype* a, Dtype* y);
template <typename Dtype>
void vAbs(int n, const Dtype* a, Dtype* y);

#endif  // CAFFE_UTIL_MATH_FUNCTIONS_HPP_
