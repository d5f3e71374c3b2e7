/*
 * Computes convolution and its transpose on the CPU by laying out spatial windows as columns and
 * multiplying them by the weights, group by group. LayerSetUp fixes the geometry, groups and
 * parameter blobs; Reshape then derives the sizes, strides and buffers that the passes read, so it
 * must come after LayerSetUp and before a pass. The forward helpers reach the result by several
 * routes: whole or banded columns, a packed product, Winograd, deconvolution pieces and a direct
 * depthwise sweep. The blocked and Winograd routes need their prepare method to have returned true
 * first.
 */
#include "caffe/layers/base_conv_layer.hpp"

#include <algorithm>
#include <exception>
#include <climits>
#include <memory>

#include <Eigen/Core>
#include <cstring>
#include <cmath>
#include <type_traits>

#include "caffe/filler.hpp"
#include "caffe/kernels/kernels.hpp"
#include "caffe/util/blocked_gemm.hpp"
#include "caffe/util/conv_geometry.hpp"
#include "caffe/util/im2col.hpp"
#include "caffe/util/parallel.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

namespace {

// x % d and x / d with a zero divisor taken as x and 0, never a trap.
int safe_rem(int x, int d) { return d == 0 ? x : (d == -1 ? 0 : x % d); }
// The element count of a shape, or -1 when it exceeds the int range.
long long ShapeCount(const std::vector<int>& shape) {
  // The range is tested after each factor, so both operands of a multiplication fit an int and the
  // 64-bit product cannot overflow. {64, 16, 3, 3} gives 9216, an empty shape gives 1, and a
  // negative extent gives -1.
  long long n = 1;
  for (int d : shape) {
    if (d < 0) return -1;
    n *= d;
    if (n > INT_MAX) return -1;
  }
  return n;
}
int safe_div(long long x, long long d) {
  if (d == 0) return 0;
  // The quotient truncates, so 7 / 2 gives 3, and is clamped to the int range before it is
  // narrowed.
  const long long q = x / d;
  return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, q)));
}

}  // namespace

template <typename Dtype>
void BaseConvolutionLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                             const std::vector<Blob<Dtype>*>& top) {
  const ConvolutionParameter& conv_param = this->layer_param_.convolution_param();
  bool ok = true;
  force_general_im2col_ = conv_param.force_general_im2col();
  // An axis outside the bottom leaves nothing to convolve over.
  const bool axis_ok = bottom[0]->HasAxis(conv_param.axis());
  channel_axis_ = bottom[0]->CanonicalAxisIndex(conv_param.axis());
  if (!axis_ok) {
    channel_axis_ = 0;
    ok = false;
  }
  const int first_spatial_axis = channel_axis_ + 1;
  // The axes after the channel axis are the spatial ones: a 10 x 32 x 28 x 28 bottom with channel
  // axis 1 has two. Zero is accepted, and the layer then works on channels alone.
  num_spatial_axes_ = bottom[0]->num_axes() - first_spatial_axis;
  if (!ENSURE_GE(num_spatial_axes_, 0, "")) {
    num_spatial_axes_ = 0;
    ok = false;
  }

  // Steps 2 to 6: kernel, stride, pad, dilation.
  const ConvGeometryText text{" spatial dims)."};
  if (!ParseConvGeometry(conv_param, num_spatial_axes_, std::max(1, num_spatial_axes_), text,
                         &kernel_shape_, &stride_, &pad_, &dilation_)) {
    ok = false;
  }

  // Kernel 1, stride 1, pad 0 on every axis: the columns are the input.
  pointwise_ = true;
  {
    const int* kernel_shape_data = kernel_shape_.cpu_data();
    const int* stride_data = stride_.cpu_data();
    const int* pad_data = pad_.cpu_data();
    for (int i = 0; i < num_spatial_axes_ && kernel_shape_data; ++i) {
      // Dilation is not looked at, because it has no effect on a kernel of one element. With no
      // spatial axes the loop does not run and the layer counts as pointwise.
      pointwise_ &= kernel_shape_data[i] == 1 && stride_data[i] == 1 && pad_data[i] == 0;
      if (!pointwise_) break;
    }
  }

  // Channels, outputs and groups.
  channels_ = bottom[0]->shape(channel_axis_);
  num_output_ = conv_param.num_output();
  if (!ENSURE_GT(num_output_, 0, "")) ok = false;
  group_ = conv_param.group();
  if (!internal::Ensure(safe_rem(channels_, group_) == 0, "(channels_ % group_) == (0)",
                        [](std::ostream&) {})) {
    ok = false;
  }
  if (!internal::Ensure(safe_rem(num_output_, group_) == 0, "(num_output_ % group_) == (0)",
                        [](std::ostream& os) { os << "Number of output should be multiples of group."; })) {
    ok = false;
  }
  if (group_ < 1) ok = false;
  // The gemm sizes are named from the view of a plain convolution. A layer with reversed
  // dimensions runs that product backwards, so its input channels take the place of the outputs,
  // and its weights are laid out to match.
  if (reverse_dimensions()) {
    gemm_out_channels_ = channels_;
    gemm_in_channels_ = num_output_;
  } else {
    gemm_out_channels_ = num_output_;
    gemm_in_channels_ = channels_;
  }

  // Parameter shapes.
  std::vector<int> weight_shape(2);
  // For 64 outputs, 32 input channels, 2 groups and a 3 x 3 kernel the weights are 64 x 16 x 3 x
  // 3: an output channel sees just the 16 input channels of its own group.
  weight_shape[0] = gemm_out_channels_;
  weight_shape[1] = safe_div(gemm_in_channels_, group_);
  {
    const int* kernel_shape_data = kernel_shape_.cpu_data();
    for (int i = 0; i < num_spatial_axes_ && kernel_shape_data; ++i) {
      weight_shape.push_back(kernel_shape_data[i]);
    }
  }
  bias_term_ = conv_param.bias_term();
  // One axis of num_output_ elements with a bias term, and no axes at all without one.
  const std::vector<int> bias_shape(bias_term_ ? 1 : 0, num_output_);

  if (!this->blobs_.empty()) {
    // Blobs that are already present are kept and not filled again. Their number must match the
    // bias setting: one blob for the weights, and a second one when there is a bias.
    if (!ENSURE_EQ(1 + bias_term_, this->blobs_.size(), "Incorrect number of weight blobs.")) {
      ok = false;
    }
    // A stored blob of another shape but the expected element count (a bias
    // written as 1 x 1 x 1 x N by older tools) is used as it is, after its
    // line; only a blob of another count cannot serve.
    if (weight_shape != this->blobs_[0]->shape()) {
      LOG(FATAL) << "Incorrect weight shape: expected shape " << ShapeText(weight_shape)
                 << "; instead, shape was " << this->blobs_[0]->shape_string();
      if (this->blobs_[0]->count() != ShapeCount(weight_shape)) ok = false;
    }
    if (bias_term_ && this->blobs_.size() > 1 && bias_shape != this->blobs_[1]->shape()) {
      LOG(FATAL) << "Incorrect bias shape: expected shape " << ShapeText(bias_shape)
                 << "; instead, shape was " << this->blobs_[1]->shape_string();
      if (this->blobs_[1]->count() != ShapeCount(bias_shape)) ok = false;
    }
    LOG(INFO) << "Skipping parameter initialization";
  } else {
    this->blobs_.resize(bias_term_ ? 2 : 1);
    this->blobs_[0] = std::make_shared<Blob<Dtype>>();
    // The filler writes into the blob's storage, so it runs only once the blob has taken its
    // shape. A null filler leaves the blob as Reshape made it.
    if (this->blobs_[0]->Reshape(weight_shape)) {
      std::unique_ptr<Filler<Dtype>> weight_filler = GetFiller<Dtype>(conv_param.weight_filler_);
      if (weight_filler) weight_filler->Fill(this->blobs_[0].get());
    } else {
      ok = false;
    }
    if (bias_term_) {
      this->blobs_[1] = std::make_shared<Blob<Dtype>>();
      if (this->blobs_[1]->Reshape(bias_shape)) {
        std::unique_ptr<Filler<Dtype>> bias_filler = GetFiller<Dtype>(conv_param.bias_filler_);
        if (bias_filler) bias_filler->Fill(this->blobs_[1].get());
      } else {
        ok = false;
      }
    }
  }

  // From the layer's own geometry, not the blob's axes, which a stored blob
  // may lay out otherwise.
  group_kernel_size_ = ok ? static_cast<int>(ShapeCount(
                                std::vector<int>(weight_shape.begin() + 1, weight_shape.end())))
                          : 0;
  // Elements between the weights of two neighbouring groups. With weights of 64 x 16 x 3 x 3 and 2
  // groups, group_kernel_size_ is 16 * 9 = 144 and the stride is 64 * 144 / 2 = 4608.
  group_weight_stride_ =
      safe_div(static_cast<long long>(gemm_out_channels_) * group_kernel_size_, group_);
  // Remembered so that ready_for_pass can tell when the weight blob has since been given another
  // size.
  weight_count_ = this->blobs_[0]->count();
  this->param_propagate_down_.assign(this->blobs_.size(), true);
  // Comes last, when the members above have been set. Reshape returns at once for a disabled
  // layer.
  if (!ok) this->DisableLayer();
}

