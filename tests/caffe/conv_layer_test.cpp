/*
 * Checks the Convolution and Deconvolution layers against a direct reference and OpenCV's dnn
 * module, and checks how they read, refuse and report their settings. A ConvConfig becomes a
 * record, the registry turns that into a layer, SetUp shapes the weight blobs and the top, and
 * Forward computes. Random weights have to be filled in between SetUp and Forward, because the
 * blobs have no shape before SetUp. In the refusal cases a LogCapture holds the exact lines, and a
 * known value or a saved copy of the top shows that the pass wrote nothing.
 */
#include "caffe/layers/conv_layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/layers/deconv_layer.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"
#include "support/log_capture.hpp"
#include "winograd_switch.hpp"

namespace caffe {
namespace {

using vyzel::test::AxisGeometry;
using vyzel::test::ConvRecord;
using vyzel::test::ConvConfig;
using vyzel::test::FillRandom;
using vyzel::test::LogCapture;

// Creation goes by type name, so one test body can serve both layer types. The layer still needs
// SetUp before its blobs can be used.
std::shared_ptr<Layer<float>> Make(const char* type, const ConvConfig& config) {
  return LayerRegistry<float>::CreateLayer(ConvRecord(type, config));
}

// Sets the layer up on `bottom` and gives it random weights and bias.
void SetUpRandom(Layer<float>* layer, Blob<float>* bottom, Blob<float>* top, unsigned seed) {
  // SetUp comes first because it creates the blobs that the loop fills.
  layer->SetUp({bottom}, {top});
  for (size_t i = 0; i < layer->blobs().size(); ++i) {
    // Weights take the seed itself and the bias takes seed + 17, so the two are not filled from
    // the same start. Two layers given the same seed and shapes get the same weights, which the
    // forced general transform case relies on.
    FillRandom(layer->blobs()[i].get(), seed + 17 * static_cast<unsigned>(i));
  }
}

// Arranges the values as kernel, stride, pad and dilation, each with height before width; one
// dilation serves both axes.
AxisGeometry Geometry2d(int kh, int kw, int sh, int sw, int ph, int pw, int d) {
  return {{kh, kw}, {sh, sw}, {ph, pw}, {d, d}};
}

// Returns the worst error of a against b, relative where b exceeds 1 in size and absolute below
// that. So 100.001 against 100 counts as about 1e-5, while 0.001 against 0 counts as 1e-3 and is
// not divided by zero.
double MaxDiff(const Blob<float>& a, const Blob<float>& b) {
  // A shape mismatch gives a value beyond every tolerance used here, and keeps the loop from
  // indexing two blobs of different sizes.
  if (a.shape() != b.shape()) return 1e30;
  double worst = 0;
  for (int i = 0; i < a.count(); ++i) {
    const double d = std::abs(double(a.cpu_data()[i]) - b.cpu_data()[i]) /
                     std::max(1.0, std::abs(double(b.cpu_data()[i])));
    worst = std::max(worst, d);
  }
  return worst;
}

// One row of geometry; the test runs it with and without bias and with Winograd's form off and on.
struct Conv2dCase {
  int channels, height, width, num_output, kh, kw, sh, sw, ph, pw, dilation, group;
};

// The list form for square geometry, the single values otherwise, so both
// ways of reading the record run.
ConvConfig ConfigFor(const Conv2dCase& c) {
  ConvConfig s;
  s.num_output = c.num_output;
  s.group = c.group;
  // A row with kh 3 and kw 5 sets kernel_h and kernel_w and leaves the list empty, since a filled
  // list would win over them. Stride and pad follow the same pattern, each on its own.
  if (c.kh == c.kw) s.kernel = {c.kh}; else { s.kernel_h = c.kh; s.kernel_w = c.kw; }
  if (c.sh == c.sw) s.stride = {c.sh}; else { s.stride_h = c.sh; s.stride_w = c.sw; }
  if (c.ph == c.pw) s.pad = {c.ph}; else { s.pad_h = c.ph; s.pad_w = c.pw; }
  // Dilation 1 leaves the list empty, so those rows also run through the default.
  if (c.dilation != 1) s.dilation = {c.dilation};
  return s;
}

// In a new row, group must divide both c and out, and the padded input must be at least as large
// as the dilated kernel, or there is no top to compare. For example, the 13x9 row with kernel 3,
// stride 2 and pad 1 gives (13 + 2 - 3) / 2 + 1 = 7 rows and 5 columns.
const Conv2dCase kConvCases[] = {
    // c, h, w, out, kh, kw, sh, sw, ph, pw, d, group
    {3, 9, 11, 4, 1, 1, 1, 1, 0, 0, 1, 1},     // pointwise
    {3, 9, 11, 5, 3, 3, 1, 1, 1, 1, 1, 1},
    {4, 13, 9, 6, 3, 3, 2, 2, 1, 1, 1, 2},
    {4, 15, 15, 8, 5, 5, 2, 2, 2, 2, 1, 1},
    {2, 17, 13, 3, 7, 7, 2, 2, 3, 3, 1, 1},
    {3, 11, 12, 4, 3, 3, 1, 1, 2, 2, 2, 1},    // dilated
    {6, 10, 9, 6, 3, 3, 1, 1, 1, 1, 1, 6},     // depthwise
    {6, 11, 11, 6, 3, 3, 2, 2, 1, 1, 1, 6},    // depthwise, stride 2
    {6, 14, 14, 6, 5, 5, 1, 1, 2, 2, 2, 6},    // depthwise, dilated
    {4, 7, 8, 4, 1, 1, 2, 2, 0, 0, 1, 1},      // 1x1, stride 2
    {4, 8, 8, 6, 1, 1, 1, 1, 1, 1, 1, 2},      // 1x1 with padding, groups
    {2, 9, 10, 4, 3, 5, 1, 2, 0, 2, 1, 1},     // rectangular
    {8, 12, 10, 16, 3, 3, 1, 1, 0, 0, 1, 2},
    {3, 6, 5, 2, 7, 7, 1, 1, 2, 2, 1, 1},      // kernel wider than the input
    {16, 21, 19, 24, 3, 3, 1, 1, 1, 1, 1, 1},  // large enough for blocked products
    {16, 20, 20, 32, 3, 3, 2, 2, 1, 1, 1, 1},
    {32, 9, 9, 16, 1, 1, 1, 1, 0, 0, 1, 1},
};

// The same layer with the same weights in OpenCV's dnn module, and the
// direct reference, on random inputs of two samples; with Winograd's form
// switched off and on (where it runs, at its own tolerance).
TEST(ConvolutionLayer, AgreesWithTheDnnPeerAndTheReference) {
  for (bool winograd : {false, true}) {
    const vyzel::test::WinogradSwitch setting(winograd);
    // The seed restarts for each setting of the switch, so both runs see the same inputs and
    // weights.
    unsigned seed = 10;
    for (const Conv2dCase& c : kConvCases) {
      // The looser tolerance applies only to rows that really take Winograd's form; the others are
      // held to 1e-5 even with the switch on.
      const double tolerance =
          winograd && vyzel::test::TakesWinograd(c.channels, c.height, c.width, c.num_output, c.kh,
                                                 c.kw, c.sh, c.sw, c.ph, c.pw, c.dilation, c.group)
              ? vyzel::test::kWinogradCrossCheckTolerance
              : 1e-5;
      for (bool bias : {true, false}) {
        SCOPED_TRACE(testing::Message() << "c" << c.channels << " " << c.height << "x" << c.width
                                        << " out" << c.num_output << " k" << c.kh << "x" << c.kw
                                        << " s" << c.sh << "x" << c.sw << " p" << c.ph << "x"
                                        << c.pw << " d" << c.dilation << " g" << c.group
                                        << " bias" << bias << " winograd " << winograd);
        ConvConfig config = ConfigFor(c);
        config.bias = bias;
        auto layer = Make("Convolution", config);
        ASSERT_TRUE(layer);
        // With two samples, a wrong step from one sample to the next shows up in the second.
        Blob<float> bottom(2, c.channels, c.height, c.width), top;
        FillRandom(&bottom, seed++);
        SetUpRandom(layer.get(), &bottom, &top, seed++);
        layer->Forward({&bottom}, {&top});

        const AxisGeometry g = Geometry2d(c.kh, c.kw, c.sh, c.sw, c.ph, c.pw, c.dilation);
        // A null bias tells the reference and the peer's parameters that there is none; blobs()[1]
        // does not exist in that case.
        const Blob<float>* b = bias ? layer->blobs()[1].get() : nullptr;
        Blob<float> expected;
        // The reference gets the layer's own weights, so a difference can come only from the
        // computation.
        vyzel::test::ReferenceConvolution(bottom, *layer->blobs()[0], b, c.group, g, &expected);
        EXPECT_LT(MaxDiff(top, expected), tolerance);

        const std::vector<cv::Mat> peer = vyzel::test::RunDnnLayer(
            "Convolution", vyzel::test::DnnConvParams(c.num_output, g, c.group, *layer->blobs()[0], b),
            {vyzel::test::BlobToMat(bottom)});
        // This has to stop the test, because peer[0] is read next.
        ASSERT_EQ(peer.size(), 1u);
        EXPECT_LT(vyzel::test::MaxRelativeError(top, peer[0]), tolerance);
      }
    }
  }
}

// Deconvolution rows are square: one kernel, stride, pad and dilation value serves both axes.
struct Deconv2dCase {
  int channels, height, width, num_output, kernel, stride, pad, dilation, group;
};

// The top's extent is (in - 1) * stride + dilation * (kernel - 1) + 1 - 2 * pad. The first row,
// 5x6 with kernel 4, stride 2 and pad 1, gives 10x12.
const Deconv2dCase kDeconvCases[] = {
    // c, h, w, out, k, s, p, d, group
    {3, 5, 6, 4, 4, 2, 1, 1, 1},
    {4, 7, 5, 2, 3, 1, 1, 1, 1},
    {4, 6, 6, 6, 3, 2, 0, 1, 2},
    {2, 5, 5, 3, 1, 1, 0, 1, 1},  // pointwise: written straight into the top
    {4, 5, 7, 4, 4, 2, 1, 1, 4},  // one channel per group
    {3, 6, 6, 2, 3, 1, 0, 2, 1},  // dilated
    {2, 4, 4, 3, 2, 2, 0, 1, 1},
    {8, 9, 7, 8, 5, 3, 2, 1, 2},
};

TEST(DeconvolutionLayer, AgreesWithTheDnnPeerAndTheReference) {
  unsigned seed = 500;
  for (const Deconv2dCase& c : kDeconvCases) {
    SCOPED_TRACE(testing::Message() << "c" << c.channels << " " << c.height << "x" << c.width
                                    << " out" << c.num_output << " k" << c.kernel << " s"
                                    << c.stride << " p" << c.pad << " d" << c.dilation << " g"
                                    << c.group);
    ConvConfig config;
    config.num_output = c.num_output;
    config.kernel = {c.kernel};
    config.stride = {c.stride};
    config.pad = {c.pad};
    if (c.dilation != 1) config.dilation = {c.dilation};
    config.group = c.group;
    auto layer = Make("Deconvolution", config);
    ASSERT_TRUE(layer);
    Blob<float> bottom(2, c.channels, c.height, c.width), top;
    FillRandom(&bottom, seed++);
    SetUpRandom(layer.get(), &bottom, &top, seed++);
    // The weight axes are the reverse of a convolution's: input channels come first, then outputs
    // per group. The row with 4 channels, 6 outputs and group 2 expects 4 x 3 x 3 x 3.
    EXPECT_EQ(layer->blobs()[0]->shape(),
              (std::vector<int>{c.channels, c.num_output / c.group, c.kernel, c.kernel}));
    layer->Forward({&bottom}, {&top});

    const AxisGeometry g = Geometry2d(c.kernel, c.kernel, c.stride, c.stride, c.pad, c.pad,
                                      c.dilation);
    Blob<float> expected;
    vyzel::test::ReferenceDeconvolution(bottom, *layer->blobs()[0], layer->blobs()[1].get(),
                                        c.num_output, c.group, g, &expected);
    EXPECT_LT(MaxDiff(top, expected), 1e-5);

    if (c.dilation == 1) {  // the peer's transposed convolution has no dilation
      const std::vector<cv::Mat> peer = vyzel::test::RunDnnLayer(
          "Deconvolution",
          vyzel::test::DnnConvParams(c.num_output, g, c.group, *layer->blobs()[0],
                                     layer->blobs()[1].get()),
          {vyzel::test::BlobToMat(bottom)});
      ASSERT_EQ(peer.size(), 1u);
      EXPECT_LT(vyzel::test::MaxRelativeError(top, peer[0]), 1e-5);
    }
  }
}

// Each input value scatters the kernel as stored, not flipped.
TEST(DeconvolutionLayer, ScattersTheKernelWithoutFlipping) {
  ConvConfig config;
  config.kernel = {3};
  config.bias = false;
  auto layer = Make("Deconvolution", config);
  Blob<float> bottom(1, 1, 1, 1), top;
  bottom.mutable_cpu_data()[0] = 2.f;
  layer->SetUp({&bottom}, {&top});
  float* w = layer->blobs()[0]->mutable_cpu_data();
  for (int i = 0; i < 9; ++i) w[i] = float(i + 1);
  layer->Forward({&bottom}, {&top});
  ASSERT_EQ(top.shape(), (std::vector<int>{1, 1, 3, 3}));
  // Exact equality is fair, as products of such small whole numbers carry no rounding. A flipped
  // kernel would start with 18 instead of 2.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(top.cpu_data()[i], 2.f * float(i + 1));
}

// The input is square, so the one expected extent holds for both axes.
struct ShapeCase {
  const char* type;
  int input, kernel, pad, stride, dilation, expected;
};

TEST(ConvolutionLayer, OutputExtents) {
  // A convolution gives (input + 2 * pad - reach) / stride + 1 with the division rounded down,
  // where reach is dilation * (kernel - 1) + 1. Input 6, kernel 3, stride 2 gives 3 / 2 + 1 = 2,
  // and input 7 with dilation 2 gives 7 - 5 + 1 = 3. The deconvolution rows invert this: 3 * 2 + 4
  // - 2 = 8.
  const ShapeCase cases[] = {
      {"Convolution", 5, 3, 1, 1, 1, 5},   {"Convolution", 5, 3, 1, 2, 1, 3},
      {"Convolution", 6, 3, 0, 2, 1, 2},   {"Convolution", 7, 3, 0, 1, 2, 3},
      {"Deconvolution", 4, 4, 1, 2, 1, 8}, {"Deconvolution", 3, 3, 0, 1, 2, 7},
  };
  for (const ShapeCase& c : cases) {
    ConvConfig config;
    config.kernel = {c.kernel};
    config.pad = {c.pad};
    config.stride = {c.stride};
    config.dilation = {c.dilation};
    config.num_output = 2;
    auto layer = Make(c.type, config);
    Blob<float> bottom(1, 3, c.input, c.input), top;
    layer->SetUp({&bottom}, {&top});
    EXPECT_EQ(top.shape(), (std::vector<int>{1, 2, c.expected, c.expected}))
        << c.type << " " << c.input << " k" << c.kernel << " p" << c.pad << " s" << c.stride
        << " d" << c.dilation;
  }
}

// A window wider than the padded input: a negative extent is refused by the
// top's reshape, a zero one leaves an empty top; the pass writes nothing.
TEST(ConvolutionLayer, WindowLargerThanThePaddedInput) {
  // The extent is (2 - 5) / stride + 1. Stride 1 gives -2, while with stride 2 the integer
  // division cuts -1.5 to -1 and the extent becomes 0, so the two strides reach the two outcomes.
  for (int stride : {1, 2}) {
    ConvConfig config;
    config.kernel = {5};
    config.stride = {stride};
    auto layer = Make("Convolution", config);
    Blob<float> bottom(1, 1, 2, 2), top(1, 1, 1, 1);
    FillRandom(&bottom, 3);
    top.mutable_cpu_data()[0] = 42.f;
    LogCapture capture;
    layer->SetUp({&bottom}, {&top});
    layer->Forward({&bottom}, {&top});
    const std::vector<std::string> errors = capture.lines_of("ERROR");
    if (stride == 1) {
      // Both extents, at setup and again at the pass.
      EXPECT_EQ(errors, (std::vector<std::string>(4, "[ERROR]\t(shape[i]) >= (0)")));
      // A refused reshape leaves the top's old shape and value in place.
      EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 1, 1}));
      EXPECT_EQ(top.cpu_data()[0], 42.f);
    } else {
      // Zero passes the check for a negative extent, so the empty top is accepted without a line.
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 0, 0}));
    }
  }
}

