#include "caffe/util/winograd.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "caffe/kernels/kernels.hpp"
#include "caffe/kernels/winograd_tables.hpp"
#include "caffe/util/parallel.hpp"

namespace caffe {
namespace winograd {

namespace {

using kernels::WinogradChunk;
using kernels::WinogradKernels;
using kernels::winograd_tables::Transform;

size_t Panels(long long n, int per) { return static_cast<size_t>((n + per - 1) / per); }

// ---- The portable kernels. They follow the definitions: every sum runs
// over its terms in index order, each product and sum rounded on its own.

template <int M>
void InputPortable(const WinogradChunk& k, int c_begin, int c_end) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  const size_t plane = static_cast<size_t>(k.height) * k.width;
  for (int l = 0; l < k.stride; ++l) {
    const size_t lane = static_cast<size_t>(l % kTilePanel);
    const size_t panel = static_cast<size_t>(l / kTilePanel);
    const bool real = l < k.count;
    const int t = k.first_tile + l;
    const long long y0 = real ? static_cast<long long>(t / k.tiles_x) * M - k.pad_h : 0;
    const long long x0 = real ? static_cast<long long>(t % k.tiles_x) * M - k.pad_w : 0;
    for (int c = c_begin; c < c_end; ++c) {
      float d[A][A] = {};
      if (real) {
        const float* in = k.input + plane * c;
        for (int r = 0; r < A; ++r) {
          const long long y = y0 + r;
          if (y < 0 || y >= k.height) continue;
          for (int s = 0; s < A; ++s) {
            const long long x = x0 + s;
            if (x >= 0 && x < k.width) d[r][s] = in[static_cast<size_t>(y) * k.width + x];
          }
        }
      }
      // BT d BT^T, the rows first.
      float rows[A][A];
      for (int a = 0; a < A; ++a) {
        for (int s = 0; s < A; ++s) {
          float acc = 0.f;
          for (int r = 0; r < A; ++r) {
            if (T::BT[a][r] != 0.f) acc += T::BT[a][r] * d[r][s];
          }
          rows[a][s] = acc;
        }
      }
      for (int a = 0; a < A; ++a) {
        for (int b = 0; b < A; ++b) {
          float acc = 0.f;
          for (int s = 0; s < A; ++s) {
            if (T::BT[b][s] != 0.f) acc += rows[a][s] * T::BT[b][s];
          }
          const size_t point = static_cast<size_t>(a) * A + b;
          k.V[point * k.v_point + (panel * k.channels + c) * kTilePanel + lane] = acc;
        }
      }
    }
  }
}

template <int M>
void ProductPortable(const WinogradChunk& k, int p_begin, int p_end) {
  const size_t out_panels = Panels(k.num_output, kOutputPanel);
  const size_t tile_panels = Panels(k.stride, kTilePanel);
  const size_t depth = static_cast<size_t>(k.channels);
  constexpr int kBlock = 8;
  for (int point = p_begin; point < p_end; ++point) {
    for (size_t op = 0; op < out_panels; ++op) {
      const float* a = k.U + (point * out_panels + op) * depth * kOutputPanel;
      const int rows = std::min<int>(kOutputPanel, k.num_output - static_cast<int>(op) * kOutputPanel);
      for (size_t tp = 0; tp < tile_panels; ++tp) {
        const float* b = k.V + point * k.v_point + tp * depth * kTilePanel;
        const int first = static_cast<int>(tp) * kTilePanel;
        for (int jb = 0; jb < kTilePanel && first + jb < k.count; jb += kBlock) {
          float acc[kOutputPanel][kBlock] = {};
          for (size_t c = 0; c < depth; ++c) {
            const float* bc = b + c * kTilePanel + jb;
            const float* ac = a + c * kOutputPanel;
            for (int r = 0; r < kOutputPanel; ++r) {
              for (int j = 0; j < kBlock; ++j) acc[r][j] += ac[r] * bc[j];
            }
          }
          const int cols = std::min(kBlock, k.count - first - jb);
          for (int r = 0; r < rows; ++r) {
            float* p = k.P + static_cast<size_t>(point) * k.p_point +
                       (op * kOutputPanel + r) * static_cast<size_t>(k.stride) + first + jb;
            for (int j = 0; j < cols; ++j) p[j] = acc[r][j];
          }
        }
      }
    }
  }
}

template <int M>
void OutputPortable(const WinogradChunk& k, int o_begin, int o_end) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  const size_t out_plane = static_cast<size_t>(k.out_h) * k.out_w;
  const size_t point_stride = k.p_point;
  for (int o = o_begin; o < o_end; ++o) {
    float* out = k.output + out_plane * o;
    for (int l = 0; l < k.count; ++l) {
      const int t = k.first_tile + l;
      const int y0 = (t / k.tiles_x) * M, x0 = (t % k.tiles_x) * M;
      const float* p = k.P + static_cast<size_t>(o) * k.stride + l;
      float cols[M][A];
      for (int i = 0; i < M; ++i) {
        for (int b = 0; b < A; ++b) {
          float acc = 0.f;
          for (int a = 0; a < A; ++a) {
            if (T::AT[i][a] != 0.f) {
              acc += T::AT[i][a] * p[(static_cast<size_t>(a) * A + b) * point_stride];
            }
          }
          cols[i][b] = acc;
        }
      }
      for (int i = 0; i < M && y0 + i < k.out_h; ++i) {
        float* row = out + static_cast<size_t>(y0 + i) * k.out_w;
        for (int j = 0; j < M && x0 + j < k.out_w; ++j) {
          float acc = 0.f;
          for (int b = 0; b < A; ++b) {
            if (T::AT[j][b] != 0.f) acc += cols[i][b] * T::AT[j][b];
          }
          if (k.bias) acc += k.bias[o];
          if (k.rectify) acc = std::max(acc, 0.f) + k.slope * std::min(acc, 0.f);
          row[x0 + j] = acc;
        }
      }
    }
  }
}

const WinogradKernels kPortable4{&InputPortable<4>, &ProductPortable<4>, &OutputPortable<4>, kTilePanel};
const WinogradKernels kPortable6{&InputPortable<6>, &ProductPortable<6>, &OutputPortable<6>, kTilePanel};

// A variant's kernels for tile m: its table holds the pair (m = 4, m = 6)
// side by side.
const WinogradKernels& KernelsFor(const kernels::Kernels& variant, int tile) {
  if (variant.winograd) return variant.winograd[tile == 6 ? 1 : 0];
  return tile == 6 ? kPortable6 : kPortable4;
}

template <int M>
void TransformWeights(int num_output, int channels, const float* g, float* u) {
  using T = Transform<M>;
  constexpr int A = T::kAlpha;
  const size_t out_panels = Panels(num_output, kOutputPanel);
  for (int o = 0; o < num_output; ++o) {
    const size_t op = static_cast<size_t>(o / kOutputPanel), r = static_cast<size_t>(o % kOutputPanel);
    for (int c = 0; c < channels; ++c) {
      const float* w = g + (static_cast<size_t>(o) * channels + c) * 9;
      double rows[A][3];
      for (int a = 0; a < A; ++a) {
        for (int j = 0; j < 3; ++j) {
          rows[a][j] = T::G[a][0] * w[j] + T::G[a][1] * w[3 + j] + T::G[a][2] * w[6 + j];
        }
      }
      for (int a = 0; a < A; ++a) {
        for (int b = 0; b < A; ++b) {
          const double v = rows[a][0] * T::G[b][0] + rows[a][1] * T::G[b][1] + rows[a][2] * T::G[b][2];
          const size_t point = static_cast<size_t>(a) * A + b;
          u[((point * out_panels + op) * channels + c) * kOutputPanel + r] = static_cast<float>(v);
        }
      }
    }
  }
}

// A float buffer aligned to 64 bytes that grows to the largest size asked.
float* Aligned(std::vector<float>* v, size_t n) {
  if (v->size() < n + 16) v->resize(n + 16);
  const uintptr_t p = reinterpret_cast<uintptr_t>(v->data());
  return reinterpret_cast<float*>((p + 63) & ~static_cast<uintptr_t>(63));
}

// Transformed inputs and products of one chunk, per thread that runs one.
struct Scratch {
  std::vector<float> v, p;
};
thread_local Scratch scratch;

// About this many floats of V and P per chunk at most: they stay in the
// outer caches between the transforms and the products.
constexpr long long kChunkFloats = 1 << 18;
constexpr long long kMaxChunkTiles = 16 * kTilePanel;
// A plane of many tiles is cut into about this many chunks (of one panel
// of tiles at least), spread over the threads.
constexpr long long kTargetChunks = 32;
// Below this many chunks the stages run spread over the threads, of all
// chunks together while their V and P take at most kStagedFloats, else of
// one chunk after another; such chunks are as large as the caches allow.
// From it on each chunk runs whole on one thread, its V and P staying in
// that core's caches from one stage to the next (on one thread, staging
// nine chunks or more of a 56 x 56 plane costs half as much again;
// bench/caffe/net_bench with VYZEL_NET_PROFILE).
constexpr long long kStagedChunks = 8;
constexpr double kStagedFloats = 1 << 21;
// Spread chunks hold at least this many tiles: the product of fewer runs
// its register tile mostly empty, and reads all of U for little work.
constexpr long long kMinSpreadTiles = 24;
// Floats added to each transform point's share of V and P: a point's rows
// sit one cache line further on than a whole number of pages would put
// them, so the 36 (or 64) points that a transform writes or reads at once
// do not compete for one cache set.
constexpr size_t kPointSkew = 16;

// A step of a transform (alpha multiply-adds per transform point of a tile
// and channel) against the parallel loop's threshold, in multiply-adds of
// the product: the transforms gather their tiles and store to every
// point's panel, and on small planes take about as long as the products
// (perf record of bench/caffe/net_bench) for far fewer steps.
constexpr double kTransformStepCost = 8;

// n floats rounded up to whole 64-byte lines.
size_t RoundUpFloats(size_t n) { return (n + 15) / 16 * 16; }

}  // namespace

