/*
 * Gives the top the bottom's shape, leaves an in-place top alone and blocks the forward pass if
 * reshaping fails.
 */
#include "caffe/layers/neuron_layer.hpp"

namespace caffe {

template <typename Dtype>
void NeuronLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                 const std::vector<Blob<Dtype>*>& top) {
  if (!Usable(bottom, top)) return;
  if (top[0] != bottom[0] && !top[0]->ReshapeLike(*bottom[0])) this->BlockForward();
}

INSTANTIATE_CLASS(NeuronLayer);

}  // namespace caffe