TEST(ConvolutionLayer, WhichFormOfTheKernelIsRead) {
  struct Case {
    std::vector<int> list;
    int kernel_h, kernel_w;
    std::vector<int> expected;
  } cases[] = {
      {{}, 3, 5, {3, 5}},
      {{3}, 5, 0, {3, 3}},  // the list wins
      {{2, 4}, 0, 0, {2, 4}},
  };
  for (const Case& c : cases) {
    ConvConfig config;
    // Both forms are set together, so the row with list {3} and kernel_h 5 shows which one is
    // read.
    config.kernel = c.list;
    config.kernel_h = c.kernel_h;
    config.kernel_w = c.kernel_w;
    auto layer = Make("Convolution", config);
    Blob<float> bottom(1, 1, 8, 8), top;
    LogCapture capture;
    layer->SetUp({&bottom}, {&top});
    EXPECT_TRUE(capture.lines_of("ERROR").empty());
    const std::vector<int> w_shape = layer->blobs()[0]->shape();
    // The first two weight axes are outputs and inputs per group; what follows is the kernel shape
    // the layer settled on.
    EXPECT_EQ(std::vector<int>(w_shape.begin() + 2, w_shape.end()), c.expected);
  }
}

TEST(ConvolutionLayer, EmptyListsGiveStrideOnePadZeroDilationOne) {
  ConvConfig config;
  config.kernel = {3};
  auto layer = Make("Convolution", config);
  Blob<float> bottom(1, 1, 6, 7), top;
  layer->SetUp({&bottom}, {&top});
  // The accessors belong to the shared base class of the two layer types, not to Layer. The cast
  // is unchecked, so it holds only for a layer made under one of these two type names.
  auto* conv = static_cast<BaseConvolutionLayer<float>*>(layer.get());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(conv->stride().cpu_data()[i], 1);
    EXPECT_EQ(conv->pad().cpu_data()[i], 0);
    EXPECT_EQ(conv->dilation().cpu_data()[i], 1);
  }
  // 6 - 3 + 1 = 4 and 7 - 3 + 1 = 5, which fits only if the defaults were also used in the
  // computation.
  EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 4, 5}));
}

