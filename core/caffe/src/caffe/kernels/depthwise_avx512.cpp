// The depthwise convolution, AVX-512: blocks of sixteen outputs of a row,
// each an independent chain of fused multiply-adds over the taps in kernel
// order, then the bias, as in depthwise_avx2.cpp; so both variants give the
// same bits. Where AVX2 needs overlapping blocks and scalar-built border
// masks of eight lanes, here the row's last block stores only its own lanes
// and the border loads are masked per lane (a masked-off lane reads nothing
// and holds zero, the padding).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "caffe/kernels/avx512.hpp"
#include "caffe/kernels/depthwise_common.hpp"

namespace caffe {
namespace kernels {
namespace avx512 {

namespace {

constexpr int kLanes = 16;

// Lanes whose input column base + t lies in [0, width).
inline __mmask16 LanesInside(long long base, long long width) {
  unsigned m = 0;
  for (int t = 0; t < kLanes; ++t) {
    if (base + t >= 0 && base + t < width) m |= 1u << t;
  }
  return static_cast<__mmask16>(m);
}

// The first `n` lanes (n in [0, 16]).
inline __mmask16 FirstLanes(int n) {
  return static_cast<__mmask16>(n >= kLanes ? 0xFFFFu : (1u << n) - 1u);
}

// Lane t of the result is element 2t of the pair (a, b).
VYZEL_TARGET_AVX512 inline __m512 EvenLanes(__m512 a, __m512 b) {
  const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  return _mm512_permutex2var_ps(a, even, b);
}

// Sixteen outputs: lane t reads src[t * kStride].
template <int kStride>
VYZEL_TARGET_AVX512 inline __m512 LoadTaps(const float* src) {
  if (kStride == 1) return _mm512_loadu_ps(src);
  return EvenLanes(_mm512_loadu_ps(src), _mm512_loadu_ps(src + kLanes));
}

// Sixteen outputs at a border: `masks` holds kStride masks of sixteen
// elements (the first and, for stride 2, the second vector of the pair).
template <int kStride>
VYZEL_TARGET_AVX512 inline __m512 MaskedTaps(const float* src, const __mmask16* masks) {
  const __m512 lo = _mm512_maskz_loadu_ps(masks[0], src);
  if (kStride == 1) return lo;
  return EvenLanes(lo, _mm512_maskz_loadu_ps(masks[1], src + kLanes));
}

// A sum's last steps before its store: the bias, then (when the layer's
// ReLU is folded in) max(x, 0) + slope * min(x, 0), each rounded on its
// own, NaN, -0 and infinities as the ReLU layer's std::max and std::min
// treat them: the values of the unfused layers to the bit.
struct Finish {
  float bias;
  bool rectify;
  float slope;
};

VYZEL_TARGET_AVX512 inline __m512 Finished(__m512 acc, const Finish& f) {
  const __m512 r = _mm512_add_ps(acc, _mm512_set1_ps(f.bias));
  if (!f.rectify) return r;
  const __m512 zero = _mm512_setzero_ps();
  return _mm512_add_ps(_mm512_max_ps(zero, r), _mm512_mul_ps(_mm512_set1_ps(f.slope), _mm512_min_ps(zero, r)));
}

// Finish with its values spread over the lanes once per call: the stores
// between the blocks' finishes may alias the scalars, which would then be
// loaded and broadcast again for every block.
struct FinishV {
  __m512 bias, slope;
  bool rectify;
};

VYZEL_TARGET_AVX512 inline FinishV Spread(const Finish& f) {
  return {_mm512_set1_ps(f.bias), _mm512_set1_ps(f.slope), f.rectify};
}

VYZEL_TARGET_AVX512 inline __m512 Finished(__m512 acc, const FinishV& f) {
  const __m512 r = _mm512_add_ps(acc, f.bias);
  if (!f.rectify) return r;
  const __m512 zero = _mm512_setzero_ps();
  return _mm512_add_ps(_mm512_max_ps(zero, r), _mm512_mul_ps(f.slope, _mm512_min_ps(zero, r)));
}

// A weight held in a register for the whole call. Left to itself the
// compiler folds a broadcast weight back into the multiply-adds as a
// memory operand, one more load beside each multiply-add's input loads on
// the two load ports; there are registers enough for all nine.
VYZEL_TARGET_AVX512 inline __m512 Held(__m512 v) {
  __asm__("" : "+v"(v));
  return v;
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

// kBlocks consecutive blocks of sixteen outputs whose every load lies
// inside the input row, from input column `base` on (the kernel offset not
// counted); the last block stores the lanes of `last_store` only (the row's
// end). Each block is an independent chain over the taps in kernel order,
// then the bias added (the rounding a separate bias pass makes).
template <int kStride, int kBlocks>
VYZEL_TARGET_AVX512 void InnerBlocks(const RowTaps& t, long long base, const Finish& fin, __mmask16 last_store,
                                     float* out) {
  __m512 acc[kBlocks];
  for (int b = 0; b < kBlocks; ++b) acc[b] = _mm512_setzero_ps();
  for (int r = 0; r < t.n_rows; ++r) {
    const float* row = t.rows[r] + base;
    const float* w = t.weights[r];
    for (int kw = 0; kw < t.kw_n; ++kw) {
      const __m512 wv = _mm512_set1_ps(w[kw]);
      const float* src = row + t.first[kw];
      for (int b = 0; b < kBlocks; ++b) {
        acc[b] = _mm512_fmadd_ps(wv, LoadTaps<kStride>(src + kLanes * kStride * b), acc[b]);
      }
    }
  }
  for (int b = 0; b + 1 < kBlocks; ++b) _mm512_storeu_ps(out + kLanes * b, Finished(acc[b], fin));
  _mm512_mask_storeu_ps(out + kLanes * (kBlocks - 1), last_store, Finished(acc[kBlocks - 1], fin));
}

// Blocks at the borders of a row, up to four together so that their
// chains overlap: block b starts at input column base[b], writes the lanes
// store[b] of out[b] and reads with the masks at masks[b] (kStride masks
// per kernel column).
template <int kStride, int kBlocks>
VYZEL_TARGET_AVX512 void BorderBlocks(const RowTaps& t, const long long* base, const __mmask16* const* masks,
                                      const __mmask16* store, const Finish& fin, float* const* out) {
  __m512 acc[kBlocks];
  for (int b = 0; b < kBlocks; ++b) acc[b] = _mm512_setzero_ps();
  for (int r = 0; r < t.n_rows; ++r) {
    const float* row = t.rows[r];
    const float* w = t.weights[r];
    for (int kw = 0; kw < t.kw_n; ++kw) {
      const __m512 wv = _mm512_set1_ps(w[kw]);
      const float* src = row + t.first[kw];
      for (int b = 0; b < kBlocks; ++b) {
        acc[b] = _mm512_fmadd_ps(wv, MaskedTaps<kStride>(src + base[b], masks[b] + kStride * kw), acc[b]);
      }
    }
  }
  for (int b = 0; b < kBlocks; ++b) _mm512_mask_storeu_ps(out[b], store[b], Finished(acc[b], fin));
}

// The inner runs and the border blocks that cover an output row, the same
// for every row.
struct RowPlan {
  struct Run {
    int start, count;
    __mmask16 last_store;
  };
  std::vector<Run> inner;
  std::vector<int> border_start;
  std::vector<__mmask16> border_store;
  std::vector<size_t> border_masks;
  std::vector<__mmask16> masks;
};

template <int kStride>
VYZEL_TARGET_AVX512 void DepthwiseRow(const RowTaps& t, const RowPlan& plan, const Finish& fin, float* out) {
  for (const RowPlan::Run& run : plan.inner) {
    const long long base = static_cast<long long>(run.start) * kStride;
    float* o = out + run.start;
    const __mmask16 m = run.last_store;
    switch (run.count) {
      case 1: InnerBlocks<kStride, 1>(t, base, fin, m, o); break;
      case 2: InnerBlocks<kStride, 2>(t, base, fin, m, o); break;
      case 3: InnerBlocks<kStride, 3>(t, base, fin, m, o); break;
      case 4: InnerBlocks<kStride, 4>(t, base, fin, m, o); break;
      case 5: InnerBlocks<kStride, 5>(t, base, fin, m, o); break;
      case 6: InnerBlocks<kStride, 6>(t, base, fin, m, o); break;
      case 7: InnerBlocks<kStride, 7>(t, base, fin, m, o); break;
      case 8: InnerBlocks<kStride, 8>(t, base, fin, m, o); break;
      case 9: InnerBlocks<kStride, 9>(t, base, fin, m, o); break;
      case 10: InnerBlocks<kStride, 10>(t, base, fin, m, o); break;
      case 11: InnerBlocks<kStride, 11>(t, base, fin, m, o); break;
      default: InnerBlocks<kStride, 12>(t, base, fin, m, o); break;
    }
  }
  const size_t n = plan.border_start.size();
  for (size_t b = 0; b < n; b += 4) {
    long long base[4];
    const __mmask16* masks[4];
    __mmask16 store[4];
    float* outs[4];
    const size_t count = std::min<size_t>(4, n - b);
    for (size_t i = 0; i < count; ++i) {
      base[i] = static_cast<long long>(plan.border_start[b + i]) * kStride;
      masks[i] = plan.masks.data() + plan.border_masks[b + i];
      store[i] = plan.border_store[b + i];
      outs[i] = out + plan.border_start[b + i];
    }
    switch (count) {
      case 1: BorderBlocks<kStride, 1>(t, base, masks, store, fin, outs); break;
      case 2: BorderBlocks<kStride, 2>(t, base, masks, store, fin, outs); break;
      case 3: BorderBlocks<kStride, 3>(t, base, masks, store, fin, outs); break;
      default: BorderBlocks<kStride, 4>(t, base, masks, store, fin, outs); break;
    }
  }
}

// Stride 1, three kernel columns, dilation 1, padding 1, as wide as the
// input: per input row each vector of sixteen inputs is loaded once, and
// the columns to its left and right are shifted in from its neighbours
// (one lane rotation across the whole register), instead of three
// overlapping loads per block. Blocks [b0, b0 + kBlocks) of the row;
// `loads[j]` holds the lanes of input block j inside the row (the padding
// right of the row and past it reads as zero) and `store` those of the
// row's last block, which block b0 + kBlocks - 1 is when kRowEnd. The
// first block of the row takes zeros on its left. The taps are added in
// kernel order, as everywhere else, then the bias.
template <int kBlocks, bool kRowStart, bool kRowEnd>
VYZEL_TARGET_AVX512 void ShiftBlocks(const RowTaps& t, int b0, const __mmask16* loads, __mmask16 store, const Finish& fin,
                                     float* out_row) {
  __m512 acc[kBlocks];
  _Pragma("GCC unroll 16") for (int b = 0; b < kBlocks; ++b) acc[b] = _mm512_setzero_ps();
  for (int r = 0; r < t.n_rows; ++r) {
    const float* row = t.rows[r] + kLanes * b0;
    const float* w = t.weights[r];
    const __m512 w0 = _mm512_set1_ps(w[0]), w1 = _mm512_set1_ps(w[1]), w2 = _mm512_set1_ps(w[2]);
    __m512 cur = _mm512_maskz_loadu_ps(loads[b0], row);
    __m512 prev = kRowStart ? _mm512_setzero_ps() : _mm512_loadu_ps(row - kLanes);
    _Pragma("GCC unroll 16") for (int b = 0; b < kBlocks; ++b) {
      const __m512 next = _mm512_maskz_loadu_ps(loads[b0 + b + 1], row + kLanes * (b + 1));
      // Columns -1 .. 14 and 1 .. 16 of the block.
      const __m512 left = _mm512_castsi512_ps(
          _mm512_alignr_epi32(_mm512_castps_si512(cur), _mm512_castps_si512(prev), 15));
      const __m512 right = _mm512_castsi512_ps(
          _mm512_alignr_epi32(_mm512_castps_si512(next), _mm512_castps_si512(cur), 1));
      acc[b] = _mm512_fmadd_ps(w0, left, acc[b]);
      acc[b] = _mm512_fmadd_ps(w1, cur, acc[b]);
      acc[b] = _mm512_fmadd_ps(w2, right, acc[b]);
      prev = cur;
      cur = next;
    }
  }
  _Pragma("GCC unroll 16") for (int b = 0; b < kBlocks; ++b) {
    float* o = out_row + kLanes * (b0 + b);
    if (kRowEnd && b == kBlocks - 1) {
      _mm512_mask_storeu_ps(o, store, Finished(acc[b], fin));
    } else {
      _mm512_storeu_ps(o, Finished(acc[b], fin));
    }
  }
}

constexpr int kMaxShift = 8;
using ShiftFn = void (*)(const RowTaps&, int, const __mmask16*, __mmask16, const Finish&, float*);

template <int kBlocks>
ShiftFn ShiftOf(bool row_start, bool row_end) {
  if (row_start) return row_end ? &ShiftBlocks<kBlocks, true, true> : &ShiftBlocks<kBlocks, true, false>;
  return row_end ? &ShiftBlocks<kBlocks, false, true> : &ShiftBlocks<kBlocks, false, false>;
}

ShiftFn ShiftFor(int blocks, bool row_start, bool row_end) {
  switch (blocks) {
    case 1: return ShiftOf<1>(row_start, row_end);
    case 2: return ShiftOf<2>(row_start, row_end);
    case 3: return ShiftOf<3>(row_start, row_end);
    case 4: return ShiftOf<4>(row_start, row_end);
    case 5: return ShiftOf<5>(row_start, row_end);
    case 6: return ShiftOf<6>(row_start, row_end);
    case 7: return ShiftOf<7>(row_start, row_end);
    default: return ShiftOf<8>(row_start, row_end);
  }
}

// What the 3 x 3 stride-1 form over several output rows needs besides the
// rows themselves: the nine weights, the bias, and the lanes
// of the row's last block (its columns left of, at and right of each lane
// that lie inside the row, and the outputs it stores).
struct Window3 {
  const float* w;  // 3 x 3
  Finish fin;
  __mmask16 end_left, end_mid, end_right, end_store;
};

// Output rows [0, kRows) over blocks [b0, b0 + kBlocks) of sixteen: input
// row i (of kRows + 2, null where it lies in the padding) feeds output row
// j with kernel row i - j, so each input vector and its two shifted
// neighbours are loaded once (plain loads at column offsets -1, 0, +1: the
// first block's left one and the row's last block masked) for up to three
// output rows. Every output still adds its taps in kernel order (input rows
// in turn, the columns of each in turn) and then the bias: the one-row
// form's chain, bit for bit.
template <int kRows, int kBlocks, bool kRowStart, bool kRowEnd>
VYZEL_TARGET_AVX512 void RowsBlocks(const float* const* in_rows, int b0, const Window3& g,
                                    float* const* out_rows) {
  __m512 w[9];
  _Pragma("GCC unroll 9") for (int k = 0; k < 9; ++k) w[k] = Held(_mm512_set1_ps(g.w[k]));
  __m512 acc[kRows][kBlocks];
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) acc[j][b] = _mm512_setzero_ps();
  }
  _Pragma("GCC unroll 6") for (int i = 0; i < kRows + 2; ++i) {
    if (!in_rows[i]) continue;
    const float* row = in_rows[i] + kLanes * b0;
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      const float* src = row + kLanes * b;
      const bool first = kRowStart && b == 0, last = kRowEnd && b == kBlocks - 1;
      const __m512 left = first  ? _mm512_maskz_loadu_ps(static_cast<__mmask16>(0xFFFEu), src - 1)
                          : last ? _mm512_maskz_loadu_ps(g.end_left, src - 1)
                                 : _mm512_loadu_ps(src - 1);
      const __m512 mid = last ? _mm512_maskz_loadu_ps(g.end_mid, src) : _mm512_loadu_ps(src);
      const __m512 right = last ? _mm512_maskz_loadu_ps(g.end_right, src + 1) : _mm512_loadu_ps(src + 1);
      _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
        const int kh = i - j;
        if (kh < 0 || kh > 2) continue;
        acc[j][b] = _mm512_fmadd_ps(w[3 * kh], left, acc[j][b]);
        acc[j][b] = _mm512_fmadd_ps(w[3 * kh + 1], mid, acc[j][b]);
        acc[j][b] = _mm512_fmadd_ps(w[3 * kh + 2], right, acc[j][b]);
      }
    }
  }
  const FinishV fin = Spread(g.fin);
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      float* o = out_rows[j] + kLanes * (b0 + b);
      const __m512 r = Finished(acc[j][b], fin);
      if (kRowEnd && b == kBlocks - 1) {
        _mm512_mask_storeu_ps(o, g.end_store, r);
      } else {
        _mm512_storeu_ps(o, r);
      }
    }
  }
}

