/*
 * Resizes image planes with bilinear interpolation, or tabulates the same interpolation as source
 * indexes and weights. sample_axis settles the position along one axis, and both the direct resize
 * and the table builder combine a vertical and a horizontal sample into four weighted neighbours,
 * so the two agree on which pixels contribute. The blob versions check shapes and indexes, locate
 * the planes and hand each one to BiLinearResizeMat_cpu. A neighbour beyond the last row or column
 * contributes nothing, and an empty source produces zeros.
 */
#include "caffe/util/blob_resize.hpp"

#include <cmath>

namespace caffe {

namespace {

// The sample position of output index `i` along one axis: its integer base,
// the weights of the base and of its successor, and whether the successor
// lies inside the source.
template <typename Dtype>
struct AxisSample {
  int base;
  Dtype w0;
  Dtype w1;
  bool has_next;
};

// Output index i maps to scale * i with no half-pixel shift, so index 0 lands exactly on source
// index 0. With 4 source and 8 output samples the scale is 0.5: i = 3 gives 1.5, hence base 1 and
// weights 0.5 and 0.5; i = 7 gives 3.5, hence base 3 with has_next false.
template <typename Dtype>
AxisSample<Dtype> sample_axis(Dtype scale, int i, int src_extent) {
  const Dtype f = scale * static_cast<Dtype>(i);
  const Dtype fl = std::floor(f);
  AxisSample<Dtype> s;
  // Rounding of the scale can only push the last samples of a plane of more
  // than 2^23 pixels onto the edge; keep them on the last source index.
  s.base = fl < static_cast<Dtype>(src_extent) ? static_cast<int>(fl) : src_extent - 1;
  const Dtype d = f - static_cast<Dtype>(s.base);
  s.w0 = std::fabs(Dtype(1) - d);
  s.w1 = std::fabs(d);
  s.has_next = s.base + 1 < src_extent;
  return s;
}

// The 4-axis view of a blob, or false when the blob has more axes than the
// legacy accessors can describe (their lines are written).
template <typename Dtype>
bool planes_of(const Blob<Dtype>* blob, int* num, int* channels, int* height, int* width) {
  *num = blob->num();
  *channels = blob->channels();
  *height = blob->height();
  *width = blob->width();
  return blob->num_axes() <= 4;
}

}  // namespace

// Both planes are dense and row-major. They must not overlap, because source pixels are read again
// for later outputs.
template <typename Dtype>
void BiLinearResizeMat_cpu(const Dtype* src, int src_height, int src_width, Dtype* dst,
                           int dst_height, int dst_width) {
  if (dst_height <= 0 || dst_width <= 0 || !dst) return;
  if (src_height <= 0 || src_width <= 0 || !src) {
    // Every neighbour of every sample lies outside an empty source.
    for (long long p = 0; p < static_cast<long long>(dst_height) * dst_width; ++p) dst[p] = 0;
    return;
  }
  const Dtype scale_h = static_cast<Dtype>(src_height) / static_cast<Dtype>(dst_height);
  const Dtype scale_w = static_cast<Dtype>(src_width) / static_cast<Dtype>(dst_width);
  for (int i = 0; i < dst_height; ++i) {
    const AxisSample<Dtype> y = sample_axis(scale_h, i, src_height);
    const Dtype* row = src + static_cast<long long>(y.base) * src_width;
    Dtype* out = dst + static_cast<long long>(i) * dst_width;
    for (int j = 0; j < dst_width; ++j) {
      const AxisSample<Dtype> x = sample_axis(scale_w, j, src_width);
      const Dtype* p = row + x.base;
      // Adding +0 turns a product of -0 into +0, so a zero result does not carry a negative sign.
      Dtype value = (y.w0 * x.w0) * p[0] + Dtype(0);
      // A missing successor is skipped and its weight is not given to the others: at j = 7 of a
      // 4-to-8 resize only half of the last pixel's value remains. The test also keeps p[1] from
      // reading into the next row.
      if (x.has_next) value += (y.w0 * x.w1) * p[1];
      if (y.has_next) {
        value += (y.w1 * x.w0) * p[src_width];
        if (x.has_next) value += (y.w1 * x.w1) * p[src_width + 1];
      }
      out[j] = value;
    }
  }
}

// Resizes the single plane (n, c) of src into plane (dst_n, dst_c) of dst. When it returns false,
// no pixel has been written.
template <typename Dtype>
bool ResizeBlob_cpu(const Blob<Dtype>* src, int n, int c, Blob<Dtype>* dst, int dst_n,
                    int dst_c) {
  if (!src || !dst) return false;
  int src_num, src_channels, src_height, src_width;
  int dst_num, dst_channels, dst_height, dst_width;
  const bool src_ok = planes_of(src, &src_num, &src_channels, &src_height, &src_width);
  const bool dst_ok = planes_of(dst, &dst_num, &dst_channels, &dst_height, &dst_width);
  if (!src_ok || !dst_ok) return false;
  if (n < 0 || n >= src_num || c < 0 || c >= src_channels) return false;
  if (dst_n < 0 || dst_n >= dst_num || dst_c < 0 || dst_c >= dst_channels) return false;
  const long long dst_plane = static_cast<long long>(dst_height) * dst_width;
  if (dst_plane == 0) return true;
  const long long src_plane = static_cast<long long>(src_height) * src_width;
  // An empty source plane is passed on as null, which BiLinearResizeMat_cpu answers with zeros;
  // null from a non-empty one is a failure.
  const Dtype* src_data = src_plane > 0 ? src->cpu_data() : nullptr;
  Dtype* dst_data = dst->mutable_cpu_data();
  if ((src_plane > 0 && !src_data) || !dst_data) return false;
  // Planes are ordered by item, then channel: with 3 channels and 20 pixels per plane, n = 1 and c
  // = 2 start at (1 * 3 + 2) * 20 = 100.
  const Dtype* src_at =
      src_data ? src_data + (static_cast<long long>(n) * src_channels + c) * src_plane : nullptr;
  BiLinearResizeMat_cpu(src_at, src_height, src_width,
                        dst_data + (static_cast<long long>(dst_n) * dst_channels + dst_c) * dst_plane,
                        dst_height, dst_width);
  return true;
}

template <typename Dtype>
bool ResizeBlob_cpu(const Blob<Dtype>* src, Blob<Dtype>* dst) {
  if (!src || !dst) return false;
  bool ok = true;
  if (src->num() != dst->num()) {
    LOG(ERROR) << "src->num() == dst->num()"
               << "src->num() == dst->num()";
    ok = false;
  }
  if (src->channels() != dst->channels()) {
    LOG(ERROR) << "src->channels() == dst->channels()"
               << "src->channels() == dst->channels()";
    ok = false;
  }
  // Tested only after both comparisons, so one call logs both mismatches.
  if (!ok) return false;
  int num, channels, src_height, src_width, dst_num, dst_channels, dst_height, dst_width;
  if (!planes_of(src, &num, &channels, &src_height, &src_width) ||
      !planes_of(dst, &dst_num, &dst_channels, &dst_height, &dst_width)) {
    return false;
  }
  const long long dst_plane = static_cast<long long>(dst_height) * dst_width;
  const long long src_plane = static_cast<long long>(src_height) * src_width;
  if (dst_plane == 0 || num == 0 || channels == 0) return true;
  const Dtype* src_data = src_plane > 0 ? src->cpu_data() : nullptr;
  Dtype* dst_data = dst->mutable_cpu_data();
  if ((src_plane > 0 && !src_data) || !dst_data) return false;
  const long long planes = static_cast<long long>(num) * channels;
  // Equal num and channels make plane p the same item and channel in both blobs, so one running
  // index replaces two loops.
  for (long long p = 0; p < planes; ++p) {
    BiLinearResizeMat_cpu(src_data ? src_data + p * src_plane : nullptr, src_height, src_width,
                          dst_data + p * dst_plane, dst_height, dst_width);
  }
  return true;
}

// Each output pixel p gets four flat source indexes and their weights, so that summing weight *
// src[loc] gives the interpolated pixel. From 2x2 to 4x4, p = 5 gives indexes 0, 1, 2, 3 with
// weights of 0.25; p = 6 falls on the last source column and gives indexes 1 and 3 at 0.5 each.
template <typename Dtype>
void GetBiLinearResizeMatRules_cpu(int src_height, int src_width, int dst_height,
                                   int dst_width, Dtype* loc1, Dtype* weight1, Dtype* loc2,
                                   Dtype* weight2, Dtype* loc3, Dtype* weight3, Dtype* loc4,
                                   Dtype* weight4) {
  if (dst_height <= 0 || dst_width <= 0) return;
  if (!loc1 || !weight1 || !loc2 || !weight2 || !loc3 || !weight3 || !loc4 || !weight4) return;
  const long long total = static_cast<long long>(dst_height) * dst_width;
  if (src_height <= 0 || src_width <= 0) {
    for (long long p = 0; p < total; ++p) {
      loc1[p] = loc2[p] = loc3[p] = loc4[p] = 0;
      weight1[p] = weight2[p] = weight3[p] = weight4[p] = 0;
    }
    return;
  }
  const Dtype scale_h = static_cast<Dtype>(src_height) / static_cast<Dtype>(dst_height);
  const Dtype scale_w = static_cast<Dtype>(src_width) / static_cast<Dtype>(dst_width);
  for (long long p = 0; p < total; ++p) {
    const int i = static_cast<int>(p / dst_width);
    const int j = static_cast<int>(p % dst_width);
    const AxisSample<Dtype> y = sample_axis(scale_h, i, src_height);
    const AxisSample<Dtype> x = sample_axis(scale_w, j, src_width);
    const long long base = static_cast<long long>(y.base) * src_width + x.base;
    loc1[p] = static_cast<Dtype>(base);
    weight1[p] = y.w0 * x.w0;
    // An absent neighbour gets index 0 and weight 0, so with a non-empty source a reader can use
    // all four entries without a bounds test.
    loc2[p] = x.has_next ? static_cast<Dtype>(base + 1) : Dtype(0);
    weight2[p] = x.has_next ? y.w0 * x.w1 : Dtype(0);
    loc3[p] = y.has_next ? static_cast<Dtype>(base + src_width) : Dtype(0);
    weight3[p] = y.has_next ? y.w1 * x.w0 : Dtype(0);
    const bool both = x.has_next && y.has_next;
    loc4[p] = both ? static_cast<Dtype>(base + src_width + 1) : Dtype(0);
    weight4[p] = both ? y.w1 * x.w1 : Dtype(0);
  }
}

// The template bodies live in this source file, so a further Dtype needs its own instantiation
// below.
#define INSTANTIATE_RESIZE(Dtype)                                                           \
  template void BiLinearResizeMat_cpu<Dtype>(const Dtype*, int, int, Dtype*, int, int);   \
  template bool ResizeBlob_cpu<Dtype>(const Blob<Dtype>*, int, int, Blob<Dtype>*, int,   \
                                      int);                                               \
  template bool ResizeBlob_cpu<Dtype>(const Blob<Dtype>*, Blob<Dtype>*);                  \
  template void GetBiLinearResizeMatRules_cpu<Dtype>(int, int, int, int, Dtype*, Dtype*,  \
                                                     Dtype*, Dtype*, Dtype*, Dtype*,      \
                                                     Dtype*, Dtype*)

INSTANTIATE_RESIZE(float);
INSTANTIATE_RESIZE(double);

}  // namespace caffe
