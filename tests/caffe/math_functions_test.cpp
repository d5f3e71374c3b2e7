/*
 * Checks the caffe math helpers: matrix and vector products, elementwise kernels, fills, copies
 * and random fills. Most inputs are short binary fractions, so results can be compared for exact
 * equality with naive double loops or hand-worked numbers. NaN and guard values in output buffers
 * show whether old contents were read, overwritten or left alone. The random fills are replayed
 * draw by draw with a separate generator, which must be used in the same order as the fill. Failed
 * argument checks are compared as captured log lines, whose order matters.
 */
#include "caffe/util/math_functions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/hand_random.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::HandGaussian;
using vyzel::test::HandGenerator;
using vyzel::test::LogCapture;

// Builds the whole expected log line. A failed comparison logs its condition, such as "(n) > (0)",
// while a null pointer logs only the parameter's name, such as "a".
std::string Error(const std::string& message) { return "[ERROR]\t" + message; }

// NaN survives multiplication, even by zero, so one left in an output buffer reveals whether the
// old value took part in the result.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Multiples of 1/8 in [-9/8, 9/8]: every product and every sum of the
// sizes used here is exact in float, so any summation order gives the
// naive double result exactly.
std::vector<float> Eighths(int n, int seed) {
  // The remainder is 0 .. 18, so less 9 it is -9 .. 9. For seed 1 the first two are 11 % 19 - 9 =
  // 2 and 48 % 19 - 9 = 1, that is 0.25 and 0.125. The pattern repeats after 19 elements.
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<float>((i * 37 + seed * 11) % 19 - 9) / 8.f;
  return v;
}

// op(X)(r, c) for a row-major matrix stored plain (rows x cols) or
// transposed (cols x rows).
double At(const std::vector<float>& m, bool transposed, int rows, int cols, int r, int c) {
  // For a 2 x 3 op(X), element (0, 1) is at 0 * 3 + 1 = 1 when stored plain and at 1 * 2 + 0 = 2
  // when stored transposed. The rows and cols passed in are those of op(X), not of the storage.
  return transposed ? m[static_cast<size_t>(c) * rows + r] : m[static_cast<size_t>(r) * cols + c];
}

// Reference for alpha * op(A) * op(B) + beta * C, with op(A) M x K and op(B) K x N. C is only read
// and the result is a new vector. Beta 0 gets no special case, so a NaN in C would reach the
// result; callers with beta 0 must pass a finite C.
std::vector<double> NaiveGemm(bool ta, bool tb, int M, int N, int K, double alpha,
                              const std::vector<float>& A, const std::vector<float>& B,
                              double beta, const std::vector<float>& C) {
  std::vector<double> out(static_cast<size_t>(M) * N);
  for (int i = 0; i < M; ++i) {
    for (int j = 0; j < N; ++j) {
      double sum = 0;
      for (int k = 0; k < K; ++k) sum += At(A, ta, M, K, i, k) * At(B, tb, K, N, k, j);
      out[static_cast<size_t>(i) * N + j] = alpha * sum + beta * C[static_cast<size_t>(i) * N + j];
    }
  }
  return out;
}

// M x N is the size of the result and K the depth summed over.
struct GemmShape {
  int M, N, K;
};

