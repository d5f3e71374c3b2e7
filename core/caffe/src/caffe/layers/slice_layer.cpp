/*
 * Cuts one input along a chosen axis into consecutive parts, one for each output. Reshape resolves
 * the axis, gives each output its extent and stores the outer and inner counts by which both
 * passes address runs of elements, so it must run again when the input shape changes. Forward
 * copies the runs out and backward copies gradients to the places they came from. With a single
 * output nothing is copied, because that output shares the input's data and diff.
 */
#include "caffe/layers/slice_layer.hpp"

#include <algorithm>
#include <climits>

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

// Only the cut points are stored here. The axis has to wait for Reshape, where the number of input
// axes is known.
template <typename Dtype>
void SliceLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  const SliceParameter& slice_param = this->layer_param_.slice_param();
  CHECK(!(slice_param.has_axis() && slice_param.has_slice_dim()))
      << "Either axis or slice_dim should be specified; not both.";
  slice_point_ = slice_param.slice_point_;
}

template <typename Dtype>
void SliceLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                const std::vector<Blob<Dtype>*>& top) {
  const int num_axes = bottom[0]->num_axes();
  const SliceParameter& slice_param = this->layer_param_.slice_param();
  if (slice_param.has_slice_dim()) {
    slice_axis_ = slice_param.slice_dim();
    if (!ENSURE_LT(slice_axis_, num_axes, "slice_dim out of range.")) {
      this->BlockForward();
      return;
    }
  } else {
    // A negative axis counts from the back, so -1 on a 4-axis blob becomes 3. HasAxis must pass
    // before slice_axis_ is used to index the shape.
    slice_axis_ = bottom[0]->CanonicalAxisIndex(slice_param.axis());
    if (!bottom[0]->HasAxis(slice_param.axis())) {
      this->BlockForward();
      return;
    }
  }
  if (top.size() > 1) {
    for (size_t i = 0; i < top.size(); ++i) {
      // Reshaping that output would reshape the input before it is read.
      if (!ENSURE_NE(top[i], bottom[0], this->type()
                                           << " Layer does not allow in-place computation.")) {
        this->BlockForward();
        return;
      }
    }
  }
  // Gathers the results of the checks below instead of leaving at the first failure, so that each
  // mismatch is reported before the layer is blocked.
  bool parts_agree = true;
  std::vector<int> top_shape = bottom[0]->shape();
  const int bottom_slice_axis = bottom[0]->shape(slice_axis_);
  // For a 2 x 6 x 4 x 5 input cut on axis 1, outer_count_ is 2 and inner_count_ is 20: two blocks,
  // each of 6 steps of 20 elements.
  outer_count_ = bottom[0]->count(0, slice_axis_);
  inner_count_ = bottom[0]->count(slice_axis_ + 1);
  long long count = 0;
  if (!slice_point_.empty()) {
    parts_agree = ENSURE_EQ(slice_point_.size(), top.size() - 1, "") && parts_agree;
    parts_agree = ENSURE_LE(top.size(), bottom_slice_axis, "") && parts_agree;
    // Cut points are absolute positions and must rise strictly from above 0. Points 2 and 5 on an
    // extent of 9 give parts of 2, 3 and 4. The last part is the remainder, which turns negative
    // when the final point lies past the end.
    long long prev = 0;
    std::vector<long long> slices;
    for (size_t i = 0; i < slice_point_.size(); ++i) {
      parts_agree = ENSURE_GT(slice_point_[i], prev, "") && parts_agree;
      slices.push_back(slice_point_[i] - prev);
      prev = slice_point_[i];
    }
    slices.push_back(bottom_slice_axis - prev);
    // Outputs without a part keep their shape; the count check below
    // reports the difference.
    for (size_t i = 0; i < top.size() && i < slices.size(); ++i) {
      if (slices[i] < 0) parts_agree = false;
      // Clamping before the cast keeps an extreme 64-bit difference from wrapping into a plausible
      // extent.
      top_shape[slice_axis_] =
          static_cast<int>(std::min<long long>(std::max<long long>(slices[i], INT_MIN), INT_MAX));
      top[i]->Reshape(top_shape);
    }
  } else {
    // Without cut points the parts are equal: an extent of 6 gives three outputs 2 each, while
    // four outputs leave a remainder of 2 and fail.
    parts_agree = ENSURE_EQ(bottom_slice_axis % top.size(), 0,
                            "Number of top blobs (" << top.size() << ") should evenly "
                                                    << "divide input slice axis ("
                                                    << bottom_slice_axis << ")") &&
                  parts_agree;
    top_shape[slice_axis_] = static_cast<int>(bottom_slice_axis / top.size());
    for (Blob<Dtype>* t : top) t->Reshape(top_shape);
  }
  for (Blob<Dtype>* t : top) count += t->count();
  // The passes take their offsets from the output shapes, so the parts must cover the input
  // exactly.
  parts_agree = ENSURE_EQ(count, bottom[0]->count(), "") && parts_agree;
  if (!parts_agree) {
    this->BlockForward();
    return;
  }
  if (top.size() == 1) {
    top[0]->ShareData(*bottom[0]);
    top[0]->ShareDiff(*bottom[0]);
  }
}