// Derives everything that depends on the bottom's size. An early exit after a failure goes through
// BlockForward, since the sizes below it have not been brought up to date for the new shapes.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                          const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled()) return;
  // Tops are written while the bottoms are read.
  for (Blob<Dtype>* t : top) {
    if (std::find(bottom.begin(), bottom.end(), t) != bottom.end()) {
      LOG(ERROR) << this->type() << " Layer cannot run in place.";
      this->BlockForward();
      return;
    }
  }
  const int first_spatial_axis = channel_axis_ + 1;
  // Kernel, stride, pad and dilation were sized for num_spatial_axes_ in LayerSetUp, so a bottom
  // with another number of axes would index past them or leave some unused.
  if (!ENSURE_EQ(bottom[0]->num_axes(), first_spatial_axis + num_spatial_axes_,
                 "bottom num_axes may not change.")) {
    this->BlockForward();
    return;
  }
  bool ok = ENSURE_EQ(bottom[0]->shape(channel_axis_), channels_,
                      "Input size incompatible with convolution kernel.");
  // ENSURE stands to the left of && ok, so a bottom that differs is still checked and reported
  // after an earlier one has failed.
  for (size_t bottom_id = 1; bottom_id < bottom.size(); ++bottom_id) {
    ok = ENSURE(bottom[0]->shape() == bottom[bottom_id]->shape(),
                "All inputs must have the same shape.") && ok;
  }
  if (!ok) {
    this->BlockForward();
    return;
  }

  // The product of the axes before the channel axis: a 10 x 32 x 28 x 28 bottom with channel axis
  // 1 holds 10 samples.
  num_samples_ = bottom[0]->count(0, channel_axis_);
  // The copy has to be taken before the output shape is computed, because
  // compute_output_shape_with reads the extents through input_shape, which looks in bottom_shape_.
  bottom_shape_ = bottom[0]->shape();
  compute_output_shape();
  bool extents_ok = true;
  for (int extent : output_spatial_shape_) extents_ok &= extent >= 1;

  std::vector<int> top_shape(bottom[0]->shape().begin(),
                             bottom[0]->shape().begin() + channel_axis_);
  top_shape.push_back(num_output_);
  top_shape.insert(top_shape.end(), output_spatial_shape_.begin(), output_spatial_shape_.end());
  for (Blob<Dtype>* t : top) {
    if (!t->Reshape(top_shape)) extents_ok = false;
  }
  // A window that does not fit the padded input leaves no output position.
  if (!extents_ok) {
    this->BlockForward();
    return;
  }

  // The number of window positions, which is the number of columns in the column matrix. A
  // convolution has one per output pixel and a reversed layer one per input pixel, so 28 x 28
  // gives 784.
  column_spatial_size_ = reverse_dimensions() ? bottom[0]->count(first_spatial_axis)
                                              : top[0]->count(first_spatial_axis);
  // The column matrix has group_kernel_size_ rows for each group. With 144 rows, 2 groups and 784
  // positions it is 288 x 784, or 225,792 elements.
  const long long column_rows = static_cast<long long>(group_kernel_size_) * group_;
  const long long column_count = column_rows * column_spatial_size_;
  if (column_rows > INT_MAX || column_count > INT_MAX) {
    LOG(ERROR) << "column buffer size exceeds INT_MAX";
    this->BlockForward();
    return;
  }
  // Cannot overflow an int: the product is at most column_count, which has just been checked, as
  // group_ is at least 1 in an enabled layer.
  group_column_stride_ = group_kernel_size_ * column_spatial_size_;
  group_output_stride_ =
      safe_div(static_cast<long long>(gemm_out_channels_) * column_spatial_size_, group_);

  // Describes the image side of the column transform, channels first and then the spatial extents.
  // That is the bottom for a convolution and the top for a reversed layer. The two-axis code reads
  // entries 1 and 2 as height and width.
  column_input_shape_.Reshape(std::vector<int>(1, num_spatial_axes_ + 1));
  int* column_input_shape_data = column_input_shape_.mutable_cpu_data();
  if (!column_input_shape_data) {
    this->BlockForward();
    return;
  }
  for (int i = 0; i < num_spatial_axes_ + 1; ++i) {
    column_input_shape_data[i] = reverse_dimensions() ? top[0]->shape(channel_axis_ + i)
                                                      : bottom[0]->shape(channel_axis_ + i);
  }
  // Rows first, then the window positions along each spatial axis. The general transform takes its
  // output layout from this shape, so the order of the entries matters.
  column_shape_.assign(1, static_cast<int>(column_rows));
  for (int i = 0; i < num_spatial_axes_; ++i) {
    column_shape_.push_back(reverse_dimensions() ? input_shape(i + 1)
                                                 : output_spatial_shape_[static_cast<size_t>(i)]);
  }
  // Storage is taken on first use, so a pointwise layer never pays for it.
  if (!column_buffer_.Reshape(column_shape_)) {
    this->BlockForward();
    return;
  }
  bottom_sample_size_ = bottom[0]->count(channel_axis_);
  top_sample_size_ = top[0]->count(channel_axis_);
  top_spatial_size_ = top[0]->count(first_spatial_axis);
  // The row of ones lets the bias be added, and its gradient summed, by matrix products. It is as
  // long as one output plane and has to be filled again whenever that size changes.
  if (bias_term_) {
    if (!bias_ones_.Reshape(std::vector<int>(1, top_spatial_size_))) {
      this->BlockForward();
      return;
    }
    if (top_spatial_size_ > 0) {
      Dtype* ones = bias_ones_.mutable_cpu_data();
      if (!ones) {
        this->BlockForward();
        return;
      }
      caffe_set(top_spatial_size_, Dtype(1), ones);
    }
  }
}

