// "Threshold": y = 1 where x is strictly above the threshold, else 0 (NaN
// gives 0). It has no gradient: its backward pass only says so.
#ifndef CAFFE_LAYERS_THRESHOLD_LAYER_HPP_
#define CAFFE_LAYERS_THRESHOLD_LAYER_HPP_

#include <vector>

#include "caffe/layers/neuron_layer.hpp"

namespace caffe {

template <typename Dtype>
class ThresholdLayer : public NeuronLayer<Dtype> {
 public:
  explicit ThresholdLayer(const LayerParameter& param) : NeuronLayer<Dtype>(param) {}

  // Fixes the threshold from the record.
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  const char* type() const override { return "Threshold"; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  Dtype threshold_ = 0;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_THRESHOLD_LAYER_HPP_
