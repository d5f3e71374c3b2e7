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
#ifndef CAFFE_LAYERS_BASE_CONV_LAYER_HPP_
#define CAFFE_LAYERS_BASE_CONV_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/parameter.hpp"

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
  int group() const { return group_; }
  int num_spatial_axes() const { return num_spatial_axes_; }

 protected:
  // One sample. output = weights x columns(input), group by group.
  void forward_cpu_gemm(const Dtype* input, const Dtype* weights, Dtype* output,
                        bool skip_im2col = false);
  // output (num_output x top spatial) += bias x ones, one rank-1 product.
  void forward_cpu_bias(Dtype* output, const Dtype* bias);
  // One sample. columns = transpose(weights) x output, then col2im into
  // input (written directly when pointwise_).
  void backward_cpu_gemm(const Dtype* output, const Dtype* weights, Dtype* input);
  // Backward only: weight gradient += output x transpose(columns(input)).
  void weight_cpu_gemm(const Dtype* input, const Dtype* output, Dtype* weights);
  // Backward only: bias gradient += output x ones.
  void backward_cpu_bias(Dtype* bias, const Dtype* input);

  // Extent of axis channel_axis_ + i of the first bottom as last reshaped.
  int input_shape(int i) const;

  virtual bool reverse_dimensions() = 0;
  virtual void compute_output_shape() = 0;

  // True when the parameter blobs still have the sizes that setup gave
  // them (weights may be replaced or shared after setup) and the pass can
  // run on bottoms and tops of the sizes that Reshape computed.
  bool ready_for_pass(const std::vector<Blob<Dtype>*>& bottom,
                      const std::vector<Blob<Dtype>*>& top) const;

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
  Blob<Dtype> bias_ones_;

 private:
  void conv_im2col_cpu(const Dtype* data, Dtype* col_buff);
  void conv_col2im_cpu(const Dtype* col_buff, Dtype* data);
  // A depthwise layer (one input and one output channel per group) runs a
  // direct kernel instead of group_ products of one row each.
  bool depthwise_direct() const;
  void forward_depthwise(const Dtype* input, const Dtype* weights, Dtype* output);

  int weight_count_ = 0;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_BASE_CONV_LAYER_HPP_
