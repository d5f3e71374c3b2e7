// 3 x 3, stride-1, undilated convolution by Winograd's minimal filtering:
// F(4 x 4, 3 x 3) or F(6 x 6, 3 x 3). Each m x m tile of outputs comes from
// an (m + 2) x (m + 2) tile of inputs through (m + 2)^2 products per pair of
// channels instead of 9 m^2 (2.25 and 1.78 in place of 9 per output).
//
// The transforms change the rounding: results differ from the direct
// product by a few units in the last place of the largest terms of a sum
// (F(6 x 6) more than F(4 x 4)), never by the structure of the sum. Callers
// who need the direct product's rounding turn the engine-wide switch off
// (Caffe::set_winograd, or VYZEL_WINOGRAD=0 in the environment).
//
// The transforms and the products are kernels (caffe/kernels) with a
// portable form; a sample is cut into chunks of tiles from its shape alone
// and every output is computed inside one chunk in one order, so one thread
// and many give the same bits.
#ifndef CAFFE_UTIL_WINOGRAD_HPP_
#define CAFFE_UTIL_WINOGRAD_HPP_

#include <vector>

#include "caffe/util/blocked_gemm.hpp"

namespace caffe {
namespace kernels {
enum class Isa : int;
}  // namespace kernels
namespace winograd {

// Output channels per panel of the transformed weights (every variant),
// tiles per panel of the transformed inputs of the portable and AVX2
// kernels (the packed product's register tile); a variant with wider
// vectors walks panels of its own width (kernels::WinogradKernels).
constexpr int kOutputPanel = blocked::kRowsPerTile;
constexpr int kTilePanel = blocked::kColsPerTile;

struct Geometry {
  int channels, height, width;  // one input sample
  int num_output;
  int pad_h, pad_w;
  int out_h, out_w;  // height + 2 pad_h - 2, width + 2 pad_w - 2
};

// The output tile (4 or 6) that runs a layer of this geometry fastest on
// the running kernel variant, or 0 where the direct product is faster (few
// channels, small planes). A function of the shape and the variant only.
int ChooseTile(const Geometry& g);

// A layer's weights (num_output x channels x 3 x 3) through G g G^T, in the
// product's layout, for one tile size. Prepare keeps the last transform
// while the weights and sizes stay the same (compared in full: weights may
// be rewritten in place between passes).
class TransformedWeights {
 public:
  // False (and holding nothing) for a tile size other than 4 and 6, sizes
  // below 1 or a transform that does not fit in memory.
  bool Prepare(int tile, int num_output, int channels, const float* weights);
  int tile() const { return tile_; }
  int num_output() const { return num_output_; }
  int channels() const { return channels_; }
  const float* data() const { return data_.data(); }

 private:
  int tile_ = 0, num_output_ = 0, channels_ = 0;
  std::vector<float> source_;
  std::vector<float> data_;
};

// output = the convolution of input (one sample of g) with the weights,
// plus bias[o] on output channel o when bias is given (rounded on its own
// after the sum), then, when `rectify`, max(x, 0) + slope * min(x, 0) as a
// ReLU layer computes it. The weights must have been prepared for g's
// channels and outputs.
void Forward(const TransformedWeights& weights, const Geometry& g, const float* input,
             const float* bias, bool rectify, float slope, float* output);

// Forward with the kernels of one variant (kernels::Of) in place of the
// running one: only for comparing variants (a variant this processor does
// not run stops the process).
void ForwardWith(kernels::Isa variant, const TransformedWeights& weights, const Geometry& g,
                 const float* input, const float* bias, bool rectify, float slope, float* output);

}  // namespace winograd
}  // namespace caffe

#endif  // CAFFE_UTIL_WINOGRAD_HPP_
