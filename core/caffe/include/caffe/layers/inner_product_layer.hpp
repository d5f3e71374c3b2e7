// "InnerProduct": the fully connected layer. Each sample is flattened from
// the record's axis onwards into K features and multiplied by the weights
// (N x K, or K x N when transposed), plus an optional bias of N values.
//
// Faults: an axis outside the input or stored weights whose counts do not
// match N and K disable the layer; an input whose feature count fell below
// the one seen at setup blocks the pass. Either way the top is untouched.
#ifndef CAFFE_LAYERS_INNER_PRODUCT_LAYER_HPP_
#define CAFFE_LAYERS_INNER_PRODUCT_LAYER_HPP_

#include <memory>
#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class InnerProductLayer : public Layer<Dtype> {
 public:
  explicit InnerProductLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "InnerProduct"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  // True when the weight blobs hold exactly the values N_ and K_ need (the
  // net may replace them after setup, so this is asked before every pass).
  bool WeightsFit() const;

  int M_ = 0;
  int K_ = 0;
  int N_ = 0;
  bool bias_term_ = false;
  Blob<Dtype> bias_ones_;
  bool transpose_ = false;
};

std::shared_ptr<Layer<float>> Creator_InnerProductLayer(const LayerParameter& param);
std::shared_ptr<Layer<float>> GetInnerProductLayer(const LayerParameter& param);

}  // namespace caffe

#endif  // CAFFE_LAYERS_INNER_PRODUCT_LAYER_HPP_
