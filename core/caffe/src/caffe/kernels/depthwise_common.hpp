// What the depthwise kernel's variants share beside their vector code: the
// geometries they take (the same for every variant, so that each leaves
// the same cases to the reference path and all give the same bits), the
// input column each kernel column starts at, and the kernel rows that fall
// inside the image for an output row. No vector code: every variant's file
// compiles it for the baseline.
#ifndef CAFFE_KERNELS_DEPTHWISE_COMMON_HPP_
#define CAFFE_KERNELS_DEPTHWISE_COMMON_HPP_

#include <cstddef>
#include <vector>

#include "caffe/kernels/kernels.hpp"

namespace caffe {
namespace kernels {
namespace depthwise {

inline bool Takes(const DepthwiseArgs& a) {
  return (a.stride_w == 1 || a.stride_w == 2) && a.out_w >= 8 && a.kernel_w >= 1 &&
         a.kernel_h >= 1;
}

// Per kernel column, the input column of output column 0.
inline std::vector<long long> FirstColumns(const DepthwiseArgs& a) {
  std::vector<long long> first(static_cast<size_t>(a.kernel_w));
  for (int kw = 0; kw < a.kernel_w; ++kw) {
    first[static_cast<size_t>(kw)] =
        -static_cast<long long>(a.pad_w) + static_cast<long long>(kw) * a.dilation_w;
  }
  return first;
}

// Cuts n_blocks blocks into the fewest calls of at most max_blocks each,
// of about equal size (a short last call costs a pass of its own), and
// gives visit(b0, n) each call's first block and count, in order.
template <class Visit>
void CutIntoCalls(int n_blocks, int max_blocks, Visit visit) {
  const int n_calls = (n_blocks + max_blocks - 1) / max_blocks;
  for (int i = 0, b0 = 0; i < n_calls; ++i) {
    const int n = (n_blocks - b0) / (n_calls - i);
    visit(b0, n);
    b0 += n;
  }
}

// The smallest and largest of the kernel columns' first input columns:
// a block of outputs is inside the row when both its ends' taps are.
inline void ColumnSpan(const std::vector<long long>& first, long long* lo, long long* hi) {
  *lo = *hi = first[0];
  for (long long f : first) {
    if (f < *lo) *lo = f;
    if (f > *hi) *hi = f;
  }
}

// The slots of a ring of split rows that holds `rows` consecutive ones: a
// power of two, so that a row's slot is a mask of its index (a division
// by the ring's size for every row a pass reads cost about as much as the
// pass's multiply-adds).
inline size_t RingRows(long long rows) {
  size_t ring = 1;
  while (static_cast<long long>(ring) < rows) ring *= 2;
  return ring;
}

// The kernel rows that fall inside the image for an output row, with their
// weights; rows in the padding add nothing and are skipped.
class ValidRows {
 public:
  explicit ValidRows(const DepthwiseArgs& a)
      : rows(static_cast<size_t>(a.kernel_h)), row_weights(static_cast<size_t>(a.kernel_h)), a_(a) {}

  // Fills the first n entries of rows and row_weights for output row oh of
  // the channel whose input plane is in_c and weights w_c; returns n.
  int operator()(const float* in_c, const float* w_c, int oh) {
    int n_rows = 0;
    for (int kh = 0; kh < a_.kernel_h; ++kh) {
      const long long ih = static_cast<long long>(oh) * a_.stride_h - a_.pad_h +
                           static_cast<long long>(kh) * a_.dilation_h;
      if (ih < 0 || ih >= a_.height) continue;
      rows[static_cast<size_t>(n_rows)] = in_c + static_cast<size_t>(ih) * a_.width;
      row_weights[static_cast<size_t>(n_rows)] = w_c + static_cast<size_t>(kh) * a_.kernel_w;
      ++n_rows;
    }
    return n_rows;
  }

  std::vector<const float*> rows;
  std::vector<const float*> row_weights;

 private:
  const DepthwiseArgs& a_;
};

}  // namespace depthwise
}  // namespace kernels
}  // namespace caffe

#endif  // CAFFE_KERNELS_DEPTHWISE_COMMON_HPP_
