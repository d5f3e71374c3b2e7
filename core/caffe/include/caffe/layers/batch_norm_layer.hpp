// "BatchNorm": normalises every channel of the bottom to zero mean and unit
// variance, with the statistics stored in the model (always so in the test
// phase) or with those of the current batch, which then also update the
// stored running sums. With scale_bias the layer also carries a per-channel
// scale and bias applied after the normalisation (y * scale + bias).
//
// Stored blobs: 0 the running sum of channel means [C], 1 the running sum
// of channel variances [C], 2 the normaliser [1] by which both are divided,
// and with scale_bias 3 the scale [C] and 4 the bias [C].
#ifndef CAFFE_LAYERS_BATCH_NORM_LAYER_HPP_
#define CAFFE_LAYERS_BATCH_NORM_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class BatchNormLayer : public Layer<Dtype> {
 public:
  explicit BatchNormLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  // Stored blobs that came with the record and are too few or too short
  // for the channels disable the layer after their lines.
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  // A bottom whose channel count differs from the one at setup blocks the
  // pass after the check line (the top is left as it was).
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "BatchNorm"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  // Needs the forward pass's normalised values and deviations; the scale
  // and bias diffs are accumulated. Works in place.
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  Blob<Dtype> mean_;
  Blob<Dtype> variance_;  // after a pass: the per-channel sqrt(var + eps)
  Blob<Dtype> scratch_;
  Blob<Dtype> normalized_;
  Blob<Dtype> scale_scratch_;
  Blob<Dtype> bias_scratch_;
  bool use_stored_stats_ = false;
  bool scale_bias_ = false;
  Dtype average_decay_ = 0;
  int channels_ = 0;
  Dtype eps_ = 0;
  Blob<Dtype> ones_per_item_;
  Blob<Dtype> item_channel_buffer_;
  Blob<Dtype> ones_per_position_;

 private:
  int NumStoredBlobs() const { return scale_bias_ ? 5 : 3; }
  // Writes a line for each stored blob that is missing or too short.
  bool StoredBlobsFit() const;
  // Items and positions per channel of a bottom.
  void Extents(const Blob<Dtype>& bottom, int* num, int* positions) const;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_BATCH_NORM_LAYER_HPP_
