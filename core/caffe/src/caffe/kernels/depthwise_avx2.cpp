// The depthwise convolution, AVX2 + FMA: blocks of eight outputs of a row,
// each an independent chain of fused multiply-adds over the taps in kernel
// order, then the bias; the reference path in base_conv_layer.cpp adds the
// same taps in the same order with separate roundings.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "caffe/kernels/avx2.hpp"
#include "caffe/kernels/depthwise_common.hpp"

namespace caffe {
namespace kernels {
namespace avx2 {

namespace {

// Lanes whose input column base + t lies in [0, width).
inline void LanesInside(long long base, int width, int32_t* mask) {
  for (int t = 0; t < 8; ++t) mask[t] = base + t >= 0 && base + t < width ? -1 : 0;
}

VYZEL_TARGET_AVX2 inline __m256 EvenLanes(__m256 a, __m256 b) {
  return _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Eight outputs: lane t reads src[t * kStride] (stride 2: two loads and
// their even elements).
template <int kStride>
VYZEL_TARGET_AVX2 inline __m256 LoadTaps(const float* src) {
  if (kStride == 1) return _mm256_loadu_ps(src);
  return EvenLanes(_mm256_loadu_ps(src), _mm256_loadu_ps(src + 8));
}

// Eight outputs at a border: masked loads, whose lanes outside the row read
// nothing and hold zero, the padding. `masks` holds kStride masks of eight
// lanes.
template <int kStride>
VYZEL_TARGET_AVX2 inline __m256 MaskedTaps(const float* src, const int32_t* masks) {
  const __m256 lo =
      _mm256_maskload_ps(src, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks)));
  if (kStride == 1) return lo;
  return EvenLanes(lo, _mm256_maskload_ps(
                           src + 8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + 8))));
}

// A sum's last steps before its store: the bias, then the layer's ReLU
// when it is folded in (avx2.hpp's Rectify: the ReLU layer's values to the
// bit).
struct Finish {
  float bias;
  bool rectify;
  float slope;
};

VYZEL_TARGET_AVX2 inline __m256 Finished(__m256 acc, const Finish& f) {
  const __m256 r = _mm256_add_ps(acc, _mm256_set1_ps(f.bias));
  return f.rectify ? Rectify(r, _mm256_set1_ps(f.slope)) : r;
}

// Finish with its values spread over the lanes once per call: the stores
// between the blocks' finishes may alias the scalars, which would then be
// loaded and broadcast again for every block.
struct FinishV {
  __m256 bias, slope;
  bool rectify;
};

VYZEL_TARGET_AVX2 inline FinishV Spread(const Finish& f) {
  return {_mm256_set1_ps(f.bias), _mm256_set1_ps(f.slope), f.rectify};
}

VYZEL_TARGET_AVX2 inline __m256 Finished(__m256 acc, const FinishV& f) {
  const __m256 r = _mm256_add_ps(acc, f.bias);
  return f.rectify ? Rectify(r, f.slope) : r;
}

// The taps of one output row: the kernel rows inside the image, their
// weights, and per kernel column the input column of output 0.
struct RowTaps {
  const float* const* rows;
  const float* const* weights;
  int n_rows;
  const long long* first;
  int kw_n;
};

// kBlocks consecutive blocks of eight outputs whose every tap lies inside
// the input row, from input column `base` on (the kernel offset not
// counted), each an independent chain of multiply-adds over the taps in
// kernel order (enough chains to hide the multiply-add latency), then the
// bias added (the rounding a separate bias pass makes).
template <int kStride, int kBlocks>
VYZEL_TARGET_AVX2 void InnerBlocks(const RowTaps& t, long long base, const Finish& fin, float* out) {
  __m256 acc[kBlocks];
  for (int b = 0; b < kBlocks; ++b) acc[b] = _mm256_setzero_ps();
  for (int r = 0; r < t.n_rows; ++r) {
    const float* row = t.rows[r] + base;
    const float* w = t.weights[r];
    for (int kw = 0; kw < t.kw_n; ++kw) {
      const __m256 wv = _mm256_set1_ps(w[kw]);
      const float* src = row + t.first[kw];
      for (int b = 0; b < kBlocks; ++b) {
        acc[b] = _mm256_fmadd_ps(wv, LoadTaps<kStride>(src + 8 * kStride * b), acc[b]);
      }
    }
  }
  for (int b = 0; b < kBlocks; ++b) _mm256_storeu_ps(out + 8 * b, Finished(acc[b], fin));
}

// Blocks at the borders of a row, up to four together so that their
// chains overlap: block b starts at input column base[b], writes out[b] and
// reads with the masks at masks[b] (kStride masks per kernel column).
template <int kStride, int kBlocks>
VYZEL_TARGET_AVX2 void BorderBlocks(const RowTaps& t, const long long* base, const int32_t* const* masks,
                  const Finish& fin, float* const* out) {
  __m256 acc[kBlocks];
  for (int b = 0; b < kBlocks; ++b) acc[b] = _mm256_setzero_ps();
  for (int r = 0; r < t.n_rows; ++r) {
    const float* row = t.rows[r];
    const float* w = t.weights[r];
    for (int kw = 0; kw < t.kw_n; ++kw) {
      const __m256 wv = _mm256_set1_ps(w[kw]);
      const float* src = row + t.first[kw];
      for (int b = 0; b < kBlocks; ++b) {
        acc[b] = _mm256_fmadd_ps(
            wv, MaskedTaps<kStride>(src + base[b], masks[b] + 8 * kStride * kw), acc[b]);
      }
    }
  }
  for (int b = 0; b < kBlocks; ++b) _mm256_storeu_ps(out[b], Finished(acc[b], fin));
}

// The inner runs and the border blocks that cover an output row, the same
// for every row.
struct RowPlan {
  struct Run {
    int start, count;
  };
  std::vector<Run> inner;
  std::vector<int> border_start;
  std::vector<size_t> border_masks;
  std::vector<int32_t> masks;
};

template <int kStride>
VYZEL_TARGET_AVX2 void DepthwiseRow(const RowTaps& t, const RowPlan& plan, const Finish& fin, float* out) {
  for (const RowPlan::Run& run : plan.inner) {
    const long long base = static_cast<long long>(run.start) * kStride;
    float* o = out + run.start;
    switch (run.count) {
      case 1: InnerBlocks<kStride, 1>(t, base, fin, o); break;
      case 2: InnerBlocks<kStride, 2>(t, base, fin, o); break;
      case 3: InnerBlocks<kStride, 3>(t, base, fin, o); break;
      case 4: InnerBlocks<kStride, 4>(t, base, fin, o); break;
      case 5: InnerBlocks<kStride, 5>(t, base, fin, o); break;
      case 6: InnerBlocks<kStride, 6>(t, base, fin, o); break;
      case 7: InnerBlocks<kStride, 7>(t, base, fin, o); break;
      case 8: InnerBlocks<kStride, 8>(t, base, fin, o); break;
      case 9: InnerBlocks<kStride, 9>(t, base, fin, o); break;
      case 10: InnerBlocks<kStride, 10>(t, base, fin, o); break;
      case 11: InnerBlocks<kStride, 11>(t, base, fin, o); break;
      default: InnerBlocks<kStride, 12>(t, base, fin, o); break;
    }
  }
  const size_t n = plan.border_start.size();
  for (size_t b = 0; b < n; b += 4) {
    long long base[4];
    const int32_t* masks[4];
    float* outs[4];
    const size_t count = std::min<size_t>(4, n - b);
    for (size_t i = 0; i < count; ++i) {
      base[i] = static_cast<long long>(plan.border_start[b + i]) * kStride;
      masks[i] = plan.masks.data() + plan.border_masks[b + i];
      outs[i] = out + plan.border_start[b + i];
    }
    switch (count) {
      case 1: BorderBlocks<kStride, 1>(t, base, masks, fin, outs); break;
      case 2: BorderBlocks<kStride, 2>(t, base, masks, fin, outs); break;
      case 3: BorderBlocks<kStride, 3>(t, base, masks, fin, outs); break;
      default: BorderBlocks<kStride, 4>(t, base, masks, fin, outs); break;
    }
  }
}

// Stride 1, three kernel columns, dilation 1, padding 1: per input row each
// vector of eight inputs is loaded once, and the columns to its left and
// right are shifted in from its neighbours, instead of three overlapping
// loads per block. Blocks [b0, b0 + kBlocks) of the row's full blocks; the
// first block of the row takes zeros on its left (the padding), the last
// full one its right neighbour through `end_lanes` (the row's remaining
// columns, none when the width is a multiple of eight). The taps are added
// in kernel order, as everywhere else, then the bias.
template <int kBlocks, bool kRowStart, bool kRowEnd>
VYZEL_TARGET_AVX2 void ShiftBlocks(const RowTaps& t, int b0, const int32_t* end_lanes, const Finish& fin, float* out_row) {
  const __m256i end_mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end_lanes));
  __m256 acc[kBlocks];
  _Pragma("GCC unroll 16") for (int b = 0; b < kBlocks; ++b) acc[b] = _mm256_setzero_ps();
  for (int r = 0; r < t.n_rows; ++r) {
    const float* row = t.rows[r] + 8 * b0;
    const float* w = t.weights[r];
    const __m256 w0 = _mm256_set1_ps(w[0]), w1 = _mm256_set1_ps(w[1]), w2 = _mm256_set1_ps(w[2]);
    __m256 cur = _mm256_loadu_ps(row);
    const __m256 prev = kRowStart ? _mm256_setzero_ps() : _mm256_loadu_ps(row - 8);
    // [prev high half, cur low half]
    __m256 prev_t = _mm256_permute2f128_ps(prev, cur, 0x21);
    _Pragma("GCC unroll 16") for (int b = 0; b < kBlocks; ++b) {
      const __m256 next = (kRowEnd && b == kBlocks - 1)
                              ? _mm256_maskload_ps(row + 8 * (b + 1), end_mask)
                              : _mm256_loadu_ps(row + 8 * (b + 1));
      const __m256 cur_t = _mm256_permute2f128_ps(cur, next, 0x21);
      // Columns -1 .. 6 and 1 .. 8 of the block.
      const __m256 left = _mm256_castsi256_ps(
          _mm256_alignr_epi8(_mm256_castps_si256(cur), _mm256_castps_si256(prev_t), 12));
      const __m256 right = _mm256_castsi256_ps(
          _mm256_alignr_epi8(_mm256_castps_si256(cur_t), _mm256_castps_si256(cur), 4));
      acc[b] = _mm256_fmadd_ps(w0, left, acc[b]);
      acc[b] = _mm256_fmadd_ps(w1, cur, acc[b]);
      acc[b] = _mm256_fmadd_ps(w2, right, acc[b]);
      prev_t = cur_t;
      cur = next;
    }
  }
  _Pragma("GCC unroll 16") for (int b = 0; b < kBlocks; ++b) {
    _mm256_storeu_ps(out_row + 8 * (b0 + b), Finished(acc[b], fin));
  }
}

