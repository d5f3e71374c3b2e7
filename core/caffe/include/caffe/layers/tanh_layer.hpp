// "TanH": y = tanh(x) in single precision.
#ifndef CAFFE_LAYERS_TANH_LAYER_HPP_
#define CAFFE_LAYERS_TANH_LAYER_HPP_

#include <vector>

#include "caffe/layers/neuron_layer.hpp"

namespace caffe {

// Adds no fields to NeuronLayer, only the type string and a CPU and a GPU version of each pass.
template <typename Dtype>
class TanHLayer : public NeuronLayer<Dtype> {
 public:
  explicit TanHLayer(const LayerParameter& param) : NeuronLayer<Dtype>(param) {}

  const char* type() const override { return "TanH"; }

 protected:
  // Single precision saturates early: for x = 10 the exact result is about 1 - 4e-9, which rounds
  // to 1, and the slope 1 - y * y computed from that y is 0.
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_TANH_LAYER_HPP_
