// Several inputs joined along one axis into one output.
//
// Inputs that disagree outside the axis (or an axis outside the first
// input, or an output that is one of several inputs) are reported and the
// pass is skipped, so the output keeps its previous values; nothing is
// copied outside a blob.
#ifndef CAFFE_LAYERS_CONCAT_LAYER_HPP_
#define CAFFE_LAYERS_CONCAT_LAYER_HPP_

#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class ConcatLayer : public Layer<Dtype> {
 public:
  explicit ConcatLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override {}
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Concat"; }
  int MinBottomBlobs() const override { return 1; }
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

  // Product of the dimensions before the axis.
  int outer_count_ = 0;
  // Product of the first input's dimensions after the axis.
  int inner_count_ = 0;
  int concat_axis_ = 0;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_CONCAT_LAYER_HPP_
