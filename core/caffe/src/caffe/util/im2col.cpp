/*
 * Computes convolution output sizes and converts between an image and its column buffer, where
 * each row holds one channel and kernel offset and each column one output position. The im2col
 * direction copies pixels and writes zeros for padding; col2im zeroes the image and adds each
 * entry back to the pixel it came from, so overlapping windows accumulate. For positive horizontal
 * strides the 2D versions get the valid range of each kernel column from plan_axis and run over it
 * without per-pixel tests, while the N-dimensional core tests each position. Both use the same
 * buffer layout.
 */
#include "caffe/util/im2col.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "caffe/common.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

namespace {

int clamp_to_int(long long v) {
  return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

// The positions o in [0, extent) whose input coordinate first + o * stride
// lies in [0, size), as a half-open range [lo, hi). Only meaningful for a
// positive stride.
struct Span {
  int lo;
  int hi;
};
// lo is -first / stride rounded up; hi is one past the last position whose coordinate is at most
// size - 1. With first = -1, stride 2, size 5 and extent 3, lo = (1 + 1) / 2 = 1 and hi = (4 + 1)
// / 2 + 1 = 3, so positions 1 and 2 read coordinates 1 and 3.
Span valid_span(long long first, int stride, int size, int extent) {
  long long lo = first >= 0 ? 0 : (-first + stride - 1) / stride;
  long long hi = first > size - 1LL ? 0 : (size - 1LL - first) / stride + 1;
  // The clamps give 0 <= lo <= hi <= extent, so the stretches before lo, inside, and from hi on
  // cover a row exactly once even when the range is empty.
  lo = std::min<long long>(lo, extent);
  hi = std::max(lo, std::min<long long>(hi, extent));
  return {static_cast<int>(lo), static_cast<int>(hi)};
}

// Per kernel offset of one axis: the first input coordinate and the valid
// output range. A stride below 1 gets an empty range, and the caller falls
// back to testing every element.
struct AxisPlan {
  long long first;
  Span span;
};
std::vector<AxisPlan> plan_axis(int kernel, int pad, int stride, int dilation, int size,
                                int extent) {
  std::vector<AxisPlan> plan(static_cast<size_t>(std::max(kernel, 0)));
  for (int k = 0; k < kernel; ++k) {
    // With pad 1 and dilation 2, offsets k = 0, 1, 2 start at coordinates -1, 1, 3.
    const long long first = -static_cast<long long>(pad) + static_cast<long long>(k) * dilation;
    plan[static_cast<size_t>(k)] = {first, stride > 0 ? valid_span(first, stride, size, extent)
                                                      : Span{0, 0}};
  }
  return plan;
}

inline bool inside(long long coord, int size) { return coord >= 0 && coord < size; }

}  // namespace

// Input 5, kernel 3, pad 1, stride 2, dilation 1 gives (5 + 2 - 3) / 2 + 1 = 3. Because the
// division truncates, a span just below zero still yields 1: input 2, kernel 5, no pad, stride 4
// gives -3 / 4 = 0, plus 1. Results below 1 are possible, and the 2D conversions treat them as
// empty.
int conv_output_extent(int input, int kernel, int pad, int stride, int dilation) {
  const long long span = static_cast<long long>(input) + 2LL * pad -
                         (static_cast<long long>(dilation) * (kernel - 1LL) + 1);
  const long long quotient = stride == 0 ? 0 : span / stride;  // truncates towards zero
  return clamp_to_int(quotient + 1);
}

// Reverses conv_output_extent: input 3 with kernel 3, pad 1, stride 2, dilation 1 gives 2 * 2 + 2
// + 1 - 2 = 5. Convolving extents 5 and 6 both give 3, and this returns the smaller.
int deconv_output_extent(int input, int kernel, int pad, int stride, int dilation) {
  const long long out = static_cast<long long>(stride) * (input - 1LL) +
                        static_cast<long long>(dilation) * (kernel - 1LL) + 1 - 2LL * pad;
  return clamp_to_int(out);
}

// Writes only output rows [oh_begin, oh_end), clamped to the real height and packed without gaps:
// each kernel offset takes (oh_end - oh_begin) * output_w elements, not a full-height block.
// data_col is sized for that band, and it is left untouched when the band is empty.
template <typename Dtype>
void im2col_rows_cpu(const Dtype* data_im, int channels, int height, int width, int kernel_h,
                     int kernel_w, int pad_h, int pad_w, int stride_h, int stride_w,
                     int dilation_h, int dilation_w, int oh_begin, int oh_end, Dtype* data_col) {
  const int full_h = conv_output_extent(height, kernel_h, pad_h, stride_h, dilation_h);
  const int output_w = conv_output_extent(width, kernel_w, pad_w, stride_w, dilation_w);
  oh_begin = std::max(oh_begin, 0);
  oh_end = std::min(oh_end, full_h);
  if (oh_end <= oh_begin || output_w < 1 || channels <= 0 || kernel_h <= 0 || kernel_w <= 0) return;
  // Only the horizontal axis is planned; vertical positions are tested once per row, since a row
  // outside the image is handled as a whole.
  const std::vector<AxisPlan> cols = plan_axis(kernel_w, pad_w, stride_w, dilation_w, width,
                                               output_w);
  const size_t plane = static_cast<size_t>(height) * static_cast<size_t>(width);
  const size_t ow_n = static_cast<size_t>(output_w);
  for (int c = 0; c < channels; ++c, data_im += plane) {
    for (int kh = 0; kh < kernel_h; ++kh) {
      const long long ih0 = -static_cast<long long>(pad_h) + static_cast<long long>(kh) * dilation_h;
      for (int kw = 0; kw < kernel_w; ++kw) {
        const AxisPlan& cp = cols[static_cast<size_t>(kw)];
        for (int oh = oh_begin; oh < oh_end; ++oh) {
          const long long ih = ih0 + static_cast<long long>(oh) * stride_h;
          if (!inside(ih, height)) {
            // A row in the vertical padding is all zeros, and data_col still has to advance
            // because later rows are written relative to it.
            std::fill(data_col, data_col + ow_n, Dtype(0));
            data_col += ow_n;
            continue;
          }
          const Dtype* row = data_im + static_cast<size_t>(ih) * static_cast<size_t>(width);
          // The plan holds empty ranges for such strides, so each coordinate is tested instead.
          if (stride_w <= 0) {
            for (int ow = 0; ow < output_w; ++ow) {
              const long long iw = cp.first + static_cast<long long>(ow) * stride_w;
              data_col[ow] = inside(iw, width) ? row[iw] : Dtype(0);
            }
          } else {
            const int lo = cp.span.lo;
            const int hi = cp.span.hi;
            std::fill(data_col, data_col + lo, Dtype(0));
            const Dtype* src = row + (cp.first + static_cast<long long>(lo) * stride_w);
            // At stride 1 neighbouring outputs come from neighbouring pixels, so the valid stretch
            // is one block copy.
            if (stride_w == 1) {
              if (hi > lo) std::memcpy(data_col + lo, src, sizeof(Dtype) * static_cast<size_t>(hi - lo));
            } else {
              for (int ow = lo; ow < hi; ++ow, src += stride_w) data_col[ow] = *src;
            }
            std::fill(data_col + hi, data_col + output_w, Dtype(0));
          }
          data_col += ow_n;
        }
      }
    }
  }
}

template <typename Dtype>
void im2col_cpu(const Dtype* data_im, int channels, int height, int width, int kernel_h,
                int kernel_w, int pad_h, int pad_w, int stride_h, int stride_w, int dilation_h,
                int dilation_w, Dtype* data_col) {
  // INT_MAX is cut down to the real output height, so this covers all rows.
  im2col_rows_cpu(data_im, channels, height, width, kernel_h, kernel_w, pad_h, pad_w, stride_h,
                  stride_w, dilation_h, dilation_w, 0, INT_MAX, data_col);
}

// The adjoint of im2col_cpu, not its inverse: a pixel covered by several windows ends up as the
// sum of their entries. Buffer entries that stand for padding are skipped.
template <typename Dtype>
void col2im_cpu(const Dtype* data_col, int channels, int height, int width, int kernel_h,
                int kernel_w, int pad_h, int pad_w, int stride_h, int stride_w, int dilation_h,
                int dilation_w, Dtype* data_im) {
  const long long total = static_cast<long long>(channels) * height * width;
  // The scatter only adds, so the image has to start from zero; this comes ahead of the early
  // return because an empty output still calls for a cleared image.
  if (total > 0 && total <= INT_MAX) caffe_set(static_cast<int>(total), Dtype(0), data_im);
  const int output_h = conv_output_extent(height, kernel_h, pad_h, stride_h, dilation_h);
  const int output_w = conv_output_extent(width, kernel_w, pad_w, stride_w, dilation_w);
  if (output_h < 1 || output_w < 1 || channels <= 0 || kernel_h <= 0 || kernel_w <= 0) return;
  const std::vector<AxisPlan> cols = plan_axis(kernel_w, pad_w, stride_w, dilation_w, width,
                                               output_w);
  const size_t plane = static_cast<size_t>(height) * static_cast<size_t>(width);
  const size_t ow_n = static_cast<size_t>(output_w);
  const size_t col_plane = static_cast<size_t>(output_h) * ow_n;
  if (stride_w == 2 && dilation_w == 1) {
    // Kernel columns kw and kw + 1 land on neighbouring image columns: a
    // pair is added as one interleaved run (which the compiler's vectors
    // carry). Each image element still receives its terms in the order
    // of the loops below (kernel row, then kernel column), so the sums are
    // those of the plain scatter.
    for (int c = 0; c < channels; ++c, data_im += plane) {
      for (int kh = 0; kh < kernel_h; ++kh) {
        const long long ih0 = -static_cast<long long>(pad_h) + static_cast<long long>(kh) * dilation_h;
        for (int kw = 0; kw < kernel_w; kw += 2) {
          const bool pair = kw + 1 < kernel_w;
          const AxisPlan& a = cols[static_cast<size_t>(kw)];
          // An unpaired last column has only a; b then refers to the same plan and is not used.
          const AxisPlan& b = cols[static_cast<size_t>(pair ? kw + 1 : kw)];
          const Dtype* col_a = data_col;
          const Dtype* col_b = data_col + col_plane;
          for (int oh = 0; oh < output_h; ++oh, col_a += ow_n, col_b += ow_n) {
            const long long ih = ih0 + static_cast<long long>(oh) * stride_h;
            if (!inside(ih, height)) continue;
            Dtype* row = data_im + static_cast<size_t>(ih) * static_cast<size_t>(width);
            if (!pair) {
              Dtype* dst = row + (a.first + 2LL * a.span.lo);
              for (int ow = a.span.lo; ow < a.span.hi; ++ow, dst += 2) *dst += col_a[ow];
              continue;
            }
            // Both columns inside the image: one run; the ends singly.
            const int lo = std::max(a.span.lo, b.span.lo), hi = std::min(a.span.hi, b.span.hi);
            for (int ow = a.span.lo; ow < std::min(lo, a.span.hi); ++ow) row[a.first + 2LL * ow] += col_a[ow];
            for (int ow = b.span.lo; ow < std::min(lo, b.span.hi); ++ow) row[b.first + 2LL * ow] += col_b[ow];
            // With width 5, pad 1 and kernel 3, columns 0 and 1 have first -1 and 0 and valid
            // ranges [1, 3) and [0, 3). The loop above adds col_b[0] to pixel 0, then the run from
            // lo = 1 covers pixels 1 to 4 in the order a, b, a, b. The two columns hit pixels of
            // opposite parity, so none gets a term from both.
            if (hi > lo) {
              Dtype* dst = row + (a.first + 2LL * lo);
              const Dtype* ca = col_a + lo;
              const Dtype* cb = col_b + lo;
              const int n = hi - lo;
              for (int i = 0; i < n; ++i) {
                dst[2 * i] += ca[i];
                dst[2 * i + 1] += cb[i];
              }
            }
            for (int ow = std::max(hi, a.span.lo); ow < a.span.hi; ++ow) row[a.first + 2LL * ow] += col_a[ow];
            for (int ow = std::max(hi, b.span.lo); ow < b.span.hi; ++ow) row[b.first + 2LL * ow] += col_b[ow];
          }
          // The row loop moved copies of the pointer, so the planes of the one or two columns are
          // passed over here.
          data_col += (pair ? 2 : 1) * col_plane;
        }
      }
    }
    return;
  }
  for (int c = 0; c < channels; ++c, data_im += plane) {
    for (int kh = 0; kh < kernel_h; ++kh) {
      const long long ih0 = -static_cast<long long>(pad_h) + static_cast<long long>(kh) * dilation_h;
      for (int kw = 0; kw < kernel_w; ++kw) {
        const AxisPlan& cp = cols[static_cast<size_t>(kw)];
        // data_col advances in the loop header so that the continue for a row outside the image
        // still passes over its entries.
        for (int oh = 0; oh < output_h; ++oh, data_col += ow_n) {
          const long long ih = ih0 + static_cast<long long>(oh) * stride_h;
          if (!inside(ih, height)) continue;
          Dtype* row = data_im + static_cast<size_t>(ih) * static_cast<size_t>(width);
          if (stride_w <= 0) {
            for (int ow = 0; ow < output_w; ++ow) {
              const long long iw = cp.first + static_cast<long long>(ow) * stride_w;
              if (inside(iw, width)) row[iw] += data_col[ow];
            }
          } else {
            Dtype* dst = row + (cp.first + static_cast<long long>(cp.span.lo) * stride_w);
            for (int ow = cp.span.lo; ow < cp.span.hi; ++ow, dst += stride_w) *dst += data_col[ow];
          }
        }
      }
    }
  }
}

// im_shape and col_shape start with their channel count, hence the + 1 on spatial axes, while
// kernel, pad, stride and dilation start at the first spatial axis. col_shape[0] must be the image
// channels times the kernel size for index_im to stay inside the image.
template <typename Dtype>
void im2col_nd_core_cpu(const Dtype* data_input, bool im2col, int num_spatial_axes,
                        const int* im_shape, const int* col_shape, const int* kernel_shape,
                        const int* pad, const int* stride, const int* dilation,
                        Dtype* data_output) {
  const int n = std::max(num_spatial_axes, 0);
  if (!im2col) {
    long long im_size = im_shape[0];
    for (int i = 0; i < n; ++i) im_size *= im_shape[i + 1];
    if (im_size > 0 && im_size <= INT_MAX) caffe_set(static_cast<int>(im_size), Dtype(0), data_output);
  }
  // An empty output axis leaves a column buffer without elements: the walk
  // would have nothing to write to.
  for (int d_i = n - 1; d_i >= 0; --d_i) {
    if (col_shape[d_i + 1] < 1) {
      LOG(ERROR) << "(d_iter[d_i]) < (d_max)";
      return;
    }
  }
  long long kernel_size = 1;
  for (int i = 0; i < n; ++i) kernel_size *= kernel_shape[i];
  // This also keeps a zero kernel axis away from the divisions and remainders below.
  if (kernel_size <= 0) return;
  std::vector<int> d_offset(static_cast<size_t>(n), 0);
  std::vector<int> d_iter(static_cast<size_t>(n), 0);
  const int channels_col = col_shape[0];
  for (int c_col = 0; c_col < channels_col; ++c_col) {
    int offset = c_col;
    // Reads c_col as a mixed-radix number, last kernel axis fastest: for kernel {2, 3}, c_col = 10
    // gives 10 % 3 = 1 and then 10 / 3 % 2 = 1, so the offsets are {1, 1}, and the channel is 10 /
    // 6 = 1.
    for (int d_i = n - 1; d_i >= 0; --d_i) {
      if (d_i < n - 1) offset /= kernel_shape[d_i + 1];
      d_offset[static_cast<size_t>(d_i)] = offset % kernel_shape[d_i];
    }
    const long long channel_im = c_col / kernel_size;
    // Visits the output positions of one buffer row. Once each axis has wrapped, nothing is
    // incremented and the loop ends with d_iter back at zero, ready for the next c_col.
    for (bool incremented = true; incremented;) {
      long long index_col = c_col;
      long long index_im = channel_im;
      bool is_padding = false;
      for (int d_i = 0; d_i < n; ++d_i) {
        const long long d = d_iter[static_cast<size_t>(d_i)];
        const long long d_im = d * stride[d_i] - pad[d_i] +
                               static_cast<long long>(d_offset[static_cast<size_t>(d_i)]) * dilation[d_i];
        // On a padding position index_im is still computed but may point outside the image or at
        // an unrelated pixel, so is_padding has to be consulted before using it.
        is_padding |= d_im < 0 || d_im >= im_shape[d_i + 1];
        index_col = index_col * col_shape[d_i + 1] + d;
        index_im = index_im * im_shape[d_i + 1] + d_im;
      }
      if (im2col) {
        data_output[index_col] = is_padding ? Dtype(0) : data_input[index_im];
      } else if (!is_padding) {
        data_output[index_im] += data_input[index_col];
      }
      // Odometer over the output positions, last axis fastest.
      incremented = false;
      for (int d_i = n - 1; d_i >= 0; --d_i) {
        const int d_max = col_shape[d_i + 1];
        int& it = d_iter[static_cast<size_t>(d_i)];
        // An axis at its end resets and carries to the next slower one: with extents {3, 3}, (0,
        // 2) is followed by (1, 0).
        if (it == d_max - 1) {
          it = 0;
        } else {
          ++it;
          incremented = true;
          break;
        }
      }
    }
  }
}

template <typename Dtype>
void im2col_nd_cpu(const Dtype* data_im, int num_spatial_axes, const int* im_shape,
                   const int* col_shape, const int* kernel_shape, const int* pad,
                   const int* stride, const int* dilation, Dtype* data_col) {
  im2col_nd_core_cpu(data_im, true, num_spatial_axes, im_shape, col_shape, kernel_shape, pad,
                     stride, dilation, data_col);
}

// Same traversal with the roles swapped: data_col is read, and data_im is accumulated into.
template <typename Dtype>
void col2im_nd_cpu(const Dtype* data_col, int num_spatial_axes, const int* im_shape,
                   const int* col_shape, const int* kernel_shape, const int* pad,
                   const int* stride, const int* dilation, Dtype* data_im) {
  im2col_nd_core_cpu(data_col, false, num_spatial_axes, im_shape, col_shape, kernel_shape, pad,
                     stride, dilation, data_im);
}

#define INSTANTIATE_IM2COL(T)                                                                  \
  template void im2col_cpu<T>(const T*, int, int, int, int, int, int, int, int, int, int, int,  \
                              T*);                                                             \
  template void im2col_rows_cpu<T>(const T*, int, int, int, int, int, int, int, int, int, int, \
                                   int, int, int, T*);                                         \
  template void col2im_cpu<T>(const T*, int, int, int, int, int, int, int, int, int, int, int,  \
                              T*);                                                             \
  template void im2col_nd_core_cpu<T>(const T*, bool, int, const int*, const int*, const int*, \
                                      const int*, const int*, const int*, T*);                 \
  template void im2col_nd_cpu<T>(const T*, int, const int*, const int*, const int*,            \
                                 const int*, const int*, const int*, T*);                      \
  template void col2im_nd_cpu<T>(const T*, int, const int*, const int*, const int*,            \
                                 const int*, const int*, const int*, T*);
// The macro body already ends in a semicolon, so none follows here.
INSTANTIATE_IM2COL(float)
INSTANTIATE_IM2COL(double)
#undef INSTANTIATE_IM2COL

}  // namespace caffe