TEST(MathGemm, AllTranspositionsAgainstANaiveProduct) {
  // Depth 1 is the bias passes' rank-1 update.
  const GemmShape shapes[] = {{3, 4, 5}, {1, 7, 2}, {37, 29, 41}, {64, 1, 16}, {6, 33, 1}};
  const CBLAS_TRANSPOSE flags[] = {CblasNoTrans, CblasTrans};
  // The shapes include a single row, a single column and depth 1, next to odd sizes such as 37 x
  // 29 x 41.
  for (const GemmShape& s : shapes) {
    for (CBLAS_TRANSPOSE fa : flags) {
      for (CBLAS_TRANSPOSE fb : flags) {
        SCOPED_TRACE(testing::Message() << s.M << "x" << s.N << "x" << s.K << " flags " << fa
                                        << "," << fb);
        // An operand has the same number of elements either way, so one buffer serves both flags;
        // the flag only changes how it is read.
        const std::vector<float> A = Eighths(s.M * s.K, 1), B = Eighths(s.K * s.N, 2);
        const std::vector<float> C0 = Eighths(s.M * s.N, 3);
        for (const float beta : {0.f, 0.5f, 1.f, -2.f}) {
          // The call overwrites C, so each beta needs a fresh copy of C0.
          std::vector<float> C = C0;
          caffe_cpu_gemm<float>(fa, fb, s.M, s.N, s.K, 1.5f, A.data(), B.data(), beta, C.data());
          const std::vector<double> want = NaiveGemm(fa == CblasTrans, fb == CblasTrans, s.M, s.N,
                                                     s.K, 1.5, A, B, beta, C0);
          // The float is widened to double for the comparison, which is exact: no tolerance hides
          // a wrong last bit.
          for (size_t i = 0; i < C.size(); ++i) ASSERT_EQ(C[i], want[i]) << "element " << i;
        }
      }
    }
  }
}

TEST(MathGemm, DoublePrecision) {
  const int M = 5, N = 3, K = 4;
  const std::vector<float> Af = Eighths(M * K, 4), Bf = Eighths(N * K, 5), Cf = Eighths(M * N, 6);
  const std::vector<double> A(Af.begin(), Af.end()), B(Bf.begin(), Bf.end());
  std::vector<double> C(Cf.begin(), Cf.end());
  // 0.25 and 3 keep every term a short binary fraction, so the double results are exact too.
  caffe_cpu_gemm<double>(CblasTrans, CblasTrans, M, N, K, 0.25, A.data(), B.data(), 3.0, C.data());
  const std::vector<double> want = NaiveGemm(true, true, M, N, K, 0.25, Af, Bf, 3.0, Cf);
  for (size_t i = 0; i < C.size(); ++i) EXPECT_EQ(C[i], want[i]) << i;
}

// Any pair of flags other than the three listed plain/transposed pairs
// reads both operands transposed.
TEST(MathGemm, OtherFlagValuesReadBothTransposed) {
  const int M = 3, N = 2, K = 4;
  const std::vector<float> A = Eighths(M * K, 7), B = Eighths(N * K, 8), C0(M * N, 0.f);
  const std::vector<double> want = NaiveGemm(true, true, M, N, K, 1.0, A, B, 0.0, C0);
  // A plain flag does not keep its own operand plain here: with CblasNoTrans and CblasConjTrans, A
  // is read transposed as well.
  const CBLAS_TRANSPOSE pairs[][2] = {{CblasNoTrans, CblasConjTrans},
                                      {CblasConjTrans, CblasNoTrans},
                                      {CblasTrans, CblasConjTrans},
                                      {CblasConjTrans, CblasConjTrans}};
  for (const auto& p : pairs) {
    std::vector<float> C = C0;
    caffe_cpu_gemm<float>(p[0], p[1], M, N, K, 1.f, A.data(), B.data(), 0.f, C.data());
    for (size_t i = 0; i < C.size(); ++i) EXPECT_EQ(C[i], want[i]) << p[0] << "," << p[1];
  }
}

// A reused output buffer may hold anything, NaN included: beta 0 overwrites
// it, any other beta still multiplies it first.
TEST(MathGemm, BetaZeroOverwritesTheOutput) {
  const int M = 2, N = 2, K = 3;
  const std::vector<float> A = Eighths(M * K, 1), B = Eighths(K * N, 2);
  // The reference gets zeros in place of the real C, because its 0 * NaN would be NaN.
  const std::vector<double> want =
      NaiveGemm(false, false, M, N, K, 2.0, A, B, 0.0, std::vector<float>(4, 0.f));
  std::vector<float> C = {kNaN, kInf, -kInf, 5.f};
  caffe_cpu_gemm<float>(CblasNoTrans, CblasNoTrans, M, N, K, 2.f, A.data(), B.data(), 0.f,
                        C.data());
  for (size_t i = 0; i < C.size(); ++i) EXPECT_EQ(C[i], want[i]) << i;

  // With beta 0.5 the old contents count again: the NaN stays, and the last element adds 0.5 * 1
  // to the product.
  C = {kNaN, 1.f, 1.f, 1.f};
  caffe_cpu_gemm<float>(CblasNoTrans, CblasNoTrans, M, N, K, 2.f, A.data(), B.data(), 0.5f,
                        C.data());
  EXPECT_TRUE(std::isnan(C[0]));
  EXPECT_EQ(C[3], want[3] + 0.5);
}

