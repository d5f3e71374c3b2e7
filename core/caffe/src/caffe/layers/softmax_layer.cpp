/*
 * Turns the scores along one axis into shares that sum to one, separately for each position on the
 * other axes. Reshape fixes the axis and prepares two helpers, a vector of ones and a buffer with
 * that axis reduced to 1, with which matrix routines subtract and sum across the axis. The
 * backward pass works from the shares in the output, not from the scores, so a forward pass must
 * come first. The buffer is scratch space that both passes overwrite.
 */
#include "caffe/layers/softmax_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void SoftmaxLayer<Dtype>::Reshape(const std::vector<Blob<Dtype>*>& bottom,
                                  const std::vector<Blob<Dtype>*>& top) {
  if (this->disabled()) return;
  const int axis = this->layer_param_.softmax_param().axis();
  axis_index_ = bottom[0]->CanonicalAxisIndex(axis);
  if (!bottom[0]->HasAxis(axis)) return this->BlockForward();
  if (!top[0]->ReshapeLike(*bottom[0])) return this->BlockForward();
  const int channels = bottom[0]->shape(axis_index_);
  channel_ones_.Reshape(std::vector<int>{channels});
  if (channels > 0) caffe_set(channels, Dtype(1), channel_ones_.mutable_cpu_data());
  // A 2 x 3 x 4 x 5 input on axis 1 gives an outer count of 2 and an inner count of 20, with a 2 x
  // 1 x 4 x 5 buffer.
  outer_count_ = bottom[0]->count(0, axis_index_);
  inner_count_ = bottom[0]->count(axis_index_ + 1);
  std::vector<int> scale_dims = bottom[0]->shape();
  scale_dims[axis_index_] = 1;
  reduction_buffer_.Reshape(scale_dims);
}

template <typename Dtype>
void SoftmaxLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  // An empty input (a zero extent anywhere) has nothing to normalise.
  const int count = bottom[0]->count();
  if (count == 0) return;
  const Dtype* bottom_data = bottom[0]->cpu_data();
  Dtype* top_data = top[0]->mutable_cpu_data();
  Dtype* scale_data = reduction_buffer_.mutable_cpu_data();
  const Dtype* ones = channel_ones_.cpu_data();
  if (!bottom_data || !top_data || !scale_data || !ones) return;
  const int channels = bottom[0]->shape(axis_index_);
  // The elements of one outer group, that is channels times inner. A nonzero count means that no
  // extent is zero, so the divisor is not zero either.
  const int dim = count / outer_count_;
  const int inner = inner_count_;
  caffe_copy(count, bottom_data, top_data);
  for (int i = 0; i < outer_count_; ++i) {
    const Dtype* group = bottom_data + static_cast<long long>(i) * dim;
    Dtype* out = top_data + static_cast<long long>(i) * dim;
    // The maxima; a NaN never replaces and ties keep the earlier value.
    caffe_copy(inner, group, scale_data);
    for (int j = 0; j < channels; ++j) {
      const Dtype* plane = group + static_cast<long long>(j) * inner;
      for (int k = 0; k < inner; ++k) {
        if (scale_data[k] < plane[k]) scale_data[k] = plane[k];
      }
    }
    // The ones column times the row of maxima repeats the maxima for each channel, and the factor
    // -1 subtracts them. The largest score becomes 0, so exp cannot overflow for finite scores:
    // 1000 and 1001 become -1 and 0.
    caffe_cpu_gemm<Dtype>(CblasNoTrans, CblasNoTrans, channels, inner, 1, Dtype(-1), ones,
                          scale_data, Dtype(1), out);
    caffe_exp<Dtype>(dim, out, out);
    // The maxima are no longer needed, so the sums across channels replace them. For -1 and 0 the
    // exponentials 0.368 and 1 sum to 1.368, and the division gives 0.269 and 0.731.
    caffe_cpu_gemv<Dtype>(CblasTrans, channels, inner, Dtype(1), out, ones, Dtype(0), scale_data);
    for (int j = 0; j < channels; ++j) {
      caffe_div(inner, out, scale_data, out);
      out += inner;
    }
  }
}

template <typename Dtype>
void SoftmaxLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                      const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

// Applies the softmax derivative without building its matrix. With outputs 0.25 and 0.75 and
// gradients 1 and 0, the dot is 0.25 and the results are 0.1875 and -0.1875. They sum to zero
// because shifting all scores equally changes no output.
template <typename Dtype>
void SoftmaxLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  const int count = top[0]->count();
  if (count == 0 || bottom[0]->count() != count || outer_count_ == 0) return;
  const Dtype* top_diff = top[0]->cpu_diff();
  const Dtype* top_data = top[0]->cpu_data();
  Dtype* bottom_diff = bottom[0]->mutable_cpu_diff();
  Dtype* scale_data = reduction_buffer_.mutable_cpu_data();
  const Dtype* ones = channel_ones_.cpu_data();
  if (!top_diff || !top_data || !bottom_diff || !scale_data || !ones) return;
  const int channels = top[0]->shape(axis_index_);
  const int dim = count / outer_count_;
  // The subtraction below works in place, so it is done on a copy and top_diff is only read.
  caffe_copy(count, top_diff, bottom_diff);
  for (int i = 0; i < outer_count_; ++i) {
    // dx = (dy - dot(dy, y)) * y, the dot taken along the softmax axis.
    for (int k = 0; k < inner_count_; ++k) {
      // A stride of inner_count_ moves from one channel to the next while position k stays fixed.
      scale_data[k] = caffe_cpu_strided_dot<Dtype>(channels, bottom_diff + i * dim + k,
                                                   inner_count_, top_data + i * dim + k,
                                                   inner_count_);
    }
    caffe_cpu_gemm<Dtype>(CblasNoTrans, CblasNoTrans, channels, inner_count_, 1, Dtype(-1), ones,
                          scale_data, Dtype(1), bottom_diff + i * dim);
  }
  // The factor y comes last, since the dots above must read gradients that have not been
  // multiplied yet.
  caffe_mul(count, bottom_diff, top_data, bottom_diff);
}

template <typename Dtype>
void SoftmaxLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                       const std::vector<bool>& propagate_down,
                                       const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(SoftmaxLayer);
REGISTER_LAYER_CLASS(Softmax)

std::shared_ptr<Layer<float>> GetSoftmaxLayer(const LayerParameter& param) {
  return std::make_shared<SoftmaxLayer<float>>(param);
}

}  // namespace caffe
