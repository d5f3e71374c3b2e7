// "Dropout": a copy in the test phase; in the train phase each element is
// kept with probability 1 - ratio and scaled by 1 / (1 - ratio). The mask
// comes from the engine's per-call generator, so every train pass over a
// bottom of one size drops the same elements.
#ifndef CAFFE_LAYERS_DROPOUT_LAYER_HPP_
#define CAFFE_LAYERS_DROPOUT_LAYER_HPP_

#include <vector>

#include "caffe/layers/neuron_layer.hpp"

namespace caffe {

template <typename Dtype>
class DropoutLayer : public NeuronLayer<Dtype> {
 public:
  explicit DropoutLayer(const LayerParameter& param) : NeuronLayer<Dtype>(param) {}

  // Fixes the ratio and the scale from the record.
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  // The mask takes the bottom's full shape (any number of axes).
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  // The mask of the last train-phase pass.
  const Blob<unsigned int>& mask() const { return mask_; }
  const char* type() const override { return "Dropout"; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  Blob<unsigned int> mask_;
  Dtype threshold_ = 0;  // the drop ratio
  Dtype scale_ = 0;      // 1 / (1 - ratio)
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_DROPOUT_LAYER_HPP_
