/*
 * Gives the top blob a new shape over the bottom's elements, sharing data and gradients instead of
 * copying them. LayerSetUp sorts the requested entries into axes to copy (0), one axis to infer
 * (-1) and a product of the rest. Reshape relies on that sorting to fill in the final shape, and
 * calls BlockForward when the request does not fit the bottom.
 */
#include "caffe/layers/reshape_layer.hpp"

#include <algorithm>

#include "caffe/layer_factory.hpp"

namespace caffe {

namespace {
// Products of record entries and dimensions, held far from overflow: any
// magnitude this large already exceeds every blob count.
constexpr long long kProductLimit = 1LL << 40;

// Multiplies with saturation, keeping the sign. A product that overflows 64 bits takes the limit
// its operands' signs call for, and one that merely exceeds the limit, such as 2^30 * 2^30, is
// clamped to 2^40. A later factor of 0 still brings the result to 0.
long long BoundedProduct(long long a, long long b) {
  long long p = 0;
  if (__builtin_mul_overflow(a, b, &p)) p = ((a < 0) != (b < 0)) ? -kProductLimit : kProductLimit;
  return std::max(-kProductLimit, std::min(kProductLimit, p));
}
}  // namespace

template <typename Dtype>
void ReshapeLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  CHECK_NE(top[0], bottom[0]) << this->type() << " Layer does not allow in-place computation.";
  // Starting afresh keeps a repeated setup from adding to the axes of an earlier one.
  inferred_axis_ = -1;
  zero_axes_.clear();
  fixed_count_ = 1;
  const BlobShape& top_blob_shape = this->layer_param_.reshape_param().shape();
  for (int i = 0; i < top_blob_shape.dim_size(); ++i) {
    const int top_dim = top_blob_shape.dim(i);
    if (top_dim == 0) {
      zero_axes_.push_back(i);
    } else if (top_dim == -1) {
      CHECK_EQ(inferred_axis_, -1) << "new shape contains multiple "
                                   << "-1 dims; at most a single (1) value of -1 may be specified";
      inferred_axis_ = i;
    } else {
      fixed_count_ = BoundedProduct(fixed_count_, top_dim);
    }
  }
}

template <typename Dtype>
void ReshapeLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  const ReshapeParameter& reshape_param = this->layer_param_.reshape_param();
  const int input_start_axis = reshape_param.axis();
  // A negative axis counts from one past the last, so for a 4-axis bottom -1 means 4 (append after
  // everything) and -4 means 1.
  const long long start_axis = (input_start_axis >= 0)
                                   ? input_start_axis
                                   : static_cast<long long>(bottom[0]->num_axes()) +
                                         input_start_axis + 1;
  bool range_fits = ENSURE_GE(start_axis, 0, "axis " << input_start_axis << " out of range");
  // The earlier result stands on the right of && so that this check is still evaluated after a
  // failure.
  range_fits = ENSURE_LE(start_axis, bottom[0]->num_axes(),
                         "axis " << input_start_axis << " out of range for "
                                 << bottom[0]->num_axes() << "-D input blob") &&
               range_fits;
  const int num_axes = reshape_param.num_axes();
  range_fits = ENSURE_GE(num_axes, -1, "num_axes must be >= 0, or -1 for all") && range_fits;
  // The end is exclusive: num_axes 0 replaces nothing and only inserts the new entries.
  const long long end_axis =
      (num_axes == -1) ? bottom[0]->num_axes() : (start_axis + num_axes);
  range_fits = ENSURE_LE(end_axis, bottom[0]->num_axes(),
                         "end_axis = axis + num_axes is out of range") &&
               range_fits;
  // Leaving here keeps the iterator offsets below within bottom_shape.
  if (!range_fits || end_axis < start_axis) {
    this->BlockForward();
    return;
  }

  const std::vector<int>& bottom_shape = bottom[0]->shape();
  const BlobShape& new_shape = reshape_param.shape();
  // Bottom axes outside the range are kept around the new entries: 2x3x4x5 with axis 1, num_axes 2
  // and shape {12} becomes 2x12x5. Entries of 0 and -1 are still placeholders at this point.
  std::vector<int> top_shape(bottom_shape.begin(), bottom_shape.begin() + start_axis);
  top_shape.insert(top_shape.end(), new_shape.dim_.begin(), new_shape.dim_.end());
  top_shape.insert(top_shape.end(), bottom_shape.begin() + end_axis, bottom_shape.end());

  bool entries_fit = true;
  for (int copy_axis_index : zero_axes_) {
    if (!ENSURE_GT(bottom[0]->num_axes(), start_axis + copy_axis_index,
                   "new shape contains a 0, but there was no corresponding bottom axis "
                       << "to copy")) {
      // The placeholder stays 0, and the flag is needed because an empty bottom could still match
      // on count.
      entries_fit = false;
      continue;
    }
    top_shape[start_axis + copy_axis_index] = bottom[0]->shape(static_cast<int>(start_axis) +
                                                               copy_axis_index);
  }
  if (inferred_axis_ >= 0) {
    // Multiplies everything except the inferred axis. For 2x3x4x5 with axis 1, num_axes -1 and
    // shape {0, -1}, that is 1 * 2 * 1 * 3 = 6, so the inferred axis is 120 / 6 = 20 and the top
    // is 2x3x20.
    long long explicit_count = fixed_count_;
    explicit_count = BoundedProduct(explicit_count, bottom[0]->count(0, static_cast<int>(start_axis)));
    explicit_count = BoundedProduct(explicit_count, bottom[0]->count(static_cast<int>(end_axis)));
    for (int copy_axis_index : zero_axes_) {
      explicit_count = BoundedProduct(explicit_count, top_shape[start_axis + copy_axis_index]);
    }
    const long long bottom_count = bottom[0]->count();
    // A product of 0 divides only an empty input.
    const bool divisible =
        explicit_count == 0 ? bottom_count == 0 : bottom_count % explicit_count == 0;
    // Execution continues with the truncated quotient, and the count comparison below then fails:
    // 120 over 7 gives 17, and 7 * 17 is only 119.
    if (!divisible) {
      LOG(ERROR) << "(0) == (bottom[0]->count() % explicit_count)"
                 << "bottom count (" << bottom_count << ") must be divisible by the product of "
                 << "the specified dimensions (" << explicit_count << ")";
    }
    const long long inferred_dim = explicit_count == 0 ? 0 : bottom_count / explicit_count;
    top_shape[start_axis + inferred_axis_] = static_cast<int>(inferred_dim);
  }
  // The top must have its new shape before sharing, since sharing depends on equal element counts.
  top[0]->Reshape(top_shape);
  const bool counts_match = ENSURE_EQ(top[0]->count(), bottom[0]->count(),
                                      "output count must match input count");
  // The blob refuses memories of another element count.
  top[0]->ShareData(*bottom[0]);
  top[0]->ShareDiff(*bottom[0]);
  if (!counts_match || !entries_fit || top[0]->shape() != top_shape) this->BlockForward();
}

INSTANTIATE_CLASS(ReshapeLayer);
REGISTER_LAYER_CLASS(Reshape);

}  // namespace caffe
