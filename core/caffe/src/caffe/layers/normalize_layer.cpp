/*
 * Divides the input by its Euclidean norm, taken over the channels at each position or over a
 * whole sample, and multiplies the result by a learned scale, shared or one per channel.
 * LayerSetUp fixes these modes and creates or checks the scale; Reshape makes the buffers follow
 * the bottom. The forward pass leaves the norms in norm_, and the backward pass divides by them
 * again, so it must follow a forward pass on the same input.
 */
#include "caffe/layers/normalize_layer.hpp"

#include <cmath>

#include "caffe/filler.hpp"
#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

// Reads a blob of any number of axes as num, channels, height and width. Axes from the fourth on
// are folded into the width: 2 x 3 x 4 x 5 x 6 gives a width of 30. Missing axes keep the defaults
// of Geometry.
template <typename Dtype>
typename NormalizeLayer<Dtype>::Geometry NormalizeLayer<Dtype>::GeometryOf(
    const Blob<Dtype>& blob) {
  Geometry g;
  const int axes = blob.num_axes();
  if (axes >= 1) g.num = blob.shape(0);
  if (axes >= 2) g.channels = blob.shape(1);
  if (axes >= 3) g.height = blob.shape(2);
  if (axes >= 4) g.width = blob.count(3);
  return g;
}

// Tells whether the scale holds at least as many values as the passes will read: one when shared,
// otherwise one per channel.
template <typename Dtype>
bool NormalizeLayer<Dtype>::ScaleFits(int channels) const {
  if (this->blobs_.empty() || !this->blobs_[0]) return false;
  return this->blobs_[0]->count() >= (shared_scale_ ? 1 : channels);
}

template <typename Dtype>
void NormalizeLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top) {
  CHECK_GE(bottom[0]->num_axes(), 2) << "Number of axes of bottom blob must be >=2.";
  const Geometry g = GeometryOf(*bottom[0]);
  const int channels = g.channels;
  scratch_.Reshape(1, channels, g.height, g.width);
  channel_scratch_.Reshape(1, channels, 1, 1);
  position_scratch_.Reshape(1, 1, g.height, g.width);

  const NormalizeParameter& param = this->layer_param_.normalize_param();
  whole_sample_ = param.across_spatial();
  if (whole_sample_) {
    // One norm per sample here, against one per sample and position below; both passes index norm_
    // accordingly.
    norm_.Reshape(g.num, 1, 1, 1);
  } else {
    norm_.Reshape(g.num, 1, g.height, g.width);
  }
  eps_ = param.eps();

  ones_per_channel_.Reshape(1, channels, 1, 1);
  caffe_set(ones_per_channel_.count(), Dtype(1), ones_per_channel_.mutable_cpu_data());
  ones_per_position_.Reshape(1, 1, g.height, g.width);
  caffe_set(ones_per_position_.count(), Dtype(1), ones_per_position_.mutable_cpu_data());

  shared_scale_ = param.channel_shared();

  // A scale that is already present is kept as it is and only checked for its size below.
  if (this->blobs_.empty()) {
    this->blobs_.resize(1);
    // A blob without axes holds exactly one value, the shared scale.
    this->blobs_[0] = shared_scale_ ? std::make_shared<Blob<Dtype>>(std::vector<int>())
                                    : std::make_shared<Blob<Dtype>>(std::vector<int>{channels});
    const FillerParameter& filler_param = param.scale_filler();
    if (!filler_param.type().empty()) {
      // Without a filler (an unknown type) the scale stays zero.
      std::unique_ptr<Filler<Dtype>> filler = GetFiller<Dtype>(filler_param);
      if (filler) filler->Fill(this->blobs_[0].get());
    } else {
      // With no filler named the scale starts at one, so the layer begins as a plain
      // normalization.
      FillerParameter ones;
      ones.type_ = "constant";
      ones.value_ = 1.0f;
      ones.sparse_ = -1;
      ConstantFiller<Dtype>(ones).Fill(this->blobs_[0].get());
    }
  } else {
    LOG(INFO) << "Skipping parameter initialization";
  }

  if (shared_scale_) {
    CHECK_EQ(this->blobs_[0]->count(), 1) << "Scale size is inconsistent with prototxt config";
  } else {
    CHECK_EQ(this->blobs_[0]->count(), channels)
        << "Scale size is inconsistent with prototxt config";
  }
  // More values than the layer reads are harmless; fewer would be read
  // past their end.
  if (!ScaleFits(channels)) this->DisableLayer();
  this->param_propagate_down_.assign(this->blobs_.size(), true);
}

