/*
 * Linear algebra, element-wise maths and random fills on raw CPU buffers. The matrix and vector
 * routines wrap caller memory in Eigen maps, apart from float products that the blocked kernel
 * takes and rank-1 updates, which are a plain loop. The random fills seed a new generator with 1
 * on each call, so equal arguments give equal output; caffe_rng_rand instead advances the stream
 * held by Caffe. The element-wise caffe_* functions forward to global v* kernels defined at the
 * end, which check their arguments before looping. Templates are compiled here for fixed types
 * through explicit instantiations.
 */
#include "caffe/util/math_functions.hpp"

#include <Eigen/Core>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

#include "caffe/util/blocked_gemm.hpp"

namespace caffe {

namespace {
// Eigen stores matrices by column unless told otherwise. RowMajor makes the maps below agree with
// buffers where element (i, j) of an M x N matrix sits at i * N + j.
template <typename T>
using RowMat = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
template <typename T>
using ConstMatMap = Eigen::Map<const RowMat<T>>;
template <typename T>
using MatMap = Eigen::Map<RowMat<T>>;
template <typename T>
using Vec = Eigen::Matrix<T, Eigen::Dynamic, 1>;
template <typename T>
using ConstVecMap = Eigen::Map<const Vec<T>>;
template <typename T>
using VecMap = Eigen::Map<Vec<T>>;

// Computes c = alpha * a * b + beta * c. noalias() lets Eigen write straight into c without a
// temporary, so c must not overlap a or b.
template <typename T, typename Lhs, typename Rhs>
void gemm_into(MatMap<T>& c, T alpha, const Lhs& a, const Rhs& b, T beta) {
  // With beta = 0 the old contents of c are overwritten, never read. Scaling them by zero instead
  // would carry a NaN from an uninitialised buffer into the result.
  if (beta == T(0)) {
    c.noalias() = alpha * (a * b);
  } else {
    if (beta != T(1)) c *= beta;
    c.noalias() += alpha * (a * b);
  }
}
}  // namespace

// Computes C = alpha * op(A) * op(B) + beta * C, where op(A) is M x K, op(B) is K x N and C is M x
// N, all densely packed by row. Special shapes are handled first, then the blocked float kernel,
// then Eigen.
template <typename Dtype>
void caffe_cpu_gemm(CBLAS_TRANSPOSE TransA, CBLAS_TRANSPOSE TransB, int M, int N, int K,
                    Dtype alpha, const Dtype* A, const Dtype* B, Dtype beta, Dtype* C) {
  if (M <= 0 || N <= 0) return;
  MatMap<Dtype> c(C, M, N);
  // With no inner dimension the product is empty, so only the beta * C part is left.
  if (K <= 0) {
    if (beta == Dtype(0)) c.setZero();
    else if (beta != Dtype(1)) c *= beta;
    return;
  }
  // A rank-1 update (the bias passes: K = 1) is a plain loop, as the general
  // product would compute it (alpha times the product, added to beta C), but
  // without its packing; op(A) and op(B) are then vectors in either layout.
  if (K == 1) {
    // A supplies M values and B supplies N. With alpha = 2, A = {1, 3}, B = {4, 5} and beta = 0,
    // the rows become {8, 10} and {24, 30}.
    for (int i = 0; i < M; ++i) {
      // The offset is widened before multiplying because i * N can exceed the range of int on a
      // large output.
      Dtype* row = C + static_cast<size_t>(i) * N;
      const Dtype a = A[i];
      // The test on beta stays outside the inner loops, and the zero case does not read the row,
      // as in gemm_into.
      if (beta == Dtype(0)) {
        for (int j = 0; j < N; ++j) row[j] = alpha * (a * B[j]);
      } else if (beta == Dtype(1)) {
        for (int j = 0; j < N; ++j) row[j] = alpha * (a * B[j]) + row[j];
      } else {
        for (int j = 0; j < N; ++j) row[j] = alpha * (a * B[j]) + beta * row[j];
      }
    }
    return;
  }
  // The three pairs of plain and transposed use; every other pair of flag
  // values, 113 included, reads both operands transposed.
  const bool a_plain = TransA == CblasNoTrans;
  const bool b_plain = TransB == CblasNoTrans;
  const bool a_trans = TransA == CblasTrans;
  const bool b_trans = TransB == CblasTrans;
  // Only float can take the blocked kernel. When it is unavailable or not preferred for these
  // sizes, control falls through to the Eigen cases below.
  if constexpr (std::is_same<Dtype, float>::value) {
    if (blocked::Available() && blocked::Preferred(M, N, K)) {
      // These flags must select the same operand layouts as the Eigen branches below. For a plain
      // A with a B flag that is neither plain nor CblasTrans, both expressions come out true,
      // which matches the final else branch.
      const bool ta = !(a_plain && (b_plain || b_trans));
      const bool tb = !(b_plain && (a_plain || a_trans));
      // The number after each operand is the row length of its stored form: A is stored M x K when
      // plain and K x M when transposed, B is K x N or N x K.
      blocked::Gemm(ta, tb, M, N, K, A, ta ? M : K, B, tb ? K : N,
                    blocked::Output{C, N, alpha, beta, nullptr});
      return;
    }
  }
  if (a_plain && b_plain) {
    gemm_into(c, alpha, ConstMatMap<Dtype>(A, M, K), ConstMatMap<Dtype>(B, K, N), beta);
  } else if (a_plain && b_trans) {
    gemm_into(c, alpha, ConstMatMap<Dtype>(A, M, K), ConstMatMap<Dtype>(B, N, K).transpose(), beta);
  } else if (a_trans && b_plain) {
    gemm_into(c, alpha, ConstMatMap<Dtype>(A, K, M).transpose(), ConstMatMap<Dtype>(B, K, N), beta);
  } else {
    gemm_into(c, alpha, ConstMatMap<Dtype>(A, K, M).transpose(),
              ConstMatMap<Dtype>(B, N, K).transpose(), beta);
  }
}

// Computes y = alpha * op(A) * x + beta * y. A is stored as M x N by row whatever the flag says,
// and any flag other than CblasNoTrans means transposed.
template <typename Dtype>
void caffe_cpu_gemv(CBLAS_TRANSPOSE TransA, int M, int N, Dtype alpha, const Dtype* A,
                    const Dtype* x, Dtype beta, Dtype* y) {
  if (M < 0 || N < 0) return;
  ConstMatMap<Dtype> a(A, M, N);
  const bool trans = TransA != CblasNoTrans;
  const int ylen = trans ? N : M;
  const int xlen = trans ? M : N;
  if (ylen == 0) return;
  VecMap<Dtype> yv(y, ylen);
  // An empty x still leaves y to be scaled. For a plain A with M = 3 and N = 0, the three entries
  // of y become beta * y, which is why the first check rejects only negative sizes.
  if (xlen == 0) {
    if (beta == Dtype(0)) yv.setZero();
    else if (beta != Dtype(1)) yv *= beta;
    return;
  }
  ConstVecMap<Dtype> xv(x, xlen);
  // As in gemm_into, beta = 0 ignores the old y, and noalias() requires that y does not overlap x
  // or A.
  if (beta == Dtype(0)) {
    if (trans) yv.noalias() = alpha * (a.transpose() * xv);
    else yv.noalias() = alpha * (a * xv);
  } else {
    if (beta != Dtype(1)) yv *= beta;
    if (trans) yv.noalias() += alpha * (a.transpose() * xv);
    else yv.noalias() += alpha * (a * xv);
  }
}

template <typename Dtype>
void caffe_axpy(int N, Dtype alpha, const Dtype* X, Dtype* Y) {
  if (N <= 0) return;
  VecMap<Dtype>(Y, N) += alpha * ConstVecMap<Dtype>(X, N);
}

// Both terms are evaluated element by element in one pass, so X and Y may be the same buffer. Y is
// read even when beta is 0, so it must already hold finite numbers, unlike the output of the
// matrix routines.
template <typename Dtype>
void caffe_cpu_axpby(int N, Dtype alpha, const Dtype* X, Dtype beta, Dtype* Y) {
  if (N <= 0) return;
  VecMap<Dtype> y(Y, N);
  y = alpha * ConstVecMap<Dtype>(X, N) + beta * y;
}

template <typename Dtype>
void caffe_scal(int N, Dtype alpha, Dtype* X) {
  if (N <= 0) return;
  VecMap<Dtype>(X, N) *= alpha;
}

// Copies x into y and scales there. The copy is skipped when both are the same buffer, as memcpy
// must not be given overlapping ranges; for the same reason x and y may not partly overlap.
template <typename Dtype>
void caffe_cpu_scale(int n, Dtype alpha, const Dtype* x, Dtype* y) {
  if (n <= 0) return;
  if (x != y) std::memcpy(y, x, sizeof(Dtype) * static_cast<size_t>(n));
  VecMap<Dtype>(y, n) *= alpha;
}

template <typename Dtype>
void caffe_add_scalar(int N, Dtype alpha, Dtype* Y) {
  for (int i = 0; i < N; ++i) Y[i] += alpha;
}

// Returns 0 for a non-positive count or stride, so a negative stride does not walk backwards as it
// does in BLAS. With n = 3, incx = 2 and incy = 1 it pairs x[0], x[2], x[4] with y[0], y[1], y[2].
template <typename Dtype>
Dtype caffe_cpu_strided_dot(int n, const Dtype* x, int incx, const Dtype* y, int incy) {
  if (n <= 0 || incx <= 0 || incy <= 0) return Dtype(0);
  using Strided = Eigen::Map<const Vec<Dtype>, 0, Eigen::InnerStride<Eigen::Dynamic>>;
  // Unit strides use the plain map, whose contiguous layout is known at compile time and can be
  // vectorised.
  if (incx == 1 && incy == 1) return ConstVecMap<Dtype>(x, n).dot(ConstVecMap<Dtype>(y, n));
  return Strided(x, n, Eigen::InnerStride<Eigen::Dynamic>(incx))
      .dot(Strided(y, n, Eigen::InnerStride<Eigen::Dynamic>(incy)));
}

template <typename Dtype>
Dtype caffe_cpu_dot(int n, const Dtype* x, const Dtype* y) {
  return caffe_cpu_strided_dot(n, x, 1, y, 1);
}

template <typename Dtype>
Dtype caffe_cpu_asum(int n, const Dtype* x) {
  // The same checks as the absolute-value kernel, without its temporary.
  const Dtype* a = x;
  // Both checks are evaluated before either result is used, so one failing does not hide the
  // other.
  const bool n_ok = ENSURE_GT(n, 0, "");
  const bool a_ok = ENSURE(a, "");
  if (!n_ok || !a_ok) return Dtype(0);
  return ConstVecMap<Dtype>(a, n).cwiseAbs().sum();
}

template <typename Dtype>
void caffe_set(int N, Dtype alpha, Dtype* Y) {
  if (N <= 0 || !Y) return;
  // Zero is all zero bits for the instantiated types, so memset can do the fill. An alpha of -0.0
  // also compares equal to zero and is stored as +0.0.
  if (alpha == Dtype(0)) {
    std::memset(Y, 0, sizeof(Dtype) * static_cast<size_t>(N));
    return;
  }
  for (int i = 0; i < N; ++i) Y[i] = alpha;
}

// A copy onto itself returns before the mode is looked at, so it does nothing in CPU and GPU mode
// alike. In GPU mode no bytes are copied here. The buffers must not partly overlap, because memcpy
// is used.
template <typename Dtype>
void caffe_copy(int N, const Dtype* X, Dtype* Y) {
  if (X == Y) return;
  if (Caffe::mode() == Caffe::GPU) {
    NO_GPU;
    return;
  }
  if (N <= 0 || !X || !Y) return;
  std::memcpy(Y, X, sizeof(Dtype) * static_cast<size_t>(N));
}

// Returns the next representable value above b, or b itself when b is already the largest finite
// value. caffe_rng_uniform uses it to widen its upper bound by one step.
template <typename Dtype>
Dtype caffe_nextafter(Dtype b) {
  return std::nextafter(b, std::numeric_limits<Dtype>::max());
}

namespace {
// One uniform draw in [0, 1) of the element type from the call's generator.
inline float uniform_draw(std::minstd_rand& g, float) {
  // The engine yields 1 to 2147483646, so subtracting 1 makes the lowest draw exactly 0. The
  // unnamed second parameter only selects the overload.
  const float x = static_cast<float>(static_cast<long long>(g()) - 1);
  return x * 4.656612873077392578125e-10f;  // 2^-31
}
// Joins two engine draws as the low and high digit of a number in base 2147483646, then divides by
// the square of that base, rounded to a double. With x1 = 0 and x2 = 1073741823 the result is 0.5.
// The draws sit in separate statements because their order within one expression would be
// unspecified, and each value uses up two engine steps.
inline double uniform_draw(std::minstd_rand& g, double) {
  const double x1 = static_cast<double>(g()) - 1.0;
  const double x2 = static_cast<double>(g()) - 1.0;
  return (x1 + x2 * 2147483646.0) / 4611686009837453312.0;
}
}  // namespace

// Maps each draw linearly from a towards the value just above b. r must be non-null even for n =
// 0, since the pointer check comes before the return for an empty range.
template <typename Dtype>
void caffe_rng_uniform(int n, Dtype a, Dtype b, Dtype* r) {
  CHECK_GE(n, 0);
  CHECK(r);
  CHECK_LE(a, b);
  if (!r || n <= 0) return;
  // The generator is local and its seed is fixed, so two fills with the same n, a and b hold
  // identical values and leave the shared Caffe stream untouched.
  std::minstd_rand g(1);
  const Dtype upper = caffe_nextafter<Dtype>(b);
  for (int i = 0; i < n; ++i) r[i] = (upper - a) * uniform_draw(g, Dtype()) + a;
}

// Polar method for normal values: a point drawn in the unit circle gives two independent results,
// one used now and one kept for the next element. For odd n the last kept value is dropped.
template <typename Dtype>
void caffe_rng_gaussian(int n, Dtype mu, Dtype sigma, Dtype* r) {
  CHECK_GE(n, 0);
  CHECK(r);
  CHECK_GT(sigma, 0);
  if (!r || n <= 0) return;
  std::minstd_rand g(1);
  bool have_saved = false;
  Dtype saved = 0;
  for (int i = 0; i < n; ++i) {
    Dtype z;
    if (have_saved) {
      z = saved;
      have_saved = false;
    } else {
      Dtype g1, g2, s;
      // Points outside the unit circle are redrawn. s = 0 is rejected as well, because the next
      // step takes its logarithm and divides by it.
      do {
        g1 = Dtype(2) * uniform_draw(g, Dtype()) - Dtype(1);
        g2 = Dtype(2) * uniform_draw(g, Dtype()) - Dtype(1);
        s = g1 * g1 + g2 * g2;
      } while (s > Dtype(1) || s == Dtype(0));
      // With g1 = g2 = 0.5, s is 0.5 and f is about 1.665, so both results are about 0.833 before
      // sigma and mu are applied.
      const Dtype f = std::sqrt(Dtype(-2) * std::log(s) / s);
      z = g1 * f;
      saved = g2 * f;
      have_saved = true;
    }
    r[i] = z * sigma + mu;
  }
}

namespace {
// Shared by the int and unsigned int forms. Draws are made in double whatever Dtype is, so float
// and double probabilities are compared with the same sequence. With p = 0 every output is 0,
// since no draw is below 0.
template <typename Dtype, typename Out>
void bernoulli_fill(int n, Dtype p, Out* r) {
  CHECK_GE(n, 0);
  CHECK(r);
  CHECK_GE(p, 0);
  CHECK_LE(p, 1);
  if (!r || n <= 0) return;
  std::minstd_rand g(1);
  const double pd = static_cast<double>(p);
  for (int i = 0; i < n; ++i) r[i] = uniform_draw(g, double()) < pd ? 1 : 0;
}
}  // namespace

template <typename Dtype>
void caffe_rng_bernoulli(int n, Dtype p, int* r) {
  bernoulli_fill(n, p, r);
}
template <typename Dtype>
void caffe_rng_bernoulli(int n, Dtype p, unsigned int* r) {
  bernoulli_fill(n, p, r);
}

// Advances the stream held by Caffe, so successive calls continue one sequence, unlike the fills
// above.
unsigned int caffe_rng_rand() {
  return static_cast<unsigned int>((*Caffe::rng_stream().generator())());
}

// The template bodies are visible only in this source file, so callers elsewhere can link only to
// the types instantiated here. A new real-valued routine needs a line in this list.
#define INSTANTIATE_REAL(T)                                                                  \
  template void caffe_cpu_gemm<T>(CBLAS_TRANSPOSE, CBLAS_TRANSPOSE, int, int, int, T,        \
                                  const T*, const T*, T, T*);                                \
  template void caffe_cpu_gemv<T>(CBLAS_TRANSPOSE, int, int, T, const T*, const T*, T, T*); \
  template void caffe_axpy<T>(int, T, const T*, T*);                                         \
  template void caffe_cpu_axpby<T>(int, T, const T*, T, T*);                                 \
  template void caffe_scal<T>(int, T, T*);                                                   \
  template void caffe_cpu_scale<T>(int, T, const T*, T*);                                    \
  template void caffe_add_scalar<T>(int, T, T*);                                             \
  template T caffe_cpu_strided_dot<T>(int, const T*, int, const T*, int);                    \
  template T caffe_cpu_dot<T>(int, const T*, const T*);                                      \
  template T caffe_cpu_asum<T>(int, const T*);                                               \
  template T caffe_nextafter<T>(T);                                                          \
  template void caffe_rng_uniform<T>(int, T, T, T*);                                         \
  template void caffe_rng_gaussian<T>(int, T, T, T*);                                        \
  template void caffe_rng_bernoulli<T>(int, T, int*);                                        \
  template void caffe_rng_bernoulli<T>(int, T, unsigned int*);
INSTANTIATE_REAL(float)
INSTANTIATE_REAL(double)
#undef INSTANTIATE_REAL

template void caffe_set<int>(int, int, int*);
template void caffe_set<float>(int, float, float*);
template void caffe_set<double>(int, double, double*);
// caffe_set and caffe_copy are instantiated one by one because they also cover integer types,
// which the list for real types does not.
template void caffe_copy<int>(int, const int*, int*);
template void caffe_copy<unsigned int>(int, const unsigned int*, unsigned int*);
template void caffe_copy<float>(int, const float*, float*);
template void caffe_copy<double>(int, const double*, double*);

// The element-wise caffe_* forms forward to the kernels.
#define FORWARD_BINARY(name, kernel)                                   \
  template <typename Dtype>                                            \
  void name(int n, const Dtype* a, const Dtype* b, Dtype* y) {         \
    ::kernel<Dtype>(n, a, b, y);                                       \
  }                                                                    \
  template void name<float>(int, const float*, const float*, float*);  \
  template void name<double>(int, const double*, const double*, double*);
// The leading :: in the macro picks the global kernel templates. They are defined further down, so
// their declarations must already have come from a header.
FORWARD_BINARY(caffe_add, vAdd)
FORWARD_BINARY(caffe_sub, vSub)
FORWARD_BINARY(caffe_mul, vMul)
FORWARD_BINARY(caffe_div, vDiv)
#undef FORWARD_BINARY

#define FORWARD_UNARY(name, kernel)                                \
  template <typename Dtype>                                        \
  void name(int n, const Dtype* a, Dtype* y) {                     \
    ::kernel<Dtype>(n, a, y);                                      \
  }                                                                \
  template void name<float>(int, const float*, float*);            \
  template void name<double>(int, const double*, double*);
FORWARD_UNARY(caffe_sqr, vSqr)
FORWARD_UNARY(caffe_exp, vExp)
FORWARD_UNARY(caffe_log, vLn)
FORWARD_UNARY(caffe_abs, vAbs)
#undef FORWARD_UNARY

template <typename Dtype>
void caffe_powx(int n, const Dtype* a, Dtype b, Dtype* y) {
  ::vPowx<Dtype>(n, a, b, y);
}
template void caffe_powx<float>(int, const float*, float, float*);
template void caffe_powx<double>(int, const double*, double, double*);

}  // namespace caffe

