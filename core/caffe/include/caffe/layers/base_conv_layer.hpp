// The common base of Convolution and Deconvolution: reads the convolution
// record, owns the weight and bias blobs, one column buffer and a row of
// ones for the bias, and does the group-wise matrix products.
//
// Fault policy: a failed setup check that leaves the layer without a sound
// geometry or sound weights (list counts, single values on other than two
// spatial axes, a non-positive kernel or listed stride, a channel axis
// outside the bottom, a group that does not divide the channels or is not
// positive, a non-positive num_output, stored weight blobs of the wrong
// number or shape) disables the layer: its tops are never touched. A failed
// reshape check (axis count, channel extent, bottoms of different shapes)
// or an output extent below 1 skips that pass, tops untouched. Only valid
// geometry ever reaches the column transforms and the products.
//
// Forward paths of a Convolution sample, fastest first; every one gives the
// product of the weights with the column matrix, then + bias rounded on its
// own, which is the value of forward_cpu_gemm followed by forward_cpu_bias:
// - 3 x 3, stride 1, undilated, one group, single precision, where it is
//   faster (caffe/util/winograd.hpp) and the engine-wide switch allows it:
//   Winograd's minimal filtering, the weights transformed once and kept
//   while they stay the same, bias added to each finished output (results
//   differ from the product's in the last bits);
// - depthwise (one channel per group): a direct kernel over the image rows,
//   bias added to each finished sum;
// - single precision on AVX2 + FMA builds, where the blocked kernel wins:
//   weights packed once per pass, columns taken from the input itself
//   (pointwise), from the column buffer (small samples) or gathered panel
//   by panel from the image (large samples: the column matrix is never
//   built), bias added in the product's last store;
// - otherwise forward_cpu_gemm (large two-axis samples band by band of
//   output rows) and forward_cpu_bias.
// A Deconvolution sample is the transposed product and col2im, then +
// bias: on two axes a few output channels at a time (forward_deconv_pieces)
// or, for large planes, the whole product and then the scatter and the
// bias channel by channel.
#ifndef CAFFE_LAYERS_BASE_CONV_LAYER_HPP_
#define CAFFE_LAYERS_BASE_CONV_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/parameter.hpp"
#include "caffe/util/winograd.hpp"

namespace caffe {

template <typename Dtype>
class BaseConvolutionLayer : public Layer<Dtype> {
 public:
  explicit BaseConvolutionLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  int MinBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 1; }
  bool EqualNumBottomTopBlobs() const override { return true; }

  // Read access for tests and tools.
  const Blob<int>& kernel_shape() const { return kernel_shape_; }
  const Blob<int>& stride() const { return stride_; }
  const Blob<int>& pad() const { return pad_; }
  const Blob<int>& dilation() const { return dilation_; }
  const Blob<Dtype>& column_buffer() const { return column_buffer_; }
  const Blob<Dtype>& bias_ones() const { return bias_ones_; }
  bool pointwise() const { return pointwise_; }

  // A Convolution's forward passes end with a ReLU of this slope
  // (max(x, 0) + slope * min(x, 0), the ReLU layer's values to the bit),
  // folded into the last store of the paths that have one: the net sets
  // this while it runs the layer for itself and an in-place ReLU after it.
  void set_rectify(bool on, float slope) {
    rectify_ = on;
    rectify_slope_ = slope;
  }
  bool rectify() const { return rectify_; }
  int group() const { return group_; }
  int num_spatial_axes() const { return num_spatial_axes_; }

 protected:
  // One sample. output = weights x columns(input), group by group.
  void forward_cpu_gemm(const Dtype* input, const Dtype* weights, Dtype* output,
                        bool skip_im2col = false);
  // output (num_output x top spatial) += bias x ones, one rank-1 product.
  void forward_cpu_bias(Dtype* output, const Dtype* bias);
  // One sample. columns = transpose(weights) x output, then col2im into
  // input (written directly when pointwise_); then, when `bias` is given,
  // input (num_output x spatial) += bias per channel, rounded on its own
  // as forward_cpu_bias does (added to each plane as its sum is finished).
  void backward_cpu_gemm(const Dtype* output, const Dtype* weights, Dtype* input,
                         const Dtype* bias = nullptr);
  // Backward only: weight gradient += output x transpose(columns(input)).
  void weight_cpu_gemm(const Dtype* input, const Dtype* output, Dtype* weights);
  // Backward only: bias gradient += output x ones.
  void backward_cpu_bias(Dtype* bias, const Dtype* input);