bool TransformedWeights::Prepare(int tile, int num_output, int channels, const float* weights) {
  if ((tile != 4 && tile != 6) || num_output < 1 || channels < 1 || !weights) {
    tile_ = num_output_ = channels_ = 0;
    source_.clear();
    data_.clear();
    return false;
  }
  const size_t count = static_cast<size_t>(num_output) * channels * 9;
  if (tile == tile_ && num_output == num_output_ && channels == channels_ &&
      source_.size() == count && std::memcmp(source_.data(), weights, count * sizeof(float)) == 0) {
    return true;
  }
  const int alpha = tile + 2;
  const size_t size = static_cast<size_t>(alpha) * alpha * Panels(num_output, kOutputPanel) *
                      kOutputPanel * channels;
  try {
    source_.assign(weights, weights + count);
    data_.assign(size, 0.f);
  } catch (const std::exception&) {
    tile_ = num_output_ = channels_ = 0;
    source_.clear();
    data_.clear();
    return false;
  }
  if (tile == 4) {
    TransformWeights<4>(num_output, channels, weights, data_.data());
  } else {
    TransformWeights<6>(num_output, channels, weights, data_.data());
  }
  tile_ = tile;
  num_output_ = num_output;
  channels_ = channels;
  return true;
}

// From bench/caffe/winograd_bench (one thread, the direct product against
// both tiles over channel counts 3 to 256 and planes 7 x 7 to 240 x 240).
// With the AVX2 kernels F(4 x 4) wins from about six channels on either
// side and a 12 x 12 plane on (at 10 x 10 it ties, at 7 x 7 the direct
// product wins by a tenth); F(6 x 6) is at most about a tenth faster than
// F(4 x 4), on large planes of few channels, and errs three to four times
// as much, so it is never chosen. The portable transforms win only from
// about 48 input and 32 output channels on 14 x 14 planes.
// The AVX-512 kernels (sixteen tiles a vector) move the line: F(4 x 4)
// wins from 10 x 10 on at six channels and more, and on 7 x 7 planes from
// 32 channels on (by a sixth to a quarter); with 3 input channels the
// direct product still wins, with 4 they tie.
int ChooseTile(const Geometry& g) {
  const long long plane = static_cast<long long>(g.out_h) * g.out_w;
  const kernels::Kernels& running = kernels::Active();
  if (running.winograd && running.isa == kernels::Isa::kAvx512) {
    if (g.channels < 6 || g.num_output < 6) return 0;
    return plane >= 10 * 10 || (plane >= 7 * 7 && g.channels >= 32 && g.num_output >= 32) ? 4 : 0;
  }
  if (running.winograd) {
    return g.channels >= 6 && g.num_output >= 6 && plane >= 12 * 12 ? 4 : 0;
  }
  return g.channels >= 48 && g.num_output >= 32 && plane >= 14 * 14 ? 4 : 0;
}

