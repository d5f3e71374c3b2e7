// Bilinear resizing of the spatial planes of 4-axis blobs.
//
// Output pixel (i, j) samples the source at (i * src_h / dst_h,
// j * src_w / dst_w): there is no half-pixel offset. A neighbour that falls
// outside the source is dropped together with its weight and the other
// weights are not rescaled, so the last rows and columns of an enlarged
// plane fade towards zero.
#ifndef CAFFE_UTIL_BLOB_RESIZE_HPP_
#define CAFFE_UTIL_BLOB_RESIZE_HPP_

#include "caffe/blob.hpp"

namespace caffe {

// Writes every value of the dst plane (dst_height x dst_width, row-major)
// from the src plane. A size of 0 or less on the output side writes
// nothing; an empty source gives an all-zero output, since every neighbour
// then lies outside it.
template <typename Dtype>
void BiLinearResizeMat_cpu(const Dtype* src, int src_height, int src_width, Dtype* dst,
                           int dst_height, int dst_width);

// Resizes plane (n, c) of src into plane (dst_n, dst_c) of dst, each plane
// sized by its own blob's height and width. Returns false, writing nothing,
// when either blob has more than 4 axes or a plane index lies outside its
// blob.
template <typename Dtype>
bool ResizeBlob_cpu(const Blob<Dtype>* src, int n, int c, Blob<Dtype>* dst, int dst_n,
                    int dst_c);

// Resizes every plane (n, c) of src into plane (n, c) of dst. Returns false,
// writing nothing, when num or channels differ (after their check lines) or
// a blob has more than 4 axes.
template <typename Dtype>
bool ResizeBlob_cpu(const Blob<Dtype>* src, Blob<Dtype>* dst);

// For every output pixel p of a dst_height x dst_width plane, the four
// source positions (stored as values of Dtype) and weights that the
// sampling above uses: neighbour 1 top-left, 2 top-right, 3 bottom-left,
// 4 bottom-right. A neighbour outside the source has position 0 and
// weight 0. Every array holds dst_height * dst_width entries.
template <typename Dtype>
void GetBiLinearResizeMatRules_cpu(int src_height, int src_width, int dst_height,
                                   int dst_width, Dtype* loc1, Dtype* weight1, Dtype* loc2,
                                   Dtype* weight2, Dtype* loc3, Dtype* weight3, Dtype* loc4,
                                   Dtype* weight4);

}  // namespace caffe

#endif  // CAFFE_UTIL_BLOB_RESIZE_HPP_
