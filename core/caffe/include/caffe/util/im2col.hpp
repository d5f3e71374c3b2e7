// The column transforms behind every convolution: im2col lays the sliding
// windows of a multi-channel image out as the rows of a column matrix, so
// that a convolution becomes one matrix product; col2im is its adjoint and
// adds every column entry back onto the image position it came from.
//
// Column matrix layout: row r belongs to channel r / kernel_size and to the
// kernel offset r % kernel_size (last spatial axis fastest); the column is
// the output position in row-major order. For two axes:
//   r = (c * kernel_h + kh) * kernel_w + kw,   column = oh * output_w + ow.
#ifndef CAFFE_UTIL_IM2COL_HPP_
#define CAFFE_UTIL_IM2COL_HPP_

namespace caffe {

// Output extent of one spatial axis of a convolution:
//   (input + 2 * pad - (dilation * (kernel - 1) + 1)) / stride + 1
// with the division truncating towards zero. The last input positions that
// do not fill a whole window are left out. A zero stride makes the quotient
// 0 (extent 1) rather than a trap. Computed in 64 bits and clamped to the
// int range, so absurd records cannot overflow.
int conv_output_extent(int input, int kernel, int pad, int stride, int dilation);

// Output extent of the transposed convolution of one spatial axis:
//   stride * (input - 1) + dilation * (kernel - 1) + 1 - 2 * pad
int deconv_output_extent(int input, int kernel, int pad, int stride, int dilation);

// Two spatial axes. The column buffer must hold
// channels * kernel_h * kernel_w * output_h * output_w elements, the output
// extents being those of conv_output_extent. Nothing is written when an
// extent is below 1.
template <typename Dtype>
void im2col_cpu(const Dtype* data_im, int channels, int height, int width, int kernel_h,
                int kernel_w, int pad_h, int pad_w, int stride_h, int stride_w, int dilation_h,
                int dilation_w, Dtype* data_col);

// Sets the channels * height * width image to zero, then adds every column
// entry whose position lies inside the image onto it.
template <typename Dtype>
void col2im_cpu(const Dtype* data_col, int channels, int height, int width, int kernel_h,
                int kernel_w, int pad_h, int pad_w, int stride_h, int stride_w, int dilation_h,
                int dilation_w, Dtype* data_im);

// Any number of spatial axes. im_shape: channels, then the image extents;
// col_shape: channels * kernel size, then the output extents; kernel_shape,
// pad, stride, dilation: one entry per spatial axis.
//
// An output extent below 1 fails the check "(d_iter[d_i]) < (d_max)" once;
// the transform then writes nothing (col2im still clears the image), since
// the column buffer of such a shape holds no elements.
template <typename Dtype>
void im2col_nd_cpu(const Dtype* data_im, int num_spatial_axes, const int* im_shape,
                   const int* col_shape, const int* kernel_shape, const int* pad,
                   const int* stride, const int* dilation, Dtype* data_col);

template <typename Dtype>
void col2im_nd_cpu(const Dtype* data_col, int num_spatial_axes, const int* im_shape,
                   const int* col_shape, const int* kernel_shape, const int* pad,
                   const int* stride, const int* dilation, Dtype* data_im);

// The shared body of both general forms: im2col when `im2col` is true
// (data_input is the image), col2im otherwise (data_input is the column
// buffer).
template <typename Dtype>
void im2col_nd_core_cpu(const Dtype* data_input, bool im2col, int num_spatial_axes,
                        const int* im_shape, const int* col_shape, const int* kernel_shape,
                        const int* pad, const int* stride, const int* dilation,
                        Dtype* data_output);

}  // namespace caffe

#endif  // CAFFE_UTIL_IM2COL_HPP_
