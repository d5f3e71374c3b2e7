// "Power": y = (shift + scale * x) ^ power, skipping every step whose
// parameter makes it an identity and never reading the bottom when the
// result is a constant.
#ifndef CAFFE_LAYERS_POWER_LAYER_HPP_
#define CAFFE_LAYERS_POWER_LAYER_HPP_

#include <vector>

#include "caffe/layers/neuron_layer.hpp"

namespace caffe {

template <typename Dtype>
class PowerLayer : public NeuronLayer<Dtype> {
 public:
  explicit PowerLayer(const LayerParameter& param) : NeuronLayer<Dtype>(param) {}

  // Fixes power, scale and shift from the record; later changes to the
  // record copy have no effect.
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  const char* type() const override { return "Power"; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  // Reads the bottom's data, so it needs the bottom as the forward pass
  // found it (not overwritten by an in-place pass).
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  Dtype power_ = 0;
  Dtype scale_ = 0;
  Dtype shift_ = 0;
  Dtype power_scale_ = 0;  // power_ * scale_: zero means a constant output
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_POWER_LAYER_HPP_
