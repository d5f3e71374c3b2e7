// Winograd's minimal filtering F(m x m, 3 x 3), AVX-512F. Sixteen tiles go
// through the transforms side by side, one tile a lane: two tiles' rows of
// eight floats share a vector, eight such vectors are transposed half by
// half into one column of sixteen tiles each, and the transforms are the
// AVX2 kernels' sums of whole vectors, term for term, so every lane rounds
// as the AVX2 lane does. The products run a register tile of several output
// panels by several tile panels over the same depth blocks, each element
// one chain of fused multiply-adds in channel order, stored as the AVX2
// tile stores it: the two variants give the same bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "caffe/kernels/avx512.hpp"
#include "caffe/kernels/winograd_tables.hpp"
#include "caffe/util/winograd.hpp"

namespace caffe {
namespace kernels {
namespace avx512 {

namespace {

using winograd_tables::Transform;

constexpr int kLanes = 16;  // tiles a vector, and tiles a panel of V
constexpr int kRow = 8;     // floats of one tile row loaded at once (alpha <= 8)
constexpr int kOutputs = winograd::kOutputPanel;
// The product's register tile: kRowPanels panels of U (kOutputs output
// channels each) by kColPanels panels of V, one accumulator per output
// channel and tile panel.
constexpr int kRowPanels = 2;
constexpr int kColPanels = 3;
// The register tile over a single tile panel (a chunk's last or only one):
// kTallPanels panels of U.
constexpr int kTallPanels = 4;

// Two 8 x 8 transposes at once, one in each 256-bit half: r[i] holds row i
// of matrix X in its low half and of matrix Y in its high half, and ends up
// holding column i of each.
VYZEL_TARGET_AVX512 inline void Transpose8x2(__m512* r) {
  const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
  const __m512 t1 = _mm512_unpackhi_ps(r[0], r[1]);
  const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]);
  const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
  const __m512 t4 = _mm512_unpacklo_ps(r[4], r[5]);
  const __m512 t5 = _mm512_unpackhi_ps(r[4], r[5]);
  const __m512 t6 = _mm512_unpacklo_ps(r[6], r[7]);
  const __m512 t7 = _mm512_unpackhi_ps(r[6], r[7]);
  const __m512 s0 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s1 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 s2 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s3 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 s4 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s5 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512 s6 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512 s7 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  // The low 128 bits of each half of a beside those of b, then the high.
  const __m512i lo = _mm512_set_epi32(27, 26, 25, 24, 11, 10, 9, 8, 19, 18, 17, 16, 3, 2, 1, 0);
  const __m512i hi = _mm512_set_epi32(31, 30, 29, 28, 15, 14, 13, 12, 23, 22, 21, 20, 7, 6, 5, 4);
  r[0] = _mm512_permutex2var_ps(s0, lo, s4);
  r[1] = _mm512_permutex2var_ps(s1, lo, s5);
  r[2] = _mm512_permutex2var_ps(s2, lo, s6);
  r[3] = _mm512_permutex2var_ps(s3, lo, s7);
  r[4] = _mm512_permutex2var_ps(s0, hi, s4);
  r[5] = _mm512_permutex2var_ps(s1, hi, s5);
  r[6] = _mm512_permutex2var_ps(s2, hi, s6);
  r[7] = _mm512_permutex2var_ps(s3, hi, s7);
}

// out[i] = sum over j of m[i][j] x[j], the terms in the AVX2 kernels' order
// and form (zero entries skipped, unit ones added without a product).
template <int Rows, int Cols>
VYZEL_TARGET_AVX512 inline void Combine(const float (&m)[Rows][Cols], const __m512* x, __m512* out) {
#pragma GCC unroll 8
  for (int i = 0; i < Rows; ++i) {
    __m512 acc = _mm512_setzero_ps();
    bool started = false;
#pragma GCC unroll 8
    for (int j = 0; j < Cols; ++j) {
      const float c = m[i][j];
      if (c == 0.f) continue;
      if (!started) {
        acc = c == 1.f ? x[j] : _mm512_mul_ps(_mm512_set1_ps(c), x[j]);
        started = true;
      } else if (c == 1.f) {
        acc = _mm512_add_ps(acc, x[j]);
      } else if (c == -1.f) {
        acc = _mm512_sub_ps(acc, x[j]);
      } else {
        acc = _mm512_fmadd_ps(_mm512_set1_ps(c), x[j], acc);
      }
    }
    out[i] = acc;
  }
}

// max(x, 0) + slope * min(x, 0), as the AVX2 kernels (and the ReLU layer)
// compute it.
VYZEL_TARGET_AVX512 inline __m512 Rectify(__m512 x, __m512 slope) {
  const __m512 zero = _mm512_setzero_ps();
  return _mm512_add_ps(_mm512_max_ps(zero, x), _mm512_mul_ps(slope, _mm512_min_ps(zero, x)));
}

// Eight floats of a tile row: all of them at p, or the lanes of `inside`
// filled in order from the floats at p (and nothing read past them), the
// other lanes zero.
VYZEL_TARGET_AVX512 inline __m256 LoadRow(const float* p, __mmask8 inside) {
  return inside == 0xFF ? _mm256_loadu_ps(p) : _mm256_maskz_expandloadu_ps(inside, p);
}

// Channels [c_begin, c_end) of one group of sixteen tiles into V. Plain:
// every row of every lane inside the image, at offset[j][0] plus whole
// widths.
template <int M, bool Plain>
VYZEL_TARGET_AVX512 inline void InputChannels(const WinogradChunk& k, int c_begin, int c_end,
                                              const size_t (&offset)[kLanes][Transform<M>::kAlpha],
                                              const __mmask8 (&inside)[kLanes][Transform<M>::kAlpha],
                                              const size_t* fetch, int fetches, float* v_lanes) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  const size_t plane = static_cast<size_t>(k.height) * k.width;
  const size_t width = static_cast<size_t>(k.width);
  const size_t point_stride = k.v_point;
  for (int c = c_begin; c < c_end; ++c) {
    const float* in = k.input + plane * c;
    if (c + 1 < c_end) {
      for (int f = 0; f < fetches; ++f) {
        _mm_prefetch(reinterpret_cast<const char*>(in + plane + fetch[f]), _MM_HINT_T0);
      }
    }
    __m512 R[A][A];
    for (int r = 0; r < A; ++r) {
      __m512 L[kRow];
      for (int j = 0; j < kRow; ++j) {
        const __m256 lo = Plain ? _mm256_loadu_ps(in + offset[j][0] + r * width)
                                : LoadRow(in + offset[j][r], inside[j][r]);
        const __m256 hi = Plain ? _mm256_loadu_ps(in + offset[j + kRow][0] + r * width)
                                : LoadRow(in + offset[j + kRow][r], inside[j + kRow][r]);
        L[j] = _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)),
                                                    _mm256_castps_pd(hi), 1));
      }
      Transpose8x2(L);
      Combine<A, A>(T::BT, L, R[r]);
    }
    float* v = v_lanes + static_cast<size_t>(c) * kLanes;
    for (int b = 0; b < A; ++b) {
      __m512 X[A], Y[A];
      for (int r = 0; r < A; ++r) X[r] = R[r][b];
      Combine<A, A>(T::BT, X, Y);
      for (int a = 0; a < A; ++a) {
        _mm512_store_ps(v + static_cast<size_t>(a * A + b) * point_stride, Y[a]);
      }
    }
  }
}

