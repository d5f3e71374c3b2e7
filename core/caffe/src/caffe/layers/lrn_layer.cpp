/*
 * Divides each input value by a power of the scaled sum of squares around it, taken across
 * neighbouring channels (norm_region 0) or over a spatial window inside one channel (norm_region
 * 1). Region 0 is computed directly: the forward pass leaves its unraised sums in scale_map_, and
 * the backward pass reads them, so it must follow a forward pass on the same input. Region 1 is a
 * chain of five inner layers built in LayerSetUp and joined by member blobs. Reshape and the
 * forward pass walk that chain front to back, the backward pass walks it in reverse.
 */
#include "caffe/layers/lrn_layer.hpp"

#include <algorithm>
#include <cmath>

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

// Builds one inner layer of the within-channel chain and sets it up on its blobs. The result is
// false when the registry yields no layer or the set-up leaves it disabled; the caller then
// disables the whole layer, as the chain cannot run with a link missing.
template <typename Dtype>
bool LRNLayer<Dtype>::AddStep(const LayerParameter& record,
                              const std::vector<Blob<Dtype>*>& bottom,
                              const std::vector<Blob<Dtype>*>& top,
                              std::shared_ptr<Layer<Dtype>>* step) {
  *step = LayerRegistry<Dtype>::CreateLayer(record);
  if (!*step) return false;
  (*step)->SetUp(bottom, top);
  return !(*step)->disabled();
}

template <typename Dtype>
void LRNLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                 const std::vector<Blob<Dtype>*>& top) {
  const LRNParameter& param = this->layer_param_.lrn_param();
  size_ = param.local_size();
  // An odd size gives the window a centre with equally many neighbours on both sides: size 5 gives
  // half_size_ 2.
  CHECK_EQ(size_ % 2, 1) << "LRN only supports odd values for local_size";
  // The padding of the running sum is (size_ - 1) / 2 channels on either
  // side, which only a positive size can give.
  if (!ENSURE_GT(size_, 0, "LRN local_size must be positive")) return this->DisableLayer();
  half_size_ = (size_ - 1) / 2;
  alpha_ = param.alpha();
  beta_ = param.beta();
  k_ = param.k();
  // Across channels the parameters above are all that is needed. An unknown region also leaves
  // here, without a chain, and is reported by the forward and backward passes.
  if (param.norm_region() != 1) return;

  // The chain needs each value squared (scale 1) and the window means on
  // the input's own grid (stride 1).
  copy_tops_ = {&numerator_copy_, &square_copy_};
  // The input is used twice, as the numerator of the result and as the source of the squares, so
  // it is split into two blobs whose gradients can be joined again on the way back.
  LayerParameter split_param;
  split_param.type_ = "Split";
  if (!AddStep(split_param, bottom, copy_tops_, &copy_layer_)) return this->DisableLayer();

  square_bottoms_ = {&square_copy_};
  square_tops_ = {&squares_};
  LayerParameter square_param;
  square_param.type_ = "Power";
  square_param.power_param_.power_ = 2.f;
  square_param.power_param_.scale_ = 1.f;
  if (!AddStep(square_param, square_bottoms_, square_tops_, &square_step_)) {
    return this->DisableLayer();
  }

  mean_tops_ = {&window_means_};
  LayerParameter pool_param;
  pool_param.type_ = "Pooling";
  pool_param.pooling_param_.pool_ = PoolingParameter_PoolMethod_AVE;
  // Padding by half the window at stride 1 keeps the plane's size: height 10 with size 5 gives 10
  // + 2 * 2 - 5 + 1 = 10.
  pool_param.pooling_param_.pad_ = half_size_;
  pool_param.pooling_param_.kernel_size_ = size_;
  pool_param.pooling_param_.stride_ = 1;
  if (!AddStep(pool_param, square_tops_, mean_tops_, &window_mean_step_)) {
    return this->DisableLayer();
  }

  denominator_tops_ = {&inverse_denominators_};
  // Computes (1 + alpha * mean)^-beta. Alpha is not divided by the window's area here because the
  // average pooling has already done so. A mean of 4 with alpha 0.25 and beta 1 gives (1 + 1)^-1 =
  // 0.5.
  LayerParameter power_param;
  power_param.type_ = "Power";
  power_param.power_param_.power_ = -static_cast<float>(beta_);
  power_param.power_param_.scale_ = static_cast<float>(alpha_);
  power_param.power_param_.shift_ = 1.f;
  if (!AddStep(power_param, mean_tops_, denominator_tops_, &denominator_step_)) {
    return this->DisableLayer();
  }

  // The last step writes straight into the layer's own top, so no copy is needed after the chain.
  product_bottoms_ = {&numerator_copy_, &inverse_denominators_};
  LayerParameter product_param;
  product_param.type_ = "Eltwise";
  product_param.eltwise_param_.operation_ = EltwiseParameter_EltwiseOp_PROD;
  if (!AddStep(product_param, product_bottoms_, top, &product_step_)) {
    return this->DisableLayer();
  }
}