constexpr int kMaxRows = 4;
constexpr int kMaxRowBlocks = 4;
using RowsFn = void (*)(const float* const*, int, const Window3&, float* const*);

// The whole layer in the several-rows form: per channel, groups of up to
// kMaxRows output rows, each over groups of up to kMaxRowBlocks blocks of
// about equal size.
// A pass's row ends with its last block's lanes inside the row.
inline void WindowEnds(int width, int n_blocks, Window3* g) {
  const long long last_col = static_cast<long long>(kLanes) * (n_blocks - 1);
  g->end_left = LanesInside(last_col - 1, width);
  g->end_mid = LanesInside(last_col, width);
  g->end_right = LanesInside(last_col + 1, width);
  g->end_store = FirstLanes(width - static_cast<int>(last_col));
}

// Lane t of the result is element 2t + 1 of the pair (a, b).
VYZEL_TARGET_AVX512 inline __m512 OddLanes(__m512 a, __m512 b) {
  const __m512i odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  return _mm512_permutex2var_ps(a, odd, b);
}

// One input row split into its even columns (at `even`), its odd ones (at
// `odd`) and the odd ones moved one lane on (at `odd_left`: lane t holds
// column 2t - 1, zero for t = 0), sixteen of each per pair of loads; the
// lanes past the row's end are stored as zeros, the padding. All three
// start on a cache line, so the taps' loads never straddle two.
VYZEL_TARGET_AVX512 void SplitRow(const float* in, int width, float* even, float* odd, float* odd_left) {
  __m512 prev = _mm512_setzero_ps();
  for (int x = 0, t = 0; x < width; x += 2 * kLanes, t += kLanes) {
    const int left = width - x;
    _mm_prefetch(reinterpret_cast<const char*>(in + x + 4 * width), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(in + x + 4 * width + kLanes), _MM_HINT_T0);
    __m512 lo, hi;
    if (left >= 2 * kLanes) {
      lo = _mm512_loadu_ps(in + x);
      hi = _mm512_loadu_ps(in + x + kLanes);
    } else {
      lo = _mm512_maskz_loadu_ps(FirstLanes(left), in + x);
      hi = _mm512_maskz_loadu_ps(FirstLanes(std::max(0, left - kLanes)), in + x + kLanes);
    }
    const __m512 o = OddLanes(lo, hi);
    _mm512_store_ps(even + t, EvenLanes(lo, hi));
    _mm512_store_ps(odd + t, o);
    _mm512_store_ps(odd_left + t, _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(o),
                                                                          _mm512_castps_si512(prev), 15)));
    prev = o;
  }
}