template <int M>
VYZEL_TARGET_AVX512 void Input(const WinogradChunk& k, int c_begin, int c_end) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  for (int l0 = 0; l0 < k.stride; l0 += kLanes) {
    // Each lane's tile rows: the offset of the first float inside the
    // image and which of the row's eight floats are inside it. A row that
    // crosses the left or right edge is read by an expanding load of its
    // inside floats only (nothing outside the plane is touched); a row
    // above or below the image, or of a padding tile, is all zeros.
    size_t offset[kLanes][A];
    __mmask8 inside[kLanes][A];
    for (int j = 0; j < kLanes; ++j) {
      const int l = l0 + j;
      if (l >= k.count) {
        for (int r = 0; r < A; ++r) {
          offset[j][r] = 0;
          inside[j][r] = 0;
        }
        continue;
      }
      const int t = k.first_tile + l;
      const long long y0 = static_cast<long long>(t / k.tiles_x) * M - k.pad_h;
      const long long x0 = static_cast<long long>(t % k.tiles_x) * M - k.pad_w;
      const long long lo = std::max(0LL, -x0);
      const long long hi = std::min<long long>(kRow, k.width - x0);
      const __mmask8 cols =
          hi > lo ? static_cast<__mmask8>(((1u << hi) - 1u) & ~((1u << lo) - 1u)) : static_cast<__mmask8>(0);
      for (int r = 0; r < A; ++r) {
        const long long y = y0 + r;
        const bool row_inside = y >= 0 && y < k.height && cols;
        offset[j][r] = row_inside ? static_cast<size_t>(y * k.width + x0 + lo) : 0;
        inside[j][r] = row_inside ? cols : static_cast<__mmask8>(0);
      }
    }
    // Sixteen tiles wholly inside the image: each row a plain load, a
    // plane's width below the one before.
    bool plain = true;
    for (int j = 0; j < kLanes; ++j) {
      for (int r = 0; r < A; ++r) plain = plain && inside[j][r] == 0xFF;
    }
    // The next channel's rows are a plane away: fetched while this one is
    // transformed (four lanes' rows cover the sixteen tiles' lines).
    size_t fetch[kLanes / 4 * A];
    int fetches = 0;
    for (int j = 0; j < kLanes; j += 4) {
      for (int r = 0; r < A; ++r) {
        if (inside[j][r]) fetch[fetches++] = offset[j][r];
      }
    }
    float* v_lanes = k.V + static_cast<size_t>(l0 / kLanes) * k.channels * kLanes;
    if (plain) {
      InputChannels<M, true>(k, c_begin, c_end, offset, inside, fetch, fetches, v_lanes);
    } else {
      InputChannels<M, false>(k, c_begin, c_end, offset, inside, fetch, fetches, v_lanes);
    }
  }
}