// With K = 0 the product is an empty sum, so what remains is beta * C: 1, -2 and 4 become 0.5, -1
// and 2, and the NaN stays. Beta 0 must still clear the buffer, NaN included. The operands have no
// elements, so a pointer to a single float is enough for them.
TEST(MathGemm, EmptyInnerDimensionScalesTheOutput) {
  const float unused = 7.f;
  std::vector<float> C = {1.f, -2.f, 4.f, kNaN};
  caffe_cpu_gemm<float>(CblasNoTrans, CblasTrans, 2, 2, 0, 3.f, &unused, &unused, 0.5f, C.data());
  EXPECT_EQ(C[0], 0.5f);
  EXPECT_EQ(C[1], -1.f);
  EXPECT_EQ(C[2], 2.f);
  EXPECT_TRUE(std::isnan(C[3]));
  caffe_cpu_gemm<float>(CblasTrans, CblasNoTrans, 2, 2, 0, 3.f, &unused, &unused, 0.f, C.data());
  EXPECT_EQ(C, std::vector<float>(4, 0.f));

  // alpha 0 and beta 1 leave C as it is.
  const std::vector<float> A = Eighths(6, 1), B = Eighths(6, 2);
  C = {1.f, 2.f, 3.f, 4.f};
  caffe_cpu_gemm<float>(CblasNoTrans, CblasNoTrans, 2, 2, 3, 0.f, A.data(), B.data(), 1.f,
                        C.data());
  EXPECT_EQ(C, (std::vector<float>{1.f, 2.f, 3.f, 4.f}));

  // No rows or no columns: nothing is touched.
  std::vector<float> untouched = {kNaN, 9.f};
  caffe_cpu_gemm<float>(CblasNoTrans, CblasNoTrans, 0, 2, 3, 1.f, A.data(), B.data(), 0.f,
                        untouched.data());
  caffe_cpu_gemm<float>(CblasNoTrans, CblasNoTrans, 2, 0, 3, 1.f, A.data(), B.data(), 0.f,
                        untouched.data());
  // Beta is 0 in both calls, so a clear that ignored the empty result size would have wiped these
  // values.
  EXPECT_TRUE(std::isnan(untouched[0]));
  EXPECT_EQ(untouched[1], 9.f);
}

// M and N describe A as it is stored, not op(A), so the flag decides which of them is the length
// of x and which that of y. A has the rows 1 2 3 and 4 5 6.
TEST(MathGemv, BothOrientations) {
  const int M = 2, N = 3;
  const std::vector<float> A = {1.f, 2.f, 3.f, 4.f, 5.f, 6.f};
  // Transposed: a 2-element x and a 3-element y; y[3] is a guard.
  const std::vector<float> x2 = {1.f, -1.f};
  std::vector<float> y = {1.f, 1.f, 1.f, 99.f};
  caffe_cpu_gemv<float>(CblasTrans, M, N, 2.f, A.data(), x2.data(), 0.5f, y.data());
  // Each column gives 1 - 4 = 2 - 5 = 3 - 6 = -3, and 2 * -3 + 0.5 * 1 = -5.5.
  EXPECT_EQ(y, (std::vector<float>{-5.5f, -5.5f, -5.5f, 99.f}));
  // Plain: a 3-element x and a 2-element y.
  const std::vector<float> x3 = {1.f, 0.f, -1.f};
  std::vector<float> y2 = {10.f, 20.f, 99.f};
  caffe_cpu_gemv<float>(CblasNoTrans, M, N, 1.f, A.data(), x3.data(), -1.f, y2.data());
  // The rows give 1 - 3 = -2 and 4 - 6 = -2; less the old 10 and 20 that is -12 and -22.
  EXPECT_EQ(y2, (std::vector<float>{-12.f, -22.f, 99.f}));
  // Any flag but 111 reads A transposed.
  std::vector<float> y3 = {0.f, 0.f, 0.f};
  caffe_cpu_gemv<float>(CblasConjTrans, M, N, 1.f, A.data(), x2.data(), 0.f, y3.data());
  EXPECT_EQ(y3, (std::vector<float>{-3.f, -3.f, -3.f}));
}

