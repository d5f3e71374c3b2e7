// "Resize": bilinear resizing of every channel plane of a 4-axis blob to a
// fixed size or by scale factors (see caffe/util/blob_resize.hpp for the
// sampling rule).
//
// Faults: an output size that is negative or too large for a blob, or an
// input of more than 4 axes, blocks the pass after its line; the top keeps
// its previous shape and contents.
#ifndef CAFFE_LAYERS_RESIZE_LAYER_HPP_
#define CAFFE_LAYERS_RESIZE_LAYER_HPP_

#include <memory>
#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class ResizeLayer : public Layer<Dtype> {
 public:
  explicit ResizeLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  ~ResizeLayer() override;

  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Resize"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  // The output size for `bottom` from the record; false (after a line) when
  // it is negative or cannot be represented.
  bool ComputeOutputSize(const Blob<Dtype>& bottom);

  // Neighbour k of every output pixel: source position in the data, weight
  // in the diff (k = 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
  std::vector<Blob<Dtype>*> rule_blobs_;
  int output_height_ = 0;
  int output_width_ = 0;
  int channels_ = 0;
  int num_ = 0;
};

std::shared_ptr<Layer<float>> Creator_ResizeLayer(const LayerParameter& param);

}  // namespace caffe

#endif  // CAFFE_LAYERS_RESIZE_LAYER_HPP_