// rows x (Q x 16) products over kc channels: U panels `a` (kOutputs values a
// channel, the next panel a_next floats on), V panels `b` (16 values a
// channel, the next panel b_next floats on), into C (row stride ldc) as its
// first depth block (stored) or a later one (added).
template <int RP, int Q>
VYZEL_TARGET_AVX512 inline void Micro(int kc, const float* a, size_t a_next, const float* b,
                                      size_t b_next, float* c, size_t ldc, int rows, bool first) {
  constexpr int R = RP * kOutputs;
  __m512 acc[R][Q];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) acc[r][q] = _mm512_setzero_ps();
  }
  for (int s = 0; s < kc; ++s) {
    __m512 bv[Q];
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) bv[q] = _mm512_load_ps(b + q * b_next + static_cast<size_t>(s) * kLanes);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const __m512 av =
          _mm512_set1_ps(a[(r / kOutputs) * a_next + static_cast<size_t>(s) * kOutputs + r % kOutputs]);
#pragma GCC unroll 4
      for (int q = 0; q < Q; ++q) acc[r][q] = _mm512_fmadd_ps(av, bv[q], acc[r][q]);
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    if (r >= rows) break;
    float* row = c + r * ldc;
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) {
      float* p = row + q * kLanes;
      _mm512_storeu_ps(p, first ? acc[r][q] : _mm512_add_ps(_mm512_loadu_ps(p), acc[r][q]));
    }
  }
}

// Micro<RP, q> for q = 1 .. kColPanels tile panels.
template <int RP>
VYZEL_TARGET_AVX512 inline void MicroOf(size_t q, int kc, const float* a, size_t a_next, const float* b,
                                        size_t b_next, float* c, size_t ldc, int rows, bool first) {
  static_assert(kColPanels == 3, "one case per tile panel count");
  switch (q) {
    case 1:
      Micro<RP, 1>(kc, a, a_next, b, b_next, c, ldc, rows, first);
      break;
    case 2:
      Micro<RP, 2>(kc, a, a_next, b, b_next, c, ldc, rows, first);
      break;
    default:
      Micro<RP, 3>(kc, a, a_next, b, b_next, c, ldc, rows, first);
      break;
  }
}

