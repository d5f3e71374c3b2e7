#include "caffe/layers/deconv_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/im2col.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void DeconvolutionLayer<Dtype>::compute_output_shape() {
  const int* kernel_shape_data = this->kernel_shape_.cpu_data();
  const int* stride_data = this->stride_.cpu_data();
  const int* pad_data = this->pad_.cpu_data();
  const int* dilation_data = this->dilation_.cpu_data();
  this->output_spatial_shape_.clear();
  for (int i = 0; i < this->num_spatial_axes_; ++i) {
    const int input_dim = this->input_shape(i + 1);
    this->output_spatial_shape_.push_back(deconv_output_extent(
        input_dim, kernel_shape_data[i], pad_data[i], stride_data[i], dilation_data[i]));
  }
}

template <typename Dtype>
void DeconvolutionLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                            const std::vector<Blob<Dtype>*>& top) {
  if (!this->ready_for_pass(bottom, top)) return;
  const Dtype* weight = this->blobs_[0]->cpu_data();
  const Dtype* bias = this->bias_term_ ? this->blobs_[1]->cpu_data() : nullptr;
  if ((this->blobs_[0]->count() > 0 && !weight) || (this->bias_term_ && !bias)) return;
  for (size_t i = 0; i < bottom.size(); ++i) {
    if (top[i]->count() == 0) continue;
    const Dtype* bottom_data = bottom[i]->cpu_data();
    Dtype* top_data = top[i]->mutable_cpu_data();
    for (int n = 0; n < this->num_samples_; ++n) {
      Dtype* out = top_data + static_cast<size_t>(n) * this->top_sample_size_;
      this->backward_cpu_gemm(bottom_data + static_cast<size_t>(n) * this->bottom_sample_size_,
                              weight, out);
      if (this->bias_term_) this->forward_cpu_bias(out, bias);
    }
  }
}

template <typename Dtype>
void DeconvolutionLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                            const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void DeconvolutionLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                             const std::vector<bool>& propagate_down,
                                             const std::vector<Blob<Dtype>*>& bottom) {
  if (!this->ready_for_pass(bottom, top)) return;
  const Dtype* weight = this->blobs_[0]->cpu_data();
  Dtype* weight_diff = this->blobs_[0]->mutable_cpu_diff();
  for (size_t i = 0; i < top.size(); ++i) {
    if (top[i]->count() == 0) continue;
    const Dtype* top_diff = top[i]->cpu_diff();
    const Dtype* bottom_data = bottom[i]->cpu_data();
    Dtype* bottom_diff = bottom[i]->mutable_cpu_diff();
    if (!top_diff || !bottom_data || !bottom_diff) return;
    if (this->bias_term_ && this->param_propagate_down(1)) {
      Dtype* bias_diff = this->blobs_[1]->mutable_cpu_diff();
      for (int n = 0; n < this->num_samples_ && bias_diff; ++n) {
        this->backward_cpu_bias(bias_diff, top_diff + static_cast<size_t>(n) * this->top_sample_size_);
      }
    }
    const bool down = i < propagate_down.size() && propagate_down[i];
    if (this->param_propagate_down(0) || down) {
      for (int n = 0; n < this->num_samples_; ++n) {
        const size_t bo = static_cast<size_t>(n) * this->bottom_sample_size_;
        const size_t to = static_cast<size_t>(n) * this->top_sample_size_;
        // The top gradient's columns serve both products.
        if (this->param_propagate_down(0) && weight_diff) {
          this->weight_cpu_gemm(top_diff + to, bottom_data + bo, weight_diff);
        }
        if (down) {
          this->forward_cpu_gemm(top_diff + to, weight, bottom_diff + bo,
                                 this->param_propagate_down(0));
        }
      }
    }
  }
}

template <typename Dtype>
void DeconvolutionLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                             const std::vector<bool>& propagate_down,
                                             const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(DeconvolutionLayer);
REGISTER_LAYER_CLASS(Deconvolution);

}  // namespace caffe
