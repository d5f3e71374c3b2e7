// The copies Concat and Slice share. A whole blob is seen as outer x
// whole_axis x inner values and one part of it as outer x part_axis x
// inner, holding the whole's axis positions offset .. offset + part_axis - 1:
// each of the outer slices is part_axis x inner values in a row in the
// part and at (n x whole_axis + offset) x inner in the whole. The callers
// have checked that both ranges lie inside their blobs.
#ifndef CAFFE_UTIL_AXIS_PARTS_HPP_
#define CAFFE_UTIL_AXIS_PARTS_HPP_

#include <cstddef>

#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void CopyPartIntoWhole(const Dtype* part, Dtype* whole, size_t outer, size_t whole_axis,
                       size_t part_axis, size_t offset, size_t inner) {
  const size_t run = part_axis * inner;
  for (size_t n = 0; n < outer; ++n) {
    caffe_copy(static_cast<int>(run), part + n * run, whole + (n * whole_axis + offset) * inner);
  }
}

template <typename Dtype>
void CopyPartOutOfWhole(const Dtype* whole, Dtype* part, size_t outer, size_t whole_axis,
                        size_t part_axis, size_t offset, size_t inner) {
  const size_t run = part_axis * inner;
  for (size_t n = 0; n < outer; ++n) {
    caffe_copy(static_cast<int>(run), whole + (n * whole_axis + offset) * inner, part + n * run);
  }
}

}  // namespace caffe

#endif  // CAFFE_UTIL_AXIS_PARTS_HPP_