constexpr int kMaxShift = 8;
using ShiftFn = void (*)(const RowTaps&, int, const int32_t*, const Finish&, float*);

template <int... N>
constexpr std::array<ShiftFn, sizeof...(N)> ShiftTable(std::integer_sequence<int, N...>) {
  return {&ShiftBlocks<N / 4 + 1, (N & 2) != 0, (N & 1) != 0>...};
}
inline ShiftFn ShiftFor(int blocks, bool row_start, bool row_end) {
  static constexpr auto table = ShiftTable(std::make_integer_sequence<int, 4 * kMaxShift>());
  return table[static_cast<size_t>(4 * (blocks - 1) + (row_start ? 2 : 0) + (row_end ? 1 : 0))];
}

// What the 3 x 3 stride-1 form over several output rows needs besides the
// rows themselves: the nine weights, the bias, and where the
// row's last block starts (eight columns ending at the row's end, over the
// block before it when the width is not a multiple of eight: both store
// the same sums, computed in the same order).
struct Window3 {
  const float* w;  // 3 x 3
  Finish fin;
  int end_start;
};

// Output rows [0, kRows) over blocks [b0, b0 + kBlocks) of eight: input
// row i (of kRows + 2, null where it lies in the padding) feeds output row
// j with kernel row i - j, so each input vector and its two shifted
// neighbours are loaded once (plain loads at column offsets -1, 0, +1; the
// row's first column's left and last column's right neighbour masked to
// zero, the padding) for every output row it feeds. Every output still adds
// its taps in kernel order (input rows in turn, the columns of each in
// turn) and then the bias: the one-row form's chain, bit for bit.
template <int kRows, int kBlocks, bool kRowStart, bool kRowEnd>
VYZEL_TARGET_AVX2 void RowsBlocks(const float* const* in_rows, int b0, const Window3& g,
                                  float* const* out_rows) {
  const __m256i not_first = _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1);
  const __m256i not_last = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0);
  __m256 acc[kRows][kBlocks];
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) acc[j][b] = _mm256_setzero_ps();
  }
  auto start = [&](int b) { return kRowEnd && b == kBlocks - 1 ? g.end_start : 8 * (b0 + b); };
  _Pragma("GCC unroll 6") for (int i = 0; i < kRows + 2; ++i) {
    if (!in_rows[i]) continue;
    const float* row = in_rows[i];
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      const float* src = row + start(b);
      const bool first = kRowStart && b == 0, last = kRowEnd && b == kBlocks - 1;
      const __m256 left = first ? _mm256_maskload_ps(src - 1, not_first) : _mm256_loadu_ps(src - 1);
      const __m256 mid = _mm256_loadu_ps(src);
      const __m256 right = last ? _mm256_maskload_ps(src + 1, not_last) : _mm256_loadu_ps(src + 1);
      _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
        const int kh = i - j;
        if (kh < 0 || kh > 2) continue;
        acc[j][b] = _mm256_fmadd_ps(_mm256_set1_ps(g.w[3 * kh]), left, acc[j][b]);
        acc[j][b] = _mm256_fmadd_ps(_mm256_set1_ps(g.w[3 * kh + 1]), mid, acc[j][b]);
        acc[j][b] = _mm256_fmadd_ps(_mm256_set1_ps(g.w[3 * kh + 2]), right, acc[j][b]);
      }
    }
  }
  const FinishV fin = Spread(g.fin);
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      const __m256 r = Finished(acc[j][b], fin);
      _mm256_storeu_ps(out_rows[j] + start(b), r);
    }
  }
}

