/*
 * Normalises each channel of a batch with its mean and standard deviation, then optionally applies
 * a scale and bias per channel. LayerSetUp fixes the channel count and the stored blobs, Reshape
 * sizes the work buffers, and Forward_cpu must run before Backward_cpu, which reads the normalised
 * values and deviations it leaves behind. Blobs 0 and 1 hold decayed sums of batch means and
 * variances, blob 2 the matching sum of weights, blobs 3 and 4 the scale and bias. Forward_cpu
 * updates the first three when it uses batch statistics and only reads them otherwise.
 */
#include "caffe/layers/batch_norm_layer.hpp"

#include <cmath>

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

// Splits the input into num items and positions values per (item, channel) plane. With 3 channels,
// a shape of 8x3x32x32 gives num = 8 and positions = 24576 / 24 = 1024. An input without items or
// channels gives positions = 0, which the forward and backward passes take as nothing to do.
template <typename Dtype>
void BatchNormLayer<Dtype>::Extents(const Blob<Dtype>& bottom, int* num, int* positions) const {
  *num = bottom.num_axes() >= 1 ? bottom.shape(0) : 1;
  // The product is formed in 64 bits so that a large batch times many channels cannot overflow
  // before the division.
  const long long items = static_cast<long long>(*num) * channels_;
  *positions = items > 0 ? static_cast<int>(bottom.count() / items) : 0;
}

// Tells whether the stored blobs exist and are long enough to be indexed by channel. It is asked
// again in Reshape and in both passes, because blobs_ may be filled from outside this class after
// setup.
template <typename Dtype>
bool BatchNormLayer<Dtype>::StoredBlobsFit() const {
  const int num_blobs = NumStoredBlobs();
  if (!ENSURE_GE(this->blobs_.size(), num_blobs,
                 "BatchNorm layer has too few stored blobs.")) {
    return false;
  }
  bool fits = true;
  for (int i = 0; i < num_blobs; ++i) {
    const Blob<Dtype>* blob = this->blobs_[i].get();
    // Blob 2 holds the single normaliser; the others need one value per channel.
    const int needed = i == 2 ? 1 : channels_;
    const int have = blob ? blob->count() : 0;
    // The check stands left of && so that it still runs for later blobs once one has failed.
    fits = ENSURE_GE(have, needed, "Stored blob " << i << " of BatchNorm layer is too short.") &&
           fits;
  }
  return fits;
}

template <typename Dtype>
void BatchNormLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top) {
  const BatchNormParameter& param = this->layer_param_.batch_norm_param();
  average_decay_ = param.average_decay();
  eps_ = param.eps();
  scale_bias_ = param.scale_bias();
  // The test phase always normalises with the stored statistics.
  use_stored_stats_ = param.use_stored_stats() || this->phase_ == 1;
  // A one-axis input counts as a single channel, with every element an item of its own. Otherwise
  // axis 1 is the channel axis.
  channels_ = bottom[0]->num_axes() == 1 ? 1 : bottom[0]->shape(1);
  if (channels_ < 0) channels_ = 0;

  // Blobs that are already present keep their values; only their number and length are checked, at
  // the end of this method.
  if (this->blobs_.empty()) {
    this->blobs_.resize(NumStoredBlobs());
    const std::vector<int> per_channel{channels_};
    for (int i = 0; i < NumStoredBlobs(); ++i) {
      this->blobs_[i] = std::make_shared<Blob<Dtype>>(i == 2 ? std::vector<int>{1} : per_channel);
    }
    if (scale_bias_) {
      // Scale 1 and bias 0 make the last step of Forward_cpu the identity until training changes
      // them.
      caffe_set(this->blobs_[3]->count(), Dtype(1), this->blobs_[3]->mutable_cpu_data());
      caffe_set(this->blobs_[4]->count(), Dtype(0), this->blobs_[4]->mutable_cpu_data());
    }
    // All three sums start at zero. The zero normaliser also marks that no batch has been
    // accumulated yet, a case Forward_cpu tests for before dividing.
    for (int i = 0; i < 3; ++i) {
      caffe_set(this->blobs_[i]->count(), Dtype(0), this->blobs_[i]->mutable_cpu_data());
    }
  } else {
    LOG(INFO) << "Skipping parameter initialization";
  }
  if (!StoredBlobsFit()) this->DisableLayer();
}