  // The blocked product (single precision, AVX2 + FMA builds) for the
  // shapes it wins on: prepare_blocked_forward packs the weights once per
  // pass and says whether this pass takes that path; forward_blocked then
  // runs one sample with the bias folded into the product's last store,
  // rounded on its own after the product, which is the value that
  // forward_cpu_bias adds.
  bool prepare_blocked_forward(const Dtype* weights);
  // A depthwise layer (one input and one output channel per group) runs
  // one sample by a direct kernel with the bias (when given) added to each
  // finished sum: the value forward_cpu_gemm and forward_cpu_bias give;
  // then the ReLU of set_rectify, folded into the kernel's stores where
  // it can be (the caller does not rectify again). Returns false, doing
  // nothing, for other layers.
  bool forward_direct(const Dtype* input, const Dtype* weights, Dtype* output, const Dtype* bias);
  void forward_blocked(const Dtype* input, Dtype* output, const Dtype* bias);
  // The ReLU of set_rectify over one sample's top, for the paths that
  // cannot fold it; rectify_range over n values.
  void rectify_sample(Dtype* output);
  void rectify_range(Dtype* output, size_t n);
  // A two-axis deconvolution sample (not pointwise): the columns of a few
  // output channels at a time, scattered into their planes (and given
  // their bias) while they are still in the cache, the pieces spread over
  // the threads. The value of backward_cpu_gemm with the bias. False,
  // doing nothing, for other layers.
  bool forward_deconv_pieces(const Dtype* input, const Dtype* weights, Dtype* output,
                             const Dtype* bias);
  // Winograd's form for the layers it wins on: prepare_winograd_forward
  // says whether this pass takes it (transforming the weights when they
  // changed); forward_winograd then runs one sample, bias included.
  bool prepare_winograd_forward(const Dtype* weights);
  void forward_winograd(const Dtype* input, Dtype* output, const Dtype* bias);

  // Extent of axis channel_axis_ + i of the first bottom as last reshaped.
  int input_shape(int i) const;

  virtual bool reverse_dimensions() = 0;
  virtual void compute_output_shape() = 0;
  // Fills output_spatial_shape_ with `extent` of every spatial axis (the
  // convolution's or the deconvolution's extent rule).
  void compute_output_shape_with(int (*extent)(int input, int kernel, int pad, int stride,
                                               int dilation));

  // True when the parameter blobs still have the sizes that setup gave
  // them (weights may be replaced or shared after setup) and the pass can
  // run on bottoms and tops of the sizes that Reshape computed.
  bool ready_for_pass(const std::vector<Blob<Dtype>*>& bottom,
                      const std::vector<Blob<Dtype>*>& top) const;

  // The forward and backward passes of convolution and deconvolution differ
  // only in which product maps a sample; these run everything around it.
  // forward_samples calls sample(in, out, weight, bias) for every sample of
  // every bottom whose top has elements (bias null without a bias term).
  template <typename Sample>
  void forward_samples(const std::vector<Blob<Dtype>*>& bottom,
                       const std::vector<Blob<Dtype>*>& top, Sample sample);
  // backward_samples accumulates the bias gradient, then calls
  // sample(top_diff, bottom_data, bottom_diff, weight, weight_diff, down)
  // for every sample where the weights or that bottom want a gradient
  // (weight_diff null when the weights do not).
  template <typename Sample>
  void backward_samples(const std::vector<Blob<Dtype>*>& top,
                        const std::vector<bool>& propagate_down,
                        const std::vector<Blob<Dtype>*>& bottom, Sample sample);

  Blob<int> kernel_shape_;
  Blob<int> stride_;
  Blob<int> pad_;
  Blob<int> dilation_;
  Blob<int> column_input_shape_;
  std::vector<int> column_shape_;
  std::vector<int> output_spatial_shape_;
  // A copy of the first bottom's shape, as last seen by Reshape.
  std::vector<int> bottom_shape_;
  int num_spatial_axes_ = 0;
  int bottom_sample_size_ = 0;
  int top_sample_size_ = 0;
  int channel_axis_ = 0;
  int num_samples_ = 0;
  int channels_ = 0;
  int group_ = 0;
  int top_spatial_size_ = 0;
  int group_weight_stride_ = 0;
  int num_output_ = 0;
  bool bias_term_ = false;
  bool pointwise_ = false;
  bool force_general_im2col_ = false;
  int gemm_out_channels_ = 0;
  int gemm_in_channels_ = 0;
  int column_spatial_size_ = 0;
  int group_kernel_size_ = 0;
  int group_column_stride_ = 0;
  int group_output_stride_ = 0;
  Blob<Dtype> column_buffer_;
  // One band of the column matrix, for samples whose whole matrix is too
  // large to build.
  Blob<Dtype> band_buffer_;
  Blob<Dtype> bias_ones_;