TEST(MathGemv, LargerCaseAndBetaZero) {
  const int M = 33, N = 47;
  const std::vector<float> A = Eighths(M * N, 3), xn = Eighths(N, 4), xm = Eighths(M, 5);
  for (const bool trans : {false, true}) {
    const int ylen = trans ? N : M;
    // Starting from NaN proves that beta 0 overwrites y and does not scale it.
    std::vector<float> y(ylen, kNaN);
    caffe_cpu_gemv<float>(trans ? CblasTrans : CblasNoTrans, M, N, 1.5f, A.data(),
                          trans ? xm.data() : xn.data(), 0.f, y.data());
    for (int i = 0; i < ylen; ++i) {
      double want = 0;
      if (trans) {
        // The transposed product walks down column i of the stored matrix, hence the step of N.
        for (int k = 0; k < M; ++k) want += A[k * N + i] * xm[k];
      } else {
        for (int k = 0; k < N; ++k) want += A[i * N + k] * xn[k];
      }
      ASSERT_EQ(y[i], 1.5 * want) << (trans ? "transposed " : "plain ") << i;
    }
    // Beta 2 has to read the old y, so here the NaN must come through.
    std::vector<float> y_nan(ylen, kNaN);
    caffe_cpu_gemv<float>(trans ? CblasTrans : CblasNoTrans, M, N, 1.f, A.data(),
                          trans ? xm.data() : xn.data(), 2.f, y_nan.data());
    EXPECT_TRUE(std::isnan(y_nan[0]));
  }
  double x = 2.0, yd = 1.0, ad = 3.0;
  caffe_cpu_gemv<double>(CblasNoTrans, 1, 1, 0.5, &ad, &x, 4.0, &yd);
  // 0.5 * 3 * 2 + 4 * 1 = 7.
  EXPECT_EQ(yd, 7.0);
}

// Every step on y starts from the result of the one before, so the calls cannot be reordered
// without new expected values.
TEST(MathVector, ScaledAdditionsAndScalings) {
  const std::vector<float> x = {1.f, -2.f, 0.5f, 4.f};
  std::vector<float> y = {2.f, 2.f, 2.f, 2.f};
  caffe_axpy<float>(4, 3.f, x.data(), y.data());
  EXPECT_EQ(y, (std::vector<float>{5.f, -4.f, 3.5f, 14.f}));
  caffe_cpu_axpby<float>(4, 2.f, x.data(), -1.f, y.data());
  // 2 * x - y, element by element: 2 - 5, -4 + 4, 1 - 3.5 and 8 - 14.
  EXPECT_EQ(y, (std::vector<float>{-3.f, 0.f, -2.5f, -6.f}));
  caffe_scal<float>(4, -2.f, y.data());
  // -2 * 0 is negative zero, but this comparison treats both zeros as equal.
  EXPECT_EQ(y, (std::vector<float>{6.f, -0.f, 5.f, 12.f}));
  caffe_cpu_scale<float>(4, 0.5f, x.data(), y.data());
  EXPECT_EQ(y, (std::vector<float>{0.5f, -1.f, 0.25f, 2.f}));
  caffe_cpu_scale<float>(4, 2.f, y.data(), y.data());  // in place
  EXPECT_EQ(y, (std::vector<float>{1.f, -2.f, 0.5f, 4.f}));
  caffe_add_scalar<float>(4, 1.f, y.data());
  EXPECT_EQ(y, (std::vector<float>{2.f, -1.f, 1.5f, 5.f}));

  std::vector<double> yd = {1.0, 1.0};
  const std::vector<double> xd = {0.25, -4.0};
  caffe_axpy<double>(2, 2.0, xd.data(), yd.data());
  EXPECT_EQ(yd, (std::vector<double>{1.5, -7.0}));
}

