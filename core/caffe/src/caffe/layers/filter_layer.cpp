/*
 * Copies to each top only those items of its bottom whose entry in the last bottom, the selector,
 * is nonzero. Reshape reads the selector's values, not just its shape, because they decide the
 * size of the tops; it keeps the chosen row numbers in selected_items_. Forward_cpu gathers these
 * rows and Backward_cpu scatters the gradient back to them, so both depend on the latest Reshape
 * having seen the current selector.
 */
#include "caffe/layers/filter_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void FilterLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                    const std::vector<Blob<Dtype>*>& top) {
  // Top i is bottom i filtered; without that pairing there is nothing
  // sound to compute.
  if (!ENSURE_EQ(top.size(), bottom.size() - 1, "")) this->DisableLayer();
  // Makes the next Reshape size the tops for the full batch instead of for the selected rows.
  first_pass_ = true;
}

template <typename Dtype>
void FilterLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                 const std::vector<Blob<Dtype>*>& top) {
  const size_t selector_index = bottom.size() - 1;
  const Blob<Dtype>& selector = *bottom[selector_index];
  for (int i = 1; i < selector.num_axes(); ++i) {
    CHECK_EQ(bottom[selector_index]->shape(i), 1)
        << "Selector blob dimensions must be singletons (1), except the first";
  }
  bool rows_match = true;
  for (size_t i = 0; i < selector_index; ++i) {
    // The check stands to the left of && so that it runs, and reports, for every bottom even after
    // an earlier mismatch.
    rows_match = ENSURE_EQ(bottom[selector_index]->shape(0), bottom[i]->shape(0),
                           "Each bottom should have the same 0th dimension as the selector blob") &&
                 rows_match;
    // A bottom without axes has no items to select from.
    if (bottom[i]->num_axes() == 0) rows_match = false;
  }
  for (size_t t = 0; t < top.size(); ++t) {
    for (size_t i = 0; i < bottom.size(); ++i) {
      if (!ENSURE_NE(top[t], bottom[i], this->type()
                                           << " Layer does not allow in-place computation.")) {
        rows_match = false;
      }
    }
  }

  selected_items_.clear();
  // A selector without axes counts as a single item. The loop below is bounded by the selector's
  // element count as well, so it cannot read past its data.
  const int selector_items = selector.num_axes() > 0 ? selector.shape(0) : 1;
  const Dtype* bottom_data_selector = selector.count() > 0 ? selector.cpu_data() : nullptr;
  for (int item_id = 0; bottom_data_selector && item_id < selector_items &&
                        item_id < selector.count();
       ++item_id) {
    // Rows are appended in rising order, which keeps the tops in the order of the bottoms and lets
    // Backward_cpu stop at the first row out of range. A selector of 1, 0, 1, 0 gives rows 0 and
    // 2.
    if (bottom_data_selector[item_id] != Dtype(0)) selected_items_.push_back(item_id);
  }

  int new_tops_num = static_cast<int>(selected_items_.size());
  // For a 4x3 bottom and two selected rows, the first call shapes the top as 4x3 and later calls
  // shape it as 2x3.
  if (first_pass_) {
    new_tops_num = bottom[0]->num_axes() > 0 ? bottom[0]->shape(0) : 1;
    first_pass_ = false;
  }
  for (size_t t = 0; t < top.size() && t < selector_index; ++t) {
    // A top that is its own bottom must not be resized, as that would change the input's shape
    // too.
    if (bottom[t]->num_axes() == 0 || top[t] == bottom[t]) continue;
    std::vector<int> shape = bottom[t]->shape();
    shape[0] = new_tops_num;
    top[t]->Reshape(shape);
  }
  if (!rows_match) this->BlockForward();
}

template <typename Dtype>
void FilterLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  const size_t new_tops_num = selected_items_.size();
  for (size_t t = 0; t < top.size() && t + 1 < bottom.size(); ++t) {
    const Dtype* bottom_data = bottom[t]->cpu_data();
    Dtype* top_data = top[t]->mutable_cpu_data();
    const int items = bottom[t]->shape(0);
    // The number of values in one item: a 4x3 bottom has 12 / 4 = 3.
    const size_t dim = items > 0 ? static_cast<size_t>(bottom[t]->count() / items) : 0;
    // Reached only when the top holds exactly the selected rows.
    if (dim == 0 || static_cast<size_t>(top[t]->count()) != new_tops_num * dim) continue;
    for (size_t n = 0; n < new_tops_num; ++n) {
      const size_t data_offset_top = n * dim;
      // With rows 0 and 2 selected and three values per item, n = 1 copies from offset 2 * 3 = 6
      // to offset 3.
      const size_t data_offset_bottom = static_cast<size_t>(selected_items_[n]) * dim;
      caffe_copy(static_cast<int>(dim), bottom_data + data_offset_bottom,
                 top_data + data_offset_top);
    }
  }
}

template <typename Dtype>
void FilterLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                     const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void FilterLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                      const std::vector<bool>& propagate_down,
                                      const std::vector<Blob<Dtype>*>& bottom) {
  const size_t selector_index = bottom.size() - 1;
  // The selector only picks rows and gets no gradient, so a request for one is treated as fatal.
  if (selector_index < propagate_down.size() && propagate_down[selector_index]) {
    LOG(FATAL) << this->type() << "Layer cannot backpropagate to filter index inputs";
  }
  for (size_t i = 0; i < selector_index && i < top.size() && i < propagate_down.size(); ++i) {
    if (!propagate_down[i]) continue;
    const int items = bottom[i]->shape(0);
    const size_t dim = items > 0 ? static_cast<size_t>(bottom[i]->count() / items) : 0;
    Dtype* bottom_diff = bottom[i]->mutable_cpu_diff();
    const Dtype* top_diff = top[i]->cpu_diff();
    if (!bottom_diff) continue;
    // Rows that were filtered out did not affect the top, so their gradient is zero. The fill
    // comes before the size check so that a mismatched top still leaves a defined gradient.
    caffe_set(bottom[i]->count(), Dtype(0), bottom_diff);
    if (!top_diff || static_cast<size_t>(top[i]->count()) != selected_items_.size() * dim) continue;
    for (size_t n = 0; n < selected_items_.size(); ++n) {
      // The rows are in rising order, so once one lies past the bottom's items all later ones do
      // too.
      if (selected_items_[n] >= items) break;
      caffe_copy(static_cast<int>(dim), top_diff + n * dim,
                 bottom_diff + static_cast<size_t>(selected_items_[n]) * dim);
    }
  }
}

template <typename Dtype>
void FilterLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                      const std::vector<bool>& propagate_down,
                                      const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(FilterLayer);
REGISTER_LAYER_CLASS(Filter);

}  // namespace caffe
