#include "caffe/layers/pooling_layer.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "caffe/kernels/kernels.hpp"
#include "caffe/util/parallel.hpp"
#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

namespace {

// Which values of the record count as given: decided by value, since the
// record has no presence flags.
struct PoolingGiven {
  const PoolingParameter& p;
  bool has_kernel_size() const { return p.kernel_size() > 0; }
  bool has_kernel_h() const { return p.kernel_h() > p.kernel_size(); }
  bool has_kernel_w() const { return p.kernel_w() > p.kernel_size(); }
  bool has_pad() const { return p.pad() > 0; }
  bool has_pad_h() const { return p.pad_h() > p.pad(); }
  bool has_pad_w() const { return p.pad_w() > p.pad(); }
  bool has_stride() const { return p.stride() > 0; }
  bool has_stride_h() const { return p.stride_h() > p.stride(); }
  bool has_stride_w() const { return p.stride_w() > p.stride(); }
};

constexpr float kLowestFloat = -3.4028234663852886e38f;

// The cut of a forward pass into pieces of output rows: about this many
// pieces, of at least this many outputs each.
constexpr long long kPoolPieces = 64;
constexpr long long kPoolPieceOutputs = 256;
// The cost of a pass against the parallel loop's threshold, counted in
// multiply-add steps: a window step (a compare and a select, or an add) is
// worth several, and every output row adds the setting up of its row.
constexpr double kPoolStepCost = 8;
constexpr double kPoolRowSteps = 64;

}  // namespace

template <typename Dtype>
void PoolingLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  const PoolingParameter& record = this->layer_param_.pooling_param();
  const PoolingGiven pool_param{record};
  if (record.global_pooling()) {
    CHECK(!(pool_param.has_kernel_size() || pool_param.has_kernel_h() ||
            pool_param.has_kernel_w()))
        << "With Global_pooling: true Filter size cannot specified";
  } else {
    CHECK(!pool_param.has_kernel_size() !=
          !(pool_param.has_kernel_h() && pool_param.has_kernel_w()))
        << "Filter size is kernel_size OR kernel_h and kernel_w; not both";
    CHECK(pool_param.has_kernel_size() ||
          (pool_param.has_kernel_h() && pool_param.has_kernel_w()))
        << "For non-square filters both kernel_h and kernel_w are required.";
  }
  CHECK((!pool_param.has_pad() && pool_param.has_pad_h() && pool_param.has_pad_w()) ||
        (!pool_param.has_pad_h() && !pool_param.has_pad_w()))
      << "pad is pad OR pad_h and pad_w are required.";
  CHECK((!pool_param.has_stride() && pool_param.has_stride_h() && pool_param.has_stride_w()) ||
        (!pool_param.has_stride_h() && !pool_param.has_stride_w()))
      << "Stride is stride OR stride_h and stride_w are required.";

  whole_plane_ = record.global_pooling();
  if (whole_plane_) {
    kernel_h_ = bottom[0]->height();
    kernel_w_ = bottom[0]->width();
  } else if (pool_param.has_kernel_size()) {
    kernel_h_ = kernel_w_ = record.kernel_size();
  } else {
    kernel_h_ = record.kernel_h();
    kernel_w_ = record.kernel_w();
  }
  const bool kernel_h_ok = ENSURE_GT(kernel_h_, 0, "Filter dimensions cannot be zero.");
  const bool kernel_w_ok = ENSURE_GT(kernel_w_, 0, "Filter dimensions cannot be zero.");
  if (pool_param.has_pad_h()) {
    pad_h_ = record.pad_h();
    pad_w_ = record.pad_w();
  } else {
    pad_h_ = pad_w_ = record.pad();
  }
  if (pool_param.has_stride_h()) {
    stride_h_ = record.stride_h();
    stride_w_ = record.stride_w();
  } else {
    stride_h_ = stride_w_ = record.stride();
  }
  if (whole_plane_) {
    CHECK(pad_h_ == 0 && pad_w_ == 0 && stride_h_ == 1 && stride_w_ == 1)
        << "With Global_pooling: true; only pad = 0 and stride = 1";
  }
  if (pad_h_ != 0 || pad_w_ != 0) {
    CHECK(this->layer_param_.pooling_param().pool() == PoolingParameter_PoolMethod_AVE ||
          this->layer_param_.pooling_param().pool() == PoolingParameter_PoolMethod_MAX)
        << "Padding implemented only for average and max pooling.";
    CHECK_LT(pad_h_, kernel_h_);
    CHECK_LT(pad_w_, kernel_w_);
  }
  // A fixed window of no extent has nothing to pool over; the whole-plane
  // window follows the input and is checked again on every reshape.
  if (!whole_plane_ && !(kernel_h_ok && kernel_w_ok)) this->DisableLayer();
}