template <typename Dtype>
void BatchNormLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled() || bottom.empty() || top.empty()) return;
  Blob<Dtype>& in = *bottom[0];
  bool fits = true;
  // The channel count was fixed at setup and sizes the stored blobs, so an input with another axis
  // 1 cannot be accepted here.
  if (in.num_axes() >= 2) {
    fits = ENSURE_EQ(bottom[0]->shape(1), channels_, "");
  }
  fits = StoredBlobsFit() && fits;
  // In-place use leaves top alone, since it already has the input's shape.
  if (top[0] != bottom[0] && !top[0]->ReshapeLike(in)) fits = false;
  if (!fits) {
    this->BlockForward();
    return;
  }
  int num = 0, positions = 0;
  Extents(in, &num, &positions);
  // These are members rather than locals because Backward_cpu reads variance_ and normalized_
  // after Forward_cpu has filled them.
  mean_.Reshape(std::vector<int>{channels_});
  variance_.Reshape(std::vector<int>{channels_});
  scratch_.ReshapeLike(in);
  normalized_.ReshapeLike(in);
  if (scale_bias_) {
    scale_scratch_.ReshapeLike(in);
    bias_scratch_.ReshapeLike(in);
  }
  ones_per_item_.Reshape(std::vector<int>{num});
  if (ones_per_position_.num_axes() == 0 || ones_per_position_.shape(0) != positions) {
    ones_per_position_.Reshape(std::vector<int>{positions});
    caffe_set(ones_per_position_.count(), Dtype(1), ones_per_position_.mutable_cpu_data());
  }
  const int items = num * channels_;
  if (item_channel_buffer_.num_axes() == 0 || item_channel_buffer_.shape(0) != items) {
    item_channel_buffer_.Reshape(std::vector<int>{items});
    caffe_set(ones_per_item_.count(), Dtype(1), ones_per_item_.mutable_cpu_data());
  }
}