 private:
  void conv_im2col_cpu(const Dtype* data, Dtype* col_buff);
  // col2im, and + bias per channel when given; false, with the bias not
  // added, where the transform is not the two-axis one.
  bool conv_col2im_cpu(const Dtype* col_buff, Dtype* data, const Dtype* bias = nullptr);
  // The column matrix of `input` in column_buffer_ (built unless
  // `transform` is false: the buffer already holds it); null when the
  // buffer cannot be had.
  const Dtype* input_columns(const Dtype* input, bool transform);
  // For every group g: c_g = op(a_g) op(b_g) + beta c_g, each operand
  // offset by its own stride per group.
  void group_gemm(CBLAS_TRANSPOSE trans_a, CBLAS_TRANSPOSE trans_b, int m, int n, int k,
                  const Dtype* a, int a_stride, const Dtype* b, int b_stride, Dtype beta, Dtype* c,
                  int c_stride);
  // A depthwise layer (one input and one output channel per group) runs a
  // direct kernel instead of group_ products of one row each.
  bool depthwise_direct();
  // output = the depthwise convolution of input, plus bias when given,
  // then the ReLU of set_rectify when `rectify`.
  void forward_depthwise(const Dtype* input, const Dtype* weights, Dtype* output,
                         const Dtype* bias, bool rectify);
  // The same for channels [c_begin, c_end) only, but for the ReLU: returns
  // whether it was folded into the stores (asked for and done).
  bool forward_depthwise_channels(const Dtype* input, const Dtype* weights, Dtype* output,
                                  const Dtype* bias, bool rectify, int c_begin, int c_end);
  // forward_cpu_gemm for a large two-axis sample: im2col and product band
  // by band of output rows, each band's columns at the start of `col`.
  void forward_banded(const Dtype* input, const Dtype* weights, Dtype* output);
  // Column matrices above this many entries go band by band; a band holds
  // about kBandColumns entries.
  static constexpr int kBandThreshold = 1 << 19;
  static constexpr long long kBandColumns = 1 << 17;
  // Above this many entries the blocked path gathers the column panels
  // straight from the image instead of building the column matrix.
  static constexpr long long kGatherThreshold = 1 << 15;
  // The largest slab of columns forward_deconv_pieces builds at once.
  static constexpr long long kDeconvSlabFloats = 1 << 16;

  int weight_count_ = 0;
  bool rectify_ = false;
  float rectify_slope_ = 0.f;
  winograd::TransformedWeights winograd_weights_;
  winograd::Geometry winograd_geometry_{};
};

template <typename Dtype>
template <typename Sample>
void BaseConvolutionLayer<Dtype>::forward_samples(const std::vector<Blob<Dtype>*>& bottom,
                                                  const std::vector<Blob<Dtype>*>& top,
                                                  Sample sample) {
  if (!ready_for_pass(bottom, top)) return;
  const Dtype* weight = this->blobs_[0]->cpu_data();
  const Dtype* bias = bias_term_ ? this->blobs_[1]->cpu_data() : nullptr;
  if ((this->blobs_[0]->count() > 0 && !weight) || (bias_term_ && !bias)) return;
  for (size_t i = 0; i < bottom.size(); ++i) {
    if (top[i]->count() == 0) continue;
    const Dtype* bottom_data = bottom[i]->cpu_data();
    Dtype* top_data = top[i]->mutable_cpu_data();
    for (int n = 0; n < num_samples_; ++n) {
      sample(bottom_data + static_cast<size_t>(n) * bottom_sample_size_,
             top_data + static_cast<size_t>(n) * top_sample_size_, weight, bias);
    }
  }
}

template <typename Dtype>
template <typename Sample>
void BaseConvolutionLayer<Dtype>::backward_samples(const std::vector<Blob<Dtype>*>& top,
                                                   const std::vector<bool>& propagate_down,
                                                   const std::vector<Blob<Dtype>*>& bottom,
                                                   Sample sample) {
  if (!ready_for_pass(bottom, top)) return;
  const Dtype* weight = this->blobs_[0]->cpu_data();
  Dtype* weight_diff = this->param_propagate_down(0) ? this->blobs_[0]->mutable_cpu_diff() : nullptr;
  for (size_t i = 0; i < top.size(); ++i) {
    if (top[i]->count() == 0) continue;
    const Dtype* top_diff = top[i]->cpu_diff();
    const Dtype* bottom_data = bottom[i]->cpu_data();
    Dtype* bottom_diff = bottom[i]->mutable_cpu_diff();
    if (!top_diff || !bottom_data || !bottom_diff) return;
    if (bias_term_ && this->param_propagate_down(1)) {
      Dtype* bias_diff = this->blobs_[1]->mutable_cpu_diff();
      for (int n = 0; n < num_samples_ && bias_diff; ++n) {
        backward_cpu_bias(bias_diff, top_diff + static_cast<size_t>(n) * top_sample_size_);
      }
    }
    const bool down = i < propagate_down.size() && propagate_down[i];
    if (!weight_diff && !down) continue;
    for (int n = 0; n < num_samples_; ++n) {
      const size_t bo = static_cast<size_t>(n) * bottom_sample_size_;
      const size_t to = static_cast<size_t>(n) * top_sample_size_;
      sample(top_diff + to, bottom_data + bo, bottom_diff + bo, weight, weight_diff, down);
    }
  }
}

}  // namespace caffe

#endif  // CAFFE_LAYERS_BASE_CONV_LAYER_HPP_
