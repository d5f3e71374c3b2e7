#include "caffe/layers/sigmoid_layer.hpp"

#include <cmath>

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void SigmoidLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  int count;
  const Dtype* x;
  Dtype* y;
  if (!this->ForwardOperands(bottom, top, count, x, y)) return;
  // Two sweeps: the exponentials (library calls), then the quotients,
  // which the compiler can vectorise; in place each element is read once
  // before the first sweep overwrites it.
  for (int i = 0; i < count; ++i) y[i] = std::exp(-x[i]);
  for (int i = 0; i < count; ++i) y[i] = static_cast<Dtype>(1.0 / (static_cast<double>(y[i]) + 1.0));
}

template <typename Dtype>
void SigmoidLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                      const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

template <typename Dtype>
void SigmoidLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  // From the output alone, so an in-place pass is fine.
  this->BackwardEach(top, propagate_down, bottom, NeuronLayer<Dtype>::GradientReads::kOutput,
                     [](Dtype dy, Dtype y) { return dy * y * (Dtype(1) - y); });
}

template <typename Dtype>
void SigmoidLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&, const std::vector<bool>&,
                                       const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

INSTANTIATE_CLASS(SigmoidLayer);

std::shared_ptr<Layer<float>> GetSigmoidLayer(const LayerParameter& param) {
  return std::make_shared<SigmoidLayer<float>>(param);
}

}  // namespace caffe