template <typename Dtype>
bool PoolingLayer<Dtype>::PooledExtent(int extent, int kernel, int pad, int stride, bool clip,
                                       int* pooled) const {
  const long long span = static_cast<long long>(extent) + 2LL * pad - kernel;
  long long out;
  if (span == 0) {
    // One window covers the padded plane exactly, whatever the stride.
    out = 1;
  } else if (stride <= 0) {
    LOG(ERROR) << "(stride) > (0)Stride must be positive when the window moves.";
    return false;
  } else {
    const float quotient = std::ceil(static_cast<float>(span) / static_cast<float>(stride));
    if (!(quotient > -2147483648.f && quotient < 2147483648.f)) {
      LOG(ERROR) << "Pooling output extent out of range.";
      return false;
    }
    out = static_cast<long long>(quotient) + 1;
  }
  if (out > INT_MAX) {
    LOG(ERROR) << "Pooling output extent out of range.";
    return false;
  }
  if (clip && (out - 1) * stride >= static_cast<long long>(extent) + pad) --out;
  *pooled = static_cast<int>(out);
  return true;
}

template <typename Dtype>
void PoolingLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled()) return;
  CHECK_EQ(4, bottom[0]->num_axes()) << "Input must have 4 axes, "
                                     << "corresponding to (num, channels, height, width)";
  if (bottom[0]->num_axes() > 4) return this->BlockForward();
  channels_ = bottom[0]->channels();
  height_ = bottom[0]->height();
  width_ = bottom[0]->width();
  if (whole_plane_) {
    kernel_h_ = height_;
    kernel_w_ = width_;
    const bool kernel_h_ok = ENSURE_GT(kernel_h_, 0, "Filter dimensions cannot be zero.");
    const bool kernel_w_ok = ENSURE_GT(kernel_w_, 0, "Filter dimensions cannot be zero.");
    if (!(kernel_h_ok && kernel_w_ok)) return this->BlockForward();
  }
  const bool padded = pad_h_ != 0 || pad_w_ != 0;
  int pooled_h = 0;
  int pooled_w = 0;
  if (!PooledExtent(height_, kernel_h_, pad_h_, stride_h_, padded, &pooled_h) ||
      !PooledExtent(width_, kernel_w_, pad_w_, stride_w_, padded, &pooled_w)) {
    return this->BlockForward();
  }
  pooled_height_ = pooled_h;
  pooled_width_ = pooled_w;
  if (padded) {
    // Formed in 64 bits; the line is that of the int comparison.
    if (!(static_cast<long long>(pooled_height_ - 1) * stride_h_ <
          static_cast<long long>(height_) + pad_h_)) {
      LOG(ERROR) << "((pooled_height_ - 1) * stride_h_) < (height_ + pad_h_)";
    }
    if (!(static_cast<long long>(pooled_width_ - 1) * stride_w_ <
          static_cast<long long>(width_) + pad_w_)) {
      LOG(ERROR) << "((pooled_width_ - 1) * stride_w_) < (width_ + pad_w_)";
    }
  }
  const bool height_ok = ENSURE_GT(pooled_height_, 0, "The pooling window does not fit the input.");
  const bool width_ok = ENSURE_GT(pooled_width_, 0, "The pooling window does not fit the input.");
  if (!(height_ok && width_ok)) return this->BlockForward();
  // The window corners of the forward pass must be ints.
  const auto corners_fit = [](int pooled, int stride, int pad, int kernel, int extent) {
    const long long last_start = static_cast<long long>(pooled - 1) * std::max(stride, 0);
    const long long hi = last_start + std::max(0, -pad) + kernel;
    const long long lo = -static_cast<long long>(std::max(pad, 0));
    const long long padded_end = static_cast<long long>(extent) + std::max(pad, 0);
    return hi <= INT_MAX && lo >= INT_MIN && padded_end <= INT_MAX;
  };
  if (!corners_fit(pooled_height_, stride_h_, pad_h_, kernel_h_, height_) ||
      !corners_fit(pooled_width_, stride_w_, pad_w_, kernel_w_, width_)) {
    LOG(ERROR) << "Pooling geometry exceeds the int range.";
    return this->BlockForward();
  }
  // The position blobs first: a shape that no blob can hold then leaves
  // the tops as they were.
  const std::vector<int> top_shape{bottom[0]->num(), channels_, pooled_height_, pooled_width_};
  const int method = this->layer_param_.pooling_param().pool();
  if (method == PoolingParameter_PoolMethod_MAX && top.size() == 1) {
    if (!max_index_.Reshape(top_shape)) return this->BlockForward();
  }
  if (method == PoolingParameter_PoolMethod_STOCHASTIC) {
    if (!random_index_.Reshape(top_shape)) return this->BlockForward();
  }
  if (top.size() > 1 && !top[1]->Reshape(top_shape)) return this->BlockForward();
  if (!top[0]->Reshape(top_shape)) return this->BlockForward();
}

