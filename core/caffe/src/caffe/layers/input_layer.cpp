/*
 * Gives the tops the shapes listed in the layer's parameters, once at set-up; no data is written
 * here.
 */
#include "caffe/layers/input_layer.hpp"

#include "caffe/layer_factory.hpp"

namespace caffe {

template <typename Dtype>
void InputLayer<Dtype>::LayerSetUp(const std::vector<Blob<Dtype>*>& bottom,
                                   const std::vector<Blob<Dtype>*>& top) {
  const int num_top = static_cast<int>(top.size());
  const InputParameter& param = this->layer_param_.input_param();
  const int num_shape = param.shape_size();
  CHECK(num_shape == 0 || num_shape == 1 || num_shape == num_top)
      << "Must specify 'shape' once, once per top blob, or not at all: " << num_top
      << " tops vs. " << num_shape << " shapes.";
  // With no shape given, the tops keep whatever shape they already have.
  if (num_shape > 0) {
    for (int i = 0; i < num_top; ++i) {
      // A single shape serves all tops; otherwise top i takes shape i, so three tops need one
      // shape or three.
      const int shape_index = (num_shape == 1) ? 0 : i;
      if (shape_index < num_shape) top[i]->Reshape(param.shape(shape_index));
    }
  }
}

INSTANTIATE_CLASS(InputLayer);
REGISTER_LAYER_CLASS(Input);

}  // namespace caffe
