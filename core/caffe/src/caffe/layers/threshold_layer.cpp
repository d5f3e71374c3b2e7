#include "caffe/layers/threshold_layer.hpp"

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void ThresholdLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top) {
  threshold_ = this->layer_param_.threshold_param().threshold();
}

template <typename Dtype>
void ThresholdLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                        const std::vector<Blob<Dtype>*>& top) {
  const Dtype threshold = threshold_;
  this->ForwardEach(bottom, top,
                    [threshold](Dtype x) { return x > threshold ? Dtype(1) : Dtype(0); });
}

template <typename Dtype>
void ThresholdLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                        const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

template <typename Dtype>
void ThresholdLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>&,
                                         const std::vector<bool>&,
                                         const std::vector<Blob<Dtype>*>&) {
  NOT_IMPLEMENTED;
}

INSTANTIATE_CLASS(ThresholdLayer);
REGISTER_LAYER_CLASS(Threshold)

}  // namespace caffe