namespace {

// The geometry of one plane, with the range of output columns whose
// windows lie wholly inside the input's columns: those run as strided
// vector loops over a whole output row, the few edge columns one window
// at a time. Both forms visit every window in the same order (rows, then
// columns), so they give identical results.
struct PlaneGeometry {
  int height, width, pooled_height, pooled_width;
  int kernel_h, kernel_w, stride_h, stride_w, pad_h, pad_w;
  int inner_begin, inner_end;
};

PlaneGeometry MakeGeometry(int height, int width, int pooled_height, int pooled_width,
                           int kernel_h, int kernel_w, int stride_h, int stride_w, int pad_h,
                           int pad_w) {
  PlaneGeometry g{height,   width,    pooled_height, pooled_width, kernel_h, kernel_w,
                  stride_h, stride_w, pad_h,         pad_w,        0,        0};
  // Negative padding and zero strides (a single window) keep to the
  // window-at-a-time form.
  if (pad_w < 0 || stride_w <= 0) return g;
  const long long begin = (static_cast<long long>(pad_w) + stride_w - 1) / stride_w;
  const long long room = static_cast<long long>(width) + pad_w - kernel_w;
  const long long end = room < 0 ? 0 : room / stride_w + 1;
  g.inner_begin = static_cast<int>(std::min<long long>(begin, pooled_width));
  g.inner_end = static_cast<int>(std::max<long long>(std::min<long long>(end, pooled_width),
                                                     g.inner_begin));
  return g;
}

// MAX over one window; the first maximum in row-major scan order wins, a
// NaN never replaces a value, and a window that covers no input keeps the
// lowest float with position -1.
template <typename Dtype>
inline void max_window(const Dtype* in, const PlaneGeometry& g, int hstart, int hend, int pw,
                       Dtype* value, int* position) {
  int wstart = pw * g.stride_w - g.pad_w;
  const int wend = std::min(wstart + g.kernel_w, g.width);
  wstart = std::max(wstart, 0);
  Dtype best = Dtype(kLowestFloat);
  int best_at = -1;
  for (int h = hstart; h < hend; ++h) {
    const Dtype* row = in + h * g.width;
    for (int w = wstart; w < wend; ++w) {
      const Dtype v = row[w];
      const bool greater = v > best;
      best = greater ? v : best;
      best_at = greater ? h * g.width + w : best_at;
    }
  }
  *value = best;
  *position = best_at;
}

// The vector kernels' view of one output row's inner windows.
inline kernels::PoolRow InnerRow(const float* in, const PlaneGeometry& g, int stride, int hstart,
                                 int hend) {
  return kernels::PoolRow{in,     g.width, g.kernel_w, stride, g.inner_begin * stride - g.pad_w,
                          hstart, hend,    g.inner_end - g.inner_begin};
}

inline int max_row_kernel(const kernels::PoolRow& r, float* out, int* where) {
  const auto kernel = kernels::Active().max_pool_row;
  return kernel ? kernel(r, out, where) : 0;
}
inline int max_row_kernel(const kernels::PoolRow& r, float* out, float* where) {
  const auto kernel = kernels::Active().max_pool_row_mask;
  return kernel ? kernel(r, out, where) : 0;
}

// MAX over the inner output columns [begin, end) of one output row: the
// running variant's kernel takes what it can, the rest goes window by
// window; both keep max_window's scan order. `Stride` 0 means g.stride_w.
template <int Stride, typename Dtype, typename Index>
inline void max_row_inner(const Dtype* __restrict in, const PlaneGeometry& g, int hstart,
                          int hend, Dtype* __restrict out, Index* __restrict where) {
  const int n = g.inner_end - g.inner_begin;
  int j0 = 0;
  if constexpr (std::is_same<Dtype, float>::value) {
    const int stride = Stride > 0 ? Stride : g.stride_w;
    j0 = max_row_kernel(InnerRow(in, g, stride, hstart, hend), out, where);
  }
  for (; j0 < n; ++j0) {
    int position;
    max_window(in, g, hstart, hend, g.inner_begin + j0, out + j0, &position);
    where[j0] = static_cast<Index>(position);
  }
}

// The output rows [ph_begin, ph_end) of one plane.
template <int Stride, typename Dtype, typename Index>
void max_pool_rows(const Dtype* in, const PlaneGeometry& g, int ph_begin, int ph_end, Dtype* out,
                   Index* where) {
  for (int ph = ph_begin; ph < ph_end; ++ph) {
    int hstart = ph * g.stride_h - g.pad_h;
    const int hend = std::min(hstart + g.kernel_h, g.height);
    hstart = std::max(hstart, 0);
    Dtype* out_row = out + ph * g.pooled_width;
    Index* where_row = where + ph * g.pooled_width;
    for (int pw = 0; pw < g.pooled_width; ++pw) {
      if (pw == g.inner_begin && g.inner_end > g.inner_begin) {
        max_row_inner<Stride>(in, g, hstart, hend, out_row + pw, where_row + pw);
        pw = g.inner_end - 1;
        continue;
      }
      int position;
      max_window(in, g, hstart, hend, pw, out_row + pw, &position);
      where_row[pw] = static_cast<Index>(position);
    }
  }
}

// AVE over one window: the divisor counts the window clipped to the padded
// plane, padding positions included; values are added row by row.
template <typename Dtype>
inline Dtype ave_window(const Dtype* in, const PlaneGeometry& g, int hstart, int hend,
                        long long rows, int pw) {
  int wstart = pw * g.stride_w - g.pad_w;
  int wend = std::min(wstart + g.kernel_w, g.width + g.pad_w);
  const long long pool_size = rows * (wend - wstart);
  wstart = std::max(wstart, 0);
  wend = std::min(wend, g.width);
  Dtype sum = 0;
  for (int h = hstart; h < hend; ++h) {
    const Dtype* row = in + h * g.width;
    for (int w = wstart; w < wend; ++w) sum += row[w];
  }
  return sum / static_cast<Dtype>(pool_size);
}

template <int Stride, typename Dtype>
inline void ave_row_inner(const Dtype* __restrict in, const PlaneGeometry& g, int hstart,
                          int hend, long long rows, Dtype* __restrict out) {
  const int n = g.inner_end - g.inner_begin;
  int j0 = 0;
  if constexpr (std::is_same<Dtype, float>::value) {
    const int stride = Stride > 0 ? Stride : g.stride_w;
    const auto kernel = kernels::Active().ave_pool_row;
    // Inner windows are never clipped horizontally.
    if (kernel) {
      j0 = kernel(InnerRow(in, g, stride, hstart, hend), static_cast<float>(rows * g.kernel_w),
                  out);
    }
  }
  for (; j0 < n; ++j0) out[j0] = ave_window(in, g, hstart, hend, rows, g.inner_begin + j0);
}

template <int Stride, typename Dtype>
void ave_pool_rows(const Dtype* in, const PlaneGeometry& g, int ph_begin, int ph_end, Dtype* out) {
  for (int ph = ph_begin; ph < ph_end; ++ph) {
    int hstart = ph * g.stride_h - g.pad_h;
    int hend = std::min(hstart + g.kernel_h, g.height + g.pad_h);
    const long long rows = hend - hstart;
    hstart = std::max(hstart, 0);
    hend = std::min(hend, g.height);
    Dtype* out_row = out + ph * g.pooled_width;
    for (int pw = 0; pw < g.pooled_width; ++pw) {
      if (pw == g.inner_begin && g.inner_end > g.inner_begin) {
        ave_row_inner<Stride>(in, g, hstart, hend, rows, out_row + pw);
        pw = g.inner_end - 1;
        continue;
      }
      out_row[pw] = ave_window(in, g, hstart, hend, rows, pw);
    }
  }
}

// Runs `plane(stride constant)` with the horizontal stride as a constant
// for the common strides, so that the inner loops become vector loops.
template <typename Fn>
void with_stride(int stride, Fn&& plane) {
  switch (stride) {
    case 1:
      plane(std::integral_constant<int, 1>());
      break;
    case 2:
      plane(std::integral_constant<int, 2>());
      break;
    default:
      plane(std::integral_constant<int, 0>());
  }
}

// Whether both passes can run `method`; the fault is logged when not
// (stochastic pooling is not built, other values are not methods).
bool RunnableMethod(int method) {
  if (method == PoolingParameter_PoolMethod_STOCHASTIC) {
    NOT_IMPLEMENTED;
    return false;
  }
  if (method != PoolingParameter_PoolMethod_MAX && method != PoolingParameter_PoolMethod_AVE) {
    LOG(FATAL) << "Unknown pooling method.";
    return false;
  }
  return true;
}

}  // namespace

