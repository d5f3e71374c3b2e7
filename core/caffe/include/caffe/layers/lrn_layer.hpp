// "LRN": local response normalisation of a 4-axis blob.
//
// Across channels (region 0) each value is divided by
// (k + alpha / size * sum of squares over `size` neighbouring channels)^beta,
// the sum kept as a running window. Within a channel (region 1) it is
// x * (1 + alpha * mean of x^2 over a size x size neighbourhood)^-beta,
// composed of internal Split, Power, Pooling, Power and Eltwise layers; the
// mean divides by size * size everywhere, padding included, and k plays no
// part.
//
// Faults: a local_size below 1 disables the layer, as does an internal
// layer that cannot be built or set up; a within-channel chain whose maps
// do not keep the input's shape (an even size) or an input of more than 4
// axes blocks the pass. The top then keeps its previous shape and contents.
#ifndef CAFFE_LAYERS_LRN_LAYER_HPP_
#define CAFFE_LAYERS_LRN_LAYER_HPP_

#include <memory>
#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class LRNLayer : public Layer<Dtype> {
 public:
  explicit LRNLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "LRN"; }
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

  virtual void CrossChannelForward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top);
  virtual void CrossChannelForward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top);
  virtual void WithinChannelForward(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top);
  virtual void CrossChannelBackward_cpu(const std::vector<Blob<Dtype>*>& top,
                                        const std::vector<bool>& propagate_down,
                                        const std::vector<Blob<Dtype>*>& bottom);
  virtual void CrossChannelBackward_gpu(const std::vector<Blob<Dtype>*>& top,
                                        const std::vector<bool>& propagate_down,
                                        const std::vector<Blob<Dtype>*>& bottom);
  virtual void WithinChannelBackward(const std::vector<Blob<Dtype>*>& top,
                                     const std::vector<bool>& propagate_down,
                                     const std::vector<Blob<Dtype>*>& bottom);

  // Creates and sets up one internal layer; false when it cannot be made.
  bool AddStep(const LayerParameter& record, const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top, std::shared_ptr<Layer<Dtype>>* step);

  int size_ = 0;
  int half_size_ = 0;
  Dtype alpha_ = 0;
  Dtype beta_ = 0;
  Dtype k_ = 0;
  int num_samples_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;

  // Across channels: the denominators before the power, and the squares
  // of one sample between size / 2 channels of zeros on either side.
  Blob<Dtype> scale_map_;
  Blob<Dtype> padded_squares_;

  // Within a channel: the internal chain and its blobs.
  std::shared_ptr<Layer<Dtype>> copy_layer_;
  std::vector<Blob<Dtype>*> copy_tops_;
  std::shared_ptr<Layer<Dtype>> square_step_;
  Blob<Dtype> square_copy_;
  Blob<Dtype> squares_;
  std::vector<Blob<Dtype>*> square_bottoms_;
  std::vector<Blob<Dtype>*> square_tops_;
  std::shared_ptr<Layer<Dtype>> window_mean_step_;
  Blob<Dtype> window_means_;
  std::vector<Blob<Dtype>*> mean_tops_;
  std::shared_ptr<Layer<Dtype>> denominator_step_;
  Blob<Dtype> inverse_denominators_;
  std::vector<Blob<Dtype>*> denominator_tops_;
  std::shared_ptr<Layer<Dtype>> product_step_;
  Blob<Dtype> numerator_copy_;
  std::vector<Blob<Dtype>*> product_bottoms_;
};

std::shared_ptr<Layer<float>> Creator_LRNLayer(const LayerParameter& param);
std::shared_ptr<Layer<float>> GetLRNLayer(const LayerParameter& param);

}  // namespace caffe

#endif  // CAFFE_LAYERS_LRN_LAYER_HPP_
