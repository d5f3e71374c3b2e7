// "Im2col": outputs the column matrix of its input as a top blob, the same
// rearrangement that Convolution builds for each sample. The top has the
// bottom's leading axes, then channels x kernel size, then the output
// extents of a convolution with the same geometry.
//
// Fault policy: a failed setup check (fewer than one spatial axis, list
// counts, single values on other than two spatial axes, a non-positive
// kernel or listed stride, a channel axis outside the bottom) disables the
// layer; a forward check that fails, an output extent below 1 or a bottom of
// another axis count skips the pass. Tops are then left untouched.
#ifndef CAFFE_LAYERS_IM2COL_LAYER_HPP_
#define CAFFE_LAYERS_IM2COL_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class Im2colLayer : public Layer<Dtype> {
 public:
  explicit Im2colLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Im2col"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  Blob<int> kernel_shape_;
  Blob<int> stride_;
  Blob<int> pad_;
  Blob<int> dilation_;
  int num_spatial_axes_ = 0;
  int bottom_sample_size_ = 0;
  int top_sample_size_ = 0;
  int channel_axis_ = 0;
  int num_samples_ = 0;
  int channels_ = 0;
  bool force_general_im2col_ = false;

 private:
  // The checks of each sample; false when the pass cannot run.
  bool sample_checks(const std::vector<Blob<Dtype>*>& bottom,
                     const std::vector<Blob<Dtype>*>& top);
  void transform(const Dtype* in, bool im2col, Dtype* out, const std::vector<int>& bottom_shape,
                 const std::vector<int>& top_shape);
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_IM2COL_LAYER_HPP_
