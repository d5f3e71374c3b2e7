/*
 * Resizes each plane of the input, either to a fixed size or to a size scaled from the input, and
 * leaves the resampling itself to ResizeBlob_cpu. Reshape settles the output size through
 * ComputeOutputSize and sizes the four rule blobs that LayerSetUp allocated, so both must have run
 * before a pass. The forward pass is not handed those rules. The backward pass fills them and uses
 * them to send each output gradient back to the source elements it was interpolated from.
 */
#include "caffe/layers/resize_layer.hpp"

#include <cmath>

#include "caffe/layer_factory.hpp"
#include "caffe/util/blob_resize.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

// This layer owns the raw pointers that LayerSetUp pushed, so they have to be freed here.
template <typename Dtype>
ResizeLayer<Dtype>::~ResizeLayer() {
  for (Blob<Dtype>* blob : rule_blobs_) delete blob;
}

// Writes the output size only when it succeeds; on false the old values stay and Reshape blocks
// the layer. A 5 x 7 input with both scales at 0.5 gives 2.5 and 3.5, hence a 2 x 3 output.
template <typename Dtype>
bool ResizeLayer<Dtype>::ComputeOutputSize(const Blob<Dtype>& bottom) {
  const ResizeParameter& param = this->layer_param_.resize_param();
  if (!param.use_scale()) {
    output_height_ = param.out_height();
    output_width_ = param.out_width();
    return true;
  }
  // The product is formed in float and truncated toward zero; a product
  // that no int can hold (or NaN) has no output size.
  const float h = param.height_scale() * static_cast<float>(bottom.height());
  const float w = param.width_scale() * static_cast<float>(bottom.width());
  // Both bounds are exact in float, whereas INT_MAX has no float form and would round up to
  // 2147483648. NaN fails the comparisons too. Without this test the casts below would be
  // undefined for such values.
  const auto fits = [](float v) { return v > -2147483648.f && v < 2147483648.f; };
  if (!fits(h) || !fits(w)) {
    LOG(ERROR) << "Resize scale gives an output size no blob can hold: " << h << " x " << w;
    return false;
  }
  output_height_ = static_cast<int>(h);
  output_width_ = static_cast<int>(w);
  return true;
}

template <typename Dtype>
void ResizeLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  // The output size is computed by Reshape, which SetUp runs next.
  for (int k = 0; k < 4; ++k) rule_blobs_.push_back(new Blob<Dtype>());
}

template <typename Dtype>
void ResizeLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                 const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled()) return;
  if (!ComputeOutputSize(*bottom[0])) return this->BlockForward();
  num_ = bottom[0]->num();
  channels_ = bottom[0]->channels();
  // More than 4 axes: the legacy accessors have written their lines and
  // the planes cannot be told apart.
  if (bottom[0]->num_axes() > 4) return this->BlockForward();
  if (!top[0]->Reshape(num_, channels_, output_height_, output_width_)) {
    return this->BlockForward();
  }
  // One plane of rules is enough, because positions and weights depend on the sizes alone and are
  // the same for each image and channel.
  for (Blob<Dtype>* rules : rule_blobs_) rules->Reshape(1, 1, output_height_, output_width_);
}

template <typename Dtype>
void ResizeLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  ResizeBlob_cpu(bottom[0], top[0]);
}

template <typename Dtype>
void ResizeLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                      const std::vector<bool>& propagate_down,
                                      const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0] || rule_blobs_.size() != 4) return;
  const int src_height = bottom[0]->height();
  const int src_width = bottom[0]->width();
  const long long src_plane = static_cast<long long>(src_height) * src_width;
  const long long dst_plane = static_cast<long long>(output_height_) * output_width_;
  // The counts are compared in 64 bits with the sizes Reshape stored, so blobs of another size are
  // not walked with these offsets.
  if (top[0]->count() != static_cast<long long>(num_) * channels_ * dst_plane) return;
  if (bottom[0]->count() != static_cast<long long>(num_) * channels_ * src_plane) return;
  if (bottom[0]->count() == 0) return;
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!bottom_diff) return;
  // The loop below adds into this buffer, so it must start at zero. An empty output plane also
  // leaves the input with a zero gradient.
  caffe_set(bottom[0]->count(), Dtype(0), bottom_diff);
  if (dst_plane == 0) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  Dtype* loc[4];
  Dtype* weight[4];
  for (int k = 0; k < 4; ++k) {
    // The data half of a rule blob holds source positions and the diff half holds the matching
    // weights.
    loc[k] = rule_blobs_[k]->mutable_cpu_data();
    weight[k] = rule_blobs_[k]->mutable_cpu_diff();
    if (!loc[k] || !weight[k]) return;
  }
  if (!top_diff) return;
  GetBiLinearResizeMatRules_cpu(src_height, src_width, output_height_, output_width_, loc[0],
                                weight[0], loc[1], weight[1], loc[2], weight[2], loc[3],
                                weight[3]);
  for (long long plane = 0; plane < static_cast<long long>(num_) * channels_; ++plane) {
    Dtype* in = bottom_diff + plane * src_plane;
    const Dtype* out = top_diff + plane * dst_plane;
    for (long long p = 0; p < dst_plane; ++p) {
      for (int k = 0; k < 4; ++k) {
        const long long at = static_cast<long long>(loc[k][p]);
        // With four weights of 0.25 and an output gradient of 2, each of the four sources gains
        // 0.5. A position outside the plane is dropped.
        if (at >= 0 && at < src_plane) in[at] += weight[k][p] * out[p];
      }
    }
  }
}

INSTANTIATE_CLASS(ResizeLayer);
REGISTER_LAYER_CLASS(Resize)

}  // namespace caffe
