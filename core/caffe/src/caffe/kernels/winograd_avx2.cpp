// Winograd's minimal filtering F(m x m, 3 x 3), AVX2 + FMA. Eight tiles
// go through the transforms side by side, one tile a lane: each row of an
// input tile is loaded as eight consecutive floats, eight tiles' rows are
// transposed into eight vectors of one column each, and the transforms are
// sums of whole vectors. The products are the packed product's register
// tile over panels that the transforms write in its layout.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "caffe/kernels/avx2.hpp"
#include "caffe/kernels/winograd_tables.hpp"
#include "caffe/util/winograd.hpp"

namespace caffe {
namespace kernels {
namespace avx2 {

namespace {

using winograd_tables::Transform;

// Input stores whole eight-lane vectors at l0 % kTiles within a panel of V, so kTiles has to be a
// multiple of kLanes.
constexpr int kTiles = winograd::kTilePanel;
constexpr int kOutputs = winograd::kOutputPanel;
constexpr int kLanes = 8;

// r[i][j] becomes r[j][i].
VYZEL_TARGET_AVX2 inline void Transpose8(__m256* r) {
  // Three rounds, of which the first two work inside each 128-bit half. Unpacking pairs two rows,
  // and the shuffles join two pairs: s0 becomes elements 0 of rows 0 to 3, then their elements 4,
  // and s4 the same for rows 4 to 7.
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
  const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
  const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  // Selector 0x20 joins the low halves and 0x31 the high ones, so s0 and s4 give column 0 here and
  // column 4 in r[4].
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// out[i] = sum over j of m[i][j] x[j], the zero entries skipped and the
// unit ones added without a product (the tables are constants: the loops
// unroll into straight code).
template <int Rows, int Cols>
VYZEL_TARGET_AVX2 inline void Combine(const float (&m)[Rows][Cols], const __m256* x, __m256* out) {
#pragma GCC unroll 8
  for (int i = 0; i < Rows; ++i) {
    __m256 acc = _mm256_setzero_ps();
    bool started = false;
#pragma GCC unroll 8
    for (int j = 0; j < Cols; ++j) {
      const float c = m[i][j];
      if (c == 0.f) continue;
      // The first nonzero term starts the sum instead of being added to zero. A leading -1 is
      // therefore a product, while a later -1 is a subtraction. The order and form of the terms
      // decide the rounding, so a change here must be matched in the AVX-512 Combine to keep the
      // two variants' bits equal.
      if (!started) {
        acc = c == 1.f ? x[j] : _mm256_mul_ps(_mm256_set1_ps(c), x[j]);
        started = true;
      } else if (c == 1.f) {
        acc = _mm256_add_ps(acc, x[j]);
      } else if (c == -1.f) {
        acc = _mm256_sub_ps(acc, x[j]);
      } else {
        acc = _mm256_fmadd_ps(_mm256_set1_ps(c), x[j], acc);
      }
    }
    out[i] = acc;
  }
}

// Where each lane's tile row comes from: an offset into the channel's
// plane, a row of zeros, or a copy made per channel (a row that crosses
// the left or right edge of the image).
constexpr long long kZeroRow = -1;
// A staged row y is coded as kStagedRow - y: row 0 gives -2 and row 5 gives -7. These never meet
// kZeroRow or a real offset, which is at least 0, and the same subtraction gives y back.
constexpr long long kStagedRow = -2;

// Fills V for channels [c_begin, c_end). Where the rows lie is worked out once per eight tiles, as
// it is the same in each channel's plane. Each channel writes its own slots of V, so calls on
// disjoint channel ranges do not overlap.
template <int M>
VYZEL_TARGET_AVX2 void Input(const WinogradChunk& k, int c_begin, int c_end) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  const size_t plane = static_cast<size_t>(k.height) * k.width;
  const size_t point_stride = k.v_point;
  alignas(32) static const float zeros[kLanes] = {};
  alignas(32) float staged[kLanes][A][kLanes];
  for (int l0 = 0; l0 < k.stride; l0 += kLanes) {
    long long source[kLanes][A];
    long long first_x[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      const int l = l0 + j;
      first_x[j] = 0;
      // The loop runs to stride, not count. Lanes past the last tile read zeros, so that the
      // panels Product loads are filled to the end.
      if (l >= k.count) {
        for (int r = 0; r < A; ++r) source[j][r] = kZeroRow;
        continue;
      }
      const int t = k.first_tile + l;
      // Tiles step by M but span A = M + 2 rows and columns, so neighbours overlap by two. With M
      // = 4, tiles_x = 5 and both pads 1, tile 7 is in tile row 1, column 2 and starts at y0 = 3,
      // x0 = 7.
      const long long y0 = static_cast<long long>(t / k.tiles_x) * M - k.pad_h;
      const long long x0 = static_cast<long long>(t % k.tiles_x) * M - k.pad_w;
      first_x[j] = x0;
      // The test covers the eight floats a load reads, not the A a tile needs. At width 10 and x0
      // = 3 the six columns of M = 4 fit, but the load would reach column 10, so the row is
      // staged.
      const bool x_inside = x0 >= 0 && x0 + kLanes <= k.width;
      for (int r = 0; r < A; ++r) {
        const long long y = y0 + r;
        if (y < 0 || y >= k.height) {
          source[j][r] = kZeroRow;
        } else if (x_inside) {
          source[j][r] = y * k.width + x0;
        } else {
          source[j][r] = kStagedRow - y;  // the row, recoverable below
        }
      }
    }
    float* v_lanes = k.V + (static_cast<size_t>(l0 / kTiles) * k.channels) * kTiles + l0 % kTiles;
    for (int c = c_begin; c < c_end; ++c) {
      const float* in = k.input + plane * c;
      const float* rows[kLanes][A];
      for (int j = 0; j < kLanes; ++j) {
        for (int r = 0; r < A; ++r) {
          const long long s = source[j][r];
          if (s >= 0) {
            rows[j][r] = in + s;
          } else if (s == kZeroRow) {
            rows[j][r] = zeros;
          } else {
            const float* src = in + (kStagedRow - s) * k.width;
            float* dst = staged[j][r];
            for (int q = 0; q < kLanes; ++q) {
              const long long x = first_x[j] + q;
              // Columns outside the image become zeros, which is the padding.
              dst[q] = x >= 0 && x < k.width ? src[x] : 0.f;
            }
            rows[j][r] = dst;
          }
        }
      }
      __m256 R[A][A];
      for (int r = 0; r < A; ++r) {
        __m256 L[kLanes];
        for (int j = 0; j < kLanes; ++j) L[j] = _mm256_loadu_ps(rows[j][r]);
        Transpose8(L);
        // After the transpose L[q] is column q of eight tiles, so this is the transform along the
        // row. For A = 6 the last two vectors go unused. The loop below transforms down the
        // columns.
        Combine<A, A>(T::BT, L, R[r]);
      }
      float* v = v_lanes + static_cast<size_t>(c) * kTiles;
      for (int b = 0; b < A; ++b) {
        __m256 X[A], Y[A];
        for (int r = 0; r < A; ++r) X[r] = R[r][b];
        Combine<A, A>(T::BT, X, Y);
        for (int a = 0; a < A; ++a) {
          // Each transform point has its own v_point floats of V: a = 2, b = 3 with A = 6 is point
          // 15. The store is an aligned one, so V, v_point and the panel offsets must keep to 32
          // bytes.
          _mm256_store_ps(v + static_cast<size_t>(a * A + b) * point_stride, Y[a]);
        }
      }
    }
  }
}

// For each transform point, multiplies the U panels by the V panels, summing over channels, into
// P. It needs V complete for all channels, but points are independent of one another, so the point
// range can be split.
VYZEL_TARGET_AVX2 void Product(const WinogradChunk& k, int p_begin, int p_end) {
  const size_t out_panels = static_cast<size_t>((k.num_output + kOutputs - 1) / kOutputs);
  const size_t tile_panels = static_cast<size_t>(k.stride / kTiles);
  const int depth = k.channels;
  const int n_blocks = (depth + blocked::kDepthBlock - 1) / blocked::kDepthBlock;
  for (int point = p_begin; point < p_end; ++point) {
    const float* u = k.U + static_cast<size_t>(point) * out_panels * depth * kOutputs;
    const float* v = k.V + static_cast<size_t>(point) * k.v_point;
    float* p = k.P + static_cast<size_t>(point) * k.p_point;
    for (size_t tp = 0; tp < tile_panels; ++tp) {
      const float* b = v + tp * depth * kTiles;
      // The last panel may be partly padding; n and m are the real tiles and outputs left, capped
      // at the panel size.
      const int n = std::min<int>(kTiles, k.count - static_cast<int>(tp) * kTiles);
      for (size_t op = 0; op < out_panels; ++op) {
        const float* a = u + op * depth * kOutputs;
        const int m = std::min<int>(kOutputs, k.num_output - static_cast<int>(op) * kOutputs);
        float* c = p + op * kOutputs * k.stride + tp * kTiles;
        for (int blk = 0; blk < n_blocks; ++blk) {
          // Splits the channels into near-equal blocks rather than full ones and a short rest: 600
          // channels in 3 blocks run 0, 200, 400, 600. The product is taken in long long so that
          // it cannot overflow int.
          const int k0 = static_cast<int>(static_cast<long long>(depth) * blk / n_blocks);
          const int k1 = static_cast<int>(static_cast<long long>(depth) * (blk + 1) / n_blocks);
          // The first block overwrites P and later ones add to it, so P needs no clearing
          // beforehand.
          const TileOut t{blk == 0 ? kOverwrite : kAccumulate, 1.f, 0.f, nullptr};
          Tile(k1 - k0, a + static_cast<size_t>(k0) * kOutputs, b + static_cast<size_t>(k0) * kTiles,
               c, k.stride, m, n, t);
        }
      }
    }
  }
}

// Turns P into output planes [o_begin, o_end): AT is applied down the columns, then along the
// rows, and the part inside the output is stored. Each product of a tile must be in P first.
template <int M>
VYZEL_TARGET_AVX2 void Output(const WinogradChunk& k, int o_begin, int o_end) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  const size_t out_plane = static_cast<size_t>(k.out_h) * k.out_w;
  const size_t point_stride = k.p_point;
  const __m256 zero = _mm256_setzero_ps();
  for (int o = o_begin; o < o_end; ++o) {
    float* out = k.output + out_plane * o;
    const __m256 bias = _mm256_set1_ps(k.bias ? k.bias[o] : 0.f);
    const __m256 slope = _mm256_set1_ps(k.slope);
    // Stops at count, unlike Input, because padding tiles have no place in the output.
    for (int l0 = 0; l0 < k.count; l0 += kLanes) {
      const float* p = k.P + static_cast<size_t>(o) * k.stride + l0;
      __m256 C[M][A];
      for (int b = 0; b < A; ++b) {
        __m256 X[A], Y[M];
        for (int a = 0; a < A; ++a) X[a] = _mm256_loadu_ps(p + static_cast<size_t>(a * A + b) * point_stride);
        Combine<M, A>(T::AT, X, Y);
        for (int i = 0; i < M; ++i) C[i][b] = Y[i];
      }
      const int lanes = std::min(kLanes, k.count - l0);
      int y0[kLanes], x0[kLanes];
      for (int j = 0; j < lanes; ++j) {
        const int t = k.first_tile + l0 + j;
        y0[j] = (t / k.tiles_x) * M;
        x0[j] = (t % k.tiles_x) * M;
      }
      for (int i = 0; i < M; ++i) {
        __m256 Z[kLanes];
        Combine<M, A>(T::AT, C[i], Z);
        for (int q = 0; q < M; ++q) {
          // The bias goes in before the rectifier, which has to see the biased value.
          if (k.bias) Z[q] = _mm256_add_ps(Z[q], bias);
          if (k.rectify) Z[q] = Rectify(Z[q], slope);
        }
        // Transpose8 reads all eight vectors, and Combine set only the first M. Afterwards Z[j]
        // holds row i of tile j in its first M floats.
        for (int q = M; q < kLanes; ++q) Z[q] = zero;
        Transpose8(Z);
        for (int j = 0; j < lanes; ++j) {
          const int y = y0[j] + i;
          // Skips only this lane, since the group's other lanes may belong to a higher tile row.
          if (y >= k.out_h) continue;
          float* dst = out + static_cast<size_t>(y) * k.out_w + x0[j];
          // Stores exactly M floats, four or four plus two. Eight would run into the next tile's
          // outputs, or past the row's end into the next row.
          if (x0[j] + M <= k.out_w) {
            _mm_storeu_ps(dst, _mm256_castps256_ps128(Z[j]));
            if (M == 6) {
              _mm_storel_pi(reinterpret_cast<__m64*>(dst + 4), _mm256_extractf128_ps(Z[j], 1));
            }
          } else {
            alignas(32) float row[kLanes];
            _mm256_store_ps(row, Z[j]);
            // The row is cut at the right edge: with M = 4, out_w = 10 and x0 = 8, two floats are
            // copied. This branch has x0 + M > out_w, so q stays below M.
            for (int q = 0; x0[j] + q < k.out_w; ++q) dst[q] = row[q];
          }
        }
      }
    }
  }
}

}  // namespace

// Entry 0 is m = 4 and entry 1 is m = 6. Both share Product, which takes its sizes from the chunk
// and does not depend on M.
const WinogradKernels kWinograd[2] = {{&Input<4>, &Product, &Output<4>, kTiles},
                                      {&Input<6>, &Product, &Output<6>, kTiles}};

}  // namespace avx2
}  // namespace kernels
}  // namespace caffe
