/*
 * Computes grouped convolution and deconvolution straight from their definitions, for any number
 * of spatial axes, and translates the same kind of settings into caffe and OpenCV layer
 * parameters. Blobs are laid out as batch, channel, then spatial axes, and two small helpers walk
 * and flatten the spatial positions. Convolution gathers the inputs of each output position, while
 * deconvolution scatters each input value over the outputs. Both sum in double and round to float
 * only when storing the result.
 */
#include "support/conv_reference.hpp"

#include "caffe/util/im2col.hpp"
#include "support/dnn_peer.hpp"

namespace vyzel {
namespace test {

caffe::LayerParameter ConvRecord(const char* type, const ConvConfig& config) {
  caffe::LayerParameter p;
  p.name_ = "conv";
  p.type_ = type;
  caffe::ConvolutionParameter& c = p.convolution_param_;
  c.num_output_ = config.num_output;
  c.bias_term_ = config.bias;
  c.force_general_im2col_ = config.force_nd;
  c.kernel_size_ = config.kernel;
  c.stride_ = config.stride;
  c.pad_ = config.pad;
  c.dilation_ = config.dilation;
  c.kernel_h_ = config.kernel_h;
  c.kernel_w_ = config.kernel_w;
  c.stride_h_ = config.stride_h;
  c.stride_w_ = config.stride_w;
  c.pad_h_ = config.pad_h;
  c.pad_w_ = config.pad_w;
  c.group_ = config.group;
  c.axis_ = config.axis;
  c.weight_filler_.type_ = "gaussian";
  c.weight_filler_.std_ = 1.f;
  c.weight_filler_.sparse_ = -1;
  // Copied after the weight filler is complete, so the bias gets the same gaussian settings.
  c.bias_filler_ = c.weight_filler_;
  return p;
}

namespace {

// Advances a multi-index over `extent`; false after the last position.
bool next_index(std::vector<int>* idx, const std::vector<int>& extent) {
  // The last axis moves fastest and carries into the one before it. Over extents {2, 3}, {0, 2} is
  // followed by {1, 0}; after {1, 2} the index is back at zeros and the result is false. An empty
  // index returns false at once, so a do-while loop over it runs once.
  for (int i = static_cast<int>(idx->size()) - 1; i >= 0; --i) {
    const size_t u = static_cast<size_t>(i);
    if (++(*idx)[u] < extent[u]) return true;
    (*idx)[u] = 0;
  }
  return false;
}

// Row-major offset: {1, 2} in extents {2, 3} gives 1 * 3 + 2 = 5.
long long flat(const std::vector<int>& idx, const std::vector<int>& extent) {
  long long f = 0;
  for (size_t i = 0; i < idx.size(); ++i) f = f * extent[i] + idx[i];
  return f;
}

}  // namespace

// Weights are shaped (num_output, channels / group, kernel extents), and `g` needs an entry for
// each spatial axis. A null bias counts as zero.
void ReferenceConvolution(const caffe::Blob<float>& in, const caffe::Blob<float>& weights,
                          const caffe::Blob<float>* bias, int group, const AxisGeometry& g,
                          caffe::Blob<float>* out) {
  const int n_axes = in.num_axes() - 2;
  const int num = in.shape(0), channels = in.shape(1), num_output = weights.shape(0);
  std::vector<int> in_ext(in.shape().begin() + 2, in.shape().end());
  std::vector<int> out_ext, k_ext(weights.shape().begin() + 2, weights.shape().end());
  for (int a = 0; a < n_axes; ++a) {
    const size_t u = static_cast<size_t>(a);
    // The output size comes from caffe's own helper, so this reference does not check that formula
    // independently.
    out_ext.push_back(caffe::conv_output_extent(in_ext[u], g.kernel[u], g.pad[u], g.stride[u],
                                                g.dilation[u]));
  }
  std::vector<int> shape{num, num_output};
  shape.insert(shape.end(), out_ext.begin(), out_ext.end());
  // `out` must be a different blob from `in`, which is still being read while the results are
  // written.
  out->Reshape(shape);
  // Group must divide both counts exactly; a remainder would be lost in the integer division.
  const int cin_g = channels / group, cout_g = num_output / group;
  const long long in_sp = in.count(2), out_sp = out->count(2), k_sp = weights.count(2);
  const float* x = in.cpu_data();
  const float* w = weights.cpu_data();
  float* y = out->mutable_cpu_data();
  for (int n = 0; n < num; ++n)
    for (int o = 0; o < num_output; ++o) {
      std::vector<int> op(static_cast<size_t>(n_axes), 0);
      do {
        double acc = bias ? bias->cpu_data()[o] : 0.0;
        const int gi = o / cout_g;
        for (int ci = 0; ci < cin_g; ++ci) {
          // Each output sees only its own group's channels. With 4 channels, 6 outputs and 2
          // groups, output 4 is in group 4 / 3 = 1 and reads channels 2 and 3.
          const int c = gi * cin_g + ci;
          std::vector<int> kp(static_cast<size_t>(n_axes), 0);
          do {
            std::vector<int> ip(static_cast<size_t>(n_axes));
            bool inside = true;
            for (size_t a = 0; a < ip.size(); ++a) {
              // With stride 2, pad 1 and dilation 1, output 0 and kernel cell 0 map to input -1,
              // which lies in the padding.
              ip[a] = op[a] * g.stride[a] - g.pad[a] + kp[a] * g.dilation[a];
              inside &= ip[a] >= 0 && ip[a] < in_ext[a];
            }
            // Padding contributes zero. In a do-while loop, continue jumps to the condition, so
            // next_index still advances the kernel position.
            if (!inside) continue;
            acc += double(x[(static_cast<long long>(n) * channels + c) * in_sp + flat(ip, in_ext)]) *
                   w[(static_cast<long long>(o) * cin_g + ci) * k_sp + flat(kp, k_ext)];
          } while (next_index(&kp, k_ext));
        }
        y[(static_cast<long long>(n) * num_output + o) * out_sp + flat(op, out_ext)] =
            static_cast<float>(acc);
      } while (next_index(&op, out_ext));
    }
}

// Weights are shaped (channels, num_output / group, kernel extents), so the output count cannot be
// read from their shape alone and is passed in.
void ReferenceDeconvolution(const caffe::Blob<float>& in, const caffe::Blob<float>& weights,
                            const caffe::Blob<float>* bias, int num_output, int group,
                            const AxisGeometry& g, caffe::Blob<float>* out) {
  const int n_axes = in.num_axes() - 2;
  const int num = in.shape(0), channels = in.shape(1);
  std::vector<int> in_ext(in.shape().begin() + 2, in.shape().end());
  std::vector<int> out_ext, k_ext(weights.shape().begin() + 2, weights.shape().end());
  for (int a = 0; a < n_axes; ++a) {
    const size_t u = static_cast<size_t>(a);
    out_ext.push_back(caffe::deconv_output_extent(in_ext[u], g.kernel[u], g.pad[u], g.stride[u],
                                                  g.dilation[u]));
  }
  std::vector<int> shape{num, num_output};
  shape.insert(shape.end(), out_ext.begin(), out_ext.end());
  out->Reshape(shape);
  const long long out_sp = out->count(2), in_sp = in.count(2), k_sp = weights.count(2);
  // Kernel footprints of neighbouring inputs can overlap, so the sums start at zero and build up
  // here before anything is stored as float.
  std::vector<double> acc(static_cast<size_t>(out->count()), 0.0);
  const int cin_g = channels / group, cout_g = num_output / group;
  const float* x = in.cpu_data();
  const float* w = weights.cpu_data();
  for (int n = 0; n < num; ++n)
    for (int c = 0; c < channels; ++c) {
      const int gi = c / cin_g;
      std::vector<int> ip(static_cast<size_t>(n_axes), 0);
      do {
        const double v = x[(static_cast<long long>(n) * channels + c) * in_sp + flat(ip, in_ext)];
        for (int oi = 0; oi < cout_g; ++oi) {
          // With 4 channels, 6 outputs and 2 groups, input channel 3 is in group 1 and feeds
          // outputs 3 to 5.
          const int o = gi * cout_g + oi;
          std::vector<int> kp(static_cast<size_t>(n_axes), 0);
          do {
            std::vector<int> op(static_cast<size_t>(n_axes));
            bool inside = true;
            for (size_t a = 0; a < op.size(); ++a) {
              // The convolution mapping with input and output swapped, so padding now crops the
              // result. With stride 2, pad 1 and dilation 1, input 1 and kernel cell 2 land on
              // output 3.
              op[a] = ip[a] * g.stride[a] - g.pad[a] + kp[a] * g.dilation[a];
              inside &= op[a] >= 0 && op[a] < out_ext[a];
            }
            if (!inside) continue;
            acc[static_cast<size_t>((static_cast<long long>(n) * num_output + o) * out_sp +
                                    flat(op, out_ext))] +=
                v * w[(static_cast<long long>(c) * cout_g + oi) * k_sp + flat(kp, k_ext)];
          } while (next_index(&kp, k_ext));
        }
      } while (next_index(&ip, in_ext));
    }
  float* y = out->mutable_cpu_data();
  for (int n = 0; n < num; ++n)
    for (int o = 0; o < num_output; ++o)
      for (long long s = 0; s < out_sp; ++s) {
        const size_t i = static_cast<size_t>((static_cast<long long>(n) * num_output + o) * out_sp + s);
        // The bias is added here, once per output value; inside the scatter loop it would be added
        // once per contribution.
        y[i] = static_cast<float>(acc[i] + (bias ? bias->cpu_data()[o] : 0.0));
      }
}

// Handles two spatial axes only: entry 0 of each geometry array is the height, entry 1 the width.
cv::dnn::LayerParams DnnConvParams(int num_output, const AxisGeometry& g, int group,
                                   const caffe::Blob<float>& weights,
                                   const caffe::Blob<float>* bias) {
  cv::dnn::LayerParams p;
  p.set("num_output", num_output);
  p.set("kernel_h", g.kernel[0]);
  p.set("kernel_w", g.kernel[1]);
  p.set("stride_h", g.stride[0]);
  p.set("stride_w", g.stride[1]);
  p.set("pad_h", g.pad[0]);
  p.set("pad_w", g.pad[1]);
  p.set("dilation_h", g.dilation[0]);
  p.set("dilation_w", g.dilation[1]);
  p.set("group", group);
  // Must agree with the blobs pushed below: weights first, then the bias if there is one.
  p.set("bias_term", bias != nullptr);
  p.blobs.push_back(BlobToMat(weights));
  // Reshaped to one channel and one row, which makes the bias a single row of values.
  if (bias) p.blobs.push_back(BlobToMat(*bias).reshape(1, 1));
  return p;
}

}  // namespace test
}  // namespace vyzel
