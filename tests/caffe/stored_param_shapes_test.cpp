// Stored parameter blobs whose shape differs from the layer's but whose
// element count matches (a bias written by older tools as 1 x 1 x 1 x N, a
// weight matrix flattened): every layer that holds parameters goes on with
// them as if they had the expected shape. A count that does not match
// still disables the layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "caffe/blob.hpp"
#include "caffe/layer.hpp"
#include "caffe/layer_factory.hpp"
#include "support/conv_reference.hpp"
#include "support/log_capture.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

using vyzel::test::ConvConfig;
using vyzel::test::ConvRecord;
using vyzel::test::LogCapture;
using vyzel::test::MakeBlobProto;

// Values depend on the index alone, so two shapes of equal count get identical data. Since 7 and
// 11 share no factor, the multiplier runs through -5 to 5 in mixed order and repeats after 11
// elements: it starts -5, 2, -2.
std::vector<float> Ramp(int n, float step) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = step * static_cast<float>((i * 7) % 11 - 5);
  return v;
}

// One blob of values laid out in each of several shapes of the same count.
struct Param {
  // The first two shapes must have the same product, as 2 x 1 x 3 x 3 and 2 x 9 both give 18.
  // short_shape must have a different one, such as 2 x 8 = 16.
  std::vector<int> expected, other, short_shape;
  float step;
};

struct Case {
  const char* name;
  // Holds no blobs itself; SetUpAndForward adds them to a copy, so one case can serve several
  // layouts.
  LayerParameter record;
  std::vector<int> bottom;
  std::vector<Param> params;
  std::vector<std::string> fatal;  // the lines of the other-shape run
};

struct Outcome {
  bool disabled;
  std::vector<float> top;
  std::vector<std::string> fatal;
};

enum Layout { kExpected, kOther, kShort };

