/*
 * Supplies the backward side of a layer that sends no gradient to its inputs: Backward_cpu writes
 * zeros into the diffs that propagate_down asks for, and the GPU entry points end in NO_GPU.
 */
#include "caffe/layers/silence_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void SilenceLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

// Zeros have to be written, not merely left out, since a diff buffer can still hold values from an
// earlier pass that a lower layer would take for its gradient.
template <typename Dtype>
void SilenceLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  // Stops at the shorter list, so an input without a flag is left alone.
  for (size_t i = 0; i < bottom.size() && i < propagate_down.size(); ++i) {
    if (!propagate_down[i]) continue;
    Dtype* diff = bottom[i]->mutable_cpu_diff();
    if (diff) caffe_set(bottom[i]->count(), Dtype(0), diff);
  }
}

template <typename Dtype>
void SilenceLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(SilenceLayer);
REGISTER_LAYER_CLASS(Silence);

}  // namespace caffe