namespace {
// Each check is made and reported on its own, in order; the kernel runs
// only when all hold.
inline bool binary_args_ok(int n, const void* a, const void* b, const void* y) {
  bool ok = ENSURE_GT(n, 0, "");
  // The new check stands to the left of && so that it runs even after an earlier failure. With the
  // operands swapped, short-circuiting would skip it.
  ok = ENSURE(a, "") && ok;
  ok = ENSURE(b, "") && ok;
  ok = ENSURE(y, "") && ok;
  return ok;
}
inline bool unary_args_ok(int n, const void* a, const void* y) {
  bool ok = ENSURE_GT(n, 0, "");
  ok = ENSURE(a, "") && ok;
  ok = ENSURE(y, "") && ok;
  return ok;
}
}  // namespace

// expr is pasted into the loop and may use a, b and i. Element i of the result depends only on
// element i of the inputs, so y may be the same buffer as a or b. A count of 0 fails the argument
// check and leaves y unchanged.
#define DEFINE_BINARY_KERNEL(name, expr)                                 \
  template <typename Dtype>                                              \
  void name(int n, const Dtype* a, const Dtype* b, Dtype* y) {           \
    if (!binary_args_ok(n, a, b, y)) return;                             \
    for (int i = 0; i < n; ++i) y[i] = (expr);                           \
  }                                                                      \
  template void name<float>(int, const float*, const float*, float*);    \
  template void name<double>(int, const double*, const double*, double*);