constexpr int kMaxRows = 2;
constexpr int kMaxRowBlocks = 4;
using RowsFn = void (*)(const float* const*, int, const Window3&, float* const*);

// The whole layer in the several-rows form: per channel, groups of up to
// kMaxRows output rows, each over groups of up to kMaxRowBlocks blocks of
// about equal size.
// A pass's row ends with a block of eight ending at the row's end.
inline void WindowEnds(int width, int, Window3* g) { g->end_start = width - 8; }

VYZEL_TARGET_AVX2 inline __m256 OddLanes(__m256 a, __m256 b) {
  return _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
}

// One input row split into its even columns (at `even`), its odd ones (at
// `odd`) and the odd ones moved one lane on (at `odd_left`: lane t holds
// column 2t - 1, zero for t = 0), eight of each per pair of loads; the
// lanes past the row's end are stored as zeros, the padding.
VYZEL_TARGET_AVX2 void SplitRow(const float* in, int width, float* even, float* odd, float* odd_left) {
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256 prev = _mm256_setzero_ps();
  for (int x = 0, t = 0; x < width; x += 16, t += 8) {
    const int left = width - x;
    _mm_prefetch(reinterpret_cast<const char*>(in + x + 4 * width), _MM_HINT_T0);
    __m256 lo, hi;
    if (left >= 16) {
      lo = _mm256_loadu_ps(in + x);
      hi = _mm256_loadu_ps(in + x + 8);
    } else {
      lo = _mm256_maskload_ps(in + x, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), iota));
      hi = _mm256_maskload_ps(in + x + 8, _mm256_cmpgt_epi32(_mm256_set1_epi32(left - 8), iota));
    }
    const __m256 o = OddLanes(lo, hi);
    // [prev high half, o low half], then o's lanes one on.
    const __m256 prev_t = _mm256_permute2f128_ps(prev, o, 0x21);
    _mm256_store_ps(even + t, EvenLanes(lo, hi));
    _mm256_store_ps(odd + t, o);
    _mm256_store_ps(odd_left + t, _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(o),
                                                                         _mm256_castps_si256(prev_t), 12)));
    prev = o;
  }
}