// Works entirely in the output buffer: copy, subtract the mean, divide by the deviation, then
// scale and shift. With batch statistics each call also changes the stored sums, so running the
// same batch twice counts it twice.
template <typename Dtype>
void BatchNormLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                        const std::vector<Blob<Dtype>*>& top) {
  const int count = bottom[0]->count();
  const int channels = channels_;
  int num = 0, positions = 0;
  Extents(*bottom[0], &num, &positions);
  const int items = num * channels;
  if (count <= 0 || items <= 0 || positions <= 0 || !StoredBlobsFit()) return;
  // Reshape can return before sizing these buffers, so their lengths are checked before anything
  // is written to them.
  if (mean_.count() < channels || variance_.count() < channels ||
      item_channel_buffer_.count() < items || normalized_.count() < count) {
    return;
  }
  const Dtype* x = bottom[0]->cpu_data();
  Dtype* y = top[0]->mutable_cpu_data();
  Dtype* mean = mean_.mutable_cpu_data();
  Dtype* variance = variance_.mutable_cpu_data();
  Dtype* per_item = item_channel_buffer_.mutable_cpu_data();
  if (!x || !y || !mean || !variance || !per_item) return;
  // When top and bottom share memory the values are already in place; from here on only y is read.
  if (x != y) caffe_copy(count, x, y);

  Dtype* mean_sum = this->blobs_[0]->mutable_cpu_data();
  Dtype* variance_sum = this->blobs_[1]->mutable_cpu_data();
  Dtype* normaliser = this->blobs_[2]->mutable_cpu_data();
  // a = 1 / (N * S): the per-item sums below add up to channel means.
  const Dtype a = static_cast<Dtype>(1.0 / (static_cast<double>(num) * positions));
  // Per (item, channel) plane: a times the sum of f over the plane; then
  // the sum over items, into out[c].
  auto channel_means = [&](auto f, Dtype* out) {
    // Planes are laid out item by item, so i % channels is the channel. With num = 2, channels = 3
    // and positions = 4, plane 4 is channel 1 of item 1, and a is 1/8, one over the 8 values each
    // channel has.
    for (int i = 0; i < items; ++i) {
      const Dtype* plane = y + static_cast<size_t>(i) * positions;
      Dtype sum = 0;
      for (int s = 0; s < positions; ++s) sum += f(plane[s]);
      per_item[i] = a * sum;
    }
    for (int c = 0; c < channels; ++c) {
      Dtype sum = 0;
      for (int n = 0; n < num; ++n) sum += per_item[n * channels + c];
      out[c] = sum;
    }
  };

  if (use_stored_stats_) {
    // Dividing by the normaliser turns the decayed sums into weighted averages. If it is zero,
    // both statistics become zero and each value is simply divided by the square root of eps_.
    const Dtype f = normaliser[0] == Dtype(0) ? Dtype(0) : Dtype(1) / normaliser[0];
    caffe_cpu_scale(channels, f, mean_sum, mean);
    caffe_cpu_scale(channels, f, variance_sum, variance);
  } else {
    channel_means([](Dtype v) { return v; }, mean);
  }

  for (int i = 0; i < items; ++i) {
    const Dtype m = mean[i % channels];
    Dtype* plane = y + static_cast<size_t>(i) * positions;
    for (int s = 0; s < positions; ++s) plane[s] -= m;
  }

  if (!use_stored_stats_) {
    // The planes were centred just above, so the mean of the squares is the batch variance. Moving
    // this before the subtraction would give the raw second moment instead.
    channel_means([](Dtype v) { return v * v; }, variance);
    // Older batches fade by average_decay_ in the sums and in the normaliser alike. With a decay
    // of 0.9 and batch means 2 then 4, the sum is 0.9 * 2 + 4 = 5.8, the normaliser 1.9 and the
    // stored mean about 3.05.
    normaliser[0] = normaliser[0] * average_decay_ + Dtype(1);
    caffe_cpu_axpby(channels, Dtype(1), mean, average_decay_, mean_sum);
    const int m = count / channels;
    // Only the stored sum gets the unbiased estimate; this batch is normalised with the plain
    // variance. For m = 4 values per channel the factor is 4/3, and a single value keeps factor 1
    // to avoid dividing by zero.
    const Dtype correction = m >= 2 ? Dtype(m) / Dtype(m - 1) : Dtype(1);
    caffe_cpu_axpby(channels, correction, variance, average_decay_, variance_sum);
  }

  // eps_ is added after the stored sum was updated, so it never accumulates there. From the square
  // root on, variance_ holds standard deviations, and Backward_cpu relies on that.
  caffe_add_scalar(channels, eps_, variance);
  caffe_powx(channels, variance, Dtype(0.5), variance);

  for (int i = 0; i < items; ++i) {
    const Dtype d = variance[i % channels];
    Dtype* plane = y + static_cast<size_t>(i) * positions;
    for (int s = 0; s < positions; ++s) plane[s] /= d;
  }
  // Saved before scale and bias are applied, because the gradients need the normalised value
  // itself.
  caffe_copy(count, static_cast<const Dtype*>(y), normalized_.mutable_cpu_data());

  if (scale_bias_) {
    const Dtype* scale = this->blobs_[3]->cpu_data();
    const Dtype* bias = this->blobs_[4]->cpu_data();
    for (int i = 0; i < items; ++i) {
      const Dtype sc = scale[i % channels];
      const Dtype b = bias[i % channels];
      Dtype* plane = y + static_cast<size_t>(i) * positions;
      for (int s = 0; s < positions; ++s) {
        const Dtype scaled = plane[s] * sc;
        plane[s] = scaled + b;
      }
    }
  }
}

template <typename Dtype>
void BatchNormLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                        const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

