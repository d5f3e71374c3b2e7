/*
 * Combines two or more bottoms of one shape into a single top, element by element, as a product, a
 * weighted sum or a maximum. LayerSetUp fixes the operation and one coefficient per bottom, and
 * Reshape blocks the forward pass when the bottoms no longer fit that setup. Forward_cpu works in
 * parallel pieces and goes through in_place_buffer_ when a bottom shares memory with the top. For
 * a maximum it also records the winning bottom of each element in max_index_, which Backward_cpu
 * reads to route the gradient, so the forward pass must come first.
 */
#include "caffe/layers/eltwise_layer.hpp"

#include <functional>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"
#include "caffe/util/parallel.hpp"

namespace caffe {

namespace {
// The cut of a forward pass: about this many pieces of at least this many
// elements; an element of a bottom counts as this many steps against the
// parallel loop's threshold, the loop being bound by memory.
constexpr long long kEltwisePieces = 64;
constexpr long long kEltwisePieceElements = 4096;
constexpr long long kEltwisePieceMultiple = 16;
// Scales the work estimate only, never the results: two bottoms of 1000 elements count as 2 * 1000
// * 8 = 16000 steps.
constexpr double kEltwiseElementSteps = 8;

// True when the first n elements at a and b overlap.
template <typename Dtype>
bool overlaps(const Dtype* a, const Dtype* b, int n) {
  if (!a || !b || n <= 0) return false;
  // The pointers may belong to unrelated blocks, where the built-in < has no specified result;
  // std::less gives a total order. The ranges are half-open, so b == a + n counts as adjacent and
  // not as an overlap.
  std::less<const Dtype*> before;
  return before(a, b + n) && before(b, a + n);
}
}  // namespace

template <typename Dtype>
void EltwiseLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  const EltwiseParameter& param = this->layer_param().eltwise_param();
  const int num_coeffs = param.coeff_size();
  internal::Ensure(
      num_coeffs == 0 || static_cast<size_t>(num_coeffs) == bottom.size(),
      "this->layer_param().eltwise_param().coeff_size() == 0 || "
      "this->layer_param().eltwise_param().coeff_size() == bottom.size()",
      [](std::ostream& os) { os << "Eltwise Layer takes one coefficient per bottom blob."; });
  CHECK(!(this->layer_param().eltwise_param().operation() == EltwiseParameter_EltwiseOp_PROD &&
          this->layer_param().eltwise_param().coeff_size()))
      << "Eltwise layer only takes coefficients for summation.";
  op_ = static_cast<int>(param.operation());
  // Without coefficients in the parameters every bottom keeps a factor of 1, which makes the sum a
  // plain one. The vector's size also records the number of bottoms at setup, which Reshape
  // compares against.
  coeffs_.assign(bottom.size(), Dtype(1));
  for (size_t i = 0; i < bottom.size() && i < static_cast<size_t>(num_coeffs); ++i) {
    coeffs_[i] = param.coeff(static_cast<int>(i));
  }
  stable_product_gradient_ = param.stable_product_gradient();
}

template <typename Dtype>
void EltwiseLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled() || bottom.size() < 2 || top.size() != 1) return;
  // One coefficient per bottom of the setup call.
  bool fits = bottom.size() == coeffs_.size();
  for (size_t i = 1; i < bottom.size(); ++i) {
    CHECK(bottom[i]->shape() == bottom[0]->shape());
    if (bottom[i]->count() < bottom[0]->count()) fits = false;
  }
  if (!fits || !top[0]->ReshapeLike(*bottom[0])) {
    this->BlockForward();
    return;
  }
  // Only a maximum needs to remember which bottom won; product and sum gradients follow from the
  // data and the coefficients.
  if (op_ == EltwiseParameter_EltwiseOp_MAX && top.size() == 1) {
    max_index_.Reshape(bottom[0]->shape());
  }
}