TEST(MathVector, DotProductsAndAbsoluteSum) {
  const std::vector<float> x = {1.f, 2.f, 3.f, 4.f, 5.f, 6.f};
  const std::vector<float> y = {-1.f, 0.5f, 2.f};
  EXPECT_EQ(caffe_cpu_dot<float>(3, x.data(), y.data()), -1.f + 1.f + 6.f);
  // X[0]*Y[0] + X[2]*Y[1] + X[4]*Y[2]
  EXPECT_EQ(caffe_cpu_strided_dot<float>(3, x.data(), 2, y.data(), 1), -1.f + 1.5f + 10.f);
  EXPECT_EQ(caffe_cpu_asum<float>(3, y.data()), 3.5f);
  const std::vector<double> xd = {-1.5, 2.0};
  EXPECT_EQ(caffe_cpu_asum<double>(2, xd.data()), 3.5);
  EXPECT_EQ(caffe_cpu_dot<double>(2, xd.data(), xd.data()), 6.25);

  LogCapture capture;
  // An empty count and a null input are both logged and both give 0, so the caller still gets a
  // number.
  EXPECT_EQ(caffe_cpu_asum<float>(0, x.data()), 0.f);
  EXPECT_EQ(caffe_cpu_asum<float>(3, nullptr), 0.f);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{Error("(n) > (0)"), Error("a")}));
}

TEST(MathVector, SetAndCopy) {
  std::vector<float> y(5, 1.f);
  // A negative zero passed in must come out as positive zero. The two compare equal, so only the
  // sign bit can tell them apart.
  caffe_set<float>(5, -0.0f, y.data());
  for (float v : y) {
    EXPECT_EQ(v, 0.f);
    EXPECT_FALSE(std::signbit(v));
  }
  caffe_set<float>(3, 2.5f, y.data());
  // Only the first three are written; the two zeros of the earlier fill remain.
  EXPECT_EQ(y, (std::vector<float>{2.5f, 2.5f, 2.5f, 0.f, 0.f}));
  std::vector<int> yi(3, 7);
  caffe_set<int>(2, -4, yi.data());
  EXPECT_EQ(yi, (std::vector<int>{-4, -4, 7}));
  std::vector<double> yd(2, 1.0);
  caffe_set<double>(2, 0.0, yd.data());
  EXPECT_EQ(yd, (std::vector<double>{0.0, 0.0}));

  std::vector<float> z(5, 0.f);
  caffe_copy<float>(4, y.data(), z.data());
  EXPECT_EQ(z, (std::vector<float>{2.5f, 2.5f, 2.5f, 0.f, 0.f}));
  // 4000000000 is above the int maximum of 2147483647, so a copy by way of int would not be sure
  // to keep it.
  const std::vector<unsigned int> ui = {1u, 4000000000u};
  std::vector<unsigned int> uo(2, 0u);
  caffe_copy<unsigned int>(2, ui.data(), uo.data());
  EXPECT_EQ(uo, ui);
  std::vector<int> io(3, 0);
  caffe_copy<int>(3, yi.data(), io.data());
  EXPECT_EQ(io, yi);

  LogCapture capture;
  caffe_copy<float>(5, z.data(), z.data());  // the same address: nothing at all
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(z[0], 2.5f);
}