template <typename Dtype>
void LRNLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                              const std::vector<Blob<Dtype>*>& top) {
  // After a failed set-up some of the step pointers may still be null, so the chain must not be
  // touched.
  if (this->disabled()) return;
  CHECK_EQ(4, bottom[0]->num_axes()) << "Input must have 4 axes, "
                                     << "corresponding to (num, channels, height, width)";
  num_samples_ = bottom[0]->num();
  channels_ = bottom[0]->channels();
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  if (bottom[0]->num_axes() > 4) return this->BlockForward();
  switch (this->layer_param_.lrn_param().norm_region()) {
    case 0:
      // scale_map_ holds one sum per input element, hence the same shape as the top.
      if (!top[0]->Reshape(num_samples_, channels_, height_, width_) ||
          !scale_map_.Reshape(num_samples_, channels_, height_, width_)) {
        return this->BlockForward();
      }
      break;
    case 1: {
      // The order matters: each step takes its input shape from the blob that the step before it
      // has just reshaped.
      copy_layer_->Reshape(bottom, copy_tops_);
      square_step_->Reshape(square_bottoms_, square_tops_);
      window_mean_step_->Reshape(square_tops_, mean_tops_);
      denominator_step_->Reshape(mean_tops_, denominator_tops_);
      // The product multiplies the window means with the input element by
      // element, so they must keep its shape (an even size shrinks them).
      if (window_means_.shape() != bottom[0]->shape() ||
          inverse_denominators_.shape() != bottom[0]->shape()) {
        LOG(ERROR) << "LRN window means do not keep the input shape "
                   << bottom[0]->shape_string();
        return this->BlockForward();
      }
      product_step_->Reshape(product_bottoms_, top);
      if (top[0]->shape() != bottom[0]->shape()) return this->BlockForward();
      break;
    }
    default:
      break;
  }
}

template <typename Dtype>
void LRNLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  switch (this->layer_param_.lrn_param().norm_region()) {
    case 0:
      CrossChannelForward_cpu(bottom, top);
      break;
    case 1:
      WithinChannelForward(bottom, top);
      break;
    default:
      LOG(FATAL) << "Unknown normalization region.";
  }
}

