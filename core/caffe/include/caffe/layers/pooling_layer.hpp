// "Pooling": maximum or average over 2-D windows of every channel plane of
// a 4-axis blob, with padding, strides and a whole-plane mode.
//
// The output extent is rounded up, then, when padded, one row or column is
// dropped if its window would start inside the trailing padding. A value
// in the record counts as given by its size (kernel_h only when it exceeds
// kernel_size, and likewise for pad and stride); nothing has a default.
//
// Faults: a window of zero extent disables the layer; a zero stride over a
// plane with more than one window, an output extent below 1, a geometry
// whose arithmetic leaves the int range or an input of more than 4 axes
// blocks the pass after its line. The top then keeps its previous shape
// and contents.
#ifndef CAFFE_LAYERS_POOLING_LAYER_HPP_
#define CAFFE_LAYERS_POOLING_LAYER_HPP_

#include <memory>
#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class PoolingLayer : public Layer<Dtype> {
 public:
  explicit PoolingLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Pooling"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 1; }
  // MAX may write the positions of its maxima to a second top.
  int MaxTopBlobs() const override {
    return this->layer_param_.pooling_param().pool() == PoolingParameter_PoolMethod_MAX ? 2 : 1;
  }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  // The pooled extent of one axis, or false (after a line) when it cannot
  // be formed soundly.
  bool PooledExtent(int extent, int kernel, int pad, int stride, bool clip, int* pooled) const;

  int kernel_h_ = 0, kernel_w_ = 0;
  int stride_h_ = 0, stride_w_ = 0;
  int pad_h_ = 0, pad_w_ = 0;
  int channels_ = 0;
  int height_ = 0, width_ = 0;
  int pooled_height_ = 0, pooled_width_ = 0;
  bool whole_plane_ = false;
  Blob<Dtype> random_index_;
  Blob<int> max_index_;
};

std::shared_ptr<Layer<float>> Creator_PoolingLayer(const LayerParameter& param);
std::shared_ptr<Layer<float>> GetPoolingLayer(const LayerParameter& param);

}  // namespace caffe

#endif  // CAFFE_LAYERS_POOLING_LAYER_HPP_