// A zero single stride gives its axis one output position.
TEST(ConvolutionLayer, ZeroSingleStrideGivesOneOutputRow) {
  ConvConfig config;
  config.kernel = {3};
  // A zero is let through only in this single-value form; as a list entry it fails the check for
  // nonzero strides and disables the layer.
  config.stride_h = 0;
  config.stride_w = 2;
  auto layer = Make("Convolution", config);
  Blob<float> bottom(1, 2, 7, 7), top;
  FillRandom(&bottom, 8);
  LogCapture capture;
  SetUpRandom(layer.get(), &bottom, &top, 9);
  layer->Forward({&bottom}, {&top});
  EXPECT_TRUE(capture.lines_of("ERROR").empty());
  // The height has one position because of the zero stride; the width has (7 - 3) / 2 + 1 = 3.
  ASSERT_EQ(top.shape(), (std::vector<int>{1, 1, 1, 3}));
  Blob<float> expected;
  vyzel::test::ReferenceConvolution(bottom, *layer->blobs()[0], layer->blobs()[1].get(), 1,
                                    Geometry2d(3, 3, 0, 2, 0, 0, 1), &expected);
  EXPECT_LT(MaxDiff(top, expected), 1e-5);
}

// Three spatial axes run the general transforms.
TEST(ConvolutionLayer, ThreeSpatialAxes) {
  // Kernel, stride, pad and dilation each differ between axes, so values taken from the wrong axis
  // would change the shape or the sums. For the 4 x 6 x 7 input the convolution gives 3 x 3 x 5
  // and the deconvolution 5 x 11 x 9.
  ConvConfig config;
  config.num_output = 4;
  config.kernel = {2, 3, 3};
  config.stride = {1, 2, 1};
  config.pad = {0, 1, 1};
  config.dilation = {1, 1, 2};
  config.group = 2;
  for (const char* type : {"Convolution", "Deconvolution"}) {
    auto layer = Make(type, config);
    Blob<float> bottom(std::vector<int>{2, 4, 4, 6, 7}), top;
    FillRandom(&bottom, 21);
    SetUpRandom(layer.get(), &bottom, &top, 22);
    layer->Forward({&bottom}, {&top});
    const AxisGeometry g{{2, 3, 3}, {1, 2, 1}, {0, 1, 1}, {1, 1, 2}};
    Blob<float> expected;
    if (std::string(type) == "Convolution") {
      vyzel::test::ReferenceConvolution(bottom, *layer->blobs()[0], layer->blobs()[1].get(), 2, g,
                                        &expected);
    } else {
      vyzel::test::ReferenceDeconvolution(bottom, *layer->blobs()[0], layer->blobs()[1].get(), 4,
                                          2, g, &expected);
    }
    EXPECT_LT(MaxDiff(top, expected), 1e-5) << type;
  }
}

