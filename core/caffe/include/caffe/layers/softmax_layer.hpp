// "Softmax": y = exp(x - m) / sum(exp(x - m)) along one axis, m being the
// maximum along that axis at each position of the other axes.
//
// Faults: an axis outside the input blocks the pass; the top keeps its
// previous shape and contents.
#ifndef CAFFE_LAYERS_SOFTMAX_LAYER_HPP_
#define CAFFE_LAYERS_SOFTMAX_LAYER_HPP_

#include <memory>
#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class SoftmaxLayer : public Layer<Dtype> {
 public:
  explicit SoftmaxLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Softmax"; }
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

  int outer_count_ = 0;
  int inner_count_ = 0;
  int axis_index_ = 0;
  // Ones along the softmax axis, for the rank-1 subtraction and the sums.
  Blob<Dtype> channel_ones_;
  // One value per position of a group: the maxima, then the sums.
  Blob<Dtype> reduction_buffer_;
};

std::shared_ptr<Layer<float>> Creator_SoftmaxLayer(const LayerParameter& param);
std::shared_ptr<Layer<float>> GetSoftmaxLayer(const LayerParameter& param);

}  // namespace caffe

#endif  // CAFFE_LAYERS_SOFTMAX_LAYER_HPP_
