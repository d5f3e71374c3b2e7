// One input, one output that shows the input's values under a new shape:
// the entries of `shape` replace the input axes [axis, axis + num_axes);
// an entry 0 copies the input's dimension at that place, -1 is inferred.
//
// A range or entry that does not fit the input, or a new shape whose
// element count differs from the input's, is reported and the pass is
// skipped; the output then does not share the input's memories.
#ifndef CAFFE_LAYERS_RESHAPE_LAYER_HPP_
#define CAFFE_LAYERS_RESHAPE_LAYER_HPP_

#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class ReshapeLayer : public Layer<Dtype> {
 public:
  explicit ReshapeLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Reshape"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  // The output shares the input's memories: the passes have nothing to do.
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override {}
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override {}
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override {}
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override {}

  // Positions in `shape` holding 0.
  std::vector<int> zero_axes_;
  // Position in `shape` holding -1, or -1.
  int inferred_axis_ = -1;
  // Product of the entries that are neither 0 nor -1 (kept wide so that no
  // record can overflow it).
  long long fixed_count_ = 1;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_RESHAPE_LAYER_HPP_
