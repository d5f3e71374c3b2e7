/*
 * Runs the parts of a layer's life that do not depend on its type: loading stored weights,
 * checking the blobs it is given, and wrapping the forward and backward passes. Control goes from
 * the constructor to SetUp, then to Forward and Backward, which call the CPU or GPU pass of the
 * derived layer by the global mode. Failures are kept as state: disabled_ is set here and not
 * cleared again, while blocked_ is cleared before each Reshape. A pass that is refused returns
 * early, with a loss of 0 from Forward.
 */
#include "caffe/layer.hpp"

#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
Layer<Dtype>::Layer(const LayerParameter& param) : layer_param_(param), phase_(param.phase_) {
  if (!layer_param_.blobs_.empty()) {
    blobs_.resize(layer_param_.blobs_.size());
    for (size_t i = 0; i < layer_param_.blobs_.size(); ++i) {
      blobs_[i] = std::make_shared<Blob<Dtype>>();
      // A stored blob that does not load (a shape beyond INT_MAX elements,
      // a value list of the wrong length) leaves the weight empty; no pass
      // may run on it.
      if (!blobs_[i]->FromProto(layer_param_.blobs_[i], true)) disabled_ = true;
    }
  }
}

// The order matters. Counts and null pointers are checked before LayerSetUp and Reshape use the
// blobs, and the loss weights come last because they fill a top's diff, whose size Reshape
// decides.
template <typename Dtype>
void Layer<Dtype>::SetUp(const std::vector<Blob<Dtype>*>& bottom,
                         const std::vector<Blob<Dtype>*>& top) {
  InitMutex();
  CheckBlobCounts(bottom, top);
  if (!disabled_) LayerSetUp(bottom, top);
  // Tested again because LayerSetUp may itself have disabled the layer.
  if (!disabled_) {
    blocked_ = false;
    Reshape(bottom, top);
  }
  SetLossWeights(top);
}

template <typename Dtype>
void Layer<Dtype>::SetShared(bool is_shared) {
  CHECK(ShareInParallel() || !is_shared) << type() << "Layer does not support sharing.";
  is_shared_ = is_shared;
}

namespace {
// Asks each blob for its host pointer and fails on the first null one. Empty blobs are passed
// over, as they may have no memory without that being an error.
template <typename Dtype>
bool has_host_memory(const std::vector<Blob<Dtype>*>& blobs, bool for_write) {
  for (Blob<Dtype>* b : blobs) {
    if (!b) return false;
    if (b->count() == 0) continue;
    const void* p = for_write ? static_cast<const void*>(b->mutable_cpu_data())
                              : static_cast<const void*>(b->cpu_data());
    if (!p) return false;
  }
  return true;
}
}  // namespace

// Reshapes on every call, so the tops follow a change in the bottoms' sizes. The flags are read
// again afterwards because Reshape can set them.
template <typename Dtype>
Dtype Layer<Dtype>::Forward(const std::vector<Blob<Dtype>*>& bottom,
                            const std::vector<Blob<Dtype>*>& top) {
  if (disabled_) return Dtype(0);
  blocked_ = false;
  Reshape(bottom, top);
  if (blocked_ || disabled_) return Dtype(0);
  // A failed host allocation leaves a blob without memory; the pass must
  // not touch it.
  if (!has_host_memory(bottom, false) || !has_host_memory(top, true)) return Dtype(0);
  Dtype loss = 0;
  switch (Caffe::mode()) {
    case Caffe::CPU:
      Forward_cpu(bottom, top);
      for (size_t top_id = 0; top_id < top.size(); ++top_id) {
        if (!this->loss(static_cast<int>(top_id))) continue;
        const int count = top[top_id]->count();
        const Dtype* data = top[top_id]->cpu_data();
        const Dtype* loss_weights = top[top_id]->cpu_diff();
        // The top's diff holds its loss weight in every element, so the dot product is the
        // weighted sum. Data {2, 3} with weight 0.5 adds 2.5.
        if (data && loss_weights && count > 0) loss += caffe_cpu_dot(count, data, loss_weights);
      }
      break;
    case Caffe::GPU:
      Forward_gpu(bottom, top);
      break;
    default:
      LOG(FATAL) << "Unknown caffe mode.";
  }
  return loss;
}

template <typename Dtype>
void Layer<Dtype>::Backward(const std::vector<Blob<Dtype>*>& top,
                            const std::vector<bool>& propagate_down,
                            const std::vector<Blob<Dtype>*>& bottom) {
  // Asked before the mode switch, so that neither device's pass runs when the forward one was
  // blocked.
  if (forward_blocked()) return;
  switch (Caffe::mode()) {
    case Caffe::CPU:
      Backward_cpu(top, propagate_down, bottom);
      break;
    case Caffe::GPU:
      Backward_gpu(top, propagate_down, bottom);
      break;
    default:
      LOG(FATAL) << "Unknown caffe mode.";
  }
}

// An index without a stored weight gives 0, which lets Forward ask about every top even if
// set_loss was never called.
template <typename Dtype>
Dtype Layer<Dtype>::loss(int top_index) const {
  return (top_index >= 0 && static_cast<size_t>(top_index) < loss_.size()) ? loss_[top_index]
                                                                             : Dtype(0);
}

