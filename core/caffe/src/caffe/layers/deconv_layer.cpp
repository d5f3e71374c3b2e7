/*
 * Runs a convolution with its two passes exchanged. The forward pass puts each sample through the
 * product that gives a convolution its input gradient, and the backward pass puts the top gradient
 * through the ordinary convolution product. The layer supplies only the per-sample work, as
 * lambdas that forward_samples and backward_samples call with the data, weight and bias pointers.
 */
#include "caffe/layers/deconv_layer.hpp"

#include "caffe/layer_factory.hpp"
#include "caffe/util/im2col.hpp"
#include "caffe/util/math_functions.hpp"

namespace caffe {

template <typename Dtype>
void DeconvolutionLayer<Dtype>::compute_output_shape() {
  this->compute_output_shape_with(&deconv_output_extent);
}

template <typename Dtype>
void DeconvolutionLayer<Dtype>::Forward_cpu(const std::vector<Blob<Dtype>*>& bottom,
                                            const std::vector<Blob<Dtype>*>& top) {
  this->forward_samples(bottom, top, [this](const Dtype* in, Dtype* out, const Dtype* weight,
                                            const Dtype* bias) {
    // A true result means the pieces routine has already produced this sample, so the general
    // product below is only the fallback.
    if (this->forward_deconv_pieces(in, weight, out, bias)) return;
    this->backward_cpu_gemm(in, weight, out, bias);
  });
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
  this->backward_samples(
      top, propagate_down, bottom,
      [this](const Dtype* top_diff, const Dtype* bottom_data, Dtype* bottom_diff,
             const Dtype* weight, Dtype* weight_diff, bool down) {
        // The top gradient's columns serve both products.
        if (weight_diff) this->weight_cpu_gemm(top_diff, bottom_data, weight_diff);
        // The last argument is true exactly when the weight product has just run on this same
        // top_diff, so that product must stay ahead of this call.
        if (down) this->forward_cpu_gemm(top_diff, weight, bottom_diff, weight_diff != nullptr);
      });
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