// Output rows [0, kRows) of a 3 x 3 kernel at stride 2 both ways over
// blocks [b0, b0 + kBlocks) of sixteen: split input row i (of 2 kRows + 1,
// null where it lies in the padding) feeds output row j with kernel row
// i - 2 j, its three parts (`third` floats apart) the kernel columns. Each
// output adds its taps in kernel order, then the bias, as everywhere else.
template <int kRows, int kBlocks, bool kRowEnd>
VYZEL_TARGET_AVX512 void SplitBlocks(const float* const* in_rows, size_t third, int b0, const float* wts,
                                     const Finish& fin, __mmask16 end_store, float* const* out_rows) {
  __m512 w[9];
  _Pragma("GCC unroll 9") for (int k = 0; k < 9; ++k) w[k] = Held(_mm512_set1_ps(wts[k]));
  __m512 acc[kRows][kBlocks];
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) acc[j][b] = _mm512_setzero_ps();
  }
  _Pragma("GCC unroll 9") for (int i = 0; i < 2 * kRows + 1; ++i) {
    if (!in_rows[i]) continue;
    const float* row = in_rows[i] + kLanes * b0;
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      const __m512 left = _mm512_load_ps(row + kLanes * b);
      const __m512 mid = _mm512_load_ps(row + third + kLanes * b);
      const __m512 right = _mm512_load_ps(row + 2 * third + kLanes * b);
      _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
        const int kh = i - 2 * j;
        if (kh < 0 || kh > 2) continue;
        acc[j][b] = _mm512_fmadd_ps(w[3 * kh], left, acc[j][b]);
        acc[j][b] = _mm512_fmadd_ps(w[3 * kh + 1], mid, acc[j][b]);
        acc[j][b] = _mm512_fmadd_ps(w[3 * kh + 2], right, acc[j][b]);
      }
    }
  }
  const FinishV fv = Spread(fin);
  _Pragma("GCC unroll 4") for (int j = 0; j < kRows; ++j) {
    _Pragma("GCC unroll 4") for (int b = 0; b < kBlocks; ++b) {
      float* o = out_rows[j] + kLanes * (b0 + b);
      const __m512 r = Finished(acc[j][b], fv);
      if (kRowEnd && b == kBlocks - 1) {
        _mm512_mask_storeu_ps(o, end_store, r);
      } else {
        _mm512_storeu_ps(o, r);
      }
    }
  }
}