DEFINE_BINARY_KERNEL(vAdd, a[i] + b[i])
DEFINE_BINARY_KERNEL(vSub, a[i] - b[i])
DEFINE_BINARY_KERNEL(vMul, a[i] * b[i])
DEFINE_BINARY_KERNEL(vDiv, a[i] / b[i])
#undef DEFINE_BINARY_KERNEL

#define DEFINE_UNARY_KERNEL(name, expr)                      \
  template <typename Dtype>                                  \
  void name(int n, const Dtype* a, Dtype* y) {               \
    if (!unary_args_ok(n, a, y)) return;                     \
    for (int i = 0; i < n; ++i) y[i] = (expr);               \
  }                                                          \
  template void name<float>(int, const float*, float*);      \
  template void name<double>(int, const double*, double*);
DEFINE_UNARY_KERNEL(vSqr, a[i] * a[i])
DEFINE_UNARY_KERNEL(vExp, std::exp(a[i]))
DEFINE_UNARY_KERNEL(vLn, std::log(a[i]))
DEFINE_UNARY_KERNEL(vAbs, std::fabs(a[i]))
#undef DEFINE_UNARY_KERNEL

template <typename Dtype>
void vPowx(int n, const Dtype* a, Dtype b, Dtype* y) {
  // The scalar exponent b needs no check. std::pow gives NaN for a negative base with a fractional
  // exponent, and that value is stored as it is.
  if (!unary_args_ok(n, a, y)) return;
  for (int i = 0; i < n; ++i) y[i] = std::pow(a[i], b);
}
template void vPowx<float>(int, const float*, float, float*);
template void vPowx<double>(int, const double*, double, double*);