VYZEL_TARGET_AVX512 void Product(const WinogradChunk& k, int p_begin, int p_end) {
  const size_t out_panels = static_cast<size_t>((k.num_output + kOutputs - 1) / kOutputs);
  const size_t tile_panels = static_cast<size_t>(k.stride / kLanes);
  const int depth = k.channels;
  const size_t a_next = static_cast<size_t>(depth) * kOutputs;
  const size_t b_next = static_cast<size_t>(depth) * kLanes;
  const int n_blocks = (depth + blocked::kDepthBlock - 1) / blocked::kDepthBlock;
  for (int point = p_begin; point < p_end; ++point) {
    const float* u = k.U + static_cast<size_t>(point) * out_panels * a_next;
    const float* v = k.V + static_cast<size_t>(point) * k.v_point;
    float* p = k.P + static_cast<size_t>(point) * k.p_point;
    for (size_t tp = 0; tp < tile_panels; tp += kColPanels) {
      const size_t q = std::min<size_t>(kColPanels, tile_panels - tp);
      for (size_t op = 0; op < out_panels;) {
        // One tile panel: four U panels at a time while they last, so
        // that each V load feeds as many accumulators as the full tile's.
        const bool tall = q == 1 && out_panels - op >= kTallPanels;
        const size_t rp = tall ? kTallPanels : std::min<size_t>(kRowPanels, out_panels - op);
        const int rows = std::min<int>(static_cast<int>(rp) * kOutputs,
                                       k.num_output - static_cast<int>(op) * kOutputs);
        float* c = p + op * kOutputs * k.stride + tp * kLanes;
        for (int blk = 0; blk < n_blocks; ++blk) {
          const int k0 = static_cast<int>(static_cast<long long>(depth) * blk / n_blocks);
          const int k1 = static_cast<int>(static_cast<long long>(depth) * (blk + 1) / n_blocks);
          const float* a = u + op * a_next + static_cast<size_t>(k0) * kOutputs;
          const float* b = v + tp * b_next + static_cast<size_t>(k0) * kLanes;
          // Whole row groups run the full tile; the last, shorter group one
          // U panel at a time.
          if (tall) {
            Micro<kTallPanels, 1>(k1 - k0, a, a_next, b, b_next, c, k.stride, rows, blk == 0);
          } else if (rp == kRowPanels) {
            MicroOf<kRowPanels>(q, k1 - k0, a, a_next, b, b_next, c, k.stride, rows, blk == 0);
          } else {
            for (size_t i = 0; i < rp; ++i) {
              MicroOf<1>(q, k1 - k0, a + i * a_next, a_next, b, b_next,
                          c + i * kOutputs * static_cast<size_t>(k.stride), k.stride,
                          rows - static_cast<int>(i) * kOutputs, blk == 0);
            }
          }
        }
        op += rp;
      }
    }
  }
}

template <int M>
VYZEL_TARGET_AVX512 void Output(const WinogradChunk& k, int o_begin, int o_end) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  const size_t out_plane = static_cast<size_t>(k.out_h) * k.out_w;
  const size_t point_stride = k.p_point;
  const __m512 zero = _mm512_setzero_ps();
  const __m512 slope = _mm512_set1_ps(k.slope);
  for (int l0 = 0; l0 < k.count; l0 += kLanes) {
    // Where each lane's output rows go in a plane, and which of their
    // floats are inside it (none for a row past the bottom).
    const int lanes = std::min(kLanes, k.count - l0);
    size_t dst[kLanes][M];
    __mmask8 inside[kLanes][M];
    for (int j = 0; j < lanes; ++j) {
      const int t = k.first_tile + l0 + j;
      const int y0 = (t / k.tiles_x) * M, x0 = (t % k.tiles_x) * M;
      const int n = std::min(M, k.out_w - x0);
      for (int i = 0; i < M; ++i) {
        const bool row_inside = y0 + i < k.out_h;
        dst[j][i] = row_inside ? static_cast<size_t>(y0 + i) * k.out_w + x0 : 0;
        inside[j][i] = row_inside ? static_cast<__mmask8>((1u << n) - 1u) : static_cast<__mmask8>(0);
      }
    }
    for (int o = o_begin; o < o_end; ++o) {
      float* out = k.output + out_plane * o;
      const __m512 bias = _mm512_set1_ps(k.bias ? k.bias[o] : 0.f);
      const float* p = k.P + static_cast<size_t>(o) * k.stride + l0;
      __m512 C[M][A];
      for (int b = 0; b < A; ++b) {
        __m512 X[A], Y[M];
        for (int a = 0; a < A; ++a) X[a] = _mm512_load_ps(p + static_cast<size_t>(a * A + b) * point_stride);
        Combine<M, A>(T::AT, X, Y);
        for (int i = 0; i < M; ++i) C[i][b] = Y[i];
      }
      for (int i = 0; i < M; ++i) {
        __m512 Z[kRow];
        Combine<M, A>(T::AT, C[i], Z);
        for (int q = 0; q < M; ++q) {
          if (k.bias) Z[q] = _mm512_add_ps(Z[q], bias);
          if (k.rectify) Z[q] = Rectify(Z[q], slope);
        }
        for (int q = M; q < kRow; ++q) Z[q] = zero;
        Transpose8x2(Z);
        for (int j = 0; j < lanes; ++j) {
          const __m512 z = Z[j % kRow];
          const __m256 half = j < kRow ? _mm512_castps512_ps256(z)
                                       : _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(z), 1));
          _mm256_mask_storeu_ps(out + dst[j][i], inside[j][i], half);
        }
      }
    }
  }
}

}  // namespace

const WinogradKernels kWinograd[2] = {{&Input<4>, &Product, &Output<4>, kLanes},
                                      {&Input<6>, &Product, &Output<6>, kLanes}};

}  // namespace avx512
}  // namespace kernels
}  // namespace caffe