// Index 0 is the channel axis and 1 the first spatial axis. An axis beyond the stored shape counts
// as an extent of 1, so a caller asking for a missing axis gets a neutral factor.
template <typename Dtype>
int BaseConvolutionLayer<Dtype>::input_shape(int i) const {
  const size_t axis = static_cast<size_t>(channel_axis_ + i);
  return axis < bottom_shape_.size() ? bottom_shape_[axis] : 1;
}

// Tests that blobs, bottoms and tops still have the sizes that LayerSetUp and Reshape worked out,
// since the passes index raw pointers by those sizes. The weight count must match exactly, while
// the bias may be longer than num_output_.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::ready_for_pass(const std::vector<Blob<Dtype>*>& bottom,
                                                 const std::vector<Blob<Dtype>*>& top) const {
  if (this->blobs_.empty() || !this->blobs_[0] || this->blobs_[0]->count() != weight_count_) {
    return false;
  }
  if (bias_term_ &&
      (this->blobs_.size() < 2 || !this->blobs_[1] || this->blobs_[1]->count() < num_output_)) {
    return false;
  }
  // Formed in 64 bits so that a large batch is compared by its true count and not by a wrapped
  // one.
  const long long bottom_count = static_cast<long long>(num_samples_) * bottom_sample_size_;
  const long long top_count = static_cast<long long>(num_samples_) * top_sample_size_;
  for (size_t i = 0; i < bottom.size() && i < top.size(); ++i) {
    if (bottom[i]->count() != bottom_count || top[i]->count() != top_count) return false;
  }
  return true;
}

// Fills col_buff with the whole column matrix, so the buffer must hold as many elements as
// column_shape_ describes. Two spatial axes use the specialised transform unless the general one
// is forced.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::conv_im2col_cpu(const Dtype* data, Dtype* col_buff) {
  const int* k = kernel_shape_.cpu_data();
  const int* p = pad_.cpu_data();
  const int* s = stride_.cpu_data();
  const int* d = dilation_.cpu_data();
  if (!force_general_im2col_ && num_spatial_axes_ == 2) {
    const int* shape = column_input_shape_.cpu_data();
    im2col_cpu(data, gemm_in_channels_, shape[1], shape[2], k[0], k[1], p[0], p[1], s[0], s[1],
               d[0], d[1], col_buff);
  } else {
    im2col_nd_cpu(data, num_spatial_axes_, column_input_shape_.cpu_data(), column_shape_.data(),
                  k, p, s, d, col_buff);
  }
}

// Scatters the columns back into the image. The result tells whether the bias has been dealt with:
// the two-axis path adds it while the planes are at hand and returns true, while the general path
// ignores it and returns false, leaving it to the caller.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::conv_col2im_cpu(const Dtype* col_buff, Dtype* data,
                                                  const Dtype* bias) {
  const int* k = kernel_shape_.cpu_data();
  const int* p = pad_.cpu_data();
  const int* s = stride_.cpu_data();
  const int* d = dilation_.cpu_data();
  if (!force_general_im2col_ && num_spatial_axes_ == 2) {
    // Channels are independent: pieces of whole channels, each scattered
    // (and given its bias) by one thread in the one-thread order.
    const int* shape = column_input_shape_.cpu_data();
    const int channels = gemm_in_channels_;
    const size_t plane = static_cast<size_t>(shape[1]) * shape[2];
    // Elements of the column matrix that belong to one image channel, used to find where a piece
    // starts. A 3 x 3 kernel at 784 positions gives 9 * 784 = 7056, so channel 2 starts at 14,112.
    const size_t channel_columns =
        static_cast<size_t>(k[0]) * k[1] * static_cast<size_t>(column_spatial_size_);
    const double work = static_cast<double>(channels) * channel_columns;
    ParallelFor(channels, GrainFor(channels, 64, 1), work, [&](long long first, long long last) {
      const int c0 = static_cast<int>(first), n = static_cast<int>(last - first);
      Dtype* planes = data + plane * c0;
      col2im_cpu(col_buff + channel_columns * c0, n, shape[1], shape[2], k[0], k[1], p[0], p[1],
                 s[0], s[1], d[0], d[1], planes);
      if (!bias) return;
      for (int c = 0; c < n; ++c) {
        const Dtype b = bias[c0 + c];
        Dtype* row = planes + plane * c;
        for (size_t i = 0; i < plane; ++i) row[i] += b;
      }
    });
    return true;
  }
  col2im_nd_cpu(col_buff, num_spatial_axes_, column_input_shape_.cpu_data(),
                column_shape_.data(), k, p, s, d, data);
  return false;
}

// The caller supplies the formula for one axis and this method applies it to all spatial axes in
// order. A result below 1 is stored as it is; Reshape then blocks the forward pass. Index i + 1
// steps over the channel axis.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::compute_output_shape_with(
    int (*extent)(int input, int kernel, int pad, int stride, int dilation)) {
  const int* kernel_shape_data = kernel_shape_.cpu_data();
  const int* stride_data = stride_.cpu_data();
  const int* pad_data = pad_.cpu_data();
  const int* dilation_data = dilation_.cpu_data();
  output_spatial_shape_.clear();
  for (int i = 0; i < num_spatial_axes_; ++i) {
    output_spatial_shape_.push_back(extent(input_shape(i + 1), kernel_shape_data[i], pad_data[i],
                                           stride_data[i], dilation_data[i]));
  }
}

