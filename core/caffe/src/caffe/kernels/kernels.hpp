// The engine's instruction-set-specific kernels and the one place that picks
// them. Every kernel takes plain pointers and a geometry; the layer files
// keep their set-up, their shapes and a portable reference path, and ask
// Active() for a faster form. A null entry, or a kernel that declines a
// geometry (returns false, or handles no element), leaves the work to the
// reference path.
//
// The variant is chosen once per process, from what the processor and the
// operating system report (cpuid through __builtin_cpu_supports), capped by
// the environment variable VYZEL_CPU=baseline|avx2|avx512.
//
// Each variant lives in files of its own (<kernel>_<variant>.cpp) that are
// compiled with the project's baseline flags; their functions carry the
// instruction set as a target attribute. Nothing outside those functions is
// ever built for the wider instruction set: no static initialiser, no
// out-of-line copy of a library template that the linker could pick for
// baseline code.
#ifndef CAFFE_KERNELS_KERNELS_HPP_
#define CAFFE_KERNELS_KERNELS_HPP_

#include <cstddef>

#include "caffe/util/blocked_gemm.hpp"

namespace caffe {
namespace kernels {

// Ordered: each variant runs only where the ones before it run.
enum class Isa : int { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };

// "baseline", "avx2", "avx512".
const char* IsaName(Isa isa);
// The name as IsaName writes it, case-insensitively; false for anything else.
bool ParseIsa(const char* text, Isa* isa);

// The widest variant that this processor and its operating system run.
Isa Supported();
// The widest variant with kernels of its own in this build.
Isa WidestBuilt();
// The variant to run: the widest that the processor supports and the build
// has, no wider than `cap` (a VYZEL_CPU value; null or empty for none). A
// cap that names no variant is ignored and reported in *bad_cap.
Isa Choose(Isa supported, const char* cap, bool* bad_cap);
// The variant this process runs, chosen on first use.
Isa Chosen();

// ---- The packed matrix product (see caffe/util/blocked_gemm.hpp).
struct GemmKernels {
  int rows_per_tile;
  // Whether the kernel beats the portable product on M x N x K.
  bool (*preferred)(int M, int N, int K);
  // op(A) (M x K) into rows_per_tile-row panels, M rounded up to whole
  // panels, depth in the blocks the products walk.
  void (*pack_a)(bool transposed, int M, int K, const float* A, int lda, float* dst);
  void (*gemm)(bool trans_a, bool trans_b, int M, int N, int K, const float* A, int lda,
               const float* B, int ldb, const blocked::Output& out);
  // A packed by pack_a (M x K).
  void (*gemm_packed)(const float* packed, int M, int K, bool trans_b, int N, const float* B,
                      int ldb, const blocked::Output& out);
  // The convolution's column matrix gathered from the image as it goes.
  void (*gemm_conv)(const float* packed, int M, int K, const blocked::ConvImage& image,
                    const blocked::Output& out);
};

// ---- The depthwise convolution: one input and one output channel per group.
struct DepthwiseArgs {
  const float* input;    // channels x height x width
  const float* weights;  // channels x kernel_h x kernel_w
  const float* bias;     // channels, or null
  float* output;         // channels x out_h x out_w
  int channels, height, width, out_h, out_w;
  int kernel_h, kernel_w, pad_h, pad_w, stride_h, stride_w, dilation_h, dilation_w;
  // After the bias, max(x, 0) + slope * min(x, 0) (the ReLU layer's values).
  bool rectify = false;
  float slope = 0.f;
};

// ---- Pooling: one output row's windows that lie wholly inside the input's
// columns. Window j's first input column is origin + j * stride; it covers
// input rows [hstart, hend) and kernel_w columns. A kernel handles a prefix
// of the `count` windows and returns its length; the layer does the rest.
struct PoolRow {
  const float* in;  // the plane
  int width, kernel_w, stride, origin, hstart, hend, count;
};

// ---- Winograd's minimal filtering for 3 x 3, stride-1 convolutions
// (caffe/util/winograd.hpp): one chunk of output tiles of one sample. The
// input tiles are transformed into V, multiplied point by point (one matrix
// product per point of the transform) with the transformed weights U into
// P, and P is transformed back into the output. Every value is computed the
// same way whichever range a call covers, so the ranges may go to any
// threads.
struct WinogradChunk {
  int tile;  // output tile side m: 4 or 6 (the transforms are m + 2 wide)
  const float* input;  // channels x height x width
  int channels, height, width, pad_h, pad_w;
  float* output;  // num_output x out_h x out_w
  int num_output, out_h, out_w;
  int tiles_x;            // tiles per row of the output
  int first_tile, count;  // tiles [first_tile, first_tile + count), row-major
  // The product's layouts, all per transform point (alpha^2 of them):
  // U: panels of winograd::kOutputPanel output channels, each the depth of
  //    the input channels (num_output rounded up to whole panels);
  // V: panels of the kernels' tile_panel tiles, each the depth of the input
  //    channels (count rounded up to whole panels, padded with zero tiles);
  // P: num_output rows of `stride` tiles.
  const float* U;
  float* V;
  float* P;
  int stride;         // count rounded up to whole tile panels
  // Floats from one transform point to the next in V (at least channels x
  // stride) and in P (at least num_output x stride), multiples of 16: a
  // little over the points' size, so that the points' rows written or read
  // together do not all fall into the same cache sets.
  size_t v_point, p_point;
  const float* bias;  // per output channel, or null
  // After the bias, max(x, 0) + slope * min(x, 0) (blocked::Output's).
  bool rectify;
  float slope;
};

struct WinogradKernels {
  // Input channels [c_begin, c_end) of the chunk's tiles into V.
  void (*input)(const WinogradChunk& chunk, int c_begin, int c_end);
  // The products of transform points [p_begin, p_end) into P.
  void (*product)(const WinogradChunk& chunk, int p_begin, int p_end);
  // Output channels [o_begin, o_end) of P into the output, with the bias.
  void (*output)(const WinogradChunk& chunk, int o_begin, int o_end);
  // Tiles per panel of V: the width the variant's vectors and register
  // tile walk (winograd::kTilePanel for the portable kernels).
  int tile_panel;
};

// ---- A convolution of small depth (input channels x kernel size), one
// group, straight from the image: no column matrix, no panels. Each output
// is summed as the packed product sums it over the same convolution (the
// depth in the column matrix's order, channel, kernel row, kernel column,
// one chain of fused multiply-adds from zero, then the bias, then the
// rectifier), so taking this path never changes a bit.
struct DirectConvArgs {
  const float* input;    // channels x height x width
  const float* weights;  // num_output x (channels x kernel_h x kernel_w)
  const float* bias;     // num_output, or null
  float* output;         // num_output x out_h x out_w
  int channels, height, width, num_output, out_h, out_w;
  int kernel_h, kernel_w, pad_h, pad_w, stride_h, stride_w, dilation_h, dilation_w;
  // After the bias, max(x, 0) + slope * min(x, 0) (blocked::Output's).
  bool rectify;
  float slope;
};

// ---- One variant's kernels; null where the variant has none.
struct Kernels {
  Isa isa;
  const GemmKernels* gemm;
  // False when the geometry is not one the kernel covers (nothing written).
  bool (*depthwise)(const DepthwiseArgs& args);
  // MAX: the first maximum in scan order, a NaN never wins; positions are
  // plane offsets (as ints, or as floats for a mask top).
  int (*max_pool_row)(const PoolRow& row, float* out, int* where);
  int (*max_pool_row_mask)(const PoolRow& row, float* out, float* where);
  // AVE: the sum in scan order divided by pool_size.
  int (*ave_pool_row)(const PoolRow& row, float pool_size, float* out);
  // Y (M x N) = X (M x K) times the transpose of W (N x K), row-major, for
  // the few samples of a fully connected layer.
  void (*dense)(const float* X, const float* W, int M, int N, int K, float* Y);
  // Null: the portable transforms and product (caffe/util/winograd.cpp).
  const WinogradKernels* winograd;
  // False when the geometry is not one the kernel covers, or where the
  // packed product is the faster form (nothing written).
  bool (*direct_conv)(const DirectConvArgs& args);
};

// The kernels of the chosen variant.
const Kernels& Active();
// The kernels of one variant (the widest built one no wider than `isa`).
// Only for comparing variants: running a variant the processor does not
// support stops the process.
const Kernels& Of(Isa isa);

// Each variant's table, defined in its own files.
const Kernels& BaselineKernels();
const Kernels& Avx2Kernels();
const Kernels& Avx512Kernels();

}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_KERNELS_HPP_