template <typename Dtype>
void EltwiseLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  // The operation is checked here, before any output is touched, because the switch inside the
  // parallel loop has no default case.
  if (op_ != EltwiseParameter_EltwiseOp_PROD && op_ != EltwiseParameter_EltwiseOp_SUM &&
      op_ != EltwiseParameter_EltwiseOp_MAX) {
    LOG(FATAL) << "Unknown elementwise operation.";
    return;
  }
  const int count = top[0]->count();
  if (count <= 0) return;
  Dtype* top_data = top[0]->mutable_cpu_data();
  Dtype* y = top_data;
  // The first two bottoms are written to y before the third is read. If a later bottom shared the
  // top's memory, its values would be gone by then, so any overlap sends the result to a separate
  // buffer that is copied to the top at the end.
  for (Blob<Dtype>* b : bottom) {
    if (overlaps<Dtype>(b->cpu_data(), top_data, count)) {
      if (!in_place_buffer_.Reshape(top[0]->shape())) return;
      y = in_place_buffer_.mutable_cpu_data();
      if (!y) return;
      break;
    }
  }
  const int num_bottoms = static_cast<int>(bottom.size());
  int* mask = nullptr;
  if (op_ == EltwiseParameter_EltwiseOp_MAX) {
    if (max_index_.count() < count) return;
    mask = max_index_.mutable_cpu_data();
    if (!mask) return;
  }
  std::vector<const Dtype*> in(bottom.size());
  for (size_t i = 0; i < bottom.size(); ++i) {
    in[i] = bottom[i]->cpu_data();
    if (!in[i]) return;
  }
  // Every element is its own result: pieces of whole elements (whole cache
  // lines), spread over the cores on a large blob; the cut follows the
  // count alone.
  const double work = static_cast<double>(count) * num_bottoms * kEltwiseElementSteps;
  // Each piece writes only its own range [first, last) of y and mask and only reads the bottoms,
  // so the pieces need no locking and may run in any order.
  ParallelFor(count, GrainFor(count, kEltwisePieces, kEltwisePieceElements, kEltwisePieceMultiple),
              work, [&](long long first, long long last) {
    const int b = static_cast<int>(first), n = static_cast<int>(last - first);
    Dtype* yb = y + b;
    switch (op_) {
      case EltwiseParameter_EltwiseOp_PROD:
        // The first product initializes yb, so no fill with ones is needed; the remaining bottoms
        // are multiplied into it.
        caffe_mul(n, in[0] + b, in[1] + b, yb);
        for (int i = 2; i < num_bottoms; ++i) caffe_mul(n, yb, in[static_cast<size_t>(i)] + b, yb);
        break;
      case EltwiseParameter_EltwiseOp_SUM: {
        // y = 0, then y += coeff_i * b_i in bottom order; the first two
        // terms in one sweep, with the same roundings (0 + -0 gives +0 as
        // well).
        const Dtype c0 = coeffs_[0], c1 = coeffs_[1];
        const Dtype* b0 = in[0] + b;
        const Dtype* b1 = in[1] + b;
        for (int idx = 0; idx < n; ++idx) {
          const Dtype term = Dtype(0) + c0 * b0[idx];
          yb[idx] = term + c1 * b1[idx];
        }
        // With coefficients 1, -1 and 0.5 and elements 4, 3 and 2, the sweep above leaves 1 and
        // this loop brings it to 2.
        for (int i = 2; i < num_bottoms; ++i) {
          caffe_axpy(n, coeffs_[static_cast<size_t>(i)], in[static_cast<size_t>(i)] + b, yb);
        }
        break;
      }
      case EltwiseParameter_EltwiseOp_MAX: {
        // Every element starts at index -1 and the lowest float, which the
        // first two bottoms always replace, so they are written directly.
        const Dtype* b0 = in[0] + b;
        const Dtype* b1 = in[1] + b;
        int* mb = mask + b;
        // Ties (and a NaN on either side) go to bottom 1.
        for (int idx = 0; idx < n; ++idx) {
          if (b0[idx] > b1[idx]) {
            yb[idx] = b0[idx];
            mb[idx] = 0;
          } else {
            yb[idx] = b1[idx];
            mb[idx] = 1;
          }
        }
        // Later bottoms win only by a strict gain.
        for (int i = 2; i < num_bottoms; ++i) {
          const Dtype* bi = in[static_cast<size_t>(i)] + b;
          for (int idx = 0; idx < n; ++idx) {
            // With elements 3, 5 and 5 the first two bottoms leave 5 with index 1, and the equal
            // third one changes neither. One index per element means the gradient goes to a single
            // bottom even on a tie.
            if (bi[idx] > yb[idx]) {
              yb[idx] = bi[idx];
              mb[idx] = i;
            }
          }
        }
        break;
      }
    }
  });
  if (y != top_data) caffe_copy(count, y, top_data);
}