template <typename Dtype>
void SliceLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  if (top.size() == 1) return;
  const Dtype* bottom_data = bottom[0]->cpu_data();
  const size_t bottom_slice_axis = static_cast<size_t>(bottom[0]->shape(slice_axis_));
  const size_t inner = static_cast<size_t>(inner_count_);
  size_t offset_slice_axis = 0;
  for (Blob<Dtype>* t : top) {
    Dtype* top_data = t->mutable_cpu_data();
    const size_t top_slice_axis = static_cast<size_t>(t->shape(slice_axis_));
    const size_t run = top_slice_axis * inner;
    // Continuing the 2 x 6 x 4 x 5 example with parts 2 and 4, the second output has runs of 80
    // elements, read from offsets 40 and 160 and written at 0 and 80.
    for (size_t n = 0; n < static_cast<size_t>(outer_count_); ++n) {
      caffe_copy(static_cast<int>(run),
                 bottom_data + (n * bottom_slice_axis + offset_slice_axis) * inner,
                 top_data + n * run);
    }
    offset_slice_axis += top_slice_axis;
  }
}

template <typename Dtype>
void SliceLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

// The reverse of Forward_cpu. No clearing is needed beforehand, because the parts do not overlap
// and each copy overwrites its own stretch of the input's diff.
template <typename Dtype>
void SliceLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                     const std::vector<bool>& propagate_down,
                                     const std::vector<Blob<Dtype>*>& bottom) {
  if (propagate_down.empty() || !propagate_down[0] || top.size() == 1) return;
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  if (!bottom_diff) return;
  const size_t bottom_slice_axis = static_cast<size_t>(bottom[0]->shape(slice_axis_));
  const size_t inner = static_cast<size_t>(inner_count_);
  size_t offset_slice_axis = 0;
  for (Blob<Dtype>* t : top) {
    const Dtype* top_diff = t->cpu_diff();
    const size_t top_slice_axis = static_cast<size_t>(t->shape(slice_axis_));
    const size_t run = top_slice_axis * inner;
    // An output with a null diff copies nothing, yet its extent still advances the offset below,
    // so later parts land in the right place.
    for (size_t n = 0; top_diff && n < static_cast<size_t>(outer_count_); ++n) {
      caffe_copy(static_cast<int>(run), top_diff + n * run,
                 bottom_diff + (n * bottom_slice_axis + offset_slice_axis) * inner);
    }
    offset_slice_axis += top_slice_axis;
  }
}

template <typename Dtype>
void SliceLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                     const std::vector<bool>& propagate_down,
                                     const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(SliceLayer);
REGISTER_LAYER_CLASS(Slice);

}  // namespace caffe