template <typename Dtype>
void Layer<Dtype>::set_loss(int top_index, Dtype value) {
  if (top_index < 0) return;
  // Gaps are filled with 0: setting index 2 to 1 on an empty list gives {0, 0, 1}.
  if (loss_.size() <= static_cast<size_t>(top_index)) loss_.resize(top_index + 1, Dtype(0));
  loss_[top_index] = value;
}

template <typename Dtype>
bool Layer<Dtype>::param_propagate_down(int param_id) const {
  return (param_id >= 0 && static_cast<size_t>(param_id) < param_propagate_down_.size())
             ? param_propagate_down_[param_id]
             : false;
}

template <typename Dtype>
void Layer<Dtype>::set_param_propagate_down(int param_id, bool value) {
  if (param_id < 0) return;
  if (param_propagate_down_.size() <= static_cast<size_t>(param_id)) {
    // Gaps are filled with true, although the getter answers false for an id beyond the list.
    // Setting id 2 to false on an empty list gives {true, true, false}, so ids 0 and 1 now read
    // true.
    param_propagate_down_.resize(param_id + 1, true);
  }
  param_propagate_down_[param_id] = value;
}

// A negative limit means the layer sets none. Each check stands to the left of `&& ok`, so it is
// evaluated even after an earlier failure, and disabled_ is set once at the end.
template <typename Dtype>
void Layer<Dtype>::CheckBlobCounts(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  bool ok = true;
  if (ExactNumBottomBlobs() >= 0) {
    ok = ENSURE_EQ(ExactNumBottomBlobs(), bottom.size(),
                   type() << " Layer takes " << ExactNumBottomBlobs()
                          << " bottom blob(s) as input.") && ok;
  }
  if (MinBottomBlobs() >= 0) {
    ok = ENSURE_LE(MinBottomBlobs(), bottom.size(),
                   type() << " Layer takes at least " << MinBottomBlobs()
                          << " bottom blob(s) as input.") && ok;
  }
  if (MaxBottomBlobs() >= 0) {
    ok = ENSURE_GE(MaxBottomBlobs(), bottom.size(),
                   type() << " Layer takes at most " << MaxBottomBlobs()
                          << " bottom blob(s) as input.") && ok;
  }
  if (ExactNumTopBlobs() >= 0) {
    ok = ENSURE_EQ(ExactNumTopBlobs(), top.size(),
                   type() << " Layer produces " << ExactNumTopBlobs()
                          << " top blob(s) as output.") && ok;
  }
  if (MinTopBlobs() >= 0) {
    ok = ENSURE_LE(MinTopBlobs(), top.size(),
                   type() << " Layer produces at least " << MinTopBlobs()
                          << " top blob(s) as output.") && ok;
  }
  if (MaxTopBlobs() >= 0) {
    ok = ENSURE_GE(MaxTopBlobs(), top.size(),
                   type() << " Layer produces at most " << MaxTopBlobs()
                          << " top blob(s) as output.") && ok;
  }
  if (EqualNumBottomTopBlobs()) {
    ok = ENSURE_EQ(bottom.size(), top.size(),
                   type() << " Layer produces one top blob as output for each "
                          << "bottom blob input.") && ok;
  }
  for (size_t i = 0; i < bottom.size(); ++i) {
    ok = ENSURE(bottom[i] != nullptr, " " << type() << " Layer got no blob for bottom " << i
                                          << ".") && ok;
  }
  for (size_t i = 0; i < top.size(); ++i) {
    ok = ENSURE(top[i] != nullptr, " " << type() << " Layer got no blob for top " << i << ".") &&
         ok;
  }
  if (!ok) disabled_ = true;
}

template <typename Dtype>
void Layer<Dtype>::SetLossWeights(const std::vector<Blob<Dtype>*>& top) {
  const int num_loss_weights = layer_param_.loss_weight_size();
  if (num_loss_weights == 0) return;
  CHECK_EQ(top.size(), num_loss_weights)
      << "loss_weight must be unspecified or specified once per top blob.";
  // Bounded by both sizes, so neither list is read past its end when they differ.
  for (size_t top_id = 0; top_id < top.size() && top_id < static_cast<size_t>(num_loss_weights);
       ++top_id) {
    const Dtype loss_weight = layer_param_.loss_weight(static_cast<int>(top_id));
    // A zero weight leaves both loss_ and the top's diff untouched, and Forward then skips that
    // top.
    if (loss_weight == Dtype(0)) continue;
    set_loss(static_cast<int>(top_id), loss_weight);
    Blob<Dtype>* t = top[top_id];
    if (!t) continue;
    const int count = t->count();
    Dtype* loss_multiplier = t->mutable_cpu_diff();
    // Fills the whole diff with the weight: Forward multiplies by it, and it is also the gradient
    // of the weighted sum with respect to the top.
    if (loss_multiplier) caffe_set(count, loss_weight, loss_multiplier);
  }
}

// The member templates are defined in this source file, so other units can link only to the types
// instantiated here.
INSTANTIATE_CLASS(Layer);

}  // namespace caffe