TEST(MathElementwise, KernelsAndTheirInPlaceUse) {
  const std::vector<float> a = {1.5f, -2.f, 0.25f, 8.f};
  const std::vector<float> b = {0.5f, 4.f, -0.125f, 2.f};
  // Every divisor is a power of two up to sign, which keeps the quotients exact as well.
  struct Binary {
    const char* name;
    // The kernel under test, held in a common signature so that one loop can run the whole table.
    std::function<void(int, const float*, const float*, float*)> run;
    std::function<float(float, float)> oracle;
  };
  const Binary binaries[] = {
      {"add", caffe_add<float>, [](float p, float q) { return p + q; }},
      {"sub", caffe_sub<float>, [](float p, float q) { return p - q; }},
      {"mul", caffe_mul<float>, [](float p, float q) { return p * q; }},
      {"div", caffe_div<float>, [](float p, float q) { return p / q; }},
  };
  for (const Binary& op : binaries) {
    SCOPED_TRACE(op.name);
    std::vector<float> y(4, 0.f), in_place = a;
    op.run(4, a.data(), b.data(), y.data());
    // The output is the first operand itself. A kernel that read an element after writing it would
    // differ from y.
    op.run(4, in_place.data(), b.data(), in_place.data());
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(y[i], op.oracle(a[i], b[i]));
      EXPECT_EQ(in_place[i], y[i]);
    }
  }
  struct Unary {
    const char* name;
    std::function<void(int, const float*, float*)> run;
    std::function<float(float)> oracle;
  };
  // The logarithm and the power 1.5 need positive inputs, so the sign handling of abs is tested
  // separately below.
  const std::vector<float> positive = {0.5f, 1.f, 2.f, 10.f};
  const Unary unaries[] = {
      {"sqr", caffe_sqr<float>, [](float p) { return p * p; }},
      {"exp", caffe_exp<float>, [](float p) { return std::exp(p); }},
      {"log", caffe_log<float>, [](float p) { return std::log(p); }},
      {"abs", caffe_abs<float>, [](float p) { return std::fabs(p); }},
      {"powx", [](int n, const float* p, float* q) { caffe_powx<float>(n, p, 1.5f, q); },
       [](float p) { return std::pow(p, 1.5f); }},
  };
  // The exponent of powx is bound inside its table entry, so that it fits the signature of the
  // other kernels.
  for (const Unary& op : unaries) {
    SCOPED_TRACE(op.name);
    std::vector<float> y(4, 0.f);
    op.run(4, positive.data(), y.data());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], op.oracle(positive[i])) << i;
  }
  std::vector<double> d = {-3.0, 2.0};
  caffe_abs<double>(2, d.data(), d.data());
  EXPECT_EQ(d, (std::vector<double>{3.0, 2.0}));
}

// A failed check does not end the checking: count and pointers are all examined in order, each
// failure adds its line, and then nothing is computed. The sub case with everything wrong
// therefore logs four lines.
TEST(MathElementwise, ChecksWriteTheirLinesAndNothingElse) {
  const float a[2] = {1.f, 2.f};
  float y[2] = {9.f, 9.f};
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"add of none", [&] { caffe_add<float>(0, a, a, y); }, {Error("(n) > (0)")}},
      {"sub, everything wrong",
       [&] { caffe_sub<float>(-3, nullptr, nullptr, nullptr); },
       {Error("(n) > (0)"), Error("a"), Error("b"), Error("y")}},
      {"mul without b", [&] { caffe_mul<float>(2, a, nullptr, y); }, {Error("b")}},
      {"div without y", [&] { caffe_div<float>(2, a, a, nullptr); }, {Error("y")}},
      {"exp of none, no input",
       [&] { caffe_exp<float>(0, nullptr, y); },
       {Error("(n) > (0)"), Error("a")}},
      {"powx without y", [&] { caffe_powx<float>(2, a, 2.f, nullptr); }, {Error("y")}},
      {"sqr of a negative count", [&] { caffe_sqr<float>(-1, a, y); }, {Error("(n) > (0)")}},
      {"kernel called directly", [&] { vLn<float>(2, nullptr, y); }, {Error("a")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture capture;
    c.run();
    // The exact match also rules out a line logged twice, once by a wrapper and once by the kernel
    // beneath it.
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(y[0], 9.f);
    EXPECT_EQ(y[1], 9.f);
  }
}

// The step goes towards the largest finite value. Above 1 floats are 2^-23 apart, but from -1 the
// step is towards zero, where they are 2^-24 apart. The largest value has nowhere to go and
// returns itself.
TEST(MathVector, NextAfter) {
  EXPECT_EQ(caffe_nextafter(1.0f), 1.0f + std::ldexp(1.0f, -23));
  EXPECT_EQ(caffe_nextafter(1.0), 1.0 + std::ldexp(1.0, -52));
  EXPECT_EQ(caffe_nextafter(-1.0f), -1.0f + std::ldexp(1.0f, -24));
  EXPECT_EQ(caffe_nextafter(std::numeric_limits<float>::max()), std::numeric_limits<float>::max());
}