// One kernel entry serves all three axes.
TEST(ConvolutionLayer, OneListEntryServesEveryAxis) {
  ConvConfig config;
  config.kernel = {2};
  auto layer = Make("Convolution", config);
  Blob<float> bottom(std::vector<int>{1, 1, 3, 4, 5}), top;
  layer->SetUp({&bottom}, {&top});
  EXPECT_EQ(layer->blobs()[0]->shape(), (std::vector<int>{1, 1, 2, 2, 2}));
  // The three input extents differ, so each axis can be told apart: each one shrinks by kernel - 1
  // = 1.
  EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 2, 3, 4}));
}

// The general transforms give the same top as the two-axis ones.
TEST(ConvolutionLayer, ForcedGeneralTransformGivesTheSameTop) {
  for (const char* type : {"Convolution", "Deconvolution"}) {
    ConvConfig config;
    config.num_output = 3;
    config.kernel = {3};
    config.stride = {2};
    config.pad = {1};
    Blob<float> bottom(2, 2, 7, 6), top2d, topnd;
    FillRandom(&bottom, 4);
    auto plain = Make(type, config);
    SetUpRandom(plain.get(), &bottom, &top2d, 5);
    // Set only after the first layer was made, so the two records differ in this switch alone.
    config.force_nd = true;
    auto general = Make(type, config);
    // Seed 5 again, the same as for the plain layer: the comparison means something only with
    // equal weights and bias.
    SetUpRandom(general.get(), &bottom, &topnd, 5);
    plain->Forward({&bottom}, {&top2d});
    general->Forward({&bottom}, {&topnd});
    EXPECT_LT(MaxDiff(topnd, top2d), 1e-6) << type;
  }
}

// Kernel 1, stride 1, pad 0: the weights times the input viewed as
// channels x pixels; the column buffer is never touched.
TEST(ConvolutionLayer, PointwiseSkipsTheColumnBuffer) {
  for (const char* type : {"Convolution", "Deconvolution"}) {
    ConvConfig config;
    config.num_output = 3;
    config.kernel = {1};
    config.bias = false;
    auto layer = Make(type, config);
    Blob<float> bottom(1, 2, 3, 4), top;
    FillRandom(&bottom, 6);
    SetUpRandom(layer.get(), &bottom, &top, 7);
    layer->Forward({&bottom}, {&top});
    auto* conv = static_cast<BaseConvolutionLayer<float>*>(layer.get());
    EXPECT_TRUE(conv->pointwise());
    // The buffer may have been given a shape, but its memory was not touched, which is what an
    // uninitialized head means.
    EXPECT_EQ(conv->column_buffer().data()->head(), SyncedMemory::UNINITIALIZED) << type;
    const float* w = layer->blobs()[0]->cpu_data();
    const bool reverse = std::string(type) == "Deconvolution";
    for (int o = 0; o < 3; ++o)
      for (int p = 0; p < 12; ++p) {
        float acc = 0;
        for (int c = 0; c < 2; ++c) {
          // A convolution stores weights as outputs x inputs and a deconvolution as inputs x
          // outputs. For output 1 and input 1 that is w[3] in the first and w[4] in the second.
          // The 12 is the number of pixels in a 3x4 plane.
          acc += (reverse ? w[c * 3 + o] : w[o * 2 + c]) * bottom.cpu_data()[c * 12 + p];
        }
        EXPECT_NEAR(top.cpu_data()[o * 12 + p], acc, 1e-5) << type;
      }
  }
}