namespace {

void Run(const kernels::Kernels& variant, const TransformedWeights& weights, const Geometry& g,
         const float* input, const float* bias, bool rectify, float slope, float* output) {
  const int m = weights.tile();
  if ((m != 4 && m != 6) || weights.channels() != g.channels ||
      weights.num_output() != g.num_output || g.out_h < 1 || g.out_w < 1 ||
      g.out_h != g.height + 2 * g.pad_h - 2 || g.out_w != g.width + 2 * g.pad_w - 2) {
    return;
  }
  const int alpha = m + 2;
  const int points = alpha * alpha;
  const int tiles_x = (g.out_w + m - 1) / m, tiles_y = (g.out_h + m - 1) / m;
  const long long tiles = static_cast<long long>(tiles_x) * tiles_y;
  const WinogradKernels& kern = KernelsFor(variant, m);
  const long long panel = kern.tile_panel;
  const long long per_tile = static_cast<long long>(points) * (g.channels + g.num_output);
  const long long fit_panels =
      std::max(1LL, (std::min<long long>(kMaxChunkTiles, kChunkFloats / per_tile) + panel / 2) / panel);
  const long long spread_panels =
      std::max((kMinSpreadTiles + panel - 1) / panel,
               (tiles + kTargetChunks * panel - 1) / (kTargetChunks * panel));
  // Chunks too few to spread over the threads run one after the other:
  // they are then as large as the caches allow.
  long long chunk_panels = std::min(fit_panels, spread_panels);
  if ((tiles + chunk_panels * panel - 1) / (chunk_panels * panel) < kStagedChunks) chunk_panels = fit_panels;
  const long long chunk_tiles = std::min(tiles, chunk_panels * panel);
  const long long chunks = (tiles + chunk_tiles - 1) / chunk_tiles;
  const double work = static_cast<double>(points) * g.num_output * g.channels * tiles;
  // The record of one chunk, its V and P at v and p.
  auto chunk_record = [&](long long chunk, float* v, float* p) {
    WinogradChunk k{};
    k.tile = m;
    k.input = input;
    k.channels = g.channels;
    k.height = g.height;
    k.width = g.width;
    k.pad_h = g.pad_h;
    k.pad_w = g.pad_w;
    k.output = output;
    k.num_output = g.num_output;
    k.out_h = g.out_h;
    k.out_w = g.out_w;
    k.tiles_x = tiles_x;
    k.first_tile = static_cast<int>(chunk * chunk_tiles);
    k.count = static_cast<int>(std::min(chunk_tiles, tiles - chunk * chunk_tiles));
    k.stride = static_cast<int>(Panels(k.count, static_cast<int>(panel)) * panel);
    k.U = weights.data();
    k.v_point = static_cast<size_t>(g.channels) * k.stride + kPointSkew;
    k.p_point = static_cast<size_t>(g.num_output) * k.stride + kPointSkew;
    k.V = v;
    k.P = p;
    k.bias = bias;
    k.rectify = rectify;
    k.slope = slope;
    return k;
  };
  // The largest chunk's V and P, in whole cache lines.
  const long long max_stride =
      static_cast<long long>(Panels(chunk_tiles, static_cast<int>(panel))) * panel;
  const size_t v_floats =
      RoundUpFloats(points * (static_cast<size_t>(g.channels) * max_stride + kPointSkew));
  const size_t p_floats =
      RoundUpFloats(points * (static_cast<size_t>(g.num_output) * max_stride + kPointSkew));
  const double in_work =
      kTransformStepCost * static_cast<double>(max_stride) * points * alpha * g.channels;
  const double out_work =
      kTransformStepCost * static_cast<double>(max_stride) * points * alpha * g.num_output;
  const long long in_grain = GrainFor(g.channels, 16, 1);
  const long long out_grain = GrainFor(g.num_output, 16, 1);
  if (chunks >= kStagedChunks) {
    // Chunks enough for the cores, each transformed, multiplied and
    // transformed back by one thread in its own V and P.
    ParallelFor(chunks, 1, work, [&](long long first, long long last) {
      float* v;
      float* p;
      try {
        v = Aligned(&scratch.v, v_floats);
        p = Aligned(&scratch.p, p_floats);
      } catch (const std::exception&) {
        return;
      }
      for (long long chunk = first; chunk < last; ++chunk) {
        const WinogradChunk k = chunk_record(chunk, v, p);
        kern.input(k, 0, g.channels);
        kern.product(k, 0, points);
        kern.output(k, 0, g.num_output);
      }
    });
    return;
  }
  // Too few chunks to keep the cores busy one a thread (a small plane):
  // the V and P of every chunk at once (of one chunk at a time where they
  // would not fit in kStagedFloats), in the calling thread's buffers, and
  // each stage spread over the pieces of those chunks together (channels,
  // transform points, output channels), so that a layer takes three
  // parallel loops rather than three per chunk. A chunk's values are the
  // same however its stages are cut.
  const long long together =
      static_cast<double>(chunks) * (v_floats + p_floats) <= kStagedFloats ? chunks : 1;
  float* v_all;
  float* p_all;
  std::vector<WinogradChunk> records;
  try {
    v_all = Aligned(&scratch.v, v_floats * static_cast<size_t>(together));
    p_all = Aligned(&scratch.p, p_floats * static_cast<size_t>(together));
    records.reserve(static_cast<size_t>(together));
  } catch (const std::exception&) {
    return;
  }
  // stage(record, begin, end) over pieces of `grain` of [0, extent) of
  // every record.
  auto staged = [&](int extent, long long grain, double chunk_work, auto&& stage) {
    const long long per_chunk = (extent + grain - 1) / grain;
    const long long n = static_cast<long long>(records.size());
    ParallelFor(n * per_chunk, 1, chunk_work * static_cast<double>(n),
                [&](long long first, long long last) {
                  for (long long piece = first; piece < last; ++piece) {
                    const long long c = piece / per_chunk, i = piece % per_chunk;
                    stage(records[static_cast<size_t>(c)], static_cast<int>(i * grain),
                          static_cast<int>(std::min<long long>(extent, (i + 1) * grain)));
                  }
                });
  };
  for (long long first = 0; first < chunks; first += together) {
    records.clear();
    for (long long c = 0; c < std::min(together, chunks - first); ++c) {
      records.push_back(chunk_record(first + c, v_all + v_floats * static_cast<size_t>(c),
                                     p_all + p_floats * static_cast<size_t>(c)));
    }
    staged(g.channels, in_grain, in_work, [&](const WinogradChunk& k, int b, int e) {
      kern.input(k, b, e);
    });
    staged(points, 1, static_cast<double>(points) * g.num_output * g.channels * max_stride,
           [&](const WinogradChunk& k, int b, int e) { kern.product(k, b, e); });
    staged(g.num_output, out_grain, out_work, [&](const WinogradChunk& k, int b, int e) {
      kern.output(k, b, e);
    });
  }
}

}  // namespace

void Forward(const TransformedWeights& weights, const Geometry& g, const float* input,
             const float* bias, bool rectify, float slope, float* output) {
  Run(kernels::Active(), weights, g, input, bias, rectify, slope, output);
}

void ForwardWith(kernels::Isa variant, const TransformedWeights& weights, const Geometry& g,
                 const float* input, const float* bias, bool rectify, float slope, float* output) {
  Run(kernels::Of(variant), weights, g, input, bias, rectify, slope, output);
}

}  // namespace winograd
}  // namespace caffe
