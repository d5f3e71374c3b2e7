/*
 * Applies the hyperbolic tangent to each element and derives the gradient from the output alone.
 * The input values need not survive, but the output of the forward pass must still be in place
 * when the backward pass runs.
 */
#include "caffe/layers/tanh_layer.hpp"

#include <cmath>

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void TanHLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  const int count = bottom[0]->count();
  if (count <= 0) return;
  const Dtype* x = bottom[0]->cpu_data();
  Dtype* y = top[0]->mutable_cpu_data();
  for (int i = 0; i < count; ++i) y[i] = std::tanh(x[i]);
}

template <typename Dtype>
void TanHLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                   const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

// The derivative of tanh is 1 - y * y, so an output of 0.5 with a gradient of 2 gives 1.5, and
// outputs near 1 or -1 pass on almost nothing.
template <typename Dtype>
void TanHLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                    const std::vector<bool>& propagate_down,
                                    const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0]) return;
  const int count = bottom[0]->count();
  // The loop reads count elements from the output, so a shorter one is refused.
  if (count <= 0 || top[0]->count() < count) return;
  const Dtype* y = top[0]->cpu_data();
  const Dtype* top_diff = top[0]->cpu_diff();
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!y || !top_diff || !bottom_diff) return;
  for (int i = 0; i < count; ++i) bottom_diff[i] = top_diff[i] * (Dtype(1) - y[i] * y[i]);
}

template <typename Dtype>
void TanHLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&, const std::vector<bool>&,
                                    const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

// The template bodies are in this source file, so the class must be instantiated here for other
// files to link.
INSTANTIATE_CLASS(TanHLayer);

std::shared_ptr<Layer<float>> GetTanHLayer(const LayerParameter& param) {
  return std::make_shared<TanHLayer<float>>(param);
}

}  // namespace caffe