// No spatial axes: a fully connected product over the channel axis.
TEST(ConvolutionLayer, NoSpatialAxesActsAsFullyConnected) {
  ConvConfig config;
  // No kernel is given: with a bottom of 3 samples x 4 channels there is no spatial axis for it to
  // describe.
  config.num_output = 2;
  auto layer = Make("Convolution", config);
  Blob<float> bottom(std::vector<int>{3, 4}), top;
  FillRandom(&bottom, 11);
  LogCapture capture;
  SetUpRandom(layer.get(), &bottom, &top, 12);
  layer->Forward({&bottom}, {&top});
  EXPECT_TRUE(capture.lines_of("ERROR").empty());
  // With no spatial axes there is no window to gather, so the layer takes the same direct product
  // as a 1x1 kernel.
  EXPECT_TRUE(static_cast<BaseConvolutionLayer<float>*>(layer.get())->pointwise());
  ASSERT_EQ(top.shape(), (std::vector<int>{3, 2}));
  const float* w = layer->blobs()[0]->cpu_data();
  const float* b = layer->blobs()[1]->cpu_data();
  for (int n = 0; n < 3; ++n)
    for (int o = 0; o < 2; ++o) {
      float acc = b[o];
      // Row o of the 2 x 4 weights is applied to sample n, and the bias is added once per output.
      for (int c = 0; c < 4; ++c) acc += w[o * 4 + c] * bottom.cpu_data()[n * 4 + c];
      EXPECT_NEAR(top.cpu_data()[n * 2 + o], acc, 1e-5);
    }
}

// Group 2 with 4 inputs and 6 outputs: outputs 0-2 see inputs 0-1 only.
TEST(ConvolutionLayer, GroupsSeeOnlyTheirOwnChannels) {
  ConvConfig config;
  config.num_output = 6;
  config.kernel = {3};
  config.pad = {1};
  config.group = 2;
  auto layer = Make("Convolution", config);
  Blob<float> bottom(1, 4, 5, 5), top, top2;
  FillRandom(&bottom, 13);
  SetUpRandom(layer.get(), &bottom, &top, 14);
  // The second axis counts the inputs one group sees, 4 / 2 = 2, not all four channels.
  EXPECT_EQ(layer->blobs()[0]->shape(), (std::vector<int>{6, 2, 3, 3}));
  layer->Forward({&bottom}, {&top});
  std::vector<float> before(top.cpu_data(), top.cpu_data() + top.count());
  float* x = bottom.mutable_cpu_data();
  // Each channel has 25 values, so the range from 50 to 99 covers the two channels of the second
  // group.
  for (int i = 50; i < 100; ++i) x[i] += 1.f;  // channels 2 and 3
  layer->Forward({&bottom}, {&top});
  // Outputs 0 to 2 fill the first 75 values. Their inputs did not change, so the same computation
  // has to give them bit for bit.
  for (int i = 0; i < 75; ++i) EXPECT_EQ(top.cpu_data()[i], before[static_cast<size_t>(i)]);
  int changed = 0;
  for (int i = 75; i < 150; ++i) changed += top.cpu_data()[i] != before[static_cast<size_t>(i)];
  // Adding 1 to the inputs shifts each of these outputs by the sum of the weights its window
  // covers. With these random weights, no such sum is zero or lost in rounding.
  EXPECT_EQ(changed, 75);
}

TEST(ConvolutionLayer, EachBottomGivesItsTopThroughTheSameWeights) {
  ConvConfig config;
  config.num_output = 3;
  config.kernel = {3};
  auto layer = Make("Convolution", config);
  Blob<float> a(2, 2, 6, 6), b(2, 2, 6, 6), ta, tb, single;
  FillRandom(&a, 30);
  FillRandom(&b, 31);
  layer->SetUp({&a, &b}, {&ta, &tb});
  FillRandom(layer->blobs()[0].get(), 32);
  FillRandom(layer->blobs()[1].get(), 33);
  layer->Forward({&a, &b}, {&ta, &tb});
  // A pass may use fewer bottoms than the layer was set up with. Running b alone shows that its
  // result did not depend on its place in the list.
  layer->Forward({&b}, {&single});
  // Zero, not a tolerance: the same weights and input go through the same kernel.
  EXPECT_EQ(MaxDiff(tb, single), 0.0);
  layer->Forward({&a}, {&single});
  EXPECT_EQ(MaxDiff(ta, single), 0.0);

  // A second bottom of another shape: the line, and neither top changes.
  Blob<float> c(2, 2, 7, 6);
  const std::vector<float> kept(ta.cpu_data(), ta.cpu_data() + ta.count());
  LogCapture capture;
  layer->Forward({&a, &c}, {&ta, &tb});
  EXPECT_EQ(capture.lines_of("ERROR"),
            (std::vector<std::string>{"[ERROR]\tbottom[0]->shape() == bottom[bottom_id]->shape()"
                                      "All inputs must have the same shape."}));
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), ta.cpu_data()));
}

TEST(ConvolutionLayer, WithoutBiasThereIsOneBlobAndNoOnesRow) {
  ConvConfig config;
  config.kernel = {3};
  config.bias = false;
  auto layer = Make("Convolution", config);
  Blob<float> bottom(1, 1, 5, 5), top;
  layer->SetUp({&bottom}, {&top});
  EXPECT_EQ(layer->blobs().size(), 1u);
  // The row of ones serves only to spread the bias over the pixels, so without a bias it stays
  // empty.
  EXPECT_EQ(static_cast<BaseConvolutionLayer<float>*>(layer.get())->bias_ones().count(), 0);
}

// Builds a stored blob whose elements all have one value. Their number is the product of the
// extents, so {2, 1, 3, 3} gets 18 of them.
BlobProto StoredBlob(const std::vector<int>& shape, float value) {
  BlobProto p;
  p.shape_.dim_ = shape;
  long long n = 1;
  for (int d : shape) n *= d;
  p.data_.assign(static_cast<size_t>(n), value);
  return p;
}

TEST(ConvolutionLayer, StoredWeightsAreKept) {
  ConvConfig config;
  config.num_output = 2;
  config.kernel = {3};
  LayerParameter record = ConvRecord("Convolution", config);
  record.convolution_param_.weight_filler_.type_ = "no such filler";  // must not run
  // The order matters: weights first, then bias, matching the shapes the layer expects for 2
  // outputs, 1 input channel and kernel 3.
  record.blobs_ = {StoredBlob({2, 1, 3, 3}, 0.5f), StoredBlob({2}, 1.f)};
  auto layer = LayerRegistry<float>::CreateLayer(record);
  Blob<float> bottom(1, 1, 3, 3), top;
  std::fill(bottom.mutable_cpu_data(), bottom.mutable_cpu_data() + 9, 2.f);
  LogCapture capture;
  layer->SetUp({&bottom}, {&top});
  layer->Forward({&bottom}, {&top});
  EXPECT_EQ(capture.lines_of("INFO"),
            (std::vector<std::string>{"[INFO]\tSkipping parameter initialization"}));
  // An unknown filler name writes an error line when it is looked up, so having none shows that
  // the fillers were not run.
  EXPECT_TRUE(capture.lines_of("ERROR").empty());
  ASSERT_EQ(top.count(), 2);
  EXPECT_FLOAT_EQ(top.cpu_data()[0], 10.f);  // 9 * 0.5 * 2 + 1
  EXPECT_FLOAT_EQ(top.cpu_data()[1], 10.f);
}

