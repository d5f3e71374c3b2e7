/*
 * Computes (shift + scale * x) ^ power for each element on the CPU, and the matching gradient.
 * LayerSetUp caches the parameters and the product power * scale, which both passes read, so it
 * must run before either. The forward pass builds its result in stages inside the top blob; the
 * backward pass works from the bottom's data instead of that result.
 */
#include "caffe/layers/power_layer.hpp"

#include <cmath>

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void PowerLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  const PowerParameter& p = this->layer_param_.power_param();
  power_ = p.power();
  scale_ = p.scale();
  shift_ = p.shift();
  // Zero as soon as power or scale is zero; both passes use that to detect a constant output.
  power_scale_ = power_ * scale_;
}

template <typename Dtype>
void PowerLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  const int count = bottom[0]->count();
  if (count <= 0) return;
  Dtype* y = top[0]->mutable_cpu_data();
  if (power_scale_ == Dtype(0)) {
    // d/dx is zero everywhere: the output does not depend on the bottom.
    const Dtype value = power_ == Dtype(0) ? Dtype(1) : std::pow(shift_, power_);
    // With scale 0, shift 2 and power 3 each output is 8.
    caffe_set(count, value, y);
    return;
  }
  // The steps run in place and must keep this order: with scale 2, shift 1 and power 3, an input
  // of 2 becomes 4, then 5, then 125. Steps that would change nothing are skipped.
  caffe_copy(count, bottom[0]->cpu_data(), y);
  if (scale_ != Dtype(1)) caffe_scal(count, scale_, y);
  if (shift_ != Dtype(0)) caffe_add_scalar(count, shift_, y);
  if (power_ != Dtype(1)) caffe_powx(count, y, power_, y);
}

template <typename Dtype>
void PowerLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                    const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

template <typename Dtype>
void PowerLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                     const std::vector<bool>& propagate_down,
                                     const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0]) return;
  const int count = bottom[0]->count();
  if (count <= 0 || top[0]->count() < count) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  const Dtype* x = bottom[0]->cpu_data();
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!top_diff || !x || !bottom_diff) return;
  // dy/dx = power * scale * (shift + scale * x) ^ (power - 1)
  for (int i = 0; i < count; ++i) {
    Dtype d;
    // Skipping pow here also avoids 0 * infinity, which is NaN: power 0 with a base of 0 would
    // evaluate pow(0, -1).
    if (power_scale_ == Dtype(0) || power_ == Dtype(1)) {
      d = power_scale_;
    } else {
      d = power_scale_ * std::pow(shift_ + scale_ * x[i], power_ - Dtype(1));
    }
    bottom_diff[i] = top_diff[i] * d;
  }
}

template <typename Dtype>
void PowerLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&, const std::vector<bool>&,
                                     const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

INSTANTIATE_CLASS(PowerLayer);
REGISTER_LAYER_CLASS(Power)

}  // namespace caffe
