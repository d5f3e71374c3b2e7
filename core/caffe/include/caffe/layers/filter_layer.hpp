// Keeps the items (indices along axis 0) whose selector value is not zero.
// The selector is the last bottom; every other bottom i yields top i.
//
// A top count other than the bottom count minus one disables the layer;
// a bottom whose first dimension differs from the selector's, or a top
// that is one of the bottoms, skips the pass. Nothing is ever copied
// outside a blob.
#ifndef CAFFE_LAYERS_FILTER_LAYER_HPP_
#define CAFFE_LAYERS_FILTER_LAYER_HPP_

#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class FilterLayer : public Layer<Dtype> {
 public:
  explicit FilterLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Filter"; }
  int MinBottomBlobs() const override { return 2; }
  int MinTopBlobs() const override { return 1; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  // True from set-up until the first Reshape: the tops made at set-up are
  // full-sized.
  bool first_pass_ = true;
  // Indices along axis 0 whose selector value is not zero, ascending.
  std::vector<int> selected_items_;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_FILTER_LAYER_HPP_
