// What the small-depth direct convolution's variants share beside their
// vector code: the geometries taken, the weights laid out by steps of depth,
// the input rows split by column phase, and the loop over pieces of output
// rows. No vector code here: the driver is compiled for the baseline and
// calls the variant's two kernels (V::Split, V::Row) for the work.
//
// The split: output column ow, kernel column kw reads input column
// ow * stride + kw * dilation - pad. Each input row is written once per
// piece as `stride` phase rows, phase q holding the columns j * stride + q
// (zero outside the image), so that the inputs of a run of output columns
// for one kernel column are consecutive floats of one phase row. Every run
// then loads whole vectors, without a gather and without a border case.
#ifndef CAFFE_KERNELS_DIRECT_COMMON_HPP_
#define CAFFE_KERNELS_DIRECT_COMMON_HPP_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "caffe/kernels/gemm_common.hpp"
#include "caffe/kernels/kernels.hpp"
#include "caffe/util/parallel.hpp"

namespace caffe {
namespace kernels {
namespace direct {

// One depth block of the packed product: a longer depth is summed there in
// blocks (and is where the product's reuse of each column panel pays).
constexpr int kMaxDepth = blocked::kDepthBlock;
// Pieces of output rows aimed at, and the fewest rows in one: each piece
// splits the input rows it reads, the kernel's overlap once more per piece.
constexpr long long kTargetPieces = 64;
constexpr long long kMinPieceRows = 4;

inline long long Depth(const DirectConvArgs& a) {
  return static_cast<long long>(a.channels) * a.kernel_h * a.kernel_w;
}

// The geometries the kernels take, the same for every variant.
inline bool Takes(const DirectConvArgs& a) {
  if (!a.input || !a.weights || !a.output) return false;
  if (a.channels < 1 || a.height < 1 || a.width < 1 || a.num_output < 1 || a.out_h < 1 ||
      a.out_w < 1 || a.kernel_h < 1 || a.kernel_w < 1 || a.pad_h < 0 || a.pad_w < 0 ||
      a.stride_h < 1 || a.stride_w < 1 || a.dilation_h < 1 || a.dilation_w < 1) {
    return false;
  }
  return Depth(a) <= kMaxDepth;
}

// Where the direct kernel beats the packed product (measured on both
// variants, bench/README.md): always at a small depth, where the product's
// gather costs as much as its tile; deeper, only for a few output channels
// on a large plane, since the product reuses each gathered panel for every
// channel while the direct kernel reads the split rows once per block.
constexpr long long kSmallDepth = 36;
constexpr int kFewOutputs = 32;
constexpr long long kLargePlane = 8192;

inline bool Preferred(const DirectConvArgs& a) {
  return Depth(a) <= kSmallDepth ||
         (a.num_output <= kFewOutputs &&
          static_cast<long long>(a.out_h) * a.out_w >= kLargePlane);
}

// Floats of one phase row: every vector a run of `lanes` output columns
// loads (up to out_w rounded up to whole vectors, shifted by the kernel
// column's offset within its phase) lies inside it; a whole number of
// sixteens, which the variants' splits write a vector at a time.
inline long long PhaseSpan(const DirectConvArgs& a, int lanes) {
  const long long reach = (static_cast<long long>(a.kernel_w) - 1) * a.dilation_w / a.stride_w;
  const long long need = static_cast<long long>(gemm::RoundUp(a.out_w, lanes)) + reach;
  return (need + 15) / 16 * 16;
}

// Phase rows of input row `x` (width floats): dst[q * span + j] = the
// input at column j * stride + q - pad, zero outside the row, for j in
// [j0, j1).
inline void SplitColumns(const float* x, int width, int pad, int stride, long long span,
                         long long j0, long long j1, float* dst) {
  for (int q = 0; q < stride; ++q) {
    float* d = dst + span * q;
    for (long long j = j0; j < j1; ++j) {
      const long long u = j * stride + q - pad;
      d[j] = u >= 0 && u < width ? x[u] : 0.f;
    }
  }
}

// Output row `oh` of a block of channels: per step of depth the start of
// its inputs (src[k][ow] is the input of output column ow), the block's
// weights step by step (rows values a step, zero past `rows`), and where
// the sums go.
struct RowJob {
  const float* const* src;
  int depth;
  const float* weights;
  const float* bias;  // the block's first channel's, or null
  int rows;           // channels of the block that exist
  float* out;         // the block's first channel, row oh
  long long plane;    // out_h * out_w
  int out_w;
  bool rectify;
  float slope;
};

// V::kRows channels a block, V::kLanes columns a vector;
// V::Split(x, width, pad, stride, span, dst) writes the phase rows of one
// input row as SplitColumns does for [0, span); V::Row(job) one output row
// of one block.
template <class V>
bool Run(const DirectConvArgs& a) {
  if (!Takes(a) || !Preferred(a)) return false;
  constexpr int R = V::kRows;
  const int K = static_cast<int>(Depth(a));
  const int M = a.num_output;
  const int blocks = (M + R - 1) / R;
  std::vector<float> weights;
  try {
    weights.assign(static_cast<size_t>(blocks) * K * R, 0.f);
  } catch (const std::exception&) {
    return false;
  }
  for (int o = 0; o < M; ++o) {
    float* d = weights.data() + static_cast<size_t>(o / R) * K * R + o % R;
    const float* w = a.weights + static_cast<size_t>(o) * K;
    for (int k = 0; k < K; ++k) d[static_cast<size_t>(k) * R] = w[k];
  }
  const long long span = PhaseSpan(a, V::kLanes);
  const long long sw = a.stride_w;
  const long long plane_in = static_cast<long long>(a.height) * a.width;
  const long long plane_out = static_cast<long long>(a.out_h) * a.out_w;
  const long long grain = GrainFor(a.out_h, kTargetPieces, kMinPieceRows);
  const long long pieces = (a.out_h + grain - 1) / grain;
  const double work = static_cast<double>(M) * K * static_cast<double>(plane_out);
  std::atomic<bool> failed{false};
  ParallelFor(pieces, 1, work, [&](long long first, long long last) {
    // The running thread's phase rows and step table.
    thread_local std::vector<float> rows_buffer;
    thread_local std::vector<const float*> src;
    for (long long piece = first; piece < last; ++piece) {
      const long long oh0 = piece * grain;
      const long long oh1 = std::min<long long>(a.out_h, oh0 + grain);
      const long long lo = std::max<long long>(0, oh0 * a.stride_h - a.pad_h);
      const long long hi = std::min<long long>(
          a.height - 1LL,
          (oh1 - 1) * a.stride_h - a.pad_h + (a.kernel_h - 1LL) * a.dilation_h);
      const long long n_rows = std::max<long long>(0, hi - lo + 1);
      // One zero row first, for the kernel rows above and below the image.
      const size_t floats = static_cast<size_t>((1 + a.channels * n_rows * sw) * span);
      float* buf;
      try {
        buf = gemm::Aligned(&rows_buffer, floats);
        if (src.size() < static_cast<size_t>(K)) src.resize(static_cast<size_t>(K));
      } catch (const std::exception&) {
        failed = true;
        return;
      }
      std::fill(buf, buf + span, 0.f);
      for (int c = 0; c < a.channels; ++c) {
        for (long long ih = lo; ih < lo + n_rows; ++ih) {
          V::Split(a.input + plane_in * c + ih * a.width, a.width, a.pad_w, a.stride_w, span,
                   buf + span * (1 + (c * n_rows + ih - lo) * sw));
        }
      }
      for (long long oh = oh0; oh < oh1; ++oh) {
        int k = 0;
        for (int c = 0; c < a.channels; ++c) {
          for (int kh = 0; kh < a.kernel_h; ++kh) {
            const long long ih = oh * a.stride_h - a.pad_h + static_cast<long long>(kh) * a.dilation_h;
            if (ih < 0 || ih >= a.height) {
              for (int kw = 0; kw < a.kernel_w; ++kw, ++k) src[static_cast<size_t>(k)] = buf;
              continue;
            }
            const float* row = buf + span * (1 + (c * n_rows + ih - lo) * sw);
            for (int kw = 0; kw < a.kernel_w; ++kw, ++k) {
              const long long offset = static_cast<long long>(kw) * a.dilation_w;
              src[static_cast<size_t>(k)] = row + span * (offset % sw) + offset / sw;
            }
          }
        }
        for (int b = 0; b < blocks; ++b) {
          const RowJob job{src.data(),
                           K,
                           weights.data() + static_cast<size_t>(b) * K * R,
                           a.bias ? a.bias + static_cast<size_t>(b) * R : nullptr,
                           std::min(R, M - b * R),
                           a.output + plane_out * b * R + oh * a.out_w,
                           plane_out,
                           a.out_w,
                           a.rectify,
                           a.slope};
          V::Row(job);
        }
      }
    }
  });
  return !failed;
}

}  // namespace direct
}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_DIRECT_COMMON_HPP_