constexpr int kSplitRows = 2;
using SplitFn = void (*)(const float* const*, size_t, int, const float*, const Finish&, __mmask16, float* const*);

// Stride 2 with three kernel columns, dilation 1, padding 1: each input
// row is split once into its even and odd columns (a ring of split rows
// per call, as many as one pass reads), so that output column ow's taps (input columns 2 ow - 1, 2 ow,
// 2 ow + 1) are plain aligned loads at ow of the split rows, in place of
// a pair of loads and a lane permutation per tap; a row split once serves
// every output row that reads it. The zeros around the split rows are the
// padding, as the masked loads' zeros are, and each output's chain is the
// same.
constexpr uintptr_t kSplitAlign = 64;
// A split pass ends its row with a store of the lanes inside it.
inline __mmask16 SplitRowEnd(int out_w, int n_blocks) { return FirstLanes(out_w - kLanes * (n_blocks - 1)); }
// Blocks of sixteen, the row's last one stored by a lane mask.
inline RowPlan SplitRowPlan(int out_w, int n_blocks) {
  RowPlan plan;
  const __mmask16 end_store = FirstLanes(out_w - kLanes * (n_blocks - 1));
  for (int b = 0; b < n_blocks; b += 12) {
    const int count = std::min(12, n_blocks - b);
    plan.inner.push_back({kLanes * b, count, b + count == n_blocks ? end_store : FirstLanes(kLanes)});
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
  // each input row is loaded once for up to three output rows.
  if (stride_w == 1 && kw_n == 3 && a.kernel_h == 3 && a.stride_h == 1 && a.dilation_w == 1 &&
      a.dilation_h == 1 && a.pad_w == 1 && out_w == width) {
    DepthwiseRows3x3(a);
    return true;
  }
  if (stride_w == 2 && kw_n == 3 && a.dilation_w == 1 && a.pad_w == 1) return DepthwiseSplit3(a);
  const std::vector<long long> first = depthwise::FirstColumns(a);
  const int n_blocks = (out_w + kLanes - 1) / kLanes;
  const __mmask16 end_store = FirstLanes(out_w - kLanes * (n_blocks - 1));

  // The shifted form where it applies, in groups of up to kMaxShift blocks
  // of about equal size.
  const bool shifted = stride_w == 1 && kw_n == 3 && a.dilation_w == 1 && a.pad_w == 1 && out_w == width;
  struct ShiftGroup {
    ShiftFn fn;
    int b0;
  };
  std::vector<ShiftGroup> shift_groups;
  std::vector<__mmask16> shift_loads;
  RowPlan plan;
  if (shifted) {
    depthwise::CutIntoCalls(n_blocks, kMaxShift, [&](int b0, int n) {
      shift_groups.push_back({ShiftFor(n, b0 == 0, b0 + n == n_blocks), b0});
    });
    for (int j = 0; j <= n_blocks; ++j) shift_loads.push_back(LanesInside(static_cast<long long>(kLanes) * j, width));
  } else {
    // A block lies at a border when a load of one of its taps would leave
    // the input row.
    long long lo_first = 0, hi_first = 0;
    depthwise::ColumnSpan(first, &lo_first, &hi_first);
    // Up to twelve chains for stride 1; stride 2 needs registers for its
    // pairs of loads.
    const int max_run = stride_w == 1 ? 12 : 8;
    for (int b = 0; b < n_blocks; ++b) {
      const int st = kLanes * b;
      const __mmask16 store = b + 1 == n_blocks ? end_store : FirstLanes(kLanes);
      const long long base = static_cast<long long>(st) * stride_w;
      if (base + lo_first < 0 || base + hi_first + static_cast<long long>(kLanes) * stride_w > width) {
        plan.border_start.push_back(st);
        plan.border_store.push_back(store);
        plan.border_masks.push_back(plan.masks.size());
        for (int kw = 0; kw < kw_n; ++kw) {
          for (int h = 0; h < stride_w; ++h) {
            plan.masks.push_back(LanesInside(base + first[static_cast<size_t>(kw)] + kLanes * h, width));
          }
        }
      } else if (!plan.inner.empty() && plan.inner.back().count < max_run &&
                 plan.inner.back().start + kLanes * plan.inner.back().count == st) {
        ++plan.inner.back().count;
        plan.inner.back().last_store = store;
      } else {
        plan.inner.push_back({st, 1, store});
      }
    }
  }
  ForEachOutputRow(a, first, [&](const RowTaps& taps, const Finish& fin, float* out_row) {
    if (shifted) {
      for (const ShiftGroup& g : shift_groups) g.fn(taps, g.b0, shift_loads.data(), end_store, fin, out_row);
    } else if (stride_w == 1) {
      DepthwiseRow<1>(taps, plan, fin, out_row);
    } else {
      DepthwiseRow<2>(taps, plan, fin, out_row);
    }
  });
  return true;
}

}  // namespace avx512
}  // namespace kernels
}  // namespace caffe