// Output rows [0, kRows) of a 3 x 3 kernel at stride 2 both ways over
// blocks [b0, b0 + kBlocks) of eight (the last one at `end_start` when
// kRowEnd): split input row i (of 2 kRows + 1, null where it lies in the
// padding) feeds output row j with kernel row i - 2 j, its three parts
// (`third` floats apart) the kernel columns. Each output adds its taps in
// kernel order, then the bias, as everywhere else.
template <int kRows, int kBlocks, bool kRowEnd>
VYZEL_TARGET_AVX2 void SplitBlocks(const float* const* in_rows, size_t third, int b0, const float* wts, const Finish& fin,
                                   int end_start, float* const* out_rows) {
  __m256 acc[kRows][kBlocks];
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) acc[j][b] = _mm256_setzero_ps();
  }
  auto start = [&](int b) { return kRowEnd && b == kBlocks - 1 ? end_start : 8 * (b0 + b); };
  _Pragma("GCC unroll 9") for (int i = 0; i < 2 * kRows + 1; ++i) {
    if (!in_rows[i]) continue;
    const float* row = in_rows[i];
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      const float* src = row + start(b);
      const __m256 left = _mm256_loadu_ps(src);
      const __m256 mid = _mm256_loadu_ps(src + third);
      const __m256 right = _mm256_loadu_ps(src + 2 * third);
      _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
        const int kh = i - 2 * j;
        if (kh < 0 || kh > 2) continue;
        acc[j][b] = _mm256_fmadd_ps(_mm256_set1_ps(wts[3 * kh]), left, acc[j][b]);
        acc[j][b] = _mm256_fmadd_ps(_mm256_set1_ps(wts[3 * kh + 1]), mid, acc[j][b]);
        acc[j][b] = _mm256_fmadd_ps(_mm256_set1_ps(wts[3 * kh + 2]), right, acc[j][b]);
      }
    }
  }
  const FinishV fv = Spread(fin);
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      _mm256_storeu_ps(out_rows[j] + start(b), Finished(acc[j][b], fv));
    }
  }
}

