// One input, several outputs that all show the input's values: the outputs
// share the input's data memory, nothing is copied.
#ifndef CAFFE_LAYERS_SPLIT_LAYER_HPP_
#define CAFFE_LAYERS_SPLIT_LAYER_HPP_

#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

// Fans one blob out to one or more tops without duplicating its data, so the forward direction is
// a matter of memory sharing, not of arithmetic.
template <typename Dtype>
class SplitLayer : public Layer<Dtype> {
 public:
  explicit SplitLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Split"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 1; }

 protected:
  // Because the tops use the input's memory, a later in-place write to one top also changes what
  // the input and the other tops show.
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  // By the chain rule the input's gradient is the sum over the tops: 0.5 and 0.25 make 0.75.
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  int count_ = 0;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_SPLIT_LAYER_HPP_
