/*
 * Zeroes random elements during training and scales up the survivors; in the other phase it copies
 * the data through unchanged. Reshape sizes mask_ like the bottom, a training Forward_cpu draws a
 * fresh mask into it, and Backward_cpu applies that same mask and scale to the gradient. A
 * backward pass therefore belongs to the latest training forward pass, with no reshape or second
 * draw between the two.
 */
#include "caffe/layers/dropout_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void DropoutLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  // This is the probability of dropping an element, not of keeping it: 0.2 keeps four in five and
  // gives a scale_ of 1 / 0.8 = 1.25.
  threshold_ = this->layer_param_.dropout_param().dropout_ratio();
  CHECK(threshold_ > 0.);
  CHECK(threshold_ < 1.);
  // A ratio of 1 gives an infinite scale, which only the train phase uses.
  scale_ = static_cast<Dtype>(1.0 / (1.0 - static_cast<double>(threshold_)));
}

template <typename Dtype>
void DropoutLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  if (!this->Usable(bottom, top)) return;
  NeuronLayer<Dtype>::Reshape(bottom, top);
  if (!mask_.Reshape(bottom[0]->shape())) this->BlockForward();
}

template <typename Dtype>
void DropoutLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  const int count = bottom[0]->count();
  if (count <= 0) return;
  const Dtype* x = bottom[0]->cpu_data();
  Dtype* y = top[0]->mutable_cpu_data();
  if (this->phase_ != 0) {
    caffe_copy(count, x, y);
    return;
  }
  if (mask_.count() < count) return;
  unsigned int* mask = mask_.mutable_cpu_data();
  if (!mask) return;
  // Each mask entry is 1 with the keep probability and 0 otherwise. At a ratio of 0.2 the expected
  // output is 0.8 * 1.25 * x = x, which is why the other phase can copy without scaling.
  caffe_rng_bernoulli(count, 1. - static_cast<double>(threshold_), mask);
  for (int i = 0; i < count; ++i) y[i] = scale_ * (x[i] * static_cast<Dtype>(mask[i]));
}

template <typename Dtype>
void DropoutLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                      const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

template <typename Dtype>
void DropoutLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0]) return;
  const int count = bottom[0]->count();
  if (count <= 0 || top[0]->count() < count) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!top_diff || !bottom_diff) return;
  if (this->phase_ != 0) {
    caffe_copy(count, top_diff, bottom_diff);
    return;
  }
  if (mask_.count() < count) return;
  const unsigned int* mask = mask_.cpu_data();
  for (int i = 0; i < count; ++i) {
    // A dropped element had no effect on the top, so its gradient is zero; a kept one was
    // multiplied by scale_, and so is its gradient.
    bottom_diff[i] = scale_ * (top_diff[i] * static_cast<Dtype>(mask[i]));
  }
}

template <typename Dtype>
void DropoutLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&, const std::vector<bool>&,
                                       const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

INSTANTIATE_CLASS(DropoutLayer);
REGISTER_LAYER_CLASS(Dropout)

}  // namespace caffe