// Keeps a running sum over channels instead of adding up each window afresh, so the cost per
// channel does not grow with size_. The squares of one sample lie between zeroed padding channels,
// which lets the windows at the first and last channels run over the edge without a special case.
template <typename Dtype>
void LRNLayer<Dtype>::CrossChannelForward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                              const std::vector<Blob<Dtype>*>& top) {
  const int count = bottom[0]->count();
  const int plane = height_ * width_;
  if (count == 0 || plane == 0 || channels_ == 0) return;
  // Formed in 64 bits because the sum may pass the int range. Eight channels with size 5 give 8 +
  // 4 = 12 padded channels, two of them on either side.
  const long long padded_channels = static_cast<long long>(channels_) + size_ - 1;
  if (padded_channels > 2147483647LL) return;
  if (!padded_squares_.Reshape(1, static_cast<int>(padded_channels), height_, width_)) return;
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = top[0]->mutable_cpu_data();
  Dtype* scale_data = scale_map_.mutable_cpu_data();
  Dtype* squares = padded_squares_.mutable_cpu_data();
  if (!bottom_data || !top_data || !scale_data || !squares) return;
  // Every sum starts from k_; the squares are added on top of it.
  caffe_set(scale_map_.count(), k_, scale_data);
  // Only the padding channels need clearing; the others are overwritten
  // by every sample.
  const long long lead = static_cast<long long>(half_size_) * plane;
  const long long sample = static_cast<long long>(channels_) * plane;
  const long long trail = static_cast<long long>(padded_squares_.count()) - lead - sample;
  if (lead > 0) caffe_set(static_cast<int>(lead), Dtype(0), squares);
  if (trail > 0) caffe_set(static_cast<int>(trail), Dtype(0), squares + lead + sample);
  const Dtype alpha_over_size = alpha_ / static_cast<Dtype>(size_);
  for (int n = 0; n < num_samples_; ++n) {
    const Dtype* in = bottom_data + n * sample;
    Dtype* scale = scale_data + n * sample;
    // Writing behind the leading padding puts input channel c at padded channel c + half_size_.
    // The buffer is reused, so this must be done before the sums of sample n are formed.
    caffe_sqr(static_cast<int>(sample), in, squares + lead);
    // The window of channel 0 is the first size_ padded channels. It is summed in full, as there
    // is no earlier channel to start from.
    for (int c = 0; c < size_; ++c) {
      caffe_axpy<Dtype>(plane, alpha_over_size, squares + static_cast<long long>(c) * plane, scale);
    }
    // Slides the window by one channel: copy the previous sum, add the plane that enters, subtract
    // the one that leaves. For size 5 and c = 1, padded channel 5 (input channel 3) enters and
    // padded channel 0 leaves. Channels must go in ascending order, since each builds on the one
    // before.
    for (int c = 1; c < channels_; ++c) {
      Dtype* current = scale + static_cast<long long>(c) * plane;
      caffe_copy<Dtype>(plane, current - plane, current);
      caffe_axpy<Dtype>(plane, alpha_over_size,
                        squares + static_cast<long long>(c - 1 + size_) * plane, current);
      caffe_axpy<Dtype>(plane, -alpha_over_size, squares + static_cast<long long>(c - 1) * plane,
                        current);
    }
  }
  // The power goes to the top and leaves scale_map_ unraised, as the backward pass needs the plain
  // sums. The top is overwritten before the bottom is read for the product, so the two must not
  // share memory.
  caffe_powx<Dtype>(count, scale_data, -beta_, top_data);
  caffe_mul<Dtype>(count, top_data, bottom_data, top_data);
}

// Runs the chain on the blobs that LayerSetUp wired and Reshape sized. The intermediate blobs stay
// filled afterwards for WithinChannelBackward.
template <typename Dtype>
void LRNLayer<Dtype>::WithinChannelForward(const std::vector<Blob<Dtype>*>& bottom,
                                           const std::vector<Blob<Dtype>*>& top) {
  copy_layer_->Forward(bottom, copy_tops_);
  square_step_->Forward(square_bottoms_, square_tops_);
  window_mean_step_->Forward(square_tops_, mean_tops_);
  denominator_step_->Forward(mean_tops_, denominator_tops_);
  product_step_->Forward(product_bottoms_, top);
}

template <typename Dtype>
void LRNLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void LRNLayer<Dtype>::CrossChannelForward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                              const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void LRNLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                   const std::vector<bool>& propagate_down,
                                   const std::vector<Blob<Dtype>*>& bottom) {
  switch (this->layer_param_.lrn_param().norm_region()) {
    case 0:
      CrossChannelBackward_cpu(top, propagate_down, bottom);
      break;
    case 1:
      WithinChannelBackward(top, propagate_down, bottom);
      break;
    default:
      LOG(FATAL) << "Unknown normalization region.";
  }
}

