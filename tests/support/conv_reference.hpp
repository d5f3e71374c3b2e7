// Records, a direct reference convolution and the dnn-peer parameters for
// the convolution tests.
#ifndef VYZEL_TESTS_SUPPORT_CONV_REFERENCE_HPP_
#define VYZEL_TESTS_SUPPORT_CONV_REFERENCE_HPP_

#include <opencv2/dnn.hpp>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/parameter.hpp"

namespace vyzel {
namespace test {

struct ConvConfig {
  int num_output = 1;
  std::vector<int> kernel, stride, pad, dilation;  // lists as stored
  int kernel_h = 0, kernel_w = 0, stride_h = 0, stride_w = 0, pad_h = 0, pad_w = 0;
  int group = 1;
  bool bias = true;
  int axis = 1;
  bool force_nd = false;
};

// A record of `type` with Gaussian fillers (no sparsity), so that setup
// writes no filler lines.
caffe::LayerParameter ConvRecord(const char* type, const ConvConfig& config);

// Per-axis geometry as the layer reads it from the config (for the reference).
struct AxisGeometry {
  std::vector<int> kernel, stride, pad, dilation;
};

// Direct convolution from the definition: any number of spatial axes after
// axis 1 of a [N, C, ...] input, groups, bias; zero strides allowed (output
// extents from the layer's rule).
void ReferenceConvolution(const caffe::Blob<float>& in, const caffe::Blob<float>& weights,
                          const caffe::Blob<float>* bias, int group, const AxisGeometry& g,
                          caffe::Blob<float>* out);
// Transposed convolution by scattering each input value through the
// weights (no flip).
void ReferenceDeconvolution(const caffe::Blob<float>& in, const caffe::Blob<float>& weights,
                            const caffe::Blob<float>* bias, int num_output, int group,
                            const AxisGeometry& g, caffe::Blob<float>* out);

// Peer parameters for a 2-D convolution or deconvolution with the layer's
// weights (and bias) as blobs.
cv::dnn::LayerParams DnnConvParams(int num_output, const AxisGeometry& g, int group,
                                   const caffe::Blob<float>& weights,
                                   const caffe::Blob<float>* bias);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_CONV_REFERENCE_HPP_