template <typename Dtype>
void PoolingLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  const int method = this->layer_param_.pooling_param().pool();
  if (!RunnableMethod(method)) return;
  const long long planes = static_cast<long long>(bottom[0]->num()) * channels_;
  const long long in_plane = static_cast<long long>(height_) * width_;
  const long long out_plane = static_cast<long long>(pooled_height_) * pooled_width_;
  if (planes == 0 || out_plane == 0) return;
  Dtype* top_data = top[0]->mutable_cpu_data();
  // An empty input plane leaves every window without values.
  const Dtype* bottom_data = in_plane > 0 ? bottom[0]->cpu_data() : nullptr;
  if (!top_data || (in_plane > 0 && !bottom_data)) return;
  static const Dtype kNoInput[1] = {Dtype(0)};
  if (!bottom_data) bottom_data = kNoInput;
  const PlaneGeometry g = MakeGeometry(height_, width_, pooled_height_, pooled_width_, kernel_h_,
                                       kernel_w_, stride_h_, stride_w_, pad_h_, pad_w_);
  // Output rows are independent: pieces of whole rows, counted across the
  // planes, so that a few large planes and many small ones alike give
  // pieces enough for the cores. A row costs a call of the row kernel
  // besides its windows, which is most of the work on small planes.
  const long long rows = planes * pooled_height_;
  const long long row_grain =
      GrainFor(rows, kPoolPieces, (kPoolPieceOutputs + pooled_width_ - 1) / pooled_width_);
  const double work = static_cast<double>(rows) *
                      (static_cast<double>(pooled_width_) * kernel_h_ * kernel_w_ + kPoolRowSteps) *
                      kPoolStepCost;
  // pool(p, ph_begin, ph_end) for every plane's share of a piece.
  auto each_rows = [&](auto&& pool) {
    ParallelFor(rows, row_grain, work, [&](long long first, long long last) {
      while (first < last) {
        const long long p = first / pooled_height_;
        const int ph0 = static_cast<int>(first - p * pooled_height_);
        const int ph1 = static_cast<int>(std::min<long long>(pooled_height_, ph0 + (last - first)));
        pool(p, ph0, ph1);
        first += ph1 - ph0;
      }
    });
  };
  if (method == PoolingParameter_PoolMethod_MAX) {
    if (top.size() > 1) {
      Dtype* top_mask = top[1]->mutable_cpu_data();
      if (!top_mask) return;
      with_stride(stride_w_, [&](auto stride) {
        each_rows([&](long long p, int ph0, int ph1) {
          max_pool_rows<decltype(stride)::value>(bottom_data + p * in_plane, g, ph0, ph1,
                                                 top_data + p * out_plane,
                                                 top_mask + p * out_plane);
        });
      });
    } else {
      int* mask = max_index_.mutable_cpu_data();
      if (!mask) return;
      with_stride(stride_w_, [&](auto stride) {
        each_rows([&](long long p, int ph0, int ph1) {
          max_pool_rows<decltype(stride)::value>(bottom_data + p * in_plane, g, ph0, ph1,
                                                 top_data + p * out_plane, mask + p * out_plane);
        });
      });
    }
  } else {
    with_stride(stride_w_, [&](auto stride) {
      each_rows([&](long long p, int ph0, int ph1) {
        ave_pool_rows<decltype(stride)::value>(bottom_data + p * in_plane, g, ph0, ph1,
                                               top_data + p * out_plane);
      });
    });
  }
}

