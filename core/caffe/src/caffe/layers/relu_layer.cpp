#include "caffe/layers/relu_layer.hpp"

#include <algorithm>

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void ReLULayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  const Dtype slope = this->layer_param_.relu_param().negative_slope();
  this->ForwardEach(bottom, top, [slope](Dtype v) {
    return std::max(v, Dtype(0)) + slope * std::min(v, Dtype(0));
  });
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
  // The sign of x survives an in-place pass for any slope >= 0, so the
  // bottom's data may be the top's.
  const Dtype slope = this->layer_param_.relu_param().negative_slope();
  this->BackwardEach(top, propagate_down, bottom, NeuronLayer<Dtype>::GradientReads::kInput,
                     [slope](Dtype dy, Dtype x) {
                       return dy * ((x > Dtype(0) ? Dtype(1) : Dtype(0)) +
                                    slope * (x <= Dtype(0) ? Dtype(1) : Dtype(0)));
                     });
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
