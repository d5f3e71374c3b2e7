// The base of the element-wise layers: one bottom, one top of the same
// shape, each output element computed from the input element at the same
// index. Every member reads element i before it writes element i, so all of
// them may run in place (top and bottom the same blob).
#ifndef CAFFE_LAYERS_NEURON_LAYER_HPP_
#define CAFFE_LAYERS_NEURON_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class NeuronLayer : public Layer<Dtype> {
 public:
  explicit NeuronLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  // The top takes the bottom's shape; a top that cannot take it blocks the
  // pass.
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  // True when bottom 0 and top 0 exist and the layer is not disabled, so
  // that a public Reshape called out of order stays inside the lists.
  bool Usable(const std::vector<Blob<Dtype>*>& bottom,
              const std::vector<Blob<Dtype>*>& top) const {
    return !this->disabled() && !bottom.empty() && !top.empty() && bottom[0] && top[0];
  }
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_NEURON_LAYER_HPP_