template <typename Dtype>
void NormalizeLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled() || bottom.empty() || top.empty()) return;
  if (this->blobs_.empty() || !this->blobs_[0]) {
    this->BlockForward();  // not set up yet
    return;
  }
  CHECK_GE(bottom[0]->num_axes(), 2) << "Number of axes of bottom blob must be >=2.";
  const Geometry g = GeometryOf(*bottom[0]);
  // An in-place top is the bottom itself and already has the right shape.
  if (top[0] != bottom[0] && !top[0]->ReshapeLike(*bottom[0])) {
    this->BlockForward();
    return;
  }
  scratch_.Reshape(1, g.channels, g.height, g.width);
  if (whole_sample_) {
    norm_.Reshape(g.num, 1, 1, 1);
  } else {
    norm_.Reshape(g.num, 1, g.height, g.width);
  }
  // Compared by count: going from 2 x 6 to 3 x 4 positions keeps the twelve ones already there.
  if (g.positions() != ones_per_position_.count()) {
    ones_per_position_.Reshape(1, 1, g.height, g.width);
    caffe_set(ones_per_position_.count(), Dtype(1), ones_per_position_.mutable_cpu_data());
    position_scratch_.Reshape(1, 1, g.height, g.width);
  }
  // The channel-sized helpers follow the bottom so that the backward pass
  // never reads past them.
  if (g.channels != ones_per_channel_.count()) {
    ones_per_channel_.Reshape(1, g.channels, 1, 1);
    caffe_set(ones_per_channel_.count(), Dtype(1), ones_per_channel_.mutable_cpu_data());
    channel_scratch_.Reshape(1, g.channels, 1, 1);
  }
  const int channels = g.channels;
  // The channel count may have changed since set-up, while the learned scale keeps its size, so
  // the fit is tested again.
  if (!shared_scale_ && !ENSURE_GE(this->blobs_[0]->count(), channels,
                                   "Scale has fewer values than the bottom has channels")) {
    this->BlockForward();
  }
}

template <typename Dtype>
void NormalizeLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                        const std::vector<Blob<Dtype>*>& top) {
  const Geometry g = GeometryOf(*bottom[0]);
  const int num = g.num;
  const int channels = g.channels;
  const int positions = g.positions();
  // An empty batch gives 0 instead of a division by zero and ends the pass on the next line.
  const int dim = num > 0 ? bottom[0]->count() / num : 0;
  if (dim <= 0 || !ScaleFits(channels)) return;
  const Dtype* x = bottom[0]->cpu_data();
  Dtype* y = top[0]->mutable_cpu_data();
  const Dtype* scale = this->blobs_[0]->cpu_data();
  Dtype* squares = scratch_.mutable_cpu_data();
  Dtype* norm = norm_.mutable_cpu_data();
  if (!x || !y || !scale || !squares || !norm) return;
  // The per-position sums below are added onto this eps, which puts it under the root. A positive
  // eps keeps an all-zero input from dividing by zero.
  caffe_set(norm_.count(), eps_, norm);
  for (int n = 0; n < num; ++n) {
    caffe_sqr(dim, x, squares);
    if (whole_sample_) {
      // Squares are never negative, so their sum of absolute values is the plain sum. For x = (3,
      // 4) and a negligible eps the norm is 5 and the output (0.6, 0.8) before scaling.
      const Dtype item_norm = std::pow(caffe_cpu_asum(dim, squares) + eps_, Dtype(0.5));
      norm[n] = item_norm;
      caffe_cpu_scale(dim, Dtype(1) / item_norm, x, y);
    } else {
      // Per position: the sum over channels, added to eps.
      Dtype* position_norm = norm + static_cast<size_t>(n) * positions;
      for (int c = 0; c < channels; ++c) {
        const Dtype* row = squares + static_cast<size_t>(c) * positions;
        for (int s = 0; s < positions; ++s) position_norm[s] += row[s];
      }
      // The root is stored back in norm_, because the backward pass expects norms, not sums of
      // squares.
      caffe_powx(positions, position_norm, Dtype(0.5), position_norm);
      for (int c = 0; c < channels; ++c) {
        const size_t row = static_cast<size_t>(c) * positions;
        for (int s = 0; s < positions; ++s) y[row + s] = x[row + s] / position_norm[s];
      }
    }
    if (shared_scale_) {
      caffe_scal(dim, scale[0], y);
    } else {
      for (int c = 0; c < channels; ++c) {
        const size_t row = static_cast<size_t>(c) * positions;
        for (int s = 0; s < positions; ++s) y[row + s] *= scale[c];
      }
    }
    x += dim;
    y += dim;
  }
}

