/*
 * Hands one blob to several readers without copying its values: the outputs share the input's
 * data, while the backward pass sums their separate gradients into the input's diff. Reshape must
 * run first to give the outputs the input's shape.
 */
#include "caffe/layers/split_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void SplitLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                const std::vector<Blob<Dtype>*>& top) {
  count_ = bottom[0]->count();
  for (size_t i = 0; i < top.size(); ++i) {
    // An output that is the input already shows its values.
    CHECK_NE(top[i], bottom[0]) << this->type() << " Layer does not allow in-place computation.";
    top[i]->ReshapeLike(*bottom[0]);
    CHECK_EQ(count_, top[i]->count());
    // Shared here already, so that the pass's memory check does not give
    // the output a block of its own first.
    top[i]->ShareData(*bottom[0]);
  }
}

// The sharing is renewed on each pass, because the input may have come to use other memory since
// Reshape.
template <typename Dtype>
void SplitLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  for (Blob<Dtype>* t : top) t->ShareData(*bottom[0]);
}

template <typename Dtype>
void SplitLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

// The input acts through all outputs, so its gradient is the sum of theirs: 0.5 and -0.25 give
// 0.25.
template <typename Dtype>
void SplitLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                     const std::vector<bool>& propagate_down,
                                     const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0] || top.empty()) return;
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!bottom_diff) return;
  const int count = bottom[0]->count();
  // All outputs are checked before the first write, so a missing or wrongly sized diff leaves
  // bottom_diff untouched rather than half summed.
  for (Blob<Dtype>* t : top) {
    if (t->count() != count || !t->cpu_diff()) return;
  }
  // Copying the first gradient replaces old contents, which saves a separate clearing step.
  caffe_copy(count, top[0]->cpu_diff(), bottom_diff);
  for (size_t i = 1; i < top.size(); ++i) caffe_axpy(count, Dtype(1), top[i]->cpu_diff(), bottom_diff);
}

template <typename Dtype>
void SplitLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                     const std::vector<bool>& propagate_down,
                                     const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(SplitLayer);
REGISTER_LAYER_CLASS(Split);

}  // namespace caffe
