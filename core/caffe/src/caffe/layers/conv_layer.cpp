/*
 * Runs convolution by handing a callback per sample to forward_samples and backward_samples,
 * inherited helpers that supply the data, weight and bias pointers. The forward callback picks one
 * of several kernels, while the backward one uses the matrix-product routines. The file also
 * provides the creator function for the layer.
 */
#include "caffe/layers/conv_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/im2col.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void ConvolutionLayer<Dtype>::compute_output_shape() {
  this->compute_output_shape_with(&conv_output_extent);
}

template <typename Dtype>
void ConvolutionLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                          const std::vector<Blob<Dtype>*>& top) {
  // The choice of kernel is made at the first sample and kept for the rest of this call, so all
  // samples must come with the same weights. The flags start afresh on each call, which lets
  // changed weights be prepared again.
  bool prepared = false;
  bool winograd = false;
  bool blocked = false;
  this->forward_samples(bottom, top, [&](const Dtype* in, Dtype* out, const Dtype* weight,
                                         const Dtype* bias) {
    if (!prepared) {
      winograd = this->prepare_winograd_forward(weight);
      // The blocked kernel is tried only if Winograd declined.
      blocked = !winograd && this->prepare_blocked_forward(weight);
      prepared = true;
    }
    if (winograd) {
      this->forward_winograd(in, out, bias);
      return;
    }
    if (blocked) {
      this->forward_blocked(in, out, bias);
      return;
    }
    if (this->forward_direct(in, weight, out, bias)) return;  // rectified there
    // The general path, taken when no special kernel applies. Bias has to be added before
    // rectifying, as the rectifier must see the final sum.
    this->forward_cpu_gemm(in, weight, out);
    if (bias) this->forward_cpu_bias(out, bias);
    this->rectify_sample(out);
  });
}

template <typename Dtype>
void ConvolutionLayer<Dtype>::Forward_gpu(const std::vector<Blob<Dtype>*>& bottom,
                                          const std::vector<Blob<Dtype>*>& top) {
  NO_GPU;
}

template <typename Dtype>
void ConvolutionLayer<Dtype>::Backward_cpu(const std::vector<Blob<Dtype>*>& top,
                                           const std::vector<bool>& propagate_down,
                                           const std::vector<Blob<Dtype>*>& bottom) {
  this->backward_samples(top, propagate_down, bottom,
                         [this](const Dtype* top_diff, const Dtype* bottom_data,
                                Dtype* bottom_diff, const Dtype* weight, Dtype* weight_diff,
                                bool down) {
                           // The two gradients are independent: a null weight_diff skips the
                           // weights, and a false down skips the input.
                           if (weight_diff) this->weight_cpu_gemm(bottom_data, top_diff, weight_diff);
                           if (down) this->backward_cpu_gemm(top_diff, weight, bottom_diff);
                         });
}

template <typename Dtype>
void ConvolutionLayer<Dtype>::Backward_gpu(const std::vector<Blob<Dtype>*>& top,
                                           const std::vector<bool>& propagate_down,
                                           const std::vector<Blob<Dtype>*>& bottom) {
  NO_GPU;
}

INSTANTIATE_CLASS(ConvolutionLayer);

// The registry's creator for "Convolution".
std::shared_ptr<Layer<float>> GetConvolutionLayer(const LayerParameter& param) {
  // Creates the float version only, to match the return type.
  return std::make_shared<ConvolutionLayer<float>>(param);
}

}  // namespace caffe