template <typename Dtype>
void PoolingLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void PoolingLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0]) return;
  const int method = this->layer_param_.pooling_param().pool();
  if (!RunnableMethod(method)) return;
  const long long planes = static_cast<long long>(bottom[0]->num()) * channels_;
  const long long in_plane = static_cast<long long>(height_) * width_;
  const long long out_plane = static_cast<long long>(pooled_height_) * pooled_width_;
  if (bottom[0]->count() != planes * in_plane || top[0]->count() != planes * out_plane) return;
  if (bottom[0]->count() == 0) return;
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!bottom_diff) return;
  caffe_set(bottom[0]->count(), Dtype(0), bottom_diff);
  if (out_plane == 0) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  if (!top_diff) return;
  if (method == PoolingParameter_PoolMethod_MAX) {
    const bool use_top_mask = top.size() > 1;
    const Dtype* top_mask = use_top_mask ? top[1]->cpu_data() : nullptr;
    const int* mask = use_top_mask ? nullptr : max_index_.cpu_data();
    if (use_top_mask ? !top_mask : !mask) return;
    for (long long p = 0; p < planes; ++p) {
      for (long long i = 0; i < out_plane; ++i) {
        const long long at = use_top_mask ? static_cast<long long>(top_mask[p * out_plane + i])
                                          : mask[p * out_plane + i];
        if (at >= 0 && at < in_plane) bottom_diff[p * in_plane + at] += top_diff[p * out_plane + i];
      }
    }
    return;
  }
  for (long long p = 0; p < planes; ++p) {
    Dtype* in = bottom_diff + p * in_plane;
    const Dtype* out = top_diff + p * out_plane;
    for (int ph = 0; ph < pooled_height_; ++ph) {
      int hstart = ph * stride_h_ - pad_h_;
      int hend = std::min(hstart + kernel_h_, height_ + pad_h_);
      const long long rows = hend - hstart;
      hstart = std::max(hstart, 0);
      hend = std::min(hend, height_);
      for (int pw = 0; pw < pooled_width_; ++pw) {
        int wstart = pw * stride_w_ - pad_w_;
        int wend = std::min(wstart + kernel_w_, width_ + pad_w_);
        const long long pool_size = rows * (wend - wstart);
        wstart = std::max(wstart, 0);
        wend = std::min(wend, width_);
        const Dtype share = out[ph * pooled_width_ + pw] / static_cast<Dtype>(pool_size);
        for (int h = hstart; h < hend; ++h) {
          for (int w = wstart; w < wend; ++w) in[h * width_ + w] += share;
        }
      }
    }
  }
}

template <typename Dtype>
void PoolingLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(PoolingLayer);
REGISTER_LAYER_CLASS(Pooling)

std::shared_ptr<Layer<float>> GetPoolingLayer(const LayerParameter& param) {
  return std::make_shared<PoolingLayer<float>>(param);
}

}  // namespace caffe