// Stored blobs of the wrong number or shape: the lines, and the layer never
// runs (its top is not even shaped).
TEST(ConvolutionLayer, StoredWeightsOfTheWrongNumberOrShapeDisableTheLayer) {
  // With 2 outputs, kernel 3 and one input channel the layer expects weights of 2 x 1 x 3 x 3 and
  // a bias of 2. A wrong number of blobs is reported at ERROR level and a wrong shape at FATAL,
  // hence the two lists.
  struct Case {
    std::vector<BlobProto> blobs;
    std::vector<std::string> fatal, error;
  } cases[] = {
      {{StoredBlob({2, 1, 3, 3}, 1.f)},
       {},
       {"[ERROR]\t(1 + bias_term_) == (this->blobs_.size())Incorrect number of weight blobs."}},
      {{StoredBlob({2, 1, 3, 2}, 1.f), StoredBlob({2}, 1.f)},
       {"[FATAL]\tIncorrect weight shape: expected shape 2 1 3 3 (18); instead, shape was 2 1 3 2 (12)"},
       {}},
      {{StoredBlob({2, 1, 3, 3}, 1.f), StoredBlob({3}, 1.f)},
       {"[FATAL]\tIncorrect bias shape: expected shape 2 (2); instead, shape was 3 (3)"},
       {}},
  };
  for (const Case& c : cases) {
    ConvConfig config;
    config.num_output = 2;
    config.kernel = {3};
    LayerParameter record = ConvRecord("Convolution", config);
    record.blobs_ = c.blobs;
    auto layer = LayerRegistry<float>::CreateLayer(record);
    // A layer that ran would reshape this top to {1, 2, 3, 3}, so the old shape and the 42
    // together show that neither setup nor the pass touched it.
    Blob<float> bottom(1, 1, 5, 5), top(1, 1, 1, 1);
    top.mutable_cpu_data()[0] = 42.f;
    LogCapture capture;
    layer->SetUp({&bottom}, {&top});
    layer->Forward({&bottom}, {&top});
    EXPECT_EQ(capture.lines_of("FATAL"), c.fatal);
    EXPECT_EQ(capture.lines_of("ERROR"), c.error);
    EXPECT_TRUE(layer->disabled());
    EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(top.cpu_data()[0], 42.f);
  }
}

// Every setup check with its exact line; each leaves a disabled layer that
// never touches its top.
TEST(ConvolutionLayer, SetupChecksWriteTheirLinesAndDisableTheLayer) {
  // Each row starts from a sound configuration and spoils it through edit, a plain function
  // pointer, so its lambdas can't capture anything. Some rows change a second value to keep
  // another check quiet: group 3 also sets 3 outputs, so that only 2 channels % 3 fails.
  struct Case {
    const char* name;
    std::vector<int> bottom_shape;
    void (*edit)(ConvConfig*);
    std::string line;
  } cases[] = {
      {"single kernel on one axis", {1, 2, 5}, [](ConvConfig* s) { s->kernel.clear(); s->kernel_h = 3; },
       "[ERROR]\t(num_spatial_axes_) == (2)kernel_h & kernel_w can only be used for 2D convolution."},
      {"two kernel entries, three axes", {1, 2, 5, 5, 5}, [](ConvConfig* s) { s->kernel = {3, 3}; },
       "[ERROR]\tnum_kernel_dims == 1 || num_kernel_dims == num_spatial_axes_kernel_size must be "
       "specified once, or once per spatial dimension (kernel_size specified 2 times; 3 spatial dims)."},
      {"zero kernel", {1, 2, 5, 5}, [](ConvConfig* s) { s->kernel = {3, 0}; },
       "[ERROR]\t(kernel_shape_data[i]) > (0)Filter dimensions must be nonzero."},
      {"single stride on three axes", {1, 2, 5, 5, 5}, [](ConvConfig* s) { s->stride_w = 2; },
       "[ERROR]\t(num_spatial_axes_) == (2)stride_h & stride_w can only be used for 2D convolution."},
      {"three strides, two axes", {1, 2, 5, 5}, [](ConvConfig* s) { s->stride = {1, 1, 1}; },
       "[ERROR]\tnum_stride_dims == 0 || num_stride_dims == 1 || num_stride_dims == "
       "num_spatial_axes_stride must be specified once, or once per spatial dimension (stride "
       "specified 3 times; 2 spatial dims)."},
      {"zero listed stride", {1, 2, 5, 5}, [](ConvConfig* s) { s->stride = {0, 1}; },
       "[ERROR]\t(stride_data[i]) > (0)Stride dimensions must be nonzero."},
      {"single pad on one axis", {1, 2, 5}, [](ConvConfig* s) { s->pad_h = 1; },
       "[ERROR]\t(num_spatial_axes_) == (2)pad_h & pad_w can only be used for 2D convolution."},
      {"three pads, two axes", {1, 2, 5, 5}, [](ConvConfig* s) { s->pad = {1, 1, 1}; },
       "[ERROR]\tnum_pad_dims == 0 || num_pad_dims == 1 || num_pad_dims == num_spatial_axes_pad "
       "must be specified once, or once per spatial dimension (pad specified 3 times; 2 spatial dims)."},
      {"three dilations, two axes", {1, 2, 5, 5}, [](ConvConfig* s) { s->dilation = {1, 1, 1}; },
       "[ERROR]\tnum_dilation_dims == 0 || num_dilation_dims == 1 || num_dilation_dims == "
       "num_spatial_axes_dilation must be specified once, or once per spatial dimension (dilation "
       "specified 3 times; 2 spatial dims)."},
      {"zero outputs", {1, 2, 5, 5}, [](ConvConfig* s) { s->num_output = 0; },
       "[ERROR]\t(num_output_) > (0)"},
      {"group not dividing channels", {1, 2, 5, 5}, [](ConvConfig* s) { s->group = 3; s->num_output = 3; },
       "[ERROR]\t(channels_ % group_) == (0)"},
      {"group not dividing outputs", {1, 2, 5, 5}, [](ConvConfig* s) { s->group = 2; s->num_output = 3; },
       "[ERROR]\t(num_output_ % group_) == (0)Number of output should be multiples of group."},
      {"group zero", {1, 2, 5, 5}, [](ConvConfig* s) { s->group = 0; },
       "[ERROR]\t(num_output_ % group_) == (0)Number of output should be multiples of group."},
      {"axis outside the bottom", {1, 2, 5, 5}, [](ConvConfig* s) { s->axis = 4; },
       "[ERROR]\t(axis_index) < (num_axes())axis 4 out of range for 4-D Blob with shape 1 2 5 5 (50)"},
  };
  for (const Case& c : cases) {
    for (const char* type : {"Convolution", "Deconvolution"}) {
      SCOPED_TRACE(std::string(c.name) + " " + type);
      ConvConfig config;
      config.num_output = 2;
      config.kernel = {3};
      // The edit runs after the defaults, so it can replace or clear them.
      c.edit(&config);
      auto layer = Make(type, config);
      Blob<float> bottom(c.bottom_shape), top(1, 1, 1, 1);
      FillRandom(&bottom, 1);
      top.mutable_cpu_data()[0] = 42.f;
      LogCapture capture;
      layer->SetUp({&bottom}, {&top});
      // Forward is called on purpose after the failed setup: a disabled layer must take the call
      // and do nothing.
      layer->Forward({&bottom}, {&top});
      const std::vector<std::string> errors = capture.lines_of("ERROR");
      // The expected line only has to be among the errors, because one bad setting can fail more
      // than one check, as group zero does.
      EXPECT_NE(std::find(errors.begin(), errors.end(), c.line), errors.end())
          << "got:\n" << capture.text();
      EXPECT_TRUE(layer->disabled());
      EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 1, 1}));
      EXPECT_EQ(top.cpu_data()[0], 42.f);
    }
  }
}