// Works on one spatial position at a time. It first stores each channel's term dy * y / s in
// ratio, then gathers for every channel the terms of all windows that include it. The bottom's
// gradient is assigned, not added to.
template <typename Dtype>
void LRNLayer<Dtype>::CrossChannelBackward_cpu(const std::vector<Blob<Dtype>*>& top,
                                               const std::vector<bool>& propagate_down,
                                               const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0]) return;
  const int count = bottom[0]->count();
  const long long plane = static_cast<long long>(height_) * width_;
  // The sums must come from a forward pass over equally many elements, or they would be read past
  // their end.
  if (count == 0 || top[0]->count() != count || scale_map_.count() != count) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  const Dtype* top_data = top[0]->cpu_data();
  const Dtype* bottom_data = bottom[0]->cpu_data();
  const Dtype* scale_data = scale_map_.cpu_data();
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!top_diff || !top_data || !bottom_data || !scale_data || !bottom_diff) return;
  // d x_c = dy_c * s_c^-beta - (2 alpha beta / size) x_c *
  //         sum over the channels c' whose window holds c of dy_c' y_c' / s_c'.
  const Dtype cache_ratio = Dtype(2) * alpha_ * beta_ / static_cast<Dtype>(size_);
  std::vector<Dtype> ratio(static_cast<size_t>(channels_));
  for (int n = 0; n < num_samples_; ++n) {
    for (long long p = 0; p < plane; ++p) {
      // Neighbouring channels of one position lie a whole plane apart, so base is fixed per
      // position and c * plane steps through the channels.
      const long long base = static_cast<long long>(n) * channels_ * plane + p;
      for (int c = 0; c < channels_; ++c) {
        const long long at = base + c * plane;
        ratio[c] = top_diff[at] * top_data[at] / scale_data[at];
      }
      for (int c = 0; c < channels_; ++c) {
        const long long at = base + c * plane;
        // Channel o's window holds c when o lies from c + half_size_ - size_ + 1 to c +
        // half_size_. With size 5, channel 5 gathers from channels 3 to 7 and channel 0 from 0 to
        // 2, the rest being cut off at the ends.
        const int first = std::max(0, c + half_size_ - size_ + 1);
        const int last = std::min(channels_ - 1, c + half_size_);
        Dtype accum = 0;
        for (int o = first; o <= last; ++o) accum += ratio[o];
        bottom_diff[at] = top_diff[at] * std::pow(scale_data[at], -beta_) -
                          cache_ratio * bottom_data[at] * accum;
      }
    }
  }
}

template <typename Dtype>
void LRNLayer<Dtype>::WithinChannelBackward(const std::vector<Blob<Dtype>*>& top,
                                            const std::vector<bool>& propagate_down,
                                            const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0]) return;
  // The product has two inputs that both depend on the bottom, so it must pass a gradient to each.
  const std::vector<bool> both(2, true);
  const std::vector<bool> one(1, true);
  // Strict reverse of the forward order, as each step reads the gradient that the step after it
  // has left in their common blob. The split comes last because it needs the gradients of both
  // copies: one from the product, one from the squares.
  product_step_->Backward(top, both, product_bottoms_);
  denominator_step_->Backward(denominator_tops_, one, mean_tops_);
  window_mean_step_->Backward(mean_tops_, one, square_tops_);
  square_step_->Backward(square_tops_, one, square_bottoms_);
  copy_layer_->Backward(copy_tops_, one, bottom);
}

template <typename Dtype>
void LRNLayer<Dtype>::CrossChannelBackward_gpu(const std::vector<Blob<Dtype>*>& top,
                                               const std::vector<bool>& propagate_down,
                                               const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

template <typename Dtype>
void LRNLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                   const std::vector<bool>& propagate_down,
                                   const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(LRNLayer);
REGISTER_LAYER_CLASS(LRN)

std::shared_ptr<Layer<float>> GetLRNLayer(const LayerParameter& param) {
  return std::make_shared<LRNLayer<float>>(param);
}

}  // namespace caffe
