/*
 * Joins several inputs along one axis into a single output and splits the output's gradient back
 * among them. Reshape checks that the shapes agree and stores the axis and the element counts
 * before and after it; both passes use these to copy contiguous runs, so it must come first. A
 * single input is not copied at all: the output shares its data and gradient memory.
 */
#include "caffe/layers/concat_layer.hpp"

#include <climits>

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

// Inputs may differ only along the concat axis. Mismatches are gathered in shapes_agree and acted
// on at the end, whereas a missing axis, in-place use or an oversized axis stops at once.
template <typename Dtype>
void ConcatLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                 const std::vector<Blob<Dtype>*>& top) {
  const int num_axes = bottom[0]->num_axes();
  const int axis = this->layer_param_.concat_param().axis();
  concat_axis_ = bottom[0]->CanonicalAxisIndex(axis);
  if (!bottom[0]->HasAxis(axis)) {
    this->BlockForward();
    return;
  }
  // A lone input is exempt, as its output shares memory with it anyway.
  if (bottom.size() > 1) {
    for (size_t i = 0; i < bottom.size(); ++i) {
      // Writing the output would overwrite an input before it is read.
      if (!ENSURE_NE(top[0], bottom[i], this->type()
                                           << " Layer does not allow in-place computation.")) {
        this->BlockForward();
        return;
      }
    }
  }
  bool shapes_agree = true;
  std::vector<int> top_shape = bottom[0]->shape();
  // For inputs 2x3x4 and 2x5x4 joined on axis 1, outer_count_ is 2, inner_count_ is 4 and the
  // output becomes 2x8x4.
  outer_count_ = bottom[0]->count(0, concat_axis_);
  inner_count_ = bottom[0]->count(concat_axis_ + 1);
  // Both totals are kept in 64 bits so that adding many inputs cannot wrap around.
  long long bottom_count_sum = bottom[0]->count();
  long long axis_sum = top_shape[concat_axis_];
  for (size_t i = 1; i < bottom.size(); ++i) {
    shapes_agree = ENSURE_EQ(num_axes, bottom[i]->num_axes(),
                             "All inputs must have the same #axes.") && shapes_agree;
    for (int j = 0; j < num_axes; ++j) {
      if (j == concat_axis_) continue;
      shapes_agree = ENSURE_EQ(top_shape[j], bottom[i]->shape(j),
                               "All inputs must have the same shape, except at concat_axis.") &&
                     shapes_agree;
    }
    bottom_count_sum += bottom[i]->count();
    axis_sum += bottom[i]->shape(concat_axis_);
  }
  // This has to precede the narrowing cast below, which would otherwise yield a wrong axis length.
  if (axis_sum > INT_MAX) {
    LOG(ERROR) << "Concat axis of " << axis_sum << " exceeds INT_MAX";
    this->BlockForward();
    return;
  }
  top_shape[concat_axis_] = static_cast<int>(axis_sum);
  top[0]->Reshape(top_shape);
  // The output must hold exactly as many elements as all inputs together; here 24 + 40 = 64.
  shapes_agree = ENSURE_EQ(bottom_count_sum, top[0]->count(), "") && shapes_agree;
  if (!shapes_agree) {
    this->BlockForward();
    return;
  }
  if (bottom.size() == 1) {
    top[0]->ShareData(*bottom[0]);
    top[0]->ShareDiff(*bottom[0]);
  }
}

// Copies input by input. Each one supplies outer_count_ runs, and consecutive runs of one input
// land a full output axis apart.
template <typename Dtype>
void ConcatLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  if (bottom.size() == 1) return;
  Dtype* top_data = top[0]->mutable_cpu_data();
  const size_t top_concat_axis = static_cast<size_t>(top[0]->shape(concat_axis_));
  const size_t inner = static_cast<size_t>(inner_count_);
  size_t offset_concat_axis = 0;
  for (size_t i = 0; i < bottom.size(); ++i) {
    const Dtype* bottom_data = bottom[i]->cpu_data();
    const size_t bottom_concat_axis = static_cast<size_t>(bottom[i]->shape(concat_axis_));
    // In the 2x3x4 and 2x5x4 example the runs are 12 and 20 elements. The second input starts at
    // axis offset 3, so its run for n = 1 goes to (1 * 8 + 3) * 4 = 44 and ends at 64, the
    // output's size.
    const size_t run = bottom_concat_axis * inner;
    for (size_t n = 0; n < static_cast<size_t>(outer_count_); ++n) {
      caffe_copy(static_cast<int>(run), bottom_data + n * run,
                 top_data + (n * top_concat_axis + offset_concat_axis) * inner);
    }
    offset_concat_axis += bottom_concat_axis;
  }
}

template <typename Dtype>
void ConcatLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

// Mirrors Forward_cpu with source and destination swapped. Gradients are copied over whatever the
// input held, not added to it.
template <typename Dtype>
void ConcatLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                      const std::vector<bool>& propagate_down,
                                      const std::vector<Blob<Dtype>*>& bottom) {
  // The gradient memory was shared in Reshape, so the input already sees it.
  if (bottom.size() == 1) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  if (!top_diff) return;
  const size_t top_concat_axis = static_cast<size_t>(top[0]->shape(concat_axis_));
  const size_t inner = static_cast<size_t>(inner_count_);
  size_t offset_concat_axis = 0;
  for (size_t i = 0; i < bottom.size(); ++i) {
    const size_t bottom_concat_axis = static_cast<size_t>(bottom[i]->shape(concat_axis_));
    const size_t run = bottom_concat_axis * inner;
    // An input beyond the end of propagate_down is treated as needing no gradient.
    if (i < propagate_down.size() && propagate_down[i]) {
      Dtype* bottom_diff = bottom[i]->mutable_cpu_diff();
      for (size_t n = 0; bottom_diff && n < static_cast<size_t>(outer_count_); ++n) {
        caffe_copy(static_cast<int>(run),
                   top_diff + (n * top_concat_axis + offset_concat_axis) * inner,
                   bottom_diff + n * run);
      }
    }
    // The offset advances for skipped inputs too; otherwise the next input would receive its
    // neighbour's part of the gradient.
    offset_concat_axis += bottom_concat_axis;
  }
}

template <typename Dtype>
void ConcatLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                      const std::vector<bool>& propagate_down,
                                      const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(ConcatLayer);
REGISTER_LAYER_CLASS(Concat);

}  // namespace caffe
