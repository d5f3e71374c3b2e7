// The small-depth direct convolution, AVX-512: blocks of eight output
// channels by up to three vectors of output columns (twenty-four
// accumulators of the thirty-two registers), the whole depth summed in
// registers from the split input rows (direct_common.hpp, split by
// avx2::SplitRow), the row's last vector stored under a lane mask. Vectors
// of sixteen columns at depths past direct::kSmallDepth; of eight below it,
// where the sixteen-lane form was the slower one on the cores measured
// (bench/README.md): there the stores of the finished sums, not the
// multiply-adds, set the pace.
#include <cstdint>

// avx512.hpp first: it includes the intrinsics with GCC's reports about
// its own headers silenced.
#include "caffe/kernels/avx512.hpp"
#include "caffe/kernels/avx2.hpp"
#include "caffe/kernels/direct_common.hpp"

namespace caffe {
namespace kernels {
namespace avx512 {

namespace {

using direct::RowJob;

constexpr int kRows = 8;
constexpr int kVectors = 3;

// The two widths, through one text.
struct Wide {
  using V = __m512;
  static constexpr int kLanes = 16;
  VYZEL_TARGET_AVX512 static V Zero() { return _mm512_setzero_ps(); }
  VYZEL_TARGET_AVX512 static V Load(const float* p) { return _mm512_loadu_ps(p); }
  VYZEL_TARGET_AVX512 static V Set(float x) { return _mm512_set1_ps(x); }
  VYZEL_TARGET_AVX512 static V Fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
  VYZEL_TARGET_AVX512 static V Add(V a, V b) { return _mm512_add_ps(a, b); }
  VYZEL_TARGET_AVX512 static V Rectify(V x, V slope) {
    const V zero = _mm512_setzero_ps();
    return _mm512_add_ps(_mm512_max_ps(zero, x), _mm512_mul_ps(slope, _mm512_min_ps(zero, x)));
  }
  VYZEL_TARGET_AVX512 static void Store(float* p, V x) { _mm512_storeu_ps(p, x); }
  // Lanes [0, n) of x, n in 1..16.
  VYZEL_TARGET_AVX512 static void StoreFirst(float* p, V x, int n) {
    _mm512_mask_storeu_ps(p, static_cast<__mmask16>((1u << n) - 1u), x);
  }
};

struct Narrow {
  using V = __m256;
  static constexpr int kLanes = 8;
  VYZEL_TARGET_AVX512 static V Zero() { return _mm256_setzero_ps(); }
  VYZEL_TARGET_AVX512 static V Load(const float* p) { return _mm256_loadu_ps(p); }
  VYZEL_TARGET_AVX512 static V Set(float x) { return _mm256_set1_ps(x); }
  VYZEL_TARGET_AVX512 static V Fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  VYZEL_TARGET_AVX512 static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  VYZEL_TARGET_AVX512 static V Rectify(V x, V slope) {
    const V zero = _mm256_setzero_ps();
    return _mm256_add_ps(_mm256_max_ps(zero, x), _mm256_mul_ps(slope, _mm256_min_ps(zero, x)));
  }
  VYZEL_TARGET_AVX512 static void Store(float* p, V x) { _mm256_storeu_ps(p, x); }
  // Lanes [0, n) of x, n in 1..8.
  VYZEL_TARGET_AVX512 static void StoreFirst(float* p, V x, int n) {
    _mm256_mask_storeu_ps(p, static_cast<__mmask8>((1u << n) - 1u), x);
  }
};

// Columns [ow, ow + n) of the block's output row, n in
// (kLanes (N - 1), kLanes N]. Each accumulator is one chain of fused
// multiply-adds from zero over the depth in order, as the product's tile
// runs it; then the bias and the rectifier as the tile's store applies
// them (the tile's multiply by an alpha of 1 changes no bit of a finished
// sum and is left out).
template <class T, int N>
VYZEL_TARGET_AVX512 inline void Columns(const RowJob& job, int ow, int n) {
  using V = typename T::V;
  V acc[kRows][N];
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) {
#pragma GCC unroll 3
    for (int v = 0; v < N; ++v) acc[r][v] = T::Zero();
  }
  const float* w = job.weights;
  for (int k = 0; k < job.depth; ++k, w += kRows) {
    const float* s = job.src[k] + ow;
    V x[N];
#pragma GCC unroll 3
    for (int v = 0; v < N; ++v) x[v] = T::Load(s + T::kLanes * v);
#pragma GCC unroll 8
    for (int r = 0; r < kRows; ++r) {
      const V b = T::Set(w[r]);
#pragma GCC unroll 3
      for (int v = 0; v < N; ++v) acc[r][v] = T::Fma(b, x[v], acc[r][v]);
    }
  }
  const V slope = T::Set(job.slope);
#pragma GCC unroll 8
  for (int r = 0; r < kRows; ++r) {
    if (r >= job.rows) break;
    float* out = job.out + job.plane * r + ow;
    const V bias = job.bias ? T::Set(job.bias[r]) : T::Zero();
#pragma GCC unroll 3
    for (int v = 0; v < N; ++v) {
      V y = acc[r][v];
      if (job.bias) y = T::Add(y, bias);
      if (job.rectify) y = T::Rectify(y, slope);
      if (v + 1 < N) {
        T::Store(out + T::kLanes * v, y);
      } else {
        T::StoreFirst(out + T::kLanes * v, y, n - T::kLanes * v);
      }
    }
  }
}

template <class T>
VYZEL_TARGET_AVX512 void RowOf(const RowJob& job) {
  constexpr int L = T::kLanes;
  int ow = 0;
  for (; ow + kVectors * L <= job.out_w; ow += kVectors * L) {
    Columns<T, kVectors>(job, ow, kVectors * L);
  }
  const int rest = job.out_w - ow;
  if (rest > 2 * L) {
    Columns<T, 3>(job, ow, rest);
  } else if (rest > L) {
    Columns<T, 2>(job, ow, rest);
  } else if (rest > 0) {
    Columns<T, 1>(job, ow, rest);
  }
}

struct Variant {
  static constexpr int kRows = avx512::kRows;
  // The wider of the two: the phase rows hold what either form loads.
  static constexpr int kLanes = Wide::kLanes;
  static void Split(const float* x, int width, int pad, int stride, long long span, float* dst) {
    avx2::SplitRow(x, width, pad, stride, span, dst);
  }
  static void Row(const RowJob& job) {
    if (job.depth > direct::kSmallDepth) {
      RowOf<Wide>(job);
    } else {
      RowOf<Narrow>(job);
    }
  }
};

}  // namespace

bool DirectConv(const DirectConvArgs& args) { return direct::Run<Variant>(args); }

}  // namespace avx512
}  // namespace kernels
}  // namespace caffe
