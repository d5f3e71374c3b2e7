// "Normalize": L2 normalisation of every item of the bottom, over all of
// the item's values at once (whole sample) or separately at every spatial
// position across the channels, followed by a learned scale that is one
// value for the layer (shared) or one per channel.
//
// The square root is taken of the sum of squares plus eps, so an all-zero
// item stays zero for any eps > 0.
#ifndef CAFFE_LAYERS_NORMALIZE_LAYER_HPP_
#define CAFFE_LAYERS_NORMALIZE_LAYER_HPP_

#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"

namespace caffe {

template <typename Dtype>
class NormalizeLayer : public Layer<Dtype> {
 public:
  explicit NormalizeLayer(const LayerParameter& param) : Layer<Dtype>(param) {}

  // Makes the scale (all 1 unless the record names a filler) when no stored
  // blob came with the record. A stored scale with fewer values than the
  // layer reads (1 shared, else one per channel) disables the layer.
  void LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                  const std::vector<Blob<Dtype>*>& top) override;
  // A bottom with more channels than a per-channel scale has values blocks
  // the pass (the top is left as it was).
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override;

  const char* type() const override { return "Normalize"; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

  // The norms of the last pass: (N, 1, 1, 1) for whole samples, else
  // (N, 1, H, W).
  const Blob<Dtype>& norm() const { return norm_; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  // Reads the bottom's data and the norms of the forward pass, so it needs
  // a bottom that the pass did not overwrite (not in place). The scale's
  // diff is accumulated.
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;

  Blob<Dtype> norm_;
  Blob<Dtype> ones_per_channel_;
  Blob<Dtype> ones_per_position_;
  Blob<Dtype> scratch_;
  Blob<Dtype> channel_scratch_;
  Blob<Dtype> position_scratch_;
  bool whole_sample_ = true;
  bool shared_scale_ = true;
  Dtype eps_ = 0;

 private:
  // Items, channels and positions (rows x columns) of a bottom: the legacy
  // axes for up to four axes; beyond that every axis after the third
  // counts as a column, so that no buffer is sized short.
  struct Geometry {
    int num = 1, channels = 1, height = 1, width = 1;
    int positions() const { return height * width; }
  };
  static Geometry GeometryOf(const Blob<Dtype>& blob);
  bool ScaleFits(int channels) const;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_NORMALIZE_LAYER_HPP_