// Runs two sweeps: the first gathers channel sums and adds to the scale and bias gradients, the
// second writes the input gradient. Parameter gradients accumulate with +=, while the input
// gradient is overwritten.
template <typename Dtype>
void BatchNormLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                         const std::vector<bool>& propagate_down,
                                         const std::vector<Blob<Dtype>*>& bottom) {
  const int count = bottom[0]->count();
  const int channels = channels_;
  int num = 0, positions = 0;
  Extents(*bottom[0], &num, &positions);
  const int items = num * channels;
  if (count <= 0 || items <= 0 || positions <= 0 || top[0]->count() < count) return;
  if (!StoredBlobsFit() || normalized_.count() < count || variance_.count() < channels) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  const Dtype* xhat = normalized_.cpu_data();
  const Dtype* deviation = variance_.cpu_data();
  if (!top_diff || !xhat || !deviation) return;
  const Dtype* scale = scale_bias_ ? this->blobs_[3]->cpu_data() : nullptr;
  // A null pointer here means that the parameter takes no gradient, and the loop below skips it.
  Dtype* scale_diff = scale_bias_ && this->param_propagate_down(3)
                          ? this->blobs_[3]->mutable_cpu_diff() : nullptr;
  Dtype* bias_diff = scale_bias_ && this->param_propagate_down(4)
                         ? this->blobs_[4]->mutable_cpu_diff() : nullptr;

  // Per channel: the sums of g and of g * x^ over items and positions,
  // with g the gradient at the normalised value.
  std::vector<Dtype> sum_g(static_cast<size_t>(channels), Dtype(0));
  std::vector<Dtype> sum_gx(static_cast<size_t>(channels), Dtype(0));
  for (int i = 0; i < items; ++i) {
    const int c = i % channels;
    const Dtype sc = scale ? scale[c] : Dtype(1);
    const size_t base = static_cast<size_t>(i) * positions;
    Dtype plane_g = 0, plane_gx = 0, plane_dy = 0, plane_dyx = 0;
    for (int s = 0; s < positions; ++s) {
      // The scale and bias gradients use the raw output gradient dy, whereas the sums for the
      // input gradient use dy * sc, the gradient before scaling.
      const Dtype dy = top_diff[base + s];
      plane_dy += dy;
      plane_dyx += dy * xhat[base + s];
      plane_g += dy * sc;
      plane_gx += dy * sc * xhat[base + s];
    }
    sum_g[c] += plane_g;
    sum_gx[c] += plane_gx;
    if (bias_diff) bias_diff[c] += plane_dy;
    if (scale_diff) scale_diff[c] += plane_dyx;
  }

  // Parameter gradients are complete at this point, so they are produced even when the input needs
  // none.
  if (propagate_down.empty() || !propagate_down[0]) return;
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!bottom_diff) return;
  const Dtype inv_m = Dtype(1) / Dtype(static_cast<long long>(num) * positions);
  for (int i = 0; i < items; ++i) {
    const int c = i % channels;
    const Dtype sc = scale ? scale[c] : Dtype(1);
    const Dtype mean_g = sum_g[c] * inv_m;
    const Dtype mean_gx = sum_gx[c] * inv_m;
    const size_t base = static_cast<size_t>(i) * positions;
    for (int s = 0; s < positions; ++s) {
      // In place, bottom_diff can be the same memory as top_diff, so each element is read before
      // it is written and the sums come from the earlier sweep. Example with eps_ ignored: inputs
      // 1 and 3 normalise to -1 and 1; for g = 1 and 0, mean_g is 0.5 and mean_gx is -0.5, and
      // both gradients come out as 0, since any two distinct values normalise to -1 and 1.
      const Dtype g = top_diff[base + s] * sc;
      // Stored statistics are constants; batch statistics depend on x.
      const Dtype centred = use_stored_stats_ ? g : g - mean_g - xhat[base + s] * mean_gx;
      bottom_diff[base + s] = centred / deviation[c];
    }
  }
}

template <typename Dtype>
void BatchNormLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&,
                                         const std::vector<bool>&,
                                         const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

// The template bodies live in this source file, so the class has to be instantiated here for other
// units to link against it.
INSTANTIATE_CLASS(BatchNormLayer);
REGISTER_LAYER_CLASS(BatchNorm)

}  // namespace caffe