TEST(ConvolutionLayer, GroupZeroWritesBothGroupLines) {
  ConvConfig config;
  config.num_output = 2;
  config.kernel = {3};
  config.group = 0;
  auto layer = Make("Convolution", config);
  Blob<float> bottom(1, 2, 5, 5), top;
  LogCapture capture;
  layer->SetUp({&bottom}, {&top});
  const std::vector<std::string> errors = capture.lines_of("ERROR");
  // This must stop the test before errors[0] and errors[1] are read. Further lines after these two
  // are allowed.
  ASSERT_GE(errors.size(), 2u);
  // Both checks count a zero group as failed, the one for channels before the one for outputs.
  EXPECT_EQ(errors[0], "[ERROR]\t(channels_ % group_) == (0)");
  EXPECT_EQ(errors[1], "[ERROR]\t(num_output_ % group_) == (0)Number of output should be multiples of group.");
  // The weight blob is still there after the failed setup, but it has no elements.
  EXPECT_EQ(layer->blobs()[0]->count(), 0);
}

// The spatial extents may change between passes; the axis count and the
// channel extent may not.
TEST(ConvolutionLayer, ReshapesPerPassAndRefusesOtherChannels) {
  ConvConfig config;
  config.num_output = 2;
  config.kernel = {3};
  config.pad = {1};
  auto layer = Make("Convolution", config);
  Blob<float> bottom(1, 3, 4, 4), top;
  FillRandom(&bottom, 40);
  SetUpRandom(layer.get(), &bottom, &top, 41);
  layer->Forward({&bottom}, {&top});
  auto* conv = static_cast<BaseConvolutionLayer<float>*>(layer.get());
  // One row for each input channel and kernel cell, 3 * 9 = 27, and one column for each output
  // pixel. Pad 1 keeps the extent, so there are 4 * 4 = 16 columns.
  EXPECT_EQ(conv->column_buffer().count(), 27 * 16);

  bottom.Reshape(1, 3, 9, 7);
  FillRandom(&bottom, 42);
  layer->Forward({&bottom}, {&top});
  EXPECT_EQ(top.shape(), (std::vector<int>{1, 2, 9, 7}));
  // The buffer follows the new input without another SetUp: 9 * 7 = 63 columns.
  EXPECT_EQ(conv->column_buffer().count(), 27 * 63);
  Blob<float> expected;
  vyzel::test::ReferenceConvolution(bottom, *layer->blobs()[0], layer->blobs()[1].get(), 1,
                                    Geometry2d(3, 3, 1, 1, 1, 1, 1), &expected);
  EXPECT_LT(MaxDiff(top, expected), 1e-5);

  const std::vector<float> kept(top.cpu_data(), top.cpu_data() + top.count());
  // Each shape breaks one rule only, so exactly one line is expected: the first has 4 channels
  // instead of 3, the second keeps 3 channels but has a fifth axis.
  struct Bad {
    std::vector<int> shape;
    std::string line;
  } bad[] = {
      {{1, 4, 9, 7}, "[ERROR]\t(bottom[0]->shape(channel_axis_)) == (channels_)Input size "
                     "incompatible with convolution kernel."},
      {{1, 3, 9, 7, 2}, "[ERROR]\t(bottom[0]->num_axes()) == (first_spatial_axis + "
                        "num_spatial_axes_)bottom num_axes may not change."},
  };
  for (const Bad& b : bad) {
    Blob<float> other(b.shape);
    LogCapture capture;
    layer->Forward({&other}, {&top});
    EXPECT_EQ(capture.lines_of("ERROR"), (std::vector<std::string>{b.line}));
    EXPECT_EQ(top.shape(), (std::vector<int>{1, 2, 9, 7}));
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), top.cpu_data()));
  }
  // A sound bottom runs again.
  layer->Forward({&bottom}, {&top});
  // A refused bottom costs only its own pass. That differs from a failed setup, which leaves the
  // layer disabled.
  EXPECT_LT(MaxDiff(top, expected), 1e-5);
}

