/*
 * Merges a range of axes into one without moving data: the top takes a new shape and shares the
 * bottom's memory. Reshape works out the shape and sets up the sharing, Forward_cpu renews it, and
 * Backward_cpu shares the gradient in the opposite direction.
 */
#include "caffe/layers/flatten_layer.hpp"

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void FlattenLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  CHECK_NE(top[0], bottom[0]) << this->type() << " Layer does not allow in-place computation.";
  const FlattenParameter& flatten_param = this->layer_param_.flatten_param();
  const int start_axis = bottom[0]->CanonicalAxisIndex(flatten_param.axis());
  const int end_axis = bottom[0]->CanonicalAxisIndex(flatten_param.end_axis());
  // The indices computed above are used only after this check has confirmed that both axes exist.
  if (!bottom[0]->HasAxis(flatten_param.axis()) || !bottom[0]->HasAxis(flatten_param.end_axis())) {
    this->BlockForward();
    return;
  }
  std::vector<int> top_shape;
  for (int i = 0; i < start_axis; ++i) top_shape.push_back(bottom[0]->shape(i));
  // Both ends are included, hence the + 1: a 2x3x4x5 bottom with axes 1 to 2 becomes 2x12x5. With
  // a start axis one past the end axis the range would be empty.
  top_shape.push_back(bottom[0]->count(start_axis, end_axis + 1));
  for (int i = end_axis + 1; i < bottom[0]->num_axes(); ++i) top_shape.push_back(bottom[0]->shape(i));
  top[0]->Reshape(top_shape);
  if (!ENSURE_EQ(top[0]->count(), bottom[0]->count(), "")) {
    this->BlockForward();
    return;
  }
  // Shared here already, so that the pass's memory check does not give the
  // output a block of its own first.
  top[0]->ShareData(*bottom[0]);
}

template <typename Dtype>
void FlattenLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  top[0]->ShareData(*bottom[0]);
}

template <typename Dtype>
void FlattenLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  // The bottom takes over the top's gradient block, as the two differ in shape only.
  bottom[0]->ShareDiff(*top[0]);
}

INSTANTIATE_CLASS(FlattenLayer);
REGISTER_LAYER_CLASS(Flatten);

}  // namespace caffe
