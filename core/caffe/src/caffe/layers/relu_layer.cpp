/*
 * Applies a rectifier whose negative side is scaled by a configurable slope, and passes gradients
 * back through it. No state is kept between the passes: each reads the slope from the layer
 * parameters, and the backward pass chooses its factor from the bottom's data.
 */
#include "caffe/layers/relu_layer.hpp"

#include <algorithm>

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void ReLULayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  const int count = bottom[0]->count();
  if (count <= 0) return;
  const Dtype* x = bottom[0]->cpu_data();
  Dtype* y = top[0]->mutable_cpu_data();
  const Dtype slope = this->layer_param_.relu_param().negative_slope();
  for (int i = 0; i < count; ++i) {
    const Dtype v = x[i];
    // For an ordinary number at least one term is zero. With slope 0.1, 3 gives 3 + 0 and -2 gives
    // 0 - 0.2.
    y[i] = std::max(v, Dtype(0)) + slope * std::min(v, Dtype(0));
  }
}

template <typename Dtype>
void ReLULayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                   const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

template <typename Dtype>
void ReLULayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                    const std::vector<bool>& propagate_down,
                                    const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0]) return;
  const int count = bottom[0]->count();
  // The loop reads one top gradient per bottom element, so a shorter top is turned away before
  // anything is written.
  if (count <= 0 || top[0]->count() < count) return;
  // The sign of x survives an in-place pass for any slope >= 0, so the
  // bottom's data may be the top's.
  const Dtype* x = bottom[0]->cpu_data();
  const Dtype* top_diff = top[0]->cpu_diff();
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!x || !top_diff || !bottom_diff) return;
  const Dtype slope = this->layer_param_.relu_param().negative_slope();
  for (int i = 0; i < count; ++i) {
    // Zero belongs to the slope side. That matters in place with slope 0, where -2 has been
    // overwritten by 0 and must still get the slope as its factor. With slope 0.1 and a top
    // gradient of 5, x = 3 yields 5 and x = 0 yields 0.5.
    bottom_diff[i] = top_diff[i] * ((x[i] > Dtype(0) ? Dtype(1) : Dtype(0)) +
                                    slope * (x[i] <= Dtype(0) ? Dtype(1) : Dtype(0)));
  }
}

template <typename Dtype>
void ReLULayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&, const std::vector<bool>&,
                                    const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

INSTANTIATE_CLASS(ReLULayer);

std::shared_ptr<Layer<float>> GetReLULayer(const LayerParameter& param) {
  return std::make_shared<ReLULayer<float>>(param);
}

}  // namespace caffe