// Overwrites output for one sample, without bias or rectifier. With skip_im2col the caller states
// that column_buffer_ already holds the columns of this input, so the depthwise and banded routes,
// which never fill that buffer, are passed over.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::forward_cpu_gemm(const Dtype* input, const Dtype* weights,
                                                   Dtype* output, bool skip_im2col) {
  // One input and one output channel per group: a direct pass over the
  // image, with none of the column transform's copies.
  if (depthwise_direct() && !skip_im2col) {
    forward_depthwise(input, weights, output, nullptr, false);
    return;
  }
  const Dtype* col_buff = input;
  if (!pointwise_) {
    // A column matrix far larger than the caches is built and consumed a
    // band of output rows at a time, so that it never travels to memory
    // (and the whole matrix is never allocated).
    if (!skip_im2col && !force_general_im2col_ && num_spatial_axes_ == 2 &&
        column_buffer_.count() > kBandThreshold) {
      forward_banded(input, weights, output);
      return;
    }
    // Storage that cannot be had comes back as null, and the product is then not run.
    col_buff = input_columns(input, !skip_im2col);
    if (!col_buff) return;
  }
  // For one group this multiplies outputs x kernel elements by kernel elements x positions, such
  // as 32 x 144 by 144 x 784 into 32 x 784. The zero beta makes the product replace what output
  // held.
  group_gemm(CblasNoTrans, CblasNoTrans, gemm_out_channels_ / group_, column_spatial_size_,
             group_kernel_size_, weights, group_weight_stride_, col_buff, group_column_stride_,
             Dtype(0), output, group_output_stride_);
}

// With transform false the buffer is returned as the last transform left it, which is right only
// if that was for the same input. The pointer is null if the storage is not available.
template <typename Dtype>
const Dtype* BaseConvolutionLayer<Dtype>::input_columns(const Dtype* input, bool transform) {
  Dtype* col = column_buffer_.mutable_cpu_data();
  if (col && transform) conv_im2col_cpu(input, col);
  return col;
}

// Runs one product per group and moves all three pointers by their own stride between groups. The
// strides are widened to size_t before they are multiplied, so an offset into a large blob does
// not overflow an int. A beta of 0 replaces c, and 1 adds to it.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::group_gemm(CBLAS_TRANSPOSE trans_a, CBLAS_TRANSPOSE trans_b,
                                             int m, int n, int k, const Dtype* a, int a_stride,
                                             const Dtype* b, int b_stride, Dtype beta, Dtype* c,
                                             int c_stride) {
  for (int g = 0; g < group_; ++g) {
    caffe_cpu_gemm<Dtype>(trans_a, trans_b, m, n, k, Dtype(1), a + static_cast<size_t>(a_stride) * g,
                          b + static_cast<size_t>(b_stride) * g, beta,
                          c + static_cast<size_t>(c_stride) * g);
  }
}

// Gives the same product as the whole column matrix, but split by output rows. A band writes only
// its own rows of the output planes, so the threads never write to the same element.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::forward_banded(const Dtype* input, const Dtype* weights,
                                                 Dtype* output) {
  using RowMat = Eigen::Matrix<Dtype, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  using Strided = Eigen::Map<RowMat, 0, Eigen::OuterStride<>>;
  const int* k = kernel_shape_.cpu_data();
  const int* p = pad_.cpu_data();
  const int* s = stride_.cpu_data();
  const int* d = dilation_.cpu_data();
  const int* shape = column_input_shape_.cpu_data();
  const int out_h = output_spatial_shape_[0], out_w = output_spatial_shape_[1];
  const long long rows_total = static_cast<long long>(group_kernel_size_) * group_;
  // One output row takes rows_total * out_w elements of columns, for example 288 * 28 = 8064. The
  // band holds as many such rows as fit in kBandColumns, and at least one, so that wide rows still
  // make progress.
  const int band_rows = static_cast<int>(std::max<long long>(
      1, kBandColumns / std::max<long long>(1, rows_total * out_w)));
  const int m = gemm_out_channels_ / group_;
  if (!band_buffer_.Reshape(std::vector<int>{static_cast<int>(rows_total), band_rows * out_w})) {
    return;
  }
  // Bands are independent: each is gathered and multiplied whole by one
  // thread, into that thread's own band of columns (the layer's buffer
  // serves the size check above).
  const long long bands = (out_h + band_rows - 1) / band_rows;
  const size_t band_size = static_cast<size_t>(rows_total) * band_rows * out_w;
  const double work = static_cast<double>(m) * group_ * group_kernel_size_ * column_spatial_size_;
  ParallelFor(bands, 1, work, [&](long long first, long long last) {
    thread_local std::vector<Dtype> buffer;
    try {
      if (buffer.size() < band_size) buffer.resize(band_size);
    } catch (const std::exception&) {
      return;
    }
    Dtype* col = buffer.data();
    for (long long band = first; band < last; ++band) {
      // With 28 output rows and bands of 10 there are three bands: rows 0 to 10, 10 to 20 and 20
      // to 28. The end is cut to out_h because the last band can be short.
      const int oh0 = static_cast<int>(band) * band_rows;
      const int oh1 = std::min(out_h, oh0 + band_rows);
      const int band_n = (oh1 - oh0) * out_w;
      im2col_rows_cpu(input, gemm_in_channels_, shape[1], shape[2], k[0], k[1], p[0], p[1],
                      s[0], s[1], d[0], d[1], oh0, oh1, col);
      for (int g = 0; g < group_; ++g) {
        Eigen::Map<const RowMat> a(weights + static_cast<size_t>(group_weight_stride_) * g, m,
                                   group_kernel_size_);
        // The columns are packed to the width of this band, so the offset of a group uses band_n.
        // Using the full band width would point past the data of a short last band.
        Eigen::Map<const RowMat> b(col + static_cast<size_t>(group_kernel_size_) * band_n * g,
                                   group_kernel_size_, band_n);
        // A row of c is one output channel, and channels lie a whole plane apart. The outer stride
        // is therefore column_spatial_size_ although only band_n elements of a row are written,
        // starting at output row oh0.
        Strided c(output + static_cast<size_t>(group_output_stride_) * g +
                      static_cast<size_t>(oh0) * out_w,
                  m, band_n, Eigen::OuterStride<>(column_spatial_size_));
        // noalias lets Eigen write the product straight into the output, with no temporary. That
        // is valid because the output overlaps neither the weights nor the band.
        c.noalias() = a * b;
      }
    }
  });
}