// Builds the case's layer with its blobs in the chosen layout and runs it once. The input is the
// same for each layout, so tops of two runs can differ only through the stored parameters.
Outcome SetUpAndForward(const Case& c, Layout layout) {
  LayerParameter record = c.record;
  for (const Param& p : c.params) {
    const std::vector<int>& shape =
        layout == kExpected ? p.expected : layout == kOther ? p.other : p.short_shape;
    long long n = 1;
    for (int d : shape) n *= d;
    // Blobs are appended in the order of params, which must therefore be the order in which the
    // layer reads them.
    record.blobs_.push_back(MakeBlobProto(shape, Ramp(static_cast<int>(n), p.step)));
  }
  std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(record);
  Blob<float> bottom(c.bottom), top;
  const std::vector<float> in = Ramp(bottom.count(), 0.25f);
  std::copy(in.begin(), in.end(), bottom.mutable_cpu_data());
  // Opened after the layer is created, so the outcome holds messages from SetUp and Forward only.
  LogCapture capture;
  layer->SetUp({&bottom}, {&top});
  layer->Forward({&bottom}, {&top});
  Outcome run{layer->disabled(), {}, capture.lines_of("FATAL")};
  // A disabled layer may leave the top without elements or data; run.top then stays empty, which
  // the tests rely on.
  if (top.count() > 0 && top.cpu_data()) run.top.assign(top.cpu_data(), top.cpu_data() + top.count());
  return run;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    ConvConfig config;
    config.num_output = 2;
    config.kernel = {3};
    cases.push_back({"Convolution",
                     ConvRecord("Convolution", config),
                     {1, 1, 5, 5},
                     {{{2, 1, 3, 3}, {2, 9}, {2, 8}, 0.125f}, {{2}, {1, 1, 1, 2}, {1}, 0.5f}},
                     {"[FATAL]\tIncorrect weight shape: expected shape 2 1 3 3 (18); instead, "
                      "shape was 2 9 (18)",
                      "[FATAL]\tIncorrect bias shape: expected shape 2 (2); instead, shape was "
                      "1 1 1 2 (2)"}});
  }
  {
    ConvConfig config;
    config.num_output = 2;
    config.kernel = {3};
    config.stride = {2};
    cases.push_back({"Deconvolution",
                     ConvRecord("Deconvolution", config),
                     {1, 1, 4, 4},
                     {{{1, 2, 3, 3}, {18}, {17}, 0.125f}, {{2}, {1, 1, 1, 2}, {1}, 0.5f}},
                     {"[FATAL]\tIncorrect weight shape: expected shape 1 2 3 3 (18); instead, "
                      "shape was 18 (18)",
                      "[FATAL]\tIncorrect bias shape: expected shape 2 (2); instead, shape was "
                      "1 1 1 2 (2)"}});
  }
  {
    // Axis 1 flattens each item to 2 * 2 * 2 = 8 values, so 3 outputs need a 3 x 8 weight. The
    // empty fatal list demands that the other shape is accepted without a FATAL line.
    LayerParameter record;
    record.name_ = "ip";
    record.type_ = "InnerProduct";
    record.inner_product_param_.num_output_ = 3;
    record.inner_product_param_.bias_term_ = true;
    record.inner_product_param_.axis_ = 1;
    cases.push_back({"InnerProduct",
                     record,
                     {2, 2, 2, 2},
                     {{{3, 8}, {1, 1, 3, 8}, {3, 7}, 0.125f}, {{3}, {1, 1, 1, 3}, {2}, 0.5f}},
                     {}});
  }
  {
    LayerParameter record;
    record.name_ = "bn";
    record.type_ = "BatchNorm";
    record.batch_norm_param_.use_stored_stats_ = true;
    record.batch_norm_param_.eps_ = 1e-5f;
    // The blobs are mean, variance and normaliser. Ramp starts at -5 times the step, so -0.2
    // yields a normaliser of 1. A non-zero step for the variance would bring in negative values
    // (-5, 2, -2 times the step), hence 0; eps then keeps the divisor above zero.
    cases.push_back({"BatchNorm",
                     record,
                     {2, 3, 2, 2},
                     {{{3}, {1, 3, 1, 1}, {2}, 0.25f},
                      {{3}, {1, 1, 3}, {2}, 0.0f},
                      {{1}, {1, 1, 1, 1}, {0}, -0.2f}},
                     {}});
    // A zero variance and a normaliser of 1 keep the division defined.
  }
  {
    LayerParameter record;
    record.name_ = "norm";
    record.type_ = "Normalize";
    // Without a shared scale there is one scale per channel, hence 3 values for the 3 channels.
    record.normalize_param_.shared_scale_ = false;
    cases.push_back({"Normalize", record, {1, 3, 2, 2}, {{{3}, {1, 3}, {2}, 0.5f}}, {}});
  }
  return cases;
}

TEST(StoredParameterShapes, EqualCountGoesOnWithTheBlobAsIfShapedRight) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome expected = SetUpAndForward(c, kExpected);
    ASSERT_FALSE(expected.disabled);
    // Without this check, two empty tops would compare equal below and prove nothing.
    ASSERT_FALSE(expected.top.empty());
    EXPECT_TRUE(expected.fatal.empty());
    const Outcome other = SetUpAndForward(c, kOther);
    EXPECT_FALSE(other.disabled);
    // A FATAL line does not mean the layer stopped: both convolution cases log one per blob and
    // still produce a top.
    EXPECT_EQ(other.fatal, c.fatal);
    // Exact equality is intended: the same floats go through the same arithmetic, so no tolerance
    // is needed.
    EXPECT_EQ(other.top, expected.top);
  }
}

TEST(StoredParameterShapes, AnotherCountDisablesTheLayer) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // kShort changes the count of each blob in the case at once.
    const Outcome run = SetUpAndForward(c, kShort);
    EXPECT_TRUE(run.disabled);
    EXPECT_TRUE(run.top.empty());
  }
}

}  // namespace
}  // namespace caffe