// Pins the helper generator that the fills below are compared with. Its outputs are those of
// std::minstd_rand from seed 1: 48271, then 48271 * 48271 modulo 2^31 - 1 = 182605794.
TEST(MathRandom, GeneratorOutputs) {
  HandGenerator g;
  EXPECT_EQ(g.Next(), 48271u);
  EXPECT_EQ(g.Next(), 182605794u);
  EXPECT_EQ(g.Next(), 1291394886u);
  HandGenerator h;
  // A double draw is close to 182605794 / 2^31, so the second output supplies its leading digits.
  EXPECT_NEAR(h.UniformDouble(), 0.0850324487, 1e-9);
}

TEST(MathRandom, UniformFillIsTheSameOnEveryCall) {
  float r = -1.f;
  caffe_rng_uniform<float>(1, 0.f, 1.f, &r);
  EXPECT_FLOAT_EQ(r, 2.2477472e-05f);
  // The first output less one, 48270, is scaled by 2^-31 and multiplied by the width 1 + 2^-23,
  // which gives about 2.2477e-05.
  const float expected = (1.0f + std::ldexp(1.0f, -23)) * (48270.f * std::ldexp(1.0f, -31));
  EXPECT_EQ(r, expected);
  float again = -1.f;
  caffe_rng_uniform<float>(1, 0.f, 1.f, &again);
  // A fill restarts its generator on every call, so equal arguments give equal values.
  EXPECT_EQ(again, r);
}

TEST(MathRandom, UniformFillsMatchTheHandComputation) {
  const int n = 64;
  std::vector<float> r(n);
  caffe_rng_uniform<float>(n, -1.5f, 3.f, r.data());
  HandGenerator g;
  // The width runs to the float just above 3, which brings the upper bound itself within reach.
  const float span = caffe_nextafter(3.f) - -1.5f;
  for (int i = 0; i < n; ++i) {
    // Product and offset are rounded separately. Fused into one operation the last bit could
    // differ, and the exact comparison would fail.
    const float product = span * g.UniformFloat();
    ASSERT_EQ(r[i], product + -1.5f) << i;
    ASSERT_GE(r[i], -1.5f);
    ASSERT_LE(r[i], 3.f);
  }

  std::vector<double> rd(n);
  caffe_rng_uniform<double>(n, 2.0, 5.0, rd.data());
  HandGenerator gd;
  const double span_d = caffe_nextafter(5.0) - 2.0;
  for (int i = 0; i < n; ++i) {
    const double product = span_d * gd.UniformDouble();
    ASSERT_EQ(rd[i], product + 2.0) << i;
  }
}

TEST(MathRandom, GaussianFillsMatchThePolarMethod) {
  const int n = 101;  // odd: the last value uses a fresh pair
  std::vector<float> r(n);
  caffe_rng_gaussian<float>(n, 0.5f, 2.f, r.data());
  // The polar method yields values in pairs, so 101 values are 50 pairs and one value of a further
  // pair.
  const std::vector<float> want = HandGaussian<float>(n, 0.5f, 2.f);
  for (int i = 0; i < n; ++i) ASSERT_EQ(r[i], want[i]) << i;

  std::vector<double> rd(n);
  caffe_rng_gaussian<double>(n, -1.0, 0.25, rd.data());
  const std::vector<double> want_d = HandGaussian<double>(n, -1.0, 0.25);
  for (int i = 0; i < n; ++i) ASSERT_EQ(rd[i], want_d[i]) << i;

  // Every call starts afresh.
  std::vector<float> again(n);
  caffe_rng_gaussian<float>(n, 0.5f, 2.f, again.data());
  EXPECT_EQ(again, r);
}