namespace {
// Weights packed for the blocked product, one per group; per thread, since
// they live only for one forward pass of one layer.
thread_local std::vector<blocked::PackedA> packed_weights;
// The same weights as stored, for the small-depth direct kernel, which asks
// first; null where the pass cannot take that kernel.
thread_local const float* direct_weights = nullptr;
}  // namespace

// Decides whether the packed product suits this layer and packs the weights for it. On true,
// forward_blocked must follow on the same thread, as the packed weights are thread-local, and
// before another layer packs its own. On false the caller has to take another route.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::prepare_blocked_forward(const Dtype* weights) {
  if constexpr (!std::is_same<Dtype, float>::value) {
    return false;
  } else {
    if (!blocked::Available() || reverse_dimensions() || depthwise_direct() || group_ < 1) {
      return false;
    }
    // A pointwise layer multiplies the input directly and needs no column transform. The others
    // must fit the two-axis transform, with strides of at least 1.
    if (!pointwise_) {
      if (force_general_im2col_ || num_spatial_axes_ != 2) return false;
      const int* s = stride_.cpu_data();
      if (s[0] < 1 || s[1] < 1) return false;
    }
    const int m = gemm_out_channels_ / group_;
    if (!blocked::Preferred(m, column_spatial_size_, group_kernel_size_)) return false;
    // Assigned on both outcomes, so a pointer left by another layer on this thread is cleared. It
    // points at the caller's weights without copying them, so they must stay in place until
    // forward_blocked is done.
    direct_weights =
        group_ == 1 && !pointwise_ && kernels::Active().direct_conv ? weights : nullptr;
    // The vector only grows. Entries beyond group_ may still hold another layer's weights, and are
    // not read, since the loops stop at group_.
    if (packed_weights.size() < static_cast<size_t>(group_)) {
      packed_weights.resize(static_cast<size_t>(group_));
    }
    for (int g = 0; g < group_; ++g) {
      if (!packed_weights[static_cast<size_t>(g)].Pack(
              false, m, group_kernel_size_,
              weights + static_cast<size_t>(group_weight_stride_) * g, group_kernel_size_)) {
        return false;
      }
    }
    return true;
  }
}

// Computes one sample with the bias and the rectifier handed to the kernels, so neither is to be
// applied again afterwards. It relies on prepare_blocked_forward having returned true for the same
// layer.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::forward_blocked(const Dtype* input, Dtype* output,
                                                  const Dtype* bias) {
  if constexpr (std::is_same<Dtype, float>::value) {
    const int m = gemm_out_channels_ / group_;
    const int* k = kernel_shape_.cpu_data();
    const int* p = pad_.cpu_data();
    const int* s = stride_.cpu_data();
    const int* d = dilation_.cpu_data();
    const int* shape = column_input_shape_.cpu_data();
    if (direct_weights) {
      const kernels::DirectConvArgs args{input, direct_weights, bias, output,
                                         shape[0], shape[1], shape[2], m,
                                         output_spatial_shape_[0], output_spatial_shape_[1],
                                         k[0], k[1], p[0], p[1], s[0], s[1], d[0], d[1],
                                         rectify_, rectify_slope_};
      // The direct kernel may decline the arguments by returning false. The weights were packed in
      // any case, so the packed product below can take over.
      if (kernels::Active().direct_conv(args)) return;
    }
    // Above the threshold the column matrix is not built. The product is given a description of
    // the image instead and takes its columns from there, which keeps column_buffer_ out of use.
    const bool gather = !pointwise_ && column_buffer_.count() > kGatherThreshold;
    const float* columns = input;
    if (!pointwise_ && !gather) {
      columns = input_columns(input, true);
      if (!columns) return;
    }
    const int channels = gemm_in_channels_ / group_;
    for (int g = 0; g < group_; ++g) {
      const blocked::PackedA& a = packed_weights[static_cast<size_t>(g)];
      // The bias has one value per output channel, so group g starts at m * g: with 64 outputs in
      // 2 groups, group 1 starts at entry 32.
      const blocked::Output out{output + static_cast<size_t>(group_output_stride_) * g,
                                column_spatial_size_,
                                1.f,
                                0.f,
                                bias ? bias + static_cast<size_t>(m) * g : nullptr,
                                rectify_,
                                rectify_slope_};
      if (gather) {
        // The image of a group starts after the channels of the groups before it: with 16 channels
        // of 28 x 28 per group, group 1 starts at element 12,544.
        const blocked::ConvImage image{
            input + static_cast<size_t>(channels) * shape[1] * shape[2] * g,
            channels, shape[1], shape[2], k[0], k[1], p[0], p[1], s[0], s[1], d[0], d[1],
            output_spatial_shape_[0], output_spatial_shape_[1]};
        blocked::Gemm(a, image, out);
      } else {
        // This serves both the built columns and the pointwise input. For a kernel of one element,
        // group_column_stride_ equals the size of one group's input planes, so the same offset is
        // right in both cases.
        blocked::Gemm(a, false, column_spatial_size_,
                      columns + static_cast<size_t>(group_column_stride_) * g,
                      column_spatial_size_, out);
      }
    }
  }
}

// Accepts a single group with a 3 x 3 kernel, stride 1 and dilation 1 on two spatial axes, in
// float, while Winograd is switched on. On true the transformed weights and the geometry are
// stored for forward_winograd.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::prepare_winograd_forward(const Dtype* weights) {
  if constexpr (!std::is_same<Dtype, float>::value) {
    return false;
  } else {
    if (!Caffe::winograd() || reverse_dimensions() || force_general_im2col_ ||
        num_spatial_axes_ != 2 || group_ != 1) {
      return false;
    }
    const int* k = kernel_shape_.cpu_data();
    const int* s = stride_.cpu_data();
    const int* d = dilation_.cpu_data();
    if (k[0] != 3 || k[1] != 3 || s[0] != 1 || s[1] != 1 || d[0] != 1 || d[1] != 1) return false;
    const int* p = pad_.cpu_data();
    const winograd::Geometry g{channels_,  input_shape(1), input_shape(2),
                               num_output_, p[0],           p[1],
                               output_spatial_shape_[0], output_spatial_shape_[1]};
    // A tile of 0 means that no tile size is chosen for this geometry, and the caller falls back
    // to another route. The geometry is stored only after the weights have been prepared, so the
    // two belong together.
    const int tile = winograd::ChooseTile(g);
    if (tile == 0 || !winograd_weights_.Prepare(tile, num_output_, channels_, weights)) {
      return false;
    }
    winograd_geometry_ = g;
    return true;
  }
}