template <typename Dtype>
void NormalizeLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                        const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

// Goes over each sample twice. The first round collects the dot products and the scale's gradient;
// the second forms the bottom's gradient, which needs the dot product of its norm group to be
// complete.
template <typename Dtype>
void NormalizeLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                         const std::vector<bool>& propagate_down,
                                         const std::vector<Blob<Dtype>*>& bottom) {
  const Geometry g = GeometryOf(*bottom[0]);
  const int num = g.num;
  const int channels = g.channels;
  const int positions = g.positions();
  const int count = bottom[0]->count();
  const int dim = num > 0 ? count / num : 0;
  if (dim <= 0 || !ScaleFits(channels) || top[0]->count() < count) return;
  const int norms_per_item = whole_sample_ ? 1 : positions;
  // Norms left for a smaller shape or for the other mode would be read past their end.
  if (norm_.count() < num * norms_per_item) return;
  const Dtype* x = bottom[0]->cpu_data();
  const Dtype* top_diff = top[0]->cpu_diff();
  const Dtype* norm = norm_.cpu_data();
  const Dtype* scale = this->blobs_[0]->cpu_data();
  const bool to_bottom = !propagate_down.empty() && propagate_down[0];
  const bool to_scale = this->param_propagate_down(0);
  // A null gradient pointer marks a side that needs no gradient, and the loops below skip it.
  Dtype* bottom_diff = to_bottom ? bottom[0]->mutable_cpu_diff() : nullptr;
  Dtype* scale_diff = to_scale ? this->blobs_[0]->mutable_cpu_diff() : nullptr;
  if (!x || !top_diff || !norm || !scale) return;
  auto scale_of = [&](int c) { return shared_scale_ ? scale[0] : scale[c]; };

  // With x^ = x / |x| over one norm group and g = top_diff * scale:
  //   d/dx = (g - x^ * sum(g * x^)) / |x|,   d/dscale = sum(top_diff * x^).
  std::vector<Dtype> dots(static_cast<size_t>(norms_per_item));
  for (int n = 0; n < num; ++n) {
    const size_t base = static_cast<size_t>(n) * dim;
    const Dtype* item_norm = norm + static_cast<size_t>(n) * norms_per_item;
    auto norm_at = [&](int s) { return whole_sample_ ? item_norm[0] : item_norm[s]; };
    std::fill(dots.begin(), dots.end(), Dtype(0));
    for (int c = 0; c < channels; ++c) {
      const Dtype sc = scale_of(c);
      for (int s = 0; s < positions; ++s) {
        const size_t i = base + static_cast<size_t>(c) * positions + s;
        const Dtype xhat = x[i] / norm_at(s);
        dots[whole_sample_ ? 0 : s] += top_diff[i] * sc * xhat;
        // The scale's gradient is added to, since all samples and positions share the same values;
        // the bottom's gradient below is assigned.
        if (scale_diff) scale_diff[shared_scale_ ? 0 : c] += top_diff[i] * xhat;
      }
    }
    if (!bottom_diff) continue;
    for (int c = 0; c < channels; ++c) {
      const Dtype sc = scale_of(c);
      for (int s = 0; s < positions; ++s) {
        const size_t i = base + static_cast<size_t>(c) * positions + s;
        const Dtype nrm = norm_at(s);
        const Dtype xhat = x[i] / nrm;
        // Removes the part of the gradient that points along x, as a change of length alone does
        // not alter the output. For x = (3, 4), norm 5 and g = (1, 0) the dot product is 0.6,
        // which gives (1 - 0.36) / 5 = 0.128 and (0 - 0.48) / 5 = -0.096.
        bottom_diff[i] = (top_diff[i] * sc - xhat * dots[whole_sample_ ? 0 : s]) / nrm;
      }
    }
  }
}

template <typename Dtype>
void NormalizeLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&,
                                         const std::vector<bool>&,
                                         const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

INSTANTIATE_CLASS(NormalizeLayer);
REGISTER_LAYER_CLASS(Normalize)

}  // namespace caffe
