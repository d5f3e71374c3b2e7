// One input cut along one axis into several outputs, at given points or
// into equal parts.
//
// Parts that do not add up to the input (points out of order or beyond the
// axis, a wrong number of points, an axis that does not divide evenly), an
// axis outside the input, or an output that is the input of a multi-way
// slice are reported and the pass is skipped: the outputs keep their
// previous values and nothing is copied outside a blob.
#ifndef CAFFE_LAYERS_SLICE_LAYER_HPP_
#define CAFFE_LAYERS_SLICE_LAYER_HPP_

#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class SliceLayer : public Layer<Dtype> {
 public:
  explicit SliceLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Slice"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 1; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  // Product of the input's dimensions before the axis.
  int outer_count_ = 0;
  // Product of the input's dimensions after the axis.
  int inner_count_ = 0;
  int slice_axis_ = 0;
  std::vector<int> slice_point_;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_SLICE_LAYER_HPP_
