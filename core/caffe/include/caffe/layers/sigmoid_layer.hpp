// "Sigmoid": y = 1 / (1 + e^-x), the exponential in single precision and
// the quotient in double.
#ifndef CAFFE_LAYERS_SIGMOID_LAYER_HPP_
#define CAFFE_LAYERS_SIGMOID_LAYER_HPP_

#include <vector>

#include "caffe/layers/neuron_layer.hpp"

namespace caffe {

// Adds no fields of its own: the record goes straight to NeuronLayer, and this class supplies only
// the type string and the four passes, a CPU and a GPU version for each direction.
template <typename Dtype>
class SigmoidLayer : public NeuronLayer<Dtype> {
 public:
  explicit SigmoidLayer(const LayerParameter& param) : NeuronLayer<Dtype>(param) {}

  const char* type() const override { return "Sigmoid"; }

 protected:
  // An input of 0 gives 1 / (1 + 1) = 0.5. For an input of -100 the single-precision e^100
  // overflows to infinity, and the quotient is then 0.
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

#endif  // CAFFE_LAYERS_SIGMOID_LAYER_HPP_
