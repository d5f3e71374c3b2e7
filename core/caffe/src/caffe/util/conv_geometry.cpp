/*
 * Turns the kernel, stride, pad and dilation settings of a convolution into one integer per
 * spatial axis, stored in four blobs, and formats shapes as text. The blobs are sized and zeroed
 * first; then each setting is read from its _h/_w pair or from its repeated list. Failed checks
 * clear a flag and parsing goes on, so one call can report several mistakes, and the caller must
 * look at the result before using the blobs.
 */
#include "caffe/util/conv_geometry.hpp"

#include <algorithm>
#include <sstream>

#include "caffe/common.hpp"

namespace caffe {

namespace {

// Entry i of a list, the single entry serving every axis; 0 past an empty
// list (reached only after a failed count check).
int list_entry(const std::vector<int>& list, int i) {
  if (list.empty()) return 0;
  // The index is clamped to the last entry, so a list of the wrong length is still read in bounds:
  // {3, 5} over three axes gives 3, 5, 5.
  return list.size() == 1 ? list[0] : list[std::min<size_t>(static_cast<size_t>(i), list.size() - 1)];
}

void fill_axes(int* data, int num_spatial_axes, int blob_length, int value) {
  for (int i = 0; i < num_spatial_axes && i < blob_length; ++i) data[i] = value;
}

}  // namespace

bool ParseConvGeometry(const ConvolutionParameter& conv_param, int num_spatial_axes_,
                       int blob_length, const ConvGeometryText& text, Blob<int>* kernel_shape,
                       Blob<int>* stride, Blob<int>* pad, Blob<int>* dilation) {
  bool ok = true;
  const int len = std::max(0, blob_length);
  const std::vector<int> blob_shape(1, len);
  // Zeroing gives each entry a defined value even when parsing fails later. A null buffer ends the
  // call here, and the writes below rely on that.
  for (Blob<int>* b : {kernel_shape, stride, pad, dilation}) {
    b->Reshape(blob_shape);
    if (len > 0) {
      int* d = b->mutable_cpu_data();
      if (!d) return false;
      std::fill(d, d + len, 0);
    }
  }
  // The loops stop at the shorter of the axis count and the blob length, so a short blob is not
  // written past its end; with length 0 the data pointers are null and no loop runs.
  const int axes = std::min(num_spatial_axes_, len);
  // The _h/_w branches write entries 0 and 1 directly, hence the extra demand for a length of at
  // least 2.
  const bool two_axes = num_spatial_axes_ == 2 && len >= 2;

  // Kernel.
  int* kernel_shape_data = len > 0 ? kernel_shape->mutable_cpu_data() : nullptr;
  // The pair counts only while the list is empty; when both are given, the list wins. With
  // neither, the else branch sees a count of 0 and fails, as a kernel has no default.
  if (conv_param.kernel_size_size() == 0 &&
      (conv_param.kernel_h() > 0 || conv_param.kernel_w() > 0)) {
    if (ENSURE_EQ(num_spatial_axes_, 2, "kernel_h & kernel_w can only be used for 2D convolution.") &&
        two_axes) {
      kernel_shape_data[0] = conv_param.kernel_h();
      kernel_shape_data[1] = conv_param.kernel_w();
    } else {
      ok = false;
    }
  } else {
    const int num_kernel_dims = conv_param.kernel_size_size();
    if (!ENSURE(num_kernel_dims == 1 || num_kernel_dims == num_spatial_axes_,
                "kernel_size must be specified once, or once per spatial dimension "
                    << "(kernel_size specified " << num_kernel_dims << " times; "
                    << num_spatial_axes_ << text.count_end)) {
      ok = false;
    }
    for (int i = 0; i < axes; ++i) kernel_shape_data[i] = list_entry(conv_param.kernel_size_, i);
  }
  // This also catches a half-given pair: kernel_h = 3 with kernel_w = 0 yields {3, 0} and fails on
  // the second axis.
  for (int i = 0; i < axes; ++i) {
    if (!ENSURE_GT(kernel_shape_data[i], 0, "Filter dimensions must be nonzero.")) ok = false;
  }

  // Stride.
  int* stride_data = len > 0 ? stride->mutable_cpu_data() : nullptr;
  if (conv_param.stride_size() == 0 &&
      (conv_param.stride_h() > 0 || conv_param.stride_w() > 0)) {
    if (ENSURE_EQ(num_spatial_axes_, 2, "stride_h & stride_w can only be used for 2D convolution.") &&
        two_axes) {
      stride_data[0] = conv_param.stride_h();
      stride_data[1] = conv_param.stride_w();
    } else {
      ok = false;
    }
  } else {
    const int num_stride_dims = conv_param.stride_size();
    if (!ENSURE(num_stride_dims == 0 || num_stride_dims == 1 ||
                    num_stride_dims == num_spatial_axes_,
                "stride must be specified once, or once per spatial dimension "
                    << "(stride specified " << num_stride_dims << " times; "
                    << num_spatial_axes_ << text.count_end)) {
      ok = false;
    }
    if (num_stride_dims == 0) {
      fill_axes(stride_data, num_spatial_axes_, len, 1);
    } else {
      for (int i = 0; i < axes; ++i) {
        stride_data[i] = list_entry(conv_param.stride_, i);
        if (!ENSURE_GT(stride_data[i], 0, "Stride dimensions must be nonzero.")) ok = false;
      }
    }
  }

  // Pad.
  int* pad_data = len > 0 ? pad->mutable_cpu_data() : nullptr;
  if (conv_param.pad_size() == 0 && (conv_param.pad_h() > 0 || conv_param.pad_w() > 0)) {
    if (ENSURE_EQ(num_spatial_axes_, 2, "pad_h & pad_w can only be used for 2D convolution.") &&
        two_axes) {
      pad_data[0] = conv_param.pad_h();
      pad_data[1] = conv_param.pad_w();
    } else {
      ok = false;
    }
  } else {
    const int num_pad_dims = conv_param.pad_size();
    if (!ENSURE(num_pad_dims == 0 || num_pad_dims == 1 || num_pad_dims == num_spatial_axes_,
                "pad must be specified once, or once per spatial dimension "
                    << "(pad specified " << num_pad_dims << " times; " << num_spatial_axes_
                    << text.count_end)) {
      ok = false;
    }
    if (num_pad_dims == 0) {
      fill_axes(pad_data, num_spatial_axes_, len, 0);
    } else {
      for (int i = 0; i < axes; ++i) pad_data[i] = list_entry(conv_param.pad_, i);
    }
  }

  // Dilation: the list only.
  int* dilation_data = len > 0 ? dilation->mutable_cpu_data() : nullptr;
  const int num_dilation_dims = conv_param.dilation_size();
  if (!ENSURE(num_dilation_dims == 0 || num_dilation_dims == 1 ||
                  num_dilation_dims == num_spatial_axes_,
              "dilation must be specified once, or once per spatial dimension "
                  << "(dilation specified " << num_dilation_dims << " times; "
                  << num_spatial_axes_ << " spatial dims).")) {
    ok = false;
  }
  // An absent dilation means 1, an undilated kernel; listed values are stored as they are, since
  // only their count is checked.
  if (num_dilation_dims == 0) {
    fill_axes(dilation_data, num_spatial_axes_, len, 1);
  } else {
    for (int i = 0; i < axes; ++i) dilation_data[i] = list_entry(conv_param.dilation_, i);
  }
  return ok;
}

// {2, 3, 4} becomes "2 3 4 (24)"; an empty shape becomes "(1)", the empty product.
std::string ShapeText(const std::vector<int>& shape) {
  std::ostringstream s;
  long long count = 1;
  for (int d : shape) {
    s << d << " ";
    count *= d;
  }
  s << "(" << count << ")";
  return s.str();
}

}  // namespace caffe
