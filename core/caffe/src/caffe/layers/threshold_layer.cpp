/*
 * Maps each element to 1 when it lies above a threshold and to 0 otherwise. LayerSetUp must have
 * read the threshold before Forward_cpu compares with it.
 */
#include "caffe/layers/threshold_layer.hpp"

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void ThresholdLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top) {
  threshold_ = this->layer_param_.threshold_param().threshold();
}

// The comparison is strict: with a threshold of 0.5, the input 0.5 gives 0 and 0.6 gives 1. NaN
// gives 0, as it compares false.
template <typename Dtype>
void ThresholdLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                        const std::vector<Blob<Dtype>*>& top) {
  const int count = bottom[0]->count();
  if (count <= 0) return;
  const Dtype* x = bottom[0]->cpu_data();
  Dtype* y = top[0]->mutable_cpu_data();
  for (int i = 0; i < count; ++i) y[i] = x[i] > threshold_ ? Dtype(1) : Dtype(0);
}

template <typename Dtype>
void ThresholdLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                        const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

// A step is flat on both sides of its jump, so its derivative would carry no useful gradient.
template <typename Dtype>
void ThresholdLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>&,
                                         const std::vector<bool>&,
                                         const std::vector<Blob<Dtype>*>&) {
  NOT_IMPLEMENTED;
}

INSTANTIATE_CLASS(ThresholdLayer);
REGISTER_LAYER_CLASS(Threshold)

}  // namespace caffe
