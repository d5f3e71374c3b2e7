/*
 * Checks layers that map each input value to one output value: ReLU, Sigmoid, TanH, Power,
 * Threshold and Dropout. Most tests build a LayerParameter with a small record helper, let RunOn
 * create the layer through the registry and run it once, then compare the top with a worked table
 * or a formula. Tests that need the layer afterwards, for its mask, its disabled state or a second
 * pass, construct the class directly. Log tests create a LogCapture before the calls whose lines
 * they expect. The closing tests apply shared rules to lists of records: in-place runs, wrong blob
 * counts, empty input and gradients.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/layers/dropout_layer.hpp"
#include "caffe/layers/power_layer.hpp"
#include "caffe/layers/relu_layer.hpp"
#include "caffe/layers/sigmoid_layer.hpp"
#include "caffe/layers/tanh_layer.hpp"
#include "caffe/layers/threshold_layer.hpp"
#include "misc_layer_fixtures.hpp"
#include "support/hand_random.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::misc_layers::BlobPtr;
using vyzel::test::misc_layers::LayerRecord;
using vyzel::test::LogCapture;
using vyzel::test::misc_layers::MakeBlob;
using vyzel::test::misc_layers::SameBits;
using vyzel::test::misc_layers::SetUpAndForward;
using vyzel::test::misc_layers::Values;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs a freshly created layer of the record on one bottom and returns the
// top's values.
std::vector<float> RunOn(const LayerParameter& record, const std::vector<float>& input,
                         std::vector<int> shape = {}) {
  // Without a shape the input becomes a single axis, so five values give shape {5}. A bottom with
  // no axes therefore cannot be asked for through this helper.
  if (shape.empty()) shape = {static_cast<int>(input.size())};
  BlobPtr bottom = MakeBlob(shape, input);
  Blob<float> top;
  std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(record);
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded here
  // and an empty vector handed back. Callers should check the size before they index the result.
  EXPECT_TRUE(layer);
  if (!layer) return {};
  SetUpAndForward(*layer, {bottom.get()}, {&top});
  EXPECT_EQ(top.shape(), bottom->shape());
  return Values(top);
}

LayerParameter ReLURecord(float slope) {
  LayerParameter p = LayerRecord("ReLU");
  p.relu_param_.leak_slope_ = slope;
  return p;
}
LayerParameter PowerRecord(float power, float scale, float shift) {
  LayerParameter p = LayerRecord("Power");
  // The order inside the braces is power, scale, shift; swapping two of them still compiles, since
  // all three are floats.
  p.power_param_ = {power, scale, shift};
  return p;
}
LayerParameter ThresholdRecord(float threshold) {
  LayerParameter p = LayerRecord("Threshold");
  p.threshold_param_.threshold_ = threshold;
  return p;
}
// The tests use phase 0 for training, where elements are dropped, and phase 1 for testing, where
// the input is copied.
LayerParameter DropoutRecord(float ratio, int phase) {
  LayerParameter p = LayerRecord("Dropout");
  p.dropout_param_.drop_ratio_ = ratio;
  p.phase_ = phase;
  return p;
}

// Used where near equality is too weak, or where an expected NaN must match, which ordinary float
// comparison can never report as equal.
void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& want,
                    const std::string& what) {
  // A size mismatch leaves this helper before the loop can index past the end of want. It does not
  // stop the calling test, which carries on with its next statement.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(SameBits(got[i], want[i])) << what << " element " << i << ": " << got[i]
                                           << " vs " << want[i];
  }
}

TEST(NeuronLayers, FactoriesAndRegistryBuildTheirClasses) {
  const LayerParameter relu = LayerRecord("ReLU");
  // The factory's result is a temporary, so the cast pointer is compared with null and not kept.
  EXPECT_NE(dynamic_cast<ReLULayer<float>*>(GetReLULayer(relu).get()), nullptr);
  EXPECT_NE(dynamic_cast<SigmoidLayer<float>*>(GetSigmoidLayer(LayerRecord("Sigmoid")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TanHLayer<float>*>(GetTanHLayer(LayerRecord("TanH")).get()), nullptr);
  for (const char* type : {"ReLU", "Sigmoid", "TanH", "Power", "Threshold", "Dropout"}) {
    std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(LayerRecord(type));
    ASSERT_TRUE(layer) << type;
    EXPECT_STREQ(layer->type(), type);
    EXPECT_EQ(layer->ExactNumBottomBlobs(), 1);
    EXPECT_EQ(layer->ExactNumTopBlobs(), 1);
  }
}

TEST(ReLULayer, AppliesTheSlopeAsWritten) {
  struct Case {
    float slope;
    float x;
    float y;
  };
  // A negative x gives slope * x: 0.1 * -2 = -0.2, and -1 * -3 = 3. The -inf row expects NaN, so
  // the product has to be formed even when the slope is 0. Zero rows ignore the sign, because
  // EXPECT_FLOAT_EQ treats -0 and 0 as equal.
  const Case cases[] = {
      {0.f, 3.5f, 3.5f},   {0.f, -2.f, 0.f},    {0.1f, -2.f, -0.2f}, {0.1f, 2.f, 2.f},
      {0.f, -kInf, kNaN},  // 0 * -inf
      {0.f, kNaN, kNaN},   {0.f, kInf, kInf},   {-1.f, -3.f, 3.f},   {2.f, -0.f, 0.f},
  };
  for (const Case& c : cases) {
    const std::vector<float> y = RunOn(ReLURecord(c.slope), {c.x});
    ASSERT_EQ(y.size(), 1u);
    // NaN is unequal to itself, so those rows need their own check.
    if (std::isnan(c.y)) {
      EXPECT_TRUE(std::isnan(y[0])) << c.slope << " " << c.x;
    } else {
      EXPECT_FLOAT_EQ(y[0], c.y) << c.slope << " " << c.x;
    }
  }
}

TEST(ReLULayer, ReadsTheSlopeAtEveryPass) {
  // The slope is not fixed at setup; a layer built from the same record
  // always sees the record's value, so two records give two results.
  EXPECT_FLOAT_EQ(RunOn(ReLURecord(0.5f), {-4.f})[0], -2.f);
  EXPECT_FLOAT_EQ(RunOn(ReLURecord(0.25f), {-4.f})[0], -1.f);
}

TEST(SigmoidLayer, SaturatesAndMatchesTheFormula) {
  // The ends go beyond the range of a float exponential: exp(200) overflows to infinity and gives
  // 1 / inf = 0, while exp(-200) underflows to 0 and gives exactly 1. Index 3 is x = 0, hence 1 /
  // (1 + 1) = 0.5.
  const std::vector<float> x = {-200.f, -20.f, -1.5f, 0.f, 0.75f, 20.f, 200.f};
  const std::vector<float> y = RunOn(LayerRecord("Sigmoid"), x);
  ASSERT_EQ(y.size(), x.size());
  EXPECT_EQ(y.front(), 0.f);
  EXPECT_EQ(y.back(), 1.f);
  EXPECT_EQ(y[3], 0.5f);
  for (size_t i = 0; i < x.size(); ++i) {
    // The exponential is taken in single precision, but the sum and the division in double, with
    // one rounding back at the end. Changing the precision of a step can alter the last bit and
    // fail the first check; the second compares with the result computed in double throughout.
    const float e = std::exp(-x[i]);
    EXPECT_TRUE(SameBits(y[i], static_cast<float>(1.0 / (double(e) + 1.0)))) << x[i];
    EXPECT_NEAR(y[i], 1.0 / (1.0 + std::exp(-double(x[i]))), 1e-7);
  }
}

TEST(TanHLayer, IsSinglePrecisionTanh) {
  const std::vector<float> x = {-30.f, -1.f, -0.f, 0.3f, 2.f, 30.f};
  const std::vector<float> y = RunOn(LayerRecord("TanH"), x);
  ASSERT_EQ(y.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // The float argument selects the single precision overload. The double version below bounds
    // the error from the true value.
    EXPECT_TRUE(SameBits(y[i], std::tanh(x[i]))) << x[i];
    EXPECT_NEAR(y[i], std::tanh(double(x[i])), 1e-7);
  }
  // At -30 and 30 the distance from -1 and 1 is far below float resolution, so the rounded results
  // are exact.
  EXPECT_EQ(y.front(), -1.f);
  EXPECT_EQ(y.back(), 1.f);
}

TEST(PowerLayer, ConstantAndIdentityShortcuts) {
  // A NaN in the bottom shows whether the bottom was read.
  const std::vector<float> x = {kNaN, -1.f, 0.5f, 3.f};
  struct Case {
    const char* what;
    float power, scale, shift;
    std::vector<float> y;
  };
  // In the scale 0 row with power 0.5, calculating with the NaN would give NaN * 0 + 4 = NaN, so a
  // first element of 4^0.5 = 2 shows that the input was left out. The last four rows must let the
  // NaN through; their other values follow directly, such as -2 * 3 = -6 and 3 + 0.25 = 3.25.
  const Case cases[] = {
      {"power 0: constant 1", 0.f, 2.f, 5.f, {1.f, 1.f, 1.f, 1.f}},
      {"scale 0: shift^power", 0.5f, 0.f, 4.f, {2.f, 2.f, 2.f, 2.f}},
      {"scale 0, power 0", 0.f, 0.f, 4.f, {1.f, 1.f, 1.f, 1.f}},
      {"identity", 1.f, 1.f, 0.f, x},
      {"scale only", 1.f, -2.f, 0.f, {kNaN, 2.f, -1.f, -6.f}},
      {"shift only", 1.f, 1.f, 0.25f, {kNaN, -0.75f, 0.75f, 3.25f}},
      {"square", 2.f, 1.f, 0.f, {kNaN, 1.f, 0.25f, 9.f}},
  };
  for (const Case& c : cases) {
    ExpectSameBits(RunOn(PowerRecord(c.power, c.scale, c.shift), x), c.y, c.what);
  }
}

TEST(PowerLayer, GeneralCaseRoundsStepByStep) {
  // The base stays positive over the whole list, from -0.3 + 1.25 = 0.95 up to 2.7 + 1.25 = 3.95.
  // A negative base with the fractional power 1.7 would give NaN.
  const std::vector<float> x = {-1.f, 0.1f, 0.7f, 2.5f, 9.f};
  const float power = 1.7f, scale = 0.3f, shift = 1.25f;
  const std::vector<float> y = RunOn(PowerRecord(power, scale, shift), x);
  ASSERT_EQ(y.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Storing to a volatile float forces a rounding after the product and another after the sum.
    // Without it the compiler might fuse both into one operation, and the bits could differ.
    volatile float scaled = x[i] * scale;
    volatile float shifted = scaled + shift;
    EXPECT_TRUE(SameBits(y[i], std::pow(static_cast<float>(shifted), power))) << x[i];
    EXPECT_NEAR(y[i], std::pow(shift + scale * double(x[i]), double(power)), 1e-5 * std::fabs(y[i]));
  }
}

TEST(PowerLayer, ParametersAreFixedAtSetup) {
  PowerLayer<float> layer(PowerRecord(2.f, 1.f, 0.f));
  BlobPtr bottom = MakeBlob({2}, {3.f, -2.f});
  Blob<float> top;
  layer.SetUp({bottom.get()}, {&top});
  // The record is changed between SetUp and Forward. Had the pass read the new power 3, the top
  // would be 27 and -8 instead of the squares 9 and 4.
  const_cast<LayerParameter&>(layer.layer_param()).power_param_.power_ = 3.f;
  layer.Forward({bottom.get()}, {&top});
  EXPECT_EQ(Values(top), (std::vector<float>{9.f, 4.f}));
}

TEST(ThresholdLayer, IsStrictAndMapsNaNToZero) {
  // Equality with the threshold gives 0, so both zeros map to 0 while 1e-30 maps to 1. A
  // comparison with NaN is false, which puts NaN on the 0 side.
  const std::vector<float> x = {0.f, -0.f, 1e-30f, -1.f, 5.f, kNaN, kInf, -kInf};
  ExpectSameBits(RunOn(ThresholdRecord(0.f), x), {0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f},
                 "threshold 0");
  ExpectSameBits(RunOn(ThresholdRecord(4.9f), {4.9f, 4.90001f, 100.f}), {0.f, 1.f, 1.f},
                 "threshold 4.9");
}

TEST(ThresholdLayer, BackwardOnlySaysItHasNone) {
  ThresholdLayer<float> layer(ThresholdRecord(0.f));
  BlobPtr bottom = MakeBlob({3}, {1.f, -1.f, 2.f});
  Blob<float> top;
  SetUpAndForward(layer, {bottom.get()}, {&top});
  // The value 7 is a marker: it must still be there after Backward, which shows that the gradient
  // was not written.
  bottom->mutable_cpu_diff()[0] = 7.f;
  // Starting the capture after the forward pass leaves just Backward's own line in the text.
  // Control returns after the FATAL line, so the checks below are reached.
  LogCapture capture;
  layer.Backward({&top}, {true}, {bottom.get()});
  EXPECT_EQ(capture.text(), "[FATAL]\tNot Implemented Yet\n");
  EXPECT_EQ(bottom->cpu_diff()[0], 7.f);
}

TEST(DropoutLayer, TestPhaseCopiesBitForBit) {
  // With ratio 0.5 a training pass would double the kept values. The subnormal 1e-40, the NaN and
  // the negative zero would reveal arithmetic that a plain copy does not do.
  const std::vector<float> x = {kNaN, -0.f, 1.5f, -3.f, 1e-40f};
  ExpectSameBits(RunOn(DropoutRecord(0.5f, 1), x), x, "test phase");
}

TEST(DropoutLayer, TrainPhaseKeepsScaledValuesWithAFixedMask) {
  const int n = 64;
  std::vector<float> x(n);
  // The values run from 0.25 to 16 and are all nonzero multiples of 0.25. Doubling them is exact,
  // so the top can be compared without a tolerance.
  for (int i = 0; i < n; ++i) x[i] = 0.25f * static_cast<float>(i + 1);
  DropoutLayer<float> layer(DropoutRecord(0.5f, 0));
  BlobPtr bottom = MakeBlob({2, 32}, x);
  Blob<float> top;
  SetUpAndForward(layer, {bottom.get()}, {&top});
  const std::vector<float> first = Values(top);
  // The mask is the engine's Bernoulli fill with p = 0.5: one double draw
  // per element from a generator that starts at 1.
  vyzel::test::HandGenerator g;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    // The draws must be taken in element order, one for each element, to stay in step with the
    // layer's mask. A kept value is scaled by 1 / (1 - 0.5) = 2.
    const bool keep = g.UniformDouble() < 0.5;
    EXPECT_EQ(layer.mask().cpu_data()[i], keep ? 1u : 0u) << i;
    EXPECT_EQ(first[i], keep ? 2.f * x[i] : 0.f) << i;
    kept += keep;
  }
  // Guards against a mask that keeps nearly everything or nearly nothing, which agreement with the
  // generator alone would not rule out.
  EXPECT_GT(kept, 16);
  EXPECT_LT(kept, 48);
  // A second pass over an equal-sized bottom drops the same elements.
  layer.Forward({bottom.get()}, {&top});
  EXPECT_EQ(Values(top), first);
}

TEST(DropoutLayer, MaskFollowsTheBottomsFullShape) {
  DropoutLayer<float> layer(DropoutRecord(0.25f, 0));
  BlobPtr bottom = MakeBlob({2, 3, 2, 2, 5});
  // Values between 1 and 2 are never zero, so a zero in the top can only mean a dropped element.
  vyzel::test::FillRandom(bottom.get(), 3, 1.f, 2.f);
  Blob<float> top;
  LogCapture capture;
  SetUpAndForward(layer, {bottom.get()}, {&top});
  EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>());
  EXPECT_EQ(layer.mask().shape(), bottom->shape());
  // Every element of the 5-axis bottom is either kept (scaled by 4/3) or
  // dropped.
  for (int i = 0; i < bottom->count(); ++i) {
    const float y = top.cpu_data()[i];
    const float kept = (4.f / 3.f) * bottom->cpu_data()[i];
    EXPECT_TRUE(y == 0.f || std::fabs(y - kept) <= 1e-6f * kept) << i;
    EXPECT_EQ(y != 0.f, layer.mask().cpu_data()[i] == 1u) << i;
  }
}

TEST(DropoutLayer, RatioOutsideTheOpenIntervalWritesItsLines) {
  struct Case {
    float ratio;
    std::string lines;
  };
  // A ratio breaks one bound at a time, so a single line is expected: -0.5 fails the lower check
  // and 1.5 the upper. Both ends are excluded, as the rows for 0 and 1 show.
  for (const Case& c : {Case{0.f, "[ERROR]\tthreshold_ > 0.\n"},
                        Case{1.f, "[ERROR]\tthreshold_ < 1.\n"},
                        Case{-0.5f, "[ERROR]\tthreshold_ > 0.\n"},
                        Case{1.5f, "[ERROR]\tthreshold_ < 1.\n"}, Case{0.3f, ""}}) {
    DropoutLayer<float> layer(DropoutRecord(c.ratio, 1));
    BlobPtr bottom = MakeBlob({2}, {1.f, -2.f});
    Blob<float> top;
    LogCapture capture;
    SetUpAndForward(layer, {bottom.get()}, {&top});
    EXPECT_EQ(capture.text(), c.lines) << c.ratio;
    EXPECT_EQ(Values(top), Values(*bottom)) << c.ratio;  // the test phase still copies
  }
}

// Every member, run in place, gives the values of a separate top.
TEST(NeuronLayers, InPlaceEqualsSeparate) {
  const LayerParameter records[] = {ReLURecord(0.f),          ReLURecord(0.3f),
                                    LayerRecord("Sigmoid"),   LayerRecord("TanH"),
                                    PowerRecord(2.f, 0.5f, 1.f), PowerRecord(0.f, 1.f, 0.f),
                                    PowerRecord(1.f, 1.f, 0.f), ThresholdRecord(0.1f),
                                    DropoutRecord(0.4f, 0),    DropoutRecord(0.4f, 1)};
  for (const LayerParameter& record : records) {
    BlobPtr data = MakeBlob({2, 3, 4, 5});
    vyzel::test::FillRandom(data.get(), 17, -2.f, 2.f);
    // The input is copied before the in-place run overwrites data, and the separate run starts
    // from that copy. Training dropout can be compared as well, because a newly created layer
    // repeats the same mask.
    const std::vector<float> input = Values(*data);
    const std::vector<float> separate = RunOn(record, input, data->shape());
    std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(record);
    SetUpAndForward(*layer, {data.get()}, {data.get()});
    ExpectSameBits(Values(*data), separate, record.type());
  }
}

TEST(NeuronLayers, WrongBlobCountsDisableTheLayer) {
  BlobPtr a = MakeBlob({2}, {1.f, -1.f});
  BlobPtr b = MakeBlob({2}, {1.f, -1.f});
  // Shape {1} and the value 42 mark a top that must be neither reshaped nor overwritten.
  BlobPtr top = MakeBlob({1}, {42.f});
  ReLULayer<float> layer(ReLURecord(0.f));
  LogCapture capture;
  SetUpAndForward(layer, {a.get(), b.get()}, {top.get()});
  // The full text is compared, so the forward pass that follows the failed setup must add no
  // second line. The condition and its message are joined without a separator.
  EXPECT_EQ(capture.text(),
            "[ERROR]\t(ExactNumBottomBlobs()) == (bottom.size())ReLU Layer takes 1 bottom "
            "blob(s) as input.\n");
  EXPECT_TRUE(layer.disabled());
  EXPECT_EQ(Values(*top), std::vector<float>{42.f});
  // An empty bottom list must not be touched either.
  ReLULayer<float> bare(ReLURecord(0.f));
  LogCapture second;
  SetUpAndForward(bare, {}, {top.get()});
  bare.Reshape({}, {});
  EXPECT_EQ(second.lines_of("ERROR").size(), 1u);
  EXPECT_EQ(Values(*top), std::vector<float>{42.f});
}

TEST(NeuronLayers, EmptyBottomGivesEmptyTopWithoutLines) {
  for (const char* type : {"ReLU", "Sigmoid", "TanH", "Power", "Threshold", "Dropout"}) {
    LayerParameter record = LayerRecord(type);
    // These settings are given to all the types to keep the loop uniform. Ratio 0.5 lies inside
    // the open interval, so dropout writes no range line that would break the ERROR check.
    record.power_param_ = {2.f, 3.f, 1.f};
    record.dropout_param_.drop_ratio_ = 0.5f;
    BlobPtr bottom = MakeBlob({3, 0, 2});
    Blob<float> top;
    LogCapture capture;
    std::shared_ptr<Layer<float>> layer = LayerRegistry<float>::CreateLayer(record);
    SetUpAndForward(*layer, {bottom.get()}, {&top});
    EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>()) << type;
    EXPECT_EQ(top.shape(), bottom->shape()) << type;
  }
}

TEST(NeuronLayers, BackwardMatchesFiniteDifferences) {
  // Threshold is absent because its Backward computes no gradient. The record with power 0 has a
  // constant output, so its gradient must be zero.
  const LayerParameter records[] = {ReLURecord(0.1f), LayerRecord("Sigmoid"), LayerRecord("TanH"),
                                    PowerRecord(2.f, 0.5f, 1.5f), PowerRecord(1.f, -3.f, 2.f),
                                    PowerRecord(0.f, 2.f, 1.f), DropoutRecord(0.3f, 0),
                                    DropoutRecord(0.3f, 1)};
  for (const LayerParameter& record : records) {
    SCOPED_TRACE(record.type());
    BlobPtr bottom = MakeBlob({2, 3, 2});
    vyzel::test::FillRandom(bottom.get(), 5, 0.2f, 1.5f);  // away from ReLU's kink
    // The helper receives a function that builds a layer, not a layer. For training dropout this
    // suits a finite difference, since newly built layers drop the same elements.
    vyzel::test::misc_layers::ExpectGradientsMatch([&] { return LayerRegistry<float>::CreateLayer(record); },
                                      {bottom.get()});
  }
}

}  // namespace
}  // namespace caffe