// Weights replaced after setup by a blob of another size are not read.
TEST(ConvolutionLayer, ReplacedWeightsOfAnotherSizeAreNotRead) {
  ConvConfig config;
  config.num_output = 4;
  config.kernel = {3};
  auto layer = Make("Convolution", config);
  Blob<float> bottom(1, 2, 5, 5), top;
  FillRandom(&bottom, 50);
  layer->SetUp({&bottom}, {&top});
  // SetUp has already shaped the top, so the marker fills the very elements that a pass would
  // write.
  std::fill(top.mutable_cpu_data(), top.mutable_cpu_data() + top.count(), 42.f);
  // The pass needs 4 * 2 * 3 * 3 = 72 weights and the blob now holds one, so reading them would
  // run past its end. The change comes after SetUp, where the setup checks can't see it.
  layer->blobs()[0]->Reshape(std::vector<int>{1});
  layer->Forward({&bottom}, {&top});
  for (int i = 0; i < top.count(); ++i) ASSERT_EQ(top.cpu_data()[i], 42.f);
}

TEST(ConvolutionLayer, RefusesToRunInPlace) {
  ConvConfig config;
  config.num_output = 1;
  config.kernel = {3};
  auto layer = Make("Convolution", config);
  Blob<float> blob(1, 4, 5, 5);
  FillRandom(&blob, 60);
  const std::vector<float> kept(blob.cpu_data(), blob.cpu_data() + blob.count());
  LogCapture capture;
  layer->SetUp({&blob}, {&blob});
  layer->Forward({&blob}, {&blob});
  // One line comes from SetUp and one from Forward, so the pass makes the check again for itself.
  EXPECT_EQ(capture.lines_of("ERROR"),
            (std::vector<std::string>(2, "[ERROR]\tConvolution Layer cannot run in place.")));
  // A run in place would have given the shared blob the top's shape, {1, 1, 3, 3}, and lost the
  // input.
  EXPECT_EQ(blob.shape(), (std::vector<int>{1, 4, 5, 5}));
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), blob.cpu_data()));
}

TEST(ConvolutionLayer, RegistryCreatesBothTypes) {
  for (const char* type : {"Convolution", "Deconvolution"}) {
    ConvConfig config;
    config.kernel = {1};
    auto layer = Make(type, config);
    ASSERT_TRUE(layer) << type;
    EXPECT_STREQ(layer->type(), type);
    EXPECT_EQ(layer->MinBottomBlobs(), 1);
    EXPECT_EQ(layer->MinTopBlobs(), 1);
    EXPECT_TRUE(layer->EqualNumBottomTopBlobs());
  }
  ConvConfig config;
  config.kernel = {1};
  // The creator functions are also called directly, so the type they give is checked apart from
  // the registry's lookup.
  EXPECT_STREQ(GetConvolutionLayer(ConvRecord("Convolution", config))->type(), "Convolution");
  EXPECT_STREQ(Creator_DeconvolutionLayer(ConvRecord("Deconvolution", config))->type(),
               "Deconvolution");
}

// Without a filler the new blobs stay zero, so the top is the bias alone.
TEST(ConvolutionLayer, UnknownFillerLeavesZeroWeights) {
  ConvConfig config;
  config.kernel = {3};
  LayerParameter record = ConvRecord("Convolution", config);
  record.convolution_param_.weight_filler_.type_ = "";
  record.convolution_param_.bias_filler_.type_ = "constant";
  record.convolution_param_.bias_filler_.value_ = 2.5f;
  record.convolution_param_.bias_filler_.sparse_ = -1;
  auto layer = LayerRegistry<float>::CreateLayer(record);
  Blob<float> bottom(1, 1, 4, 4), top;
  FillRandom(&bottom, 70);
  LogCapture capture;
  layer->SetUp({&bottom}, {&top});
  layer->Forward({&bottom}, {&top});
  // The word "false" is the quoted source text of the failed condition, joined directly to the
  // message.
  EXPECT_EQ(capture.lines_of("ERROR"),
            (std::vector<std::string>{"[ERROR]\tfalseUnknown filler name: "}));
  // A filler that isn't found is reported, but it does not count as a failed setup, so the pass
  // still runs.
  EXPECT_FALSE(layer->disabled());
  // Zero weights add nothing, so each output is exactly the bias.
  for (int i = 0; i < top.count(); ++i) EXPECT_EQ(top.cpu_data()[i], 2.5f);
}

}  // namespace
}  // namespace caffe

namespace caffe {
namespace {

// Column matrices too large for the caches are built band by band of
// output rows; the top is the same convolution.
TEST(ConvolutionLayer, LargeSamplesGoBandByBand) {
  struct Case {
    int channels, size, num_output, kernel, stride, pad, group;
  } cases[] = {{16, 64, 4, 3, 1, 1, 2}, {9, 100, 3, 5, 2, 2, 1}};
  for (const Case& c : cases) {
    vyzel::test::ConvConfig config;
    config.num_output = c.num_output;
    config.kernel = {c.kernel};
    config.stride = {c.stride};
    config.pad = {c.pad};
    config.group = c.group;
    auto layer = LayerRegistry<float>::CreateLayer(vyzel::test::ConvRecord("Convolution", config));
    // The width is 3 larger than the height, so mixing up the two axes would change the shape.
    Blob<float> bottom(1, c.channels, c.size, c.size + 3), top;
    vyzel::test::FillRandom(&bottom, 80);
    layer->SetUp({&bottom}, {&top});
    vyzel::test::FillRandom(layer->blobs()[0].get(), 81);
    vyzel::test::FillRandom(layer->blobs()[1].get(), 82);
    // Makes sure the rows are still large enough for this test. The first has 16 * 9 * 64 * 67 =
    // 617472 elements and the second 9 * 25 * 50 * 52 = 585000, both above 524288. A smaller row
    // would agree with the reference without showing anything about bands.
    ASSERT_GT(static_cast<BaseConvolutionLayer<float>*>(layer.get())->column_buffer().count(),
              1 << 19);
    layer->Forward({&bottom}, {&top});
    Blob<float> expected;
    vyzel::test::ReferenceConvolution(
        bottom, *layer->blobs()[0], layer->blobs()[1].get(), c.group,
        {{c.kernel, c.kernel}, {c.stride, c.stride}, {c.pad, c.pad}, {1, 1}}, &expected);
    // The loop indexes both blobs by the top's count, so unequal shapes have to end the test here.
    ASSERT_EQ(top.shape(), expected.shape());
    double worst = 0;
    for (int i = 0; i < top.count(); ++i) {
      worst = std::max(worst, std::abs(double(top.cpu_data()[i]) - expected.cpu_data()[i]) /
                                  std::max(1.0, std::abs(double(expected.cpu_data()[i]))));
    }
    EXPECT_LT(worst, 1e-5);
  }
}

}  // namespace
}  // namespace caffe