constexpr int kSplitRows = 2;
using SplitFn = void (*)(const float* const*, size_t, int, const float*, const Finish&, int, float* const*);

// Stride 2 with three kernel columns, dilation 1, padding 1: each input
// row is split once into its even and odd columns (a ring of split rows
// per call, as many as one pass reads), so that output column ow's taps (input columns 2 ow - 1, 2 ow,
// 2 ow + 1) are plain loads at ow of the split rows, in place of two
// loads and two lane permutations per tap; a row split once serves every
// output row that reads it. The zeros around the split rows are the
// padding, as the masked loads' zeros are, and each output's chain is the
// same.
constexpr int kLanes = 8;
constexpr uintptr_t kSplitAlign = 32;
// A split pass ends its row with a block of eight ending at the row's end.
inline int SplitRowEnd(int out_w, int) { return out_w - 8; }
// Blocks of eight, the last one ending at the row's end (over the block
// before it when the width is not a multiple of eight).
inline RowPlan SplitRowPlan(int out_w, int n_blocks) {
  RowPlan plan;
  for (int b = 0; b < n_blocks; b += 12) {
    const int count = std::min(12, n_blocks - b);
    if (b + count == n_blocks && out_w % 8 != 0) {
      if (count > 1) plan.inner.push_back({8 * b, count - 1});
      plan.inner.push_back({out_w - 8, 1});
    } else {
      plan.inner.push_back({8 * b, count});
    }
  }
  return plan;
}

#include "caffe/kernels/depthwise_driver.inc"

}  // namespace

