/*
 * Rearranges each image so that the values under every kernel position stand in one column, the
 * layout that turns a convolution into a matrix product. LayerSetUp reads the kernel, stride, pad
 * and dilation, and Reshape derives the top's shape and the per-sample sizes. Forward_cpu and
 * Backward_cpu then walk the samples with these sizes and both call transform, the one to unfold
 * images into columns and the other to fold column gradients back into images.
 */
#include "caffe/layers/im2col_layer.hpp"

#include <climits>

#include "caffe/layer_factory.hpp"
#include "caffe/util/conv_geometry.hpp"
#include "caffe/util/im2col.hpp"

namespace caffe {

template <typename Dtype>
void Im2colLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  const ConvolutionParameter& conv_param = this->layer_param_.convolution_param();
  // Problems are gathered in this flag instead of ending the setup at once, so the later checks
  // still run before the layer is disabled.
  bool ok = true;
  force_general_im2col_ = conv_param.force_general_im2col();
  const bool axis_ok = bottom[0]->HasAxis(conv_param.axis());
  channel_axis_ = bottom[0]->CanonicalAxisIndex(conv_param.axis());
  if (!axis_ok) {
    // Axis 0 is a stand-by index that keeps the counting below well defined; ok already ensures
    // that the layer ends up disabled.
    channel_axis_ = 0;
    ok = false;
  }
  const int first_spatial_axis = channel_axis_ + 1;
  // A bottom of 2x3x5x5 with channel axis 1 has 4 - 2 = 2 spatial axes. A bottom without axes
  // gives -1 here, which is why the count is clamped to zero for one argument below.
  num_spatial_axes_ = bottom[0]->num_axes() - first_spatial_axis;
  if (!ENSURE_GE(num_spatial_axes_, 1, "")) ok = false;
  const ConvGeometryText text{" spatial dims);"};
  if (!ParseConvGeometry(conv_param, num_spatial_axes_, std::max(0, num_spatial_axes_), text,
                         &kernel_shape_, &stride_, &pad_, &dilation_)) {
    ok = false;
  }
  if (!ok) this->DisableLayer();
}

template <typename Dtype>
void Im2colLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                 const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled()) return;
  if (top[0] == bottom[0]) {
    LOG(ERROR) << this->type() << " Layer cannot run in place.";
    this->BlockForward();
    return;
  }
  // The geometry was read for this many axes; another bottom cannot be
  // transformed with it.
  if (bottom[0]->num_axes() != channel_axis_ + 1 + num_spatial_axes_) {
    this->BlockForward();
    return;
  }
  std::vector<int> top_shape = bottom[0]->shape();
  const int* kernel_shape_data = kernel_shape_.cpu_data();
  const int* stride_data = stride_.cpu_data();
  const int* pad_data = pad_.cpu_data();
  const int* dilation_data = dilation_.cpu_data();
  // The product is formed in long long because the channels times the kernel sizes can exceed an
  // int.
  long long channel_entry = top_shape[static_cast<size_t>(channel_axis_)];
  bool ok = true;
  for (int i = 0; i < num_spatial_axes_; ++i) {
    channel_entry *= kernel_shape_data[i];
    const size_t axis = static_cast<size_t>(channel_axis_ + 1 + i);
    // For a 3x5x5 image with a 3x3 kernel, stride 1, no padding and no dilation, each spatial
    // extent becomes 3. The channel entry grows to 3 * 3 * 3 = 27, so the top sample is 27x3x3.
    const int extent = conv_output_extent(bottom[0]->shape()[axis], kernel_shape_data[i],
                                          pad_data[i], stride_data[i], dilation_data[i]);
    top_shape[axis] = extent;
    if (extent < 1) ok = false;
  }
  top_shape[static_cast<size_t>(channel_axis_)] =
      static_cast<int>(std::min<long long>(channel_entry, INT_MAX));
  // The value was capped above only to make the cast valid; a capped shape is never used for a
  // pass.
  if (channel_entry > INT_MAX) ok = false;
  if (!top[0]->Reshape(top_shape)) ok = false;
  if (!ok) {
    this->BlockForward();
    return;
  }
  // These sizes are set only after every check has passed. For a 2x3x5x5 bottom and the 27x3x3 top
  // sample they are 2 samples of 75 and 243 values.
  num_samples_ = bottom[0]->count(0, channel_axis_);
  bottom_sample_size_ = bottom[0]->count(channel_axis_);
  top_sample_size_ = top[0]->count(channel_axis_);
  channels_ = bottom[0]->shape(channel_axis_);
}

