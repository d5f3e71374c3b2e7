// "Eltwise": combines two or more bottoms of one shape element by element
// into one top, by product, by weighted sum or by maximum (keeping, for the
// maximum, which bottom won at every element).
#ifndef CAFFE_LAYERS_ELTWISE_LAYER_HPP_
#define CAFFE_LAYERS_ELTWISE_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class EltwiseLayer : public Layer<Dtype> {
 public:
  explicit EltwiseLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  // A bottom of another shape writes its line; one with fewer elements than
  // bottom 0 blocks the pass (the top is left as it was), since every pass
  // reads the top's element count from each bottom.
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Eltwise"; }
  int MinBottomBlobs() const override { return 2; }
  int ExactNumTopBlobs() const override { return 1; }

  // The winning bottom of every element after the last maximum pass.
  const Blob<int>& max_index() const { return max_index_; }

 protected:
  // The sum clears the top and the maximum fills it before all bottoms are
  // read, so a top that is also a bottom is computed in a buffer of its own
  // and copied over at the end.
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  int op_ = 0;
  std::vector<Dtype> coeffs_;
  Blob<int> max_index_;
  bool stable_product_gradient_ = false;

 private:
  Blob<Dtype> in_place_buffer_;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_ELTWISE_LAYER_HPP_
