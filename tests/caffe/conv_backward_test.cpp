// The backward passes of Convolution and Deconvolution (bottom, weight and
// bias gradients) against central differences of the forward pass.
// Networks here only run forward, but a backward pass that exists must be
// right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "caffe/util/math_functions.hpp"
#include "one_layer.hpp"
#include "support/dnn_peer.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::Blob;
using caffe::LayerParameter;

struct ConvCase {
  const char* name;
  const char* type;
  int num_output, kernel, stride, pad, group;
  std::vector<int> shape;
};

LayerParameter ConvRecord(const ConvCase& c) {
  LayerParameter p = RecordOf(c.type);
  caffe::ConvolutionParameter& cp = p.convolution_param_;
  cp.num_output_ = c.num_output;
  cp.bias_term_ = true;
  cp.kernel_size_ = {c.kernel};
  cp.stride_ = {c.stride};
  cp.pad_ = {c.pad};
  cp.dilation_ = {1};
  cp.group_ = c.group;
  cp.axis_ = 1;
  for (caffe::FillerParameter* f : {&cp.weight_filler_, &cp.bias_filler_}) {
    f->type_ = "uniform";
    f->min_ = -1.f;
    f->max_ = 1.f;
    f->sparse_ = -1;
  }
  return p;
}

// loss = sum(top * r) for a fixed random r. Checks d loss / d x for every
// element x of `target` (the bottom or one of the layer's weight blobs),
// the backward pass's value against central differences in double.
void ExpectGradient(OneLayer& run, Blob<float>* target, const Blob<float>& analytic,
                    const Blob<float>& r) {
  auto loss = [&]() {
    run.Forward();
    double sum = 0;
    for (int i = 0; i < run.top.count(); ++i) sum += double(run.top.cpu_data()[i]) * r.cpu_data()[i];
    return sum;
  };
  const float step = 1e-2f;
  for (int i = 0; i < target->count(); ++i) {
    const float saved = target->cpu_data()[i];
    target->mutable_cpu_data()[i] = saved + step;
    const double up = loss();
    target->mutable_cpu_data()[i] = saved - step;
    const double down = loss();
    target->mutable_cpu_data()[i] = saved;
    const double numeric = (up - down) / (2.0 * step);
    ASSERT_NEAR(analytic.cpu_data()[i], numeric, 2e-3 * std::max(1.0, std::fabs(numeric)))
        << "element " << i;
  }
}

TEST(ConvBackward, GradientsMatchCentralDifferences) {
  const ConvCase cases[] = {
      {"conv3x3_pad1", "Convolution", 3, 3, 1, 1, 1, {2, 2, 5, 4}},
      {"conv3x3_stride2_group2", "Convolution", 4, 3, 2, 1, 2, {1, 4, 6, 5}},
      {"conv1x1", "Convolution", 2, 1, 1, 0, 1, {1, 3, 3, 3}},
      {"deconv3x3_stride2", "Deconvolution", 2, 3, 2, 1, 1, {2, 3, 3, 4}},
      {"deconv2x2_group2", "Deconvolution", 4, 2, 2, 0, 2, {1, 2, 3, 3}},
  };
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.name);
    OneLayer run(ConvRecord(c));
    run.bottom.Reshape(c.shape);
    FillRandom(&run.bottom, 42);
    run.SetUp();
    ASSERT_FALSE(run.layer->disabled());
    run.Forward();
    Blob<float> r;
    r.ReshapeLike(run.top);
    FillRandom(&r, 43);
    std::copy(r.cpu_data(), r.cpu_data() + r.count(), run.top.mutable_cpu_diff());
    for (auto& blob : run.layer->blobs()) {
      caffe::caffe_set(blob->count(), 0.f, blob->mutable_cpu_diff());
    }
    run.layer->Backward(run.tops, std::vector<bool>{true}, run.bottoms);

    // Keep the analytic gradients apart: the numeric loop reruns Forward.
    std::vector<std::unique_ptr<Blob<float>>> analytic;
    std::vector<Blob<float>*> targets = {&run.bottom};
    for (auto& blob : run.layer->blobs()) targets.push_back(blob.get());
    for (Blob<float>* t : targets) {
      analytic.push_back(std::make_unique<Blob<float>>(t->shape()));
      std::copy(t->cpu_diff(), t->cpu_diff() + t->count(), analytic.back()->mutable_cpu_data());
    }
    for (size_t k = 0; k < targets.size(); ++k) {
      SCOPED_TRACE(k == 0 ? "bottom" : k == 1 ? "weights" : "bias");
      ExpectGradient(run, targets[k], *analytic[k], r);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