// Reads the weights and geometry left by the last successful prepare_winograd_forward, so that
// call must have been for the current weights and shape. For types other than float the body is
// empty.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::forward_winograd(const Dtype* input, Dtype* output,
                                                   const Dtype* bias) {
  if constexpr (std::is_same<Dtype, float>::value) {
    winograd::Forward(winograd_weights_, winograd_geometry_, input, bias, rectify_, rectify_slope_,
                      output);
  }
}

// Applies the rectifier to one whole output sample, for routes that do not do so themselves. It
// does nothing unless rectify_ is set.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::rectify_sample(Dtype* output) {
  if (!rectify_) return;
  rectify_range(output, static_cast<size_t>(top_sample_size_));
}

template <typename Dtype>
void BaseConvolutionLayer<Dtype>::rectify_range(Dtype* output, size_t n) {
  const Dtype slope = rectify_slope_;
  for (size_t i = 0; i < n; ++i) {
    // One of the two terms is zero for any number. With slope 0.1, an input of 3 gives 3 + 0 = 3
    // and -2 gives 0 + 0.1 * -2 = -0.2; slope 0 cuts negative values to zero.
    output[i] = std::max(output[i], Dtype(0)) + slope * std::min(output[i], Dtype(0));
  }
}

// Computes a reversed layer's forward pass a few output channels at a time: product, scatter, then
// bias. It returns false before touching output when the layer or the slab size does not suit, and
// the caller must then use another route. The rectifier is not applied here.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::forward_deconv_pieces(const Dtype* input, const Dtype* weights,
                                                        Dtype* output, const Dtype* bias) {
  if (!reverse_dimensions() || pointwise_ || force_general_im2col_ || num_spatial_axes_ != 2 ||
      group_ < 1) {
    return false;
  }
  const int* k = kernel_shape_.cpu_data();
  const int* p = pad_.cpu_data();
  const int* s = stride_.cpu_data();
  const int* d = dilation_.cpu_data();
  const int* shape = column_input_shape_.cpu_data();
  const int window = k[0] * k[1];
  const int per_group = gemm_in_channels_ / group_;  // output channels of a group
  const int depth = gemm_out_channels_ / group_;     // input channels of a group
  const int columns = column_spatial_size_;
  const size_t plane = static_cast<size_t>(shape[1]) * shape[2];
  // About 32 rows of columns a piece (whole tiles of the product, and
  // pieces enough for the cores), in a slab that stays in the cache with
  // the input until it is scattered. A larger slab (a large input plane)
  // would leave the cache anyway: the whole product then runs at once,
  // spread over the threads by columns, and only the scatter by channels.
  // (bench/caffe/conv_bench: 4 x 4 / 2 at 28 x 28, 64 to 32 channels, a
  // tenth faster on one thread and a third on all cores than the whole
  // product; 2 x 2 / 2 at 56 x 56 is faster as a whole.)
  const int channels_per_piece = std::max(1, std::min(per_group, (32 + window - 1) / window));
  // The slab is counted in 64 bits before anything is allocated. Two channels of a 4 x 4 kernel at
  // 28 x 28 positions take 2 * 16 * 784 = 25,088 elements.
  if (static_cast<long long>(channels_per_piece) * window * columns > kDeconvSlabFloats) {
    return false;
  }
  // Rounded up, so a short last piece covers the remainder. A 4 x 4 kernel gives (32 + 15) / 16 =
  // 2 channels a piece, and 32 output channels in a group make 16 pieces.
  const int pieces_per_group = (per_group + channels_per_piece - 1) / channels_per_piece;
  const long long pieces = static_cast<long long>(pieces_per_group) * group_;
  const size_t slab = static_cast<size_t>(channels_per_piece) * window * columns;
  const double work = static_cast<double>(group_kernel_size_) * group_ * columns * depth;
  ParallelFor(pieces, 1, work, [&](long long first, long long last) {
    thread_local std::vector<Dtype> buffer;
    try {
      if (buffer.size() < slab) buffer.resize(slab);
    } catch (const std::exception&) {
      return;
    }
    for (long long piece = first; piece < last; ++piece) {
      // Pieces are numbered group by group and none crosses a group boundary. With 16 pieces per
      // group and 2 channels a piece, piece 18 is group 1 with c0 = 2 * 2 = 4.
      const int g = static_cast<int>(piece / pieces_per_group);
      const int c0 = static_cast<int>(piece % pieces_per_group) * channels_per_piece;
      const int n = std::min(channels_per_piece, per_group - c0);
      const int rows = n * window;
      // Rows [c0 window, (c0 + n) window) of transpose(weights of g) x input of g.
      const Dtype* a = weights + static_cast<size_t>(group_weight_stride_) * g +
                       static_cast<size_t>(c0) * window;
      // In a reversed layer the input has gemm_out_channels_ channels, so the stride named for the
      // output steps through the input here.
      const Dtype* b = input + static_cast<size_t>(group_output_stride_) * g;
      bool done = false;
      if constexpr (std::is_same<Dtype, float>::value) {
        // Packed once for the piece: the product would pack it again for
        // each block of columns it cuts the slab into.
        thread_local blocked::PackedA packed;
        // If the packed product is not preferred or the packing fails, done stays false and the
        // Eigen product below fills the same buffer.
        if (blocked::Preferred(rows, columns, depth) &&
            packed.Pack(true, rows, depth, a, group_kernel_size_)) {
          blocked::Gemm(packed, false, columns, b, columns,
                        blocked::Output{buffer.data(), columns, 1.f, 0.f, nullptr});
          done = true;
        }
      }
      if (!done) {
        using RowMat = Eigen::Matrix<Dtype, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
        // The map picks rows columns out of weight rows that are group_kernel_size_ long, hence
        // the outer stride. It is depth x rows, and its transpose gives the rows x depth factor of
        // the product.
        Eigen::Map<const RowMat, 0, Eigen::OuterStride<>> wa(a, depth, rows,
                                                             Eigen::OuterStride<>(group_kernel_size_));
        Eigen::Map<const RowMat> wb(b, depth, columns);
        Eigen::Map<RowMat> wc(buffer.data(), rows, columns);
        wc.noalias() = wa.transpose() * wb;
      }
      const int channel = g * per_group + c0;
      Dtype* planes = output + plane * channel;
      col2im_cpu(buffer.data(), n, shape[1], shape[2], k[0], k[1], p[0], p[1], s[0], s[1], d[0],
                 d[1], planes);
      // The bias waits until the windows have been scattered. Overlapping windows add up in a
      // pixel, and the bias must enter each pixel once, not once per window.
      if (!bias) continue;
      for (int c = 0; c < n; ++c) {
        const Dtype bc = bias[channel + c];
        Dtype* row = planes + plane * c;
        for (size_t i = 0; i < plane; ++i) row[i] += bc;
      }
    }
  });
  return true;
}