bool Depthwise(const DepthwiseArgs& a) {
  const int width = a.width, out_w = a.out_w;
  const int kw_n = a.kernel_w, stride_w = a.stride_w;
  if (!depthwise::Takes(a)) return false;
  // Three rows of three taps, stride 1 both ways, as wide as the input:
  // each input row is loaded once for two output rows (four need more
  // registers than the sixteen there are: measured slower).
  if (stride_w == 1 && kw_n == 3 && a.kernel_h == 3 && a.stride_h == 1 && a.dilation_w == 1 &&
      a.dilation_h == 1 && a.pad_w == 1 && out_w == width && out_w >= 8) {
    DepthwiseRows3x3(a);
    return true;
  }
  if (stride_w == 2 && kw_n == 3 && a.dilation_w == 1 && a.pad_w == 1) return DepthwiseSplit3(a);
  const std::vector<long long> first = depthwise::FirstColumns(a);
  // Blocks of eight outputs cover the row, the last one ending at the
  // row's end; it may overlap the one before it, which is harmless since
  // each block stores whole sums computed in the same order. A block lies
  // at a border when a load of one of its taps would leave the input row.
  long long lo_first = 0, hi_first = 0;
  depthwise::ColumnSpan(first, &lo_first, &hi_first);
  // The shifted form where it applies: its groups of full blocks, and
  // the blocks after them (a last block overlapping its neighbour) in a
  // plan of their own.
  const bool shifted = stride_w == 1 && kw_n == 3 && a.dilation_w == 1 && a.pad_w == 1 && out_w == width;
  struct ShiftGroup {
    ShiftFn fn;
    int b0;
  };
  std::vector<ShiftGroup> shift_groups;
  int32_t end_lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  RowPlan shift_rest;
  if (shifted) {
    const int n_full = width / 8;
    depthwise::CutIntoCalls(n_full, kMaxShift, [&](int b0, int n) {
      shift_groups.push_back({ShiftFor(n, b0 == 0, b0 + n == n_full), b0});
    });
    LanesInside(8LL * n_full, width, end_lanes);
    if (width % 8 != 0) {
      const int st = width - 8;
      shift_rest.border_start.push_back(st);
      shift_rest.border_masks.push_back(0);
      for (int kw = 0; kw < kw_n; ++kw) {
        shift_rest.masks.resize(shift_rest.masks.size() + 8);
        LanesInside(st + first[static_cast<size_t>(kw)], width, shift_rest.masks.data() + shift_rest.masks.size() - 8);
      }
    }
  }
  RowPlan plan;
  // Up to twelve chains for stride 1; stride 2 needs registers for its
  // pairs of loads.
  const int max_run = stride_w == 1 ? 12 : 8;
  const int n_blocks = (out_w + 7) / 8;
  for (int b = 0; b < n_blocks; ++b) {
    const int st = std::min(8 * b, out_w - 8);
    const long long base = static_cast<long long>(st) * stride_w;
    if (base + lo_first < 0 || base + hi_first + 8LL * stride_w > width) {
      plan.border_start.push_back(st);
      plan.border_masks.push_back(plan.masks.size());
      for (int kw = 0; kw < kw_n; ++kw) {
        for (int h = 0; h < stride_w; ++h) {
          plan.masks.resize(plan.masks.size() + 8);
          LanesInside(base + first[static_cast<size_t>(kw)] + 8 * h, width, plan.masks.data() + plan.masks.size() - 8);
        }
      }
    } else if (!plan.inner.empty() && plan.inner.back().count < max_run &&
               plan.inner.back().start + 8 * plan.inner.back().count == st) {
      ++plan.inner.back().count;
    } else {
      plan.inner.push_back({st, 1});
    }
  }
  ForEachOutputRow(a, first, [&](const RowTaps& taps, const Finish& fin, float* out_row) {
    if (shifted) {
      for (const ShiftGroup& g : shift_groups) g.fn(taps, g.b0, end_lanes, fin, out_row);
      DepthwiseRow<1>(taps, shift_rest, fin, out_row);
    } else if (stride_w == 1) {
      DepthwiseRow<1>(taps, plan, fin, out_row);
    } else {
      DepthwiseRow<2>(taps, plan, fin, out_row);
    }
  });
  return true;
}

}  // namespace avx2
}  // namespace kernels
}  // namespace caffe
