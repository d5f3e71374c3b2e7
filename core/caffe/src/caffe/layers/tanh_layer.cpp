#include "caffe/layers/tanh_layer.hpp"

#include <cmath>

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void TanHLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  this->ForwardEach(bottom, top, [](Dtype x) { return std::tanh(x); });
}

template <typename Dtype>
void TanHLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                   const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

template <typename Dtype>
void TanHLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                    const std::vector<bool>& propagate_down,
                                    const std::vector<Blob<Dtype>*>& bottom) {
  this->BackwardEach(top, propagate_down, bottom, NeuronLayer<Dtype>::GradientReads::kOutput,
                     [](Dtype dy, Dtype y) { return dy * (Dtype(1) - y * y); });
}

template <typename Dtype>
void TanHLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&, const std::vector<bool>&,
                                    const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

INSTANTIATE_CLASS(TanHLayer);

std::shared_ptr<Layer<float>> GetTanHLayer(const LayerParameter& param) {
  return std::make_shared<TanHLayer<float>>(param);
}

}  // namespace caffe