// Multiplies the bias as a column by the row of ones, which spreads each value over its output
// plane. The beta of 1 adds this to what output holds, so it must run after the product. Reshape
// has to have filled bias_ones_.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::forward_cpu_bias(Dtype* output, const Dtype* bias) {
  caffe_cpu_gemm<Dtype>(CblasNoTrans, CblasNoTrans, num_output_, top_spatial_size_, 1, Dtype(1),
                        bias, bias_ones_.cpu_data(), Dtype(1), output);
}

// Reads output and writes input: the transposed weights turn output into columns, which are then
// scattered into the image. A pointwise layer needs no scatter, so the product goes straight into
// input. A null bias adds nothing.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::backward_cpu_gemm(const Dtype* output, const Dtype* weights,
                                                    Dtype* input, const Dtype* bias) {
  Dtype* col_buff = input;
  if (!pointwise_) {
    col_buff = column_buffer_.mutable_cpu_data();
    if (!col_buff) return;
  }
  group_gemm(CblasTrans, CblasNoTrans, group_kernel_size_, column_spatial_size_,
             gemm_out_channels_ / group_, weights, group_weight_stride_, output,
             group_output_stride_, Dtype(0), col_buff, group_column_stride_);
  // A pointwise layer never calls the scatter, and the general scatter reports false. In both
  // cases the bias is still due and the next line adds it.
  const bool bias_added = !pointwise_ && conv_col2im_cpu(col_buff, input, bias);
  if (bias && !bias_added) forward_cpu_bias(input, bias);
}

// Multiplies output by the transposed columns of input, for example 32 x 784 by 784 x 144 into a
// 32 x 144 weight block per group. The beta of 1 adds to weights, so results from several samples
// accumulate and the caller must clear them first. Unless pointwise, it overwrites column_buffer_.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::weight_cpu_gemm(const Dtype* input, const Dtype* output,
                                                  Dtype* weights) {
  const Dtype* col_buff = input;
  if (!pointwise_) {
    col_buff = input_columns(input, true);
    if (!col_buff) return;
  }
  group_gemm(CblasNoTrans, CblasTrans, gemm_out_channels_ / group_, group_kernel_size_,
             column_spatial_size_, output, group_output_stride_, col_buff, group_column_stride_,
             Dtype(1), weights, group_weight_stride_);
}

// Multiplying by the row of ones sums each output plane into its bias entry: a plane of 1, 2, 3, 4
// adds 10. The result is added to what bias already holds.
template <typename Dtype>
void BaseConvolutionLayer<Dtype>::backward_cpu_bias(Dtype* bias, const Dtype* input) {
  caffe_cpu_gemv<Dtype>(CblasNoTrans, num_output_, top_spatial_size_, Dtype(1), input,
                        bias_ones_.cpu_data(), Dtype(1), bias);
}

// Runs the depthwise pass with bias and rectifier included, so a caller that gets true has nothing
// left to apply. False means that output has not been touched.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::forward_direct(const Dtype* input, const Dtype* weights,
                                                 Dtype* output, const Dtype* bias) {
  if (!depthwise_direct()) return false;
  forward_depthwise(input, weights, output, bias, rectify_);
  return true;
}

// True when every channel forms a group of its own and yields one output. A layer with a single
// channel is left to the other routes by the group_ > 1 test.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::depthwise_direct() {
  return !reverse_dimensions() && !force_general_im2col_ && num_spatial_axes_ == 2 &&
         group_ > 1 && group_ == channels_ && group_ == num_output_;
}

namespace {

// The reference path rounds the product and the sum apart, whatever the
// build machine (the engine is built with -ffp-contract=off).
template <typename T>
inline T madd(T a, T b, T c) {
  return a * b + c;
}

}  // namespace

template <typename Dtype>
void BaseConvolutionLayer<Dtype>::forward_depthwise(const Dtype* input, const Dtype* weights,
                                                    Dtype* output, const Dtype* bias,
                                                    bool rectify) {
  const int* k = kernel_shape_.cpu_data();
  const size_t out_plane =
      static_cast<size_t>(output_spatial_shape_[0]) * output_spatial_shape_[1];
  // Channels are independent: the planes are cut into pieces of whole
  // channels, each computed in full by one thread.
  const long long grain = GrainFor(channels_, 64, 1);
  const double work = static_cast<double>(channels_) * out_plane * k[0] * k[1];
  ParallelFor(channels_, grain, work, [&](long long c_begin, long long c_end) {
    // A true result means that the rectifier has already run on these channels. Otherwise it is
    // applied here, to the planes of this piece alone, so no other thread's output is touched and
    // nothing is rectified twice.
    if (!forward_depthwise_channels(input, weights, output, bias, rectify, static_cast<int>(c_begin),
                                    static_cast<int>(c_end)) &&
        rectify) {
      rectify_range(output + out_plane * static_cast<size_t>(c_begin),
                    out_plane * static_cast<size_t>(c_end - c_begin));
    }
  });
}