TEST(MathRandom, BernoulliFills) {
  int first = -1;
  caffe_rng_bernoulli<float>(1, 0.5f, &first);
  EXPECT_EQ(first, 1);  // the first double draw is about 0.0850

  const int n = 200;
  std::vector<int> r(n);
  std::vector<unsigned int> ru(n);
  caffe_rng_bernoulli<double>(n, 0.3, r.data());
  // The float 0.3 is slightly more than the double 0.3, so each fill must be compared with its own
  // threshold, widened to double.
  caffe_rng_bernoulli<float>(n, 0.3f, ru.data());
  // Each fill starts its generator anew, so each needs a replay generator of its own.
  HandGenerator g, gu;
  int ones = 0;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(r[i], g.UniformDouble() < 0.3 ? 1 : 0) << i;
    ASSERT_EQ(ru[i], gu.UniformDouble() < static_cast<double>(0.3f) ? 1u : 0u) << i;
    ones += r[i];
  }
  // About 60 ones are expected from 200 draws at 0.3. The draws are fixed, so these bounds cannot
  // fail by chance.
  EXPECT_GT(ones, 30);
  EXPECT_LT(ones, 90);
}

// Unlike the elementwise kernels, a random fill with a bad parameter logs the failed check and
// still writes its values.
TEST(MathRandom, ChecksWriteTheirLinesAndTheFillGoesOn) {
  {
    LogCapture capture;
    float r[3] = {9.f, 9.f, 9.f};
    caffe_rng_uniform<float>(3, 1.f, 0.f, r);  // a > b: the same formula
    EXPECT_EQ(capture.lines(), std::vector<std::string>{Error("(a) <= (b)")});
    HandGenerator g;
    // The float just above 0 is so small that less 1 it rounds to -1. The values therefore run
    // downwards from 1: the first is about 1 - 0.0000225.
    const float span = caffe_nextafter(0.f) - 1.f;
    for (float v : r) EXPECT_EQ(v, span * g.UniformFloat() + 1.f);
  }
  {
    LogCapture capture;
    float r[4];
    caffe_rng_gaussian<float>(4, 3.f, 0.f, r);  // sigma 0: every value is mu
    EXPECT_EQ(capture.lines(), std::vector<std::string>{Error("(sigma) > (0)")});
    for (float v : r) EXPECT_EQ(v, 3.f);
  }
  {
    LogCapture capture;
    int below[5], above[5];
    // No draw is below -0.5 and every draw is below 1.5, so the fills are all 0 and all 1.
    caffe_rng_bernoulli<float>(5, -0.5f, below);
    caffe_rng_bernoulli<double>(5, 1.5, above);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{Error("(p) >= (0)"), Error("(p) <= (1)")}));
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(below[i], 0);
      EXPECT_EQ(above[i], 1);
    }
  }
  {
    LogCapture capture;
    caffe_rng_uniform<float>(-1, 0.f, 1.f, nullptr);
    // A null output is logged and not written to, even with a positive count.
    caffe_rng_gaussian<double>(2, 0.0, -1.0, nullptr);
    // The cast selects the unsigned overload, as a bare nullptr fits both integer outputs.
    caffe_rng_bernoulli<float>(-2, 2.f, static_cast<unsigned int*>(nullptr));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{Error("(n) >= (0)"), Error("r"), Error("r"),
                                        Error("(sigma) > (0)"), Error("(n) >= (0)"), Error("r"),
                                        Error("(p) <= (1)")}));
  }
  {
    LogCapture capture;
    float untouched = 5.f;
    // A count of 0 is valid here and logs nothing, whereas the elementwise kernels report it.
    caffe_rng_uniform<float>(0, 0.f, 1.f, &untouched);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(untouched, 5.f);
  }
}

// This generator is shared state: the seed starts it and successive calls continue the same
// stream, whereas the fills above start over each time. It matches std::mt19937 with the same
// seed, and it stays advanced after the test.
TEST(MathRandom, RandDrawsFromTheContextGenerator) {
  Caffe::set_random_seed(42u);
  std::mt19937 oracle(42u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(caffe_rng_rand(), oracle());
}

}  // namespace
}  // namespace caffe
