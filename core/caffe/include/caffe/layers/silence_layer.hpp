// Consumes its inputs and produces nothing, so that a blob nobody reads is
// not a net output.
#ifndef CAFFE_LAYERS_SILENCE_LAYER_HPP_
#define CAFFE_LAYERS_SILENCE_LAYER_HPP_

#include <vector>

#include "caffe/layer.hpp"

namespace caffe {

// A sink that takes one or more bottoms and declares exactly zero tops. With no output to size or
// fill, Reshape and the CPU forward pass are empty bodies, while the GPU forward pass and both
// backward passes are only declared here.
template <typename Dtype>
class SilenceLayer : public Layer<Dtype> {
 public:
  explicit SilenceLayer(const LayerParameter& param) : Layer<Dtype>(param) {}
  void Reshape(const std::vector<Blob<Dtype>*>& bottom,
               const std::vector<Blob<Dtype>*>& top) override {}

  const char* type() const override { return "Silence"; }
  // A minimum rather than an exact count, so one layer can absorb several blobs.
  int MinBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 0; }

 protected:
  void Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override {}
  void Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                   const std::vector<Blob<Dtype>*>& top) override;
  // No output depends on a bottom, so mathematically the gradient of each bottom is zero.
  void Backward_cpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
  void Backward_gpu(const std::vector<Blob<Dtype>*>& top, const std::vector<bool>& propagate_down,
                    const std::vector<Blob<Dtype>*>& bottom) override;
};

}  // namespace caffe

#endif  // CAFFE_LAYERS_SILENCE_LAYER_HPP_