// Computes channels c_begin up to but not including c_end. The result does not report success: it
// says whether the rectifier has been applied, and the caller applies it if not.
template <typename Dtype>
bool BaseConvolutionLayer<Dtype>::forward_depthwise_channels(const Dtype* input,
                                                             const Dtype* weights, Dtype* output,
                                                             const Dtype* bias, bool rectify,
                                                             int c_begin, int c_end) {
  const int* k = kernel_shape_.cpu_data();
  const int* p = pad_.cpu_data();
  const int* s = stride_.cpu_data();
  const int* d = dilation_.cpu_data();
  const int height = input_shape(1), width = input_shape(2);
  const int out_h = output_spatial_shape_[0], out_w = output_spatial_shape_[1];
  const int kh_n = k[0], kw_n = k[1];
  const int stride_w = s[1];
  const size_t in_plane = static_cast<size_t>(height) * width;
  const size_t out_plane = static_cast<size_t>(out_h) * out_w;
  if constexpr (std::is_same<Dtype, float>::value) {
    const kernels::Kernels& kernels = kernels::Active();
    if (kernels.depthwise) {
      const size_t window = static_cast<size_t>(kh_n) * kw_n;
      // The pointers are moved to the first channel of the piece, so the kernel counts its
      // channels from zero.
      const kernels::DepthwiseArgs args{input + in_plane * c_begin,
                                        weights + window * c_begin,
                                        bias ? bias + c_begin : nullptr,
                                        output + out_plane * c_begin,
                                        c_end - c_begin, height, width, out_h, out_w, kh_n, kw_n,
                                        p[0], p[1], s[0], s[1], d[0], d[1],
                                        rectify, static_cast<float>(rectify_slope_)};
      // The kernel can decline by returning false, and the loops below then compute the same
      // channels. If it accepts, it was given the rectifier setting, so rectify is also the answer
      // to whether that was applied.
      if (kernels.depthwise(args)) return rectify;
    }
  }
  // Per kernel column, the input column of output column 0.
  std::vector<long long> first(static_cast<size_t>(kw_n));
  for (int kw = 0; kw < kw_n; ++kw) {
    // With pad 1, dilation 1 and three kernel columns the values are -1, 0 and 1; a negative one
    // lies in the left padding.
    first[static_cast<size_t>(kw)] = -static_cast<long long>(p[1]) + static_cast<long long>(kw) * d[1];
  }
  // Scratch that valid_rows fills again for each output row. The entries below its returned count
  // are good until the next call.
  std::vector<const Dtype*> rows(static_cast<size_t>(kh_n));
  std::vector<const Dtype*> row_weights(static_cast<size_t>(kh_n));
  // The kernel rows that fall inside the image for output row oh; rows in
  // the padding add nothing and are skipped.
  auto valid_rows = [&](const Dtype* in_c, const Dtype* w_c, int oh) {
    int n_rows = 0;
    for (int kh = 0; kh < kh_n; ++kh) {
      // With stride 1, pad 1 and a 3-row kernel, output row 0 maps to input rows -1, 0 and 1. The
      // first is skipped, so two rows are returned, each stored at the same index as its weights.
      const long long ih = static_cast<long long>(oh) * s[0] - p[0] + static_cast<long long>(kh) * d[0];
      if (ih < 0 || ih >= height) continue;
      rows[static_cast<size_t>(n_rows)] = in_c + static_cast<size_t>(ih) * width;
      row_weights[static_cast<size_t>(n_rows)] = w_c + static_cast<size_t>(kh) * kw_n;
      ++n_rows;
    }
    return n_rows;
  };
  // Any geometry, from the definition: every output adds its taps in
  // kernel order (the rows inside the image, then the columns inside it),
  // then the bias. The taps run as whole output rows, one kernel tap at a
  // time over the outputs whose input column it reaches, so that the
  // compiler's vectors carry the loop; each output still sees its taps in
  // the same order.
  if (stride_w < 1) {
    // A zero stride has one output column (no row of outputs to sweep).
    for (int c = c_begin; c < c_end; ++c) {
      const Dtype* in_c = input + in_plane * c;
      const Dtype* w_c = weights + static_cast<size_t>(kh_n) * kw_n * c;
      Dtype* out_c = output + out_plane * c;
      for (int oh = 0; oh < out_h; ++oh) {
        Dtype* out_row = out_c + static_cast<size_t>(oh) * out_w;
        const int n_rows = valid_rows(in_c, w_c, oh);
        for (int ow = 0; ow < out_w; ++ow) {
          Dtype acc = 0;
          for (int r = 0; r < n_rows; ++r) {
            for (int kw = 0; kw < kw_n; ++kw) {
              const long long iw =
                  first[static_cast<size_t>(kw)] + static_cast<long long>(ow) * stride_w;
              // Taps in the left or right padding add nothing, just as with the rows.
              if (iw < 0 || iw >= width) continue;
              acc = madd(row_weights[static_cast<size_t>(r)][kw], rows[static_cast<size_t>(r)][iw],
                         acc);
            }
          }
          out_row[ow] = bias ? acc + bias[c] : acc;
        }
      }
    }
    // The rectifier was not applied here, so the caller has to do it.
    return false;
  }
  // Per kernel column, the outputs [lo, hi) whose input column lies inside
  // the row.
  std::vector<int> lo(static_cast<size_t>(kw_n)), hi(static_cast<size_t>(kw_n));
  for (int kw = 0; kw < kw_n; ++kw) {
    const long long f = first[static_cast<size_t>(kw)];
    // Rounded up to the first output whose column is not negative. For width 5, pad 1, stride 2
    // and kernel column 0, f is -1: from is (1 + 1) / 2 = 1 and to is (4 + 1) / 2 + 1 = 3, so
    // outputs 1 and 2 read columns 1 and 3.
    const long long from = f >= 0 ? 0 : (-f + stride_w - 1) / stride_w;
    const long long to = f > width - 1LL ? 0 : (width - 1LL - f) / stride_w + 1;
    lo[static_cast<size_t>(kw)] = static_cast<int>(std::min<long long>(from, out_w));
    // Both ends are held to out_w, and hi is never below lo, so a kernel column that reaches no
    // input gives an empty range.
    hi[static_cast<size_t>(kw)] =
        static_cast<int>(std::max<long long>(lo[static_cast<size_t>(kw)], std::min<long long>(to, out_w)));
  }
  // Holds one output row while its taps are summed. It is shared by all rows and channels of this
  // call, so it is cleared before each row.
  std::vector<Dtype> acc(static_cast<size_t>(out_w));
  for (int c = c_begin; c < c_end; ++c) {
    const Dtype* in_c = input + in_plane * c;
    const Dtype* w_c = weights + static_cast<size_t>(kh_n) * kw_n * c;
    Dtype* out_c = output + out_plane * c;
    for (int oh = 0; oh < out_h; ++oh) {
      Dtype* out_row = out_c + static_cast<size_t>(oh) * out_w;
      const int n_rows = valid_rows(in_c, w_c, oh);
      std::fill(acc.begin(), acc.end(), Dtype(0));
      Dtype* a = acc.data();
      for (int r = 0; r < n_rows; ++r) {
        for (int kw = 0; kw < kw_n; ++kw) {
          const Dtype w = row_weights[static_cast<size_t>(r)][kw];
          const int from = lo[static_cast<size_t>(kw)], to = hi[static_cast<size_t>(kw)];
          const Dtype* row = rows[static_cast<size_t>(r)];
          const long long f = first[static_cast<size_t>(kw)];
          // At stride 1 the input is read from consecutive elements, and the loop is kept apart
          // without the multiplication. f may be negative, but f + ow is inside the row for all
          // outputs from lo up to hi.
          if (stride_w == 1) {
            for (int ow = from; ow < to; ++ow) a[ow] = madd(w, row[f + ow], a[ow]);
          } else {
            for (int ow = from; ow < to; ++ow) {
              a[ow] = madd(w, row[f + static_cast<long long>(ow) * stride_w], a[ow]);
            }
          }
        }
      }
      // The bias is added after all taps, which keeps the order of additions the same as in the
      // zero-stride loop.
      if (bias) {
        for (int ow = 0; ow < out_w; ++ow) out_row[ow] = a[ow] + bias[c];
      } else {
        for (int ow = 0; ow < out_w; ++ow) out_row[ow] = a[ow];
      }
    }
  }
  return false;
}

// The method bodies are defined in this source file, so other sources can link only against the
// types instantiated here.
INSTANTIATE_CLASS(BaseConvolutionLayer);

}  // namespace caffe
