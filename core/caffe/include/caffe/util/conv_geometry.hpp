// Reads the per-axis kernel, stride, pad and dilation of a convolution
// record into integer blobs, with the engine's rules for which form of a
// value counts as given:
// - kernel, stride, pad: the single `_h`/`_w` values are used only when the
//   list is empty and one of the two is positive (two spatial axes only);
//   otherwise the list, whose one entry serves every axis;
// - empty lists give stride 1, pad 0, dilation 1; dilation has no single form;
// - kernel extents and listed strides must be positive; single strides, pads
//   and dilations are taken as stored.
// Shared by the convolution layers and the Im2col layer.
#ifndef CAFFE_UTIL_CONV_GEOMETRY_HPP_
#define CAFFE_UTIL_CONV_GEOMETRY_HPP_

#include <string>

#include "caffe/blob.hpp"
#include "caffe/parameter.hpp"

namespace caffe {

struct ConvGeometryText {
  // How the count messages of kernel, stride and pad end (the dilation
  // message always ends in " spatial dims).").
  const char* count_end;
};

// Shapes the four blobs as [blob_length] (zero-filled) and fills entries
// 0 .. num_spatial_axes - 1. Writes one check line per failed check. Returns
// false when a check failed that leaves the geometry without valid values
// (a list count that is not allowed, single values on other than two axes,
// a non-positive kernel or listed stride); the blobs then hold only safe
// values (entries copied from inside the lists, the rest as above).
bool ParseConvGeometry(const ConvolutionParameter& param, int num_spatial_axes, int blob_length,
                       const ConvGeometryText& text, Blob<int>* kernel_shape, Blob<int>* stride,
                       Blob<int>* pad, Blob<int>* dilation);

// "d0 d1 ... (count)", as Blob::shape_string writes it.
std::string ShapeText(const std::vector<int>& shape);

}  // namespace caffe

#endif  // CAFFE_UTIL_CONV_GEOMETRY_HPP_
