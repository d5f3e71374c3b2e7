// The backward passes of the Resize, InnerProduct, Softmax, Pooling and LRN
// layers against central differences of the forward pass. Networks here
// only run forward, but a backward pass that exists must be right.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "one_layer.hpp"
#include "support/dnn_peer.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::Blob;
using caffe::LayerParameter;

// loss = sum(top * r) for a fixed random r; d loss / d bottom by the layer's
// backward pass (top diff = r) and by central differences in double.
void ExpectGradientMatches(const LayerParameter& record, const std::vector<int>& shape,
                           float lo = -1.f, float hi = 1.f) {
  // The order matters: the input is shaped and filled before set-up, and a forward pass runs
  // before the backward one, since it fills the top and leaves what backward may need, such as the
  // positions of pooled maxima.
  OneLayer run(record);
  run.bottom.Reshape(shape);
  FillRandom(&run.bottom, 42, lo, hi);
  run.SetUp();
  run.Forward();
  Blob<float> weights;
  weights.ReshapeLike(run.top);
  FillRandom(&weights, 43);
  // The loss is linear in the top, so its derivative with respect to top[i] is exactly weights[i],
  // and that goes into the top's diff.
  std::copy(weights.cpu_data(), weights.cpu_data() + weights.count(), run.top.mutable_cpu_diff());
  run.layer->Backward(run.tops, std::vector<bool>{true}, run.bottoms);
  const std::vector<float> analytic(run.bottom.cpu_diff(),
                                    run.bottom.cpu_diff() + run.bottom.count());
  // Sums in double, since up and down differ little and rounding in a float sum could swamp the
  // difference.
  auto loss = [&]() {
    run.Forward();
    double sum = 0;
    for (int i = 0; i < run.top.count(); ++i) sum += double(run.top.cpu_data()[i]) * weights.cpu_data()[i];
    return sum;
  };
  // The step must not change which element wins a MAX window: if the two largest inputs of a
  // window lie within 0.01 of each other, the slope comes out wrong. Keep this in mind when
  // changing the fill or the shapes.
  const float step = 1e-2f;
  for (int i = 0; i < run.bottom.count(); ++i) {
    float* x = run.bottom.mutable_cpu_data();
    const float saved = x[i];
    x[i] = saved + step;
    const double up = loss();
    x = run.bottom.mutable_cpu_data();
    x[i] = saved - step;
    const double down = loss();
    run.bottom.mutable_cpu_data()[i] = saved;
    const double numeric = (up - down) / (2.0 * step);
    // The tolerance is absolute up to a slope of 1 and relative above it: a slope of 5 may be off
    // by 0.01. The assertion leaves just this function, and the caller goes on with its next case.
    ASSERT_NEAR(analytic[i], numeric, 2e-3 * std::max(1.0, std::fabs(numeric))) << "element " << i;
  }
}

TEST(PoolLayersGradient, BackwardPassesMatchCentralDifferences) {
  struct Case {
    const char* name;
    std::function<LayerParameter()> record;
    std::vector<int> shape;
  };
  const Case cases[] = {
      {"InnerProduct",
       [] {
         LayerParameter p = RecordOf("InnerProduct");
         p.inner_product_param_.num_output_ = 3;
         p.inner_product_param_.axis_ = 1;
         p.inner_product_param_.bias_term_ = true;
         p.inner_product_param_.weight_filler_.type_ = "uniform";
         p.inner_product_param_.weight_filler_.min_ = -1;
         p.inner_product_param_.weight_filler_.max_ = 1;
         p.inner_product_param_.weight_filler_.sparse_ = -1;
         return p;
       },
       {2, 2, 2, 2}},
      {"Softmax",
       [] {
         LayerParameter p = RecordOf("Softmax");
         p.softmax_param_.axis_ = 1;
         return p;
       },
       {2, 3, 2, 2}},
      {"Pooling MAX",
       [] {
         // 5x5 with pad 1 gives 3x3 overlapping windows, so one input can win several and must
         // collect the sum of their gradients. pool_ stays 0, which is MAX.
         LayerParameter p = RecordOf("Pooling");
         p.pooling_param_.kernel_size_ = 3;
         p.pooling_param_.stride_ = 2;
         p.pooling_param_.pad_ = 1;
         return p;
       },
       {1, 2, 5, 5}},
      {"Pooling AVE",
       [] {
         LayerParameter p = RecordOf("Pooling");
         p.pooling_param_.pool_ = 1;
         // Width 6 gives four columns of windows, the last one clipped to 2 of its 3 columns, so
         // the divisor is 3x2 there and 3x3 elsewhere; backward must use the same divisors.
         p.pooling_param_.kernel_size_ = 3;
         p.pooling_param_.stride_ = 2;
         p.pooling_param_.pad_ = 1;
         return p;
       },
       {1, 2, 5, 6}},
      {"LRN across channels",
       [] {
         LayerParameter p = RecordOf("LRN");
         p.lrn_param_.local_size_ = 3;
         p.lrn_param_.alpha_ = 0.5f;
         p.lrn_param_.beta_ = 0.75f;
         p.lrn_param_.k_ = 1;
         return p;
       },
       {1, 4, 2, 2}},
      {"LRN within a channel",
       [] {
         LayerParameter p = RecordOf("LRN");
         p.lrn_param_.local_size_ = 3;
         p.lrn_param_.alpha_ = 0.5f;
         p.lrn_param_.beta_ = 0.75f;
         p.lrn_param_.region_mode_ = 1;
         return p;
       },
       {1, 2, 3, 4}},
      {"Resize",
       [] {
         LayerParameter p = RecordOf("Resize");
         // Height grows from 3 to 5 while width shrinks from 4 to 3, so both directions are
         // covered in one pass.
         p.resize_param_.out_height_ = 5;
         p.resize_param_.out_width_ = 3;
         return p;
       },
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectGradientMatches(c.record(), c.shape);
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