template <typename Dtype>
void EltwiseLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>&,
                                      const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

template <typename Dtype>
void EltwiseLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  const int count = top[0]->count();
  if (count <= 0) return;
  const Dtype* top_data = top[0]->cpu_data();
  const Dtype* top_diff = top[0]->cpu_diff();
  if (!top_data || !top_diff) return;
  const int num_bottoms = static_cast<int>(bottom.size());
  for (int i = 0; i < num_bottoms; ++i) {
    // A bottom without a flag counts as one that wants no gradient.
    if (static_cast<size_t>(i) >= propagate_down.size() || !propagate_down[i]) continue;
    if (bottom[i]->count() < count) continue;
    const Dtype* bottom_data = bottom[i]->cpu_data();
    Dtype* bottom_diff = bottom[i]->mutable_cpu_diff();
    if (!bottom_data || !bottom_diff) continue;
    switch (op_) {
      case EltwiseParameter_EltwiseOp_PROD:
        // The gradient of a product is the product of the other bottoms. Multiplying them out
        // avoids a division by this bottom: for elements 2, 0 and 3 the second gets 2 * 3 = 6
        // times top_diff. The price is a pass over every other bottom for each gradient.
        if (stable_product_gradient_) {
          bool initialized = false;
          for (int j = 0; j < num_bottoms; ++j) {
            if (j == i) continue;
            if (!initialized) {
              // The first other bottom is copied, not multiplied in, because bottom_diff still
              // holds old values at this point.
              caffe_copy(count, bottom[j]->cpu_data(), bottom_diff);
              initialized = true;
            } else {
              caffe_mul(count, bottom[j]->cpu_data(), bottom_diff, bottom_diff);
            }
          }
        } else {
          // The top already holds the full product, so dividing by this bottom leaves the product
          // of the others in one step.
          caffe_div(count, top_data, bottom_data, bottom_diff);
        }
        // Both ways above leave the local derivative in bottom_diff; this applies the chain rule
        // in place.
        caffe_mul(count, bottom_diff, top_diff, bottom_diff);
        break;
      case EltwiseParameter_EltwiseOp_SUM:
        caffe_cpu_scale(count, coeffs_[i], top_diff, bottom_diff);
        break;
      case EltwiseParameter_EltwiseOp_MAX: {
        if (max_index_.count() < count) break;
        const int* mask = max_index_.cpu_data();
        for (int idx = 0; idx < count; ++idx) {
          // Losing elements get an explicit zero, since bottom_diff may hold values from an
          // earlier pass.
          bottom_diff[idx] = mask[idx] == i ? top_diff[idx] : Dtype(0);
        }
        break;
      }
      default:
        LOG(FATAL) << "Unknown elementwise operation.";
        return;
    }
  }
}

template <typename Dtype>
void EltwiseLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>&, const std::vector<bool>&,
                                       const std::vector<Blob<Dtype>*>&) {
  NO_GPU;
}

INSTANTIATE_CLASS(EltwiseLayer);
REGISTER_LAYER_CLASS(Eltwise)

}  // namespace caffe