template <typename Dtype>
bool Im2colLayer<Dtype>::sample_checks(const std::vector<Blob<Dtype>*>& bottom,
                                       const std::vector<Blob<Dtype>*>& top) {
  // Each check is evaluated before "&& ok", so one failure does not hide the reports of the
  // following ones.
  bool ok = ENSURE_EQ(bottom[0]->shape().size() - channel_axis_, num_spatial_axes_ + 1, "");
  ok = ENSURE_EQ(top[0]->shape().size() - channel_axis_, num_spatial_axes_ + 1, "") && ok;
  ok = ENSURE_EQ(kernel_shape_.count(), num_spatial_axes_, "") && ok;
  ok = ENSURE_EQ(pad_.count(), num_spatial_axes_, "") && ok;
  ok = ENSURE_EQ(stride_.count(), num_spatial_axes_, "") && ok;
  ok = ENSURE_EQ(dilation_.count(), num_spatial_axes_, "") && ok;
  return ok;
}

template <typename Dtype>
void Im2colLayer<Dtype>::transform(const Dtype* in, bool im2col, Dtype* out,
                                   const std::vector<int>& bottom_shape,
                                   const std::vector<int>& top_shape) {
  // Shape entries from here on describe one sample: channels first, then the spatial axes.
  const size_t c = static_cast<size_t>(channel_axis_);
  // The direct routines take exactly a height and a width; other axis counts, or the force flag,
  // go through the general routine, which picks its direction from the im2col argument.
  if (!force_general_im2col_ && num_spatial_axes_ == 2) {
    const int* k = kernel_shape_.cpu_data();
    const int* p = pad_.cpu_data();
    const int* s = stride_.cpu_data();
    const int* d = dilation_.cpu_data();
    if (im2col) {
      im2col_cpu(in, channels_, bottom_shape[c + 1], bottom_shape[c + 2], k[0], k[1], p[0], p[1],
                 s[0], s[1], d[0], d[1], out);
    } else {
      // The height and width are still those of the bottom, because they describe the image, which
      // is the output in this direction.
      col2im_cpu(in, channels_, bottom_shape[c + 1], bottom_shape[c + 2], k[0], k[1], p[0], p[1],
                 s[0], s[1], d[0], d[1], out);
    }
  } else {
    im2col_nd_core_cpu(in, im2col, num_spatial_axes_, bottom_shape.data() + c,
                       top_shape.data() + c, kernel_shape_.cpu_data(), pad_.cpu_data(),
                       stride_.cpu_data(), dilation_.cpu_data(), out);
  }
}

template <typename Dtype>
void Im2colLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = top[0]->mutable_cpu_data();
  const std::vector<int>& bottom_shape = bottom[0]->shape();
  const std::vector<int>& top_shape = top[0]->shape();
  for (int n = 0; n < num_samples_; ++n) {
    // A failed check ends the whole pass, before this sample's pointers are handed to transform.
    if (!sample_checks(bottom, top)) return;
    transform(bottom_data + static_cast<size_t>(n) * bottom_sample_size_, true,
              top_data + static_cast<size_t>(n) * top_sample_size_, bottom_shape, top_shape);
  }
}

template <typename Dtype>
void Im2colLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void Im2colLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                      const std::vector<bool>& propagate_down,
                                      const std::vector<Blob<Dtype>*>& bottom) {
  if (this->disabled() || propagate_down.empty() || !propagate_down[0]) return;
  // The blobs must still hold what Reshape measured, or the offsets below would leave them; with
  // the sizes above that means 150 and 486 values. The products are widened first so that they
  // cannot overflow an int.
  if (bottom[0]->count() != static_cast<long long>(num_samples_) * bottom_sample_size_ ||
      top[0]->count() != static_cast<long long>(num_samples_) * top_sample_size_) {
    return;
  }
  const Dtype* top_diff = top[0]->cpu_diff();
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!top_diff || !bottom_diff) return;
  for (int n = 0; n < num_samples_; ++n) {
    if (!sample_checks(bottom, top)) return;
    // Folding back adds up the entries that came from the same pixel. With a 2x2 kernel on a 3x3
    // image, the centre lies under four kernel positions, so its gradient is the sum of four
    // values.
    transform(top_diff + static_cast<size_t>(n) * top_sample_size_, false,
              bottom_diff + static_cast<size_t>(n) * bottom_sample_size_, bottom[0]->shape(),
              top[0]->shape());
  }
}

template <typename Dtype>
void Im2colLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                      const std::vector<bool>& propagate_down,
                                      const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(Im2colLayer);
REGISTER_LAYER_CLASS(Im2col);

}  // namespace caffe
