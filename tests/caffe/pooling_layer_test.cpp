/*
 * Drives the pooling layer from hand-made records and checks output shapes, window results,
 * divisors, positions of maxima and the lines written for bad geometry. The input is shaped first,
 * then SetUp runs, then Forward; a log capture has to exist before the calls whose lines it should
 * hold. Many tests go through the OneLayer helper, while a probe subclass is used where the
 * layer's own geometry or position blob must be read. Expected values are worked out by hand for
 * small planes, by a plain reference loop for ties and NaNs, and by OpenCV's dnn module for a
 * table of geometries.
 */
#include "caffe/layers/pooling_layer.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "one_layer.hpp"
#include "support/dnn_peer.hpp"
#include "support/log_capture.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::Blob;
using caffe::LayerParameter;
using caffe::PoolingParameter_PoolMethod_AVE;
using caffe::PoolingParameter_PoolMethod_MAX;

// The lowest finite float, -FLT_MAX, is where the search for a maximum starts. Only a greater
// value replaces it, so a window of NaN or minus infinity keeps it.
constexpr float kLowest = -3.4028234663852886e38f;

// Takes the method as an int so that codes without a named method can be tried too. The _h and _w
// members stay zero, which counts as not given.
LayerParameter PoolRecord(int method, int kernel, int stride, int pad) {
  LayerParameter p = RecordOf("Pooling");
  p.pooling_param_.pool_ = method;
  p.pooling_param_.kernel_size_ = kernel;
  p.pooling_param_.stride_ = stride;
  p.pooling_param_.pad_ = pad;
  return p;
}

// Exposes the layer's own view of its geometry and position mask.
class PoolingProbe : public caffe::PoolingLayer<float> {
 public:
  using caffe::PoolingLayer<float>::PoolingLayer;
  // Positions are offsets within one channel's plane, not within the blob, and -1 marks a window
  // where no value was taken. The blob stays empty when a second top receives the positions.
  const Blob<int>& max_index() const { return max_index_; }
  int kernel_h() const { return kernel_h_; }
  int kernel_w() const { return kernel_w_; }
  int pad_h() const { return pad_h_; }
  int pad_w() const { return pad_w_; }
  int stride_h() const { return stride_h_; }
  int stride_w() const { return stride_w_; }
};

// Each value equals its offset plus start, so for start 0 the maximum of a window in the first
// plane is also its position.
std::vector<float> Iota(int n, float start = 0.f) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
  return v;
}

TEST(PoolingLayer, IsRegisteredUnderItsTypeName) {
  auto layer = Make(PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 2, 0));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "Pooling");
  EXPECT_TRUE(std::dynamic_pointer_cast<caffe::PoolingLayer<float>>(layer));
  auto direct = caffe::GetPoolingLayer(PoolRecord(PoolingParameter_PoolMethod_AVE, 2, 2, 0));
  EXPECT_TRUE(std::dynamic_pointer_cast<caffe::PoolingLayer<float>>(direct));
  // MAX may have a second top for the positions; AVE may not.
  EXPECT_EQ(layer->MaxTopBlobs(), 2);
  EXPECT_EQ(direct->MaxTopBlobs(), 1);
}

// Output extents: ceiling, then the one-row clip when padded.
struct ExtentCase {
  // Each extent is ceil((size + 2 * pad - kernel) / stride) + 1. When padded, one is taken off if
  // the last window would start at or beyond size + pad. For size 5, kernel 2, stride 2, pad 1:
  // ceil(5 / 2) + 1 = 4, the fourth starts at 6 = 5 + 1, so 3 remain.
  int height, width, kernel, stride, pad;
  int pooled_height, pooled_width;
};

TEST(PoolingLayer, OutputExtentIsRoundedUpThenClippedWhenPadded) {
  const ExtentCase cases[] = {
      {4, 4, 2, 2, 0, 2, 2},  // exact fit
      {5, 5, 2, 2, 0, 3, 3},  // ceiling: the last window covers one row
      {5, 5, 2, 2, 1, 3, 3},  // ceiling gives 4, the fourth would start in the padding
      {5, 5, 3, 2, 1, 3, 3},  // no clip needed
      {3, 3, 3, 1, 1, 3, 3},
      {6, 9, 3, 2, 0, 3, 4},
      {7, 7, 7, 1, 0, 1, 1},
      {4, 4, 5, 2, 0, 1, 1},  // window larger than the plane, still one clipped window
  };
  for (const ExtentCase& c : cases) {
    for (int method : {PoolingParameter_PoolMethod_MAX, PoolingParameter_PoolMethod_AVE}) {
      SCOPED_TRACE(testing::Message() << c.height << "x" << c.width << " k" << c.kernel << " s"
                                      << c.stride << " p" << c.pad << " method " << method);
      LogCapture capture;
      OneLayer run(PoolRecord(method, c.kernel, c.stride, c.pad));
      run.bottom.Reshape(2, 3, c.height, c.width);
      run.SetUp();
      EXPECT_EQ(run.top.shape(), (std::vector<int>{2, 3, c.pooled_height, c.pooled_width}));
      EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>{});
    }
  }
}

TEST(PoolingLayer, MaxTakesTheFirstMaximumInScanOrder) {
  PoolingProbe layer(PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 2, 0));
  Blob<float> bottom, top;
  // Window (0,0) holds 7 twice: the first in row-major order wins.
  SetBlob(&bottom, {1, 1, 4, 4},
          {1, 7, 0, 2,   //
           7, 3, 5, 5,   //
           -1, -2, 8, 9, //
           -3, -4, 9, 8});
  std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
  layer.SetUp(bottoms, tops);
  layer.Forward(bottoms, tops);
  // Window by window: 7 first at offset 1, 5 first at offset 6, -1 at offset 8 and 9 first at
  // offset 11. The third window is all negative, so a search started from zero would fail it.
  EXPECT_EQ(Values(top), (std::vector<float>{7, 5, -1, 9}));
  const int* where = layer.max_index().cpu_data();
  ASSERT_EQ(layer.max_index().count(), 4);
  EXPECT_EQ(std::vector<int>(where, where + 4), (std::vector<int>{1, 6, 8, 11}));
}

TEST(PoolingLayer, MaxWithTwoTopsWritesPositionsAsFloats) {
  PoolingProbe layer(PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 2, 0));
  Blob<float> bottom, top, mask;
  SetBlob(&bottom, {1, 2, 5, 5}, Iota(50));
  // A second top changes where positions go: they are written there as floats, and the layer's own
  // position blob stays empty.
  std::vector<Blob<float>*> bottoms{&bottom}, tops{&top, &mask};
  layer.SetUp(bottoms, tops);
  layer.Forward(bottoms, tops);
  ASSERT_EQ(mask.shape(), top.shape());
  // Increasing values: each window's maximum is its last covered element;
  // the last row and column of windows cover one row or column.
  const std::vector<float> positions{6, 8, 9, 16, 18, 19, 21, 23, 24};
  // Positions restart at zero in each channel, so the mask repeats the same nine numbers, while
  // the values of the second channel are 25 higher.
  std::vector<float> expected_mask = positions;
  expected_mask.insert(expected_mask.end(), positions.begin(), positions.end());
  EXPECT_EQ(Values(mask), expected_mask);
  std::vector<float> expected_top = positions;
  for (float p : positions) expected_top.push_back(p + 25);
  EXPECT_EQ(Values(top), expected_top);
  EXPECT_EQ(layer.max_index().count(), 0);
}

TEST(PoolingLayer, MaxNeverTakesNaNAndEmptyWindowsKeepTheLowestFloat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Window 0 starts with NaN; window 1 is all NaN; window 2 is all -inf.
  PoolingProbe layer(PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 2, 0));
  Blob<float> bottom, top;
  const float inf = std::numeric_limits<float>::infinity();
  // Row-major over 2 rows of 6: window 0 sees NaN, 1, 3 and 2 and must give 3 at offset 6.
  // Starting the search from the first element would keep the NaN, as no value compares greater
  // than NaN.
  SetBlob(&bottom, {1, 1, 2, 6}, {nan, 1, nan, nan, -inf, -inf, 3, 2, nan, nan, -inf, -inf});
  std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
  layer.SetUp(bottoms, tops);
  layer.Forward(bottoms, tops);
  EXPECT_EQ(Values(top), (std::vector<float>{3, kLowest, kLowest}));
  const int* where = layer.max_index().cpu_data();
  EXPECT_EQ(std::vector<int>(where, where + 3), (std::vector<int>{6, -1, -1}));
}

TEST(PoolingLayer, AverageDividesByTheWindowClippedToThePaddedPlane) {
  {
    // 3x3, kernel 3, stride 1, pad 1: the corner covers 4 values, over 9.
    OneLayer run(PoolRecord(PoolingParameter_PoolMethod_AVE, 3, 1, 1));
    SetBlob(&run.bottom, {1, 1, 3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    run.SetUp();
    run.Forward();
    const std::vector<float> top = Values(run.top);
    // The corner window starts at (-1, -1) and covers 1, 2, 4 and 5, so the result is 12 / 9;
    // padding counts in the divisor but adds nothing to the sum.
    EXPECT_FLOAT_EQ(top[0], (1.f + 2 + 4 + 5) / 9);
    EXPECT_FLOAT_EQ(top[4], 45.f / 9);
    EXPECT_FLOAT_EQ(top[8], (5.f + 6 + 8 + 9) / 9);
  }
  {
    // Height 5, kernel 2, stride 2, no pad: the last row of windows holds
    // one input row and divides by that one row.
    OneLayer run(PoolRecord(PoolingParameter_PoolMethod_AVE, 2, 2, 0));
    // The last row holds 4 + 4 over a 1x2 window and gives 4; dividing by the full 2x2 kernel
    // would give 2.
    SetBlob(&run.bottom, {1, 1, 5, 2}, {1, 1, 1, 1, 2, 2, 2, 2, 4, 4});
    run.SetUp();
    run.Forward();
    EXPECT_EQ(Values(run.top), (std::vector<float>{1, 2, 4}));
  }
  {
    // Height 6, kernel 3, stride 2, pad 1: the last window spans rows 5..7,
    // clipped to rows 5..6 of the padded plane (divisor 2 x 3), of which
    // only row 5 is input.
    OneLayer run(PoolRecord(PoolingParameter_PoolMethod_AVE, 3, 2, 1));
    run.bottom.Reshape(1, 1, 6, 1);
    for (int i = 0; i < 6; ++i) run.bottom.mutable_cpu_data()[i] = 1.f;
    run.SetUp();
    run.Forward();
    ASSERT_EQ(run.top.shape(), (std::vector<int>{1, 1, 4, 1}));
    // Width 1 with pad 1: every window is 3 wide, of which 1 is input.
    const std::vector<float> top = Values(run.top);
    EXPECT_FLOAT_EQ(top[0], 2.f / 9);
    EXPECT_FLOAT_EQ(top[1], 3.f / 9);
    EXPECT_FLOAT_EQ(top[3], 1.f / 6);
  }
}

TEST(PoolingLayer, GlobalWindowFollowsEveryInput) {
  for (int method : {PoolingParameter_PoolMethod_MAX, PoolingParameter_PoolMethod_AVE}) {
    LayerParameter p = RecordOf("Pooling");
    p.pooling_param_.pool_ = method;
    p.pooling_param_.whole_plane_ = true;
    // The stride has to be written even though the window never moves: a new record holds 0, and
    // global mode then writes an error line.
    p.pooling_param_.stride_ = 1;
    LogCapture capture;
    OneLayer run(p);
    // Each plane holds 48 rising values: 0 to 47 averages to 23.5, and the second plane is 48
    // higher in both results.
    SetBlob(&run.bottom, {1, 2, 8, 6}, Iota(96));
    run.SetUp();
    run.Forward();
    ASSERT_EQ(run.top.shape(), (std::vector<int>{1, 2, 1, 1}));
    if (method == PoolingParameter_PoolMethod_MAX) {
      EXPECT_EQ(Values(run.top), (std::vector<float>{47, 95}));
    } else {
      EXPECT_EQ(Values(run.top), (std::vector<float>{23.5f, 71.5f}));
    }
    // A smaller plane later: a 4x4 window, no new setup.
    SetBlob(&run.bottom, {1, 1, 4, 4}, Iota(16, 100));
    // No SetUp in between: the forward pass itself must take the window from the new plane. 100 to
    // 115 averages to 107.5.
    run.Forward();
    ASSERT_EQ(run.top.shape(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(Values(run.top)[0], method == PoolingParameter_PoolMethod_MAX ? 115.f : 107.5f);
    EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>{});
  }
}

// Setup checks and what counts as given: each record edit, the lines it
// writes and the shape it gives a 1x1x5x5 input (empty: the pass is refused).
struct RecordCase {
  const char* name;
  // Applied to a base record of MAX, kernel 3, stride 1, pad 0, so a case lists just what it
  // changes.
  std::function<void(caffe::PoolingParameter&)> edit;
  // The whole captured log of SetUp, in order, not merely a line to look for.
  std::vector<std::string> lines;
  std::vector<int> top_shape;
  // What the layer itself ends up with, even when it wrote an error: a bad record does not stop
  // these values from being set.
  int kernel_h, kernel_w, pad_h, pad_w, stride_h, stride_w;
};

TEST(PoolingLayer, RecordValuesCountAsGivenByTheirSize) {
  // A line is the text of the failed condition with the reason joined on directly, without a
  // space. This condition compares two negations, so it fails both when the two window forms are
  // given and when neither is complete; kernel_h alone therefore writes this line and the next
  // one.
  const std::string exclusive =
      "[ERROR]\t!pool_param.has_kernel_size() != !(pool_param.has_kernel_h() && "
      "pool_param.has_kernel_w())Filter size is kernel_size OR kernel_h and kernel_w; not both";
  const std::string non_square =
      "[ERROR]\tpool_param.has_kernel_size() || (pool_param.has_kernel_h() && "
      "pool_param.has_kernel_w())For non-square filters both kernel_h and kernel_w are required.";
  const std::string pad_line =
      "[ERROR]\t(!pool_param.has_pad() && pool_param.has_pad_h() && pool_param.has_pad_w()) || "
      "(!pool_param.has_pad_h() && !pool_param.has_pad_w())pad is pad OR pad_h and pad_w are "
      "required.";
  const std::string stride_line =
      "[ERROR]\t(!pool_param.has_stride() && pool_param.has_stride_h() && "
      "pool_param.has_stride_w()) || (!pool_param.has_stride_h() && "
      "!pool_param.has_stride_w())Stride is stride OR stride_h and stride_w are required.";
  const std::string global_kernel =
      "[ERROR]\t!(pool_param.has_kernel_size() || pool_param.has_kernel_h() || "
      "pool_param.has_kernel_w())With Global_pooling: true Filter size cannot specified";
  const std::string global_geometry =
      "[ERROR]\tpad_h_ == 0 && pad_w_ == 0 && stride_h_ == 1 && stride_w_ == 1With "
      "Global_pooling: true; only pad = 0 and stride = 1";
  const std::string padding_method =
      "[ERROR]\tthis->layer_param_.pooling_param().pool() == PoolingParameter_PoolMethod_AVE || "
      "this->layer_param_.pooling_param().pool() == PoolingParameter_PoolMethod_MAXPadding "
      "implemented only for average and max pooling.";
  const std::string zero_w = "[ERROR]\t(kernel_w_) > (0)Filter dimensions cannot be zero.";
  const std::string zero_stride = "[ERROR]\t(stride) > (0)Stride must be positive when the window moves.";

  // An error line does not always refuse the pass. Giving kernel 2 and 3x4 together keeps 2 and
  // still pools to 4x4, and pad 1 against pad_h and pad_w of 2 uses the pair: 5 + 4 - 3 + 1 = 7.
  // Padding as large as the window gives 5 + 6 - 3 + 1 = 9, clipped to 8 because the ninth window
  // starts at 8 = 5 + 3. A zero stride is refused for a moving window but accepted in global mode,
  // where there is one window.
  const RecordCase cases[] = {
      {"kernel_h/w not above kernel_size are not given",
       [](caffe::PoolingParameter& p) { p.kernel_size_ = 3; p.kernel_h_ = 2; p.kernel_w_ = 2; },
       {}, {1, 1, 3, 3}, 3, 3, 0, 0, 1, 1},
      {"rectangular window",
       [](caffe::PoolingParameter& p) { p.kernel_size_ = 0; p.kernel_h_ = 3; p.kernel_w_ = 2; },
       {}, {1, 1, 3, 4}, 3, 2, 0, 0, 1, 1},
      {"both window forms", [](caffe::PoolingParameter& p) { p.kernel_size_ = 2; p.kernel_h_ = 3; p.kernel_w_ = 4; },
       {exclusive}, {1, 1, 4, 4}, 2, 2, 0, 0, 1, 1},
      {"kernel_h alone",
       [](caffe::PoolingParameter& p) { p.kernel_size_ = 0; p.kernel_h_ = 3; },
       {exclusive, non_square, zero_w}, {}, 3, 0, 0, 0, 1, 1},
      {"pad_h alone",
       [](caffe::PoolingParameter& p) { p.pad_h_ = 1; },
       {pad_line}, {1, 1, 5, 3}, 3, 3, 1, 0, 1, 1},
      {"pad_h and pad_w", [](caffe::PoolingParameter& p) { p.pad_h_ = 1; p.pad_w_ = 2; },
       {}, {1, 1, 5, 7}, 3, 3, 1, 2, 1, 1},
      {"pad with pad_h and pad_w",
       [](caffe::PoolingParameter& p) { p.pad_ = 1; p.pad_h_ = 2; p.pad_w_ = 2; },
       {pad_line}, {1, 1, 7, 7}, 3, 3, 2, 2, 1, 1},
      {"stride with stride_h and stride_w",
       [](caffe::PoolingParameter& p) { p.stride_h_ = 2; p.stride_w_ = 2; },
       {stride_line}, {1, 1, 2, 2}, 3, 3, 0, 0, 2, 2},
      {"stride_h and stride_w alone",
       [](caffe::PoolingParameter& p) { p.stride_ = 0; p.stride_h_ = 2; p.stride_w_ = 1; },
       {}, {1, 1, 2, 3}, 3, 3, 0, 0, 2, 1},
      {"stride_h alone leaves a zero width stride",
       [](caffe::PoolingParameter& p) { p.stride_ = 0; p.stride_h_ = 2; },
       {stride_line, zero_stride}, {}, 3, 3, 0, 0, 2, 0},
      {"global window with a kernel",
       [](caffe::PoolingParameter& p) { p.whole_plane_ = true; },
       {global_kernel}, {1, 1, 1, 1}, 5, 5, 0, 0, 1, 1},
      {"global window without a stride",
       [](caffe::PoolingParameter& p) { p.whole_plane_ = true; p.kernel_size_ = 0; p.stride_ = 0; },
       {global_geometry}, {1, 1, 1, 1}, 5, 5, 0, 0, 0, 0},
      {"padding for the third method",
       [](caffe::PoolingParameter& p) { p.pool_ = 2; p.pad_ = 1; },
       {padding_method}, {1, 1, 5, 5}, 3, 3, 1, 1, 1, 1},
      {"padding as large as the window",
       [](caffe::PoolingParameter& p) { p.pad_ = 3; },
       {"[ERROR]\t(pad_h_) < (kernel_h_)", "[ERROR]\t(pad_w_) < (kernel_w_)"}, {1, 1, 8, 8}, 3, 3, 3, 3, 1, 1},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    LayerParameter record = PoolRecord(PoolingParameter_PoolMethod_MAX, 3, 1, 0);
    c.edit(record.pooling_param_);
    PoolingProbe layer(record);
    // The top begins as 1x1x1x1, the shape expected again when the pass is refused.
    Blob<float> bottom(1, 1, 5, 5), top(1, 1, 1, 1);
    std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
    LogCapture capture;
    layer.SetUp(bottoms, tops);
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(layer.kernel_h(), c.kernel_h);
    EXPECT_EQ(layer.kernel_w(), c.kernel_w);
    EXPECT_EQ(layer.pad_h(), c.pad_h);
    EXPECT_EQ(layer.pad_w(), c.pad_w);
    EXPECT_EQ(layer.stride_h(), c.stride_h);
    EXPECT_EQ(layer.stride_w(), c.stride_w);
    if (!c.top_shape.empty()) {
      EXPECT_EQ(top.shape(), c.top_shape);
    } else {
      EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 1, 1}));
    }
  }
}

TEST(PoolingLayer, UnimplementedMethodsLeaveTheTopAndSayWhy) {
  // The two codes get different answers: 2 is recognized but has no implementation, 7 is unknown.
  // Both are reported by the forward pass.
  const std::pair<int, std::string> methods[] = {{2, "[FATAL]\tNot Implemented Yet"},
                                                 {7, "[FATAL]\tUnknown pooling method."}};
  for (const auto& m : methods) {
    OneLayer run(PoolRecord(m.first, 2, 2, 0));
    SetBlob(&run.bottom, {1, 1, 4, 4}, Iota(16));
    run.SetUp();
    // Set-up has given the top its real shape by now, so the poison covers the whole output and
    // one written element would show.
    Poison(&run.top);
    LogCapture capture;
    run.Forward();
    // A second pass must write its line again: the report is not limited to the first one.
    run.Forward();
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{m.second, m.second}));
    EXPECT_TRUE(AllEqual(run.top, 12345.f));
  }
}

TEST(PoolingLayer, InputsOfOtherThanFourAxes) {
  {
    // Three axes are read through the legacy view: (1, 4, 6) is num 1,
    // channels 4, height 6, width 1.
    LogCapture capture;
    // Height 6 with kernel 1 and stride 2 gives ceil(5 / 2) + 1 = 4 rows. The clip needs padding,
    // so the fourth window stays although it starts at row 6, past the last input row; the value
    // checks below read just the first two.
    OneLayer run(PoolRecord(PoolingParameter_PoolMethod_MAX, 1, 2, 0));
    SetBlob(&run.bottom, {1, 4, 6}, Iota(24));
    run.SetUp();
    run.Forward();
    EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 4, 4, 1}));
    EXPECT_EQ(Values(run.top)[0], 0.f);
    EXPECT_EQ(Values(run.top)[1], 2.f);
    const std::string line =
        "[ERROR]\t(4) == (bottom[0]->num_axes())Input must have 4 axes, corresponding to (num, "
        "channels, height, width)";
    // Set-up and one forward pass together write the line twice, yet the result is still computed.
    EXPECT_EQ(capture.lines_of("ERROR"), (std::vector<std::string>{line, line}));
  }
  {
    // Five axes cannot be told apart into planes: the pass is refused.
    OneLayer run(PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 2, 0));
    run.bottom.Reshape(std::vector<int>{1, 2, 4, 4, 3});
    run.top.Reshape(1, 1, 1, 1);
    Poison(&run.top);
    LogCapture capture;
    run.SetUp();
    run.Forward();
    EXPECT_FALSE(capture.lines_of("ERROR").empty());
    EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_TRUE(AllEqual(run.top, 12345.f));
  }
}

// Geometries with no sound output: the line, then the top stays as it was.
TEST(PoolingLayer, UnsoundGeometryLeavesTheTopUntouched) {
  struct Fault {
    const char* name;
    LayerParameter record;
    std::vector<int> input;
    std::string line;
  };
  LayerParameter no_kernel = PoolRecord(PoolingParameter_PoolMethod_AVE, 0, 1, 0);
  LayerParameter zero_stride = PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 0, 0);
  // ceil((3 - 5) / 1) + 1 = -1 windows. The 4x4 plane with kernel 5 and stride 2 in the extent
  // table rounds -1 / 2 up to 0 and still gets one.
  LayerParameter too_large = PoolRecord(PoolingParameter_PoolMethod_MAX, 5, 1, 0);
  // 3 + 2 * 1073741823 = 2147483649 is just above the largest int, so the padded size does not fit
  // an int.
  LayerParameter huge_pad = PoolRecord(PoolingParameter_PoolMethod_AVE, 2147483647, 1, 1073741823);
  // ceil(3 / 2147483647) + 1 = 2 windows; the second would start far beyond 3 + 1 and is clipped,
  // which leaves one per axis and a valid pass.
  LayerParameter huge_stride = PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 2147483647, 1);
  const Fault faults[] = {
      {"no window", no_kernel, {1, 1, 4, 4}, "[ERROR]\t(kernel_h_) > (0)Filter dimensions cannot be zero."},
      {"zero stride", zero_stride, {1, 2, 4, 4},
       "[ERROR]\t(stride) > (0)Stride must be positive when the window moves."},
      {"window larger than the plane", too_large, {2, 2, 3, 3},
       "[ERROR]\t(pooled_height_) > (0)The pooling window does not fit the input."},
      {"padding out of range", huge_pad, {1, 1, 3, 3}, "[ERROR]\tPooling geometry exceeds the int range."},
      {"stride out of range", huge_stride, {1, 1, 3, 3}, ""},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    OneLayer run(f.record);
    run.bottom.Reshape(f.input);
    FillRandom(&run.bottom, 3);
    // A 2x2 top differs from the 1x1 plane that the huge stride yields, so an unchanged shape
    // below means the pass was refused.
    run.top.Reshape(1, 1, 2, 2);
    Poison(&run.top);
    LogCapture capture;
    run.SetUp();
    run.Forward();
    if (!std::string(f.line).empty()) {
      // The expected line is searched for among the errors, since a fault may write more than this
      // one.
      const std::vector<std::string> errors = capture.lines_of("ERROR");
      EXPECT_NE(std::find(errors.begin(), errors.end(), f.line), errors.end())
          << capture.text();
    }
    if (run.top.shape() == std::vector<int>{1, 1, 2, 2}) {
      EXPECT_TRUE(AllEqual(run.top, 12345.f));
    } else {
      // A geometry that still fits (the huge stride gives one window per
      // axis) must have pooled the input soundly.
      EXPECT_EQ(run.top.count(), f.input[0] * f.input[1]);
    }
  }
}

TEST(PoolingLayer, OutputTooLargeForABlobLeavesTheTopsAsTheyWere) {
  // Padding grows a 46340 x 46340 plane (no memory is touched) past the
  // element limit of a blob.
  for (int tops : {1, 2}) {
    // The output is 46340 + 2 - 2 + 1 = 46341 on a side. 46340 squared is 2147395600 and fits an
    // int, but 46341 squared is 2147488281 and does not.
    OneLayer run(PoolRecord(PoolingParameter_PoolMethod_MAX, 2, 1, 1), tops);
    run.bottom.Reshape(1, 1, 46340, 46340);
    run.top.Reshape(1, 1, 2, 2);
    run.top2.Reshape(1, 1, 3, 3);
    LogCapture capture;
    run.SetUp();
    run.Forward();
    const std::vector<std::string> errors = capture.lines_of("ERROR");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "[ERROR]\t(shape[i]) <= (2147483647 / count_)blob size exceeds INT_MAX");
    EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(run.top2.shape(), (std::vector<int>{1, 1, 3, 3}));
  }
}

// The same layer in OpenCV's dnn module, over a table of geometries.
struct PeerCase {
  int method, num, channels, height, width, kernel_h, kernel_w, stride_h, stride_w, pad_h, pad_w;
};

TEST(PoolingLayer, MatchesTheDnnPeer) {
  std::vector<PeerCase> cases;
  for (int method : {PoolingParameter_PoolMethod_MAX, PoolingParameter_PoolMethod_AVE}) {
    for (int kernel : {1, 3, 5, 7}) {
      for (int stride : {1, 2}) {
        for (int pad : {0, 1, 2}) {
          // Padding must stay below the kernel, or set-up writes an error.
          if (pad >= kernel) continue;
          cases.push_back({method, 2, 3, 13, 11, kernel, kernel, stride, stride, pad, pad});
        }
      }
    }
    // Planes wide enough for whole rows of vector lanes, with edge columns.
    for (int stride : {1, 2, 3}) {
      cases.push_back({method, 1, 3, 6, 45, 3, 3, stride, stride, 1, 1});
      cases.push_back({method, 1, 2, 5, 64, 2, 2, stride, stride, 0, 0});
      cases.push_back({method, 1, 2, 4, 71, 5, 5, stride, stride, 2, 2});
    }
    // Height and width differ in kernel, stride and padding here, so swapping the two axes would
    // not go unnoticed.
    cases.push_back({method, 1, 4, 9, 17, 3, 2, 2, 1, 1, 0});
    cases.push_back({method, 1, 2, 8, 8, 2, 2, 2, 2, 0, 0});
    cases.push_back({method, 1, 5, 7, 7, 3, 3, 2, 2, 1, 1});
    // Enough output rows to be cut into pieces, whose bounds fall inside
    // planes: few large planes, many small ones.
    cases.push_back({method, 1, 3, 150, 131, 2, 2, 2, 2, 0, 0});
    cases.push_back({method, 2, 64, 14, 14, 2, 2, 2, 2, 0, 0});
    cases.push_back({method, 1, 5, 60, 33, 3, 3, 2, 2, 1, 1});
  }
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " " << c.height << "x" << c.width
                                    << " k" << c.kernel_h << "x" << c.kernel_w << " s"
                                    << c.stride_h << "x" << c.stride_w << " p" << c.pad_h << "x"
                                    << c.pad_w);
    LayerParameter p = RecordOf("Pooling");
    p.pooling_param_.pool_ = c.method;
    p.pooling_param_.kernel_h_ = c.kernel_h;
    p.pooling_param_.kernel_w_ = c.kernel_w;
    p.pooling_param_.stride_h_ = c.stride_h;
    p.pooling_param_.stride_w_ = c.stride_w;
    p.pooling_param_.pad_h_ = c.pad_h;
    p.pooling_param_.pad_w_ = c.pad_w;
    // Square windows are given through kernel_size_ with the pair cleared, the others through the
    // pair, so both record forms are compared with the peer.
    if (c.kernel_h == c.kernel_w) {
      p.pooling_param_.kernel_size_ = c.kernel_h;
      p.pooling_param_.kernel_h_ = p.pooling_param_.kernel_w_ = 0;
    }
    const bool max = c.method == PoolingParameter_PoolMethod_MAX;
    // MAX gets a second top so that its positions can be compared too.
    OneLayer run(p, max ? 2 : 1);
    run.bottom.Reshape(c.num, c.channels, c.height, c.width);
    FillRandom(&run.bottom, 17 + c.kernel_h * 3 + c.pad_h);
    run.SetUp();
    run.Forward();

    cv::dnn::LayerParams peer;
    peer.set("pool", max ? "max" : "ave");
    peer.set("kernel_h", c.kernel_h);
    peer.set("kernel_w", c.kernel_w);
    peer.set("stride_h", c.stride_h);
    peer.set("stride_w", c.stride_w);
    peer.set("pad_h", c.pad_h);
    peer.set("pad_w", c.pad_w);
    const std::vector<cv::Mat> outs = RunDnnLayer("Pooling", peer, {BlobToMat(run.bottom)});
    ASSERT_FALSE(outs.empty());
    ASSERT_EQ(run.top.shape(), std::vector<int>(outs[0].size.p, outs[0].size.p + outs[0].dims));
    // Averages may differ in the last bits when the two sides add in a different order, hence a
    // small tolerance.
    EXPECT_LE(MaxRelativeError(run.top, outs[0]), 1e-5);
    if (max) {
      ASSERT_EQ(outs.size(), 2u);
      // Positions are whole numbers well below 2^24, up to which a float holds integers exactly,
      // so no difference is allowed.
      EXPECT_EQ(MaxRelativeError(run.top2, outs[1]), 0.0);
    }
  }
}

// Ties and NaNs on planes wide enough for the vector lanes: the first
// maximum in scan order wins, against a plain loop over each window.
TEST(PoolingLayer, MaxPositionsFollowTheScanOrderOnWidePlanes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int stride : {1, 2, 3}) {
    for (int kernel : {2, 3}) {
      SCOPED_TRACE(testing::Message() << "k" << kernel << " s" << stride);
      PoolingProbe layer(PoolRecord(PoolingParameter_PoolMethod_MAX, kernel, stride, 1));
      Blob<float> bottom(1, 2, 7, 53), top;
      float* d = bottom.mutable_cpu_data();
      for (int i = 0; i < bottom.count(); ++i) {
        // 7919 leaves 2 when divided by 13, so NaN falls on each 13th offset from 0. 31 leaves 1
        // when divided by 3, so the rest cycles through 0, 1 and 2, which puts equal maxima into
        // many windows.
        d[i] = (i * 7919) % 13 == 0 ? nan : static_cast<float>((i * 31) % 3);
      }
      std::vector<Blob<float>*> bottoms{&bottom}, tops{&top};
      layer.SetUp(bottoms, tops);
      layer.Forward(bottoms, tops);
      const int ph_count = top.height(), pw_count = top.width();
      const int* where = layer.max_index().cpu_data();
      for (int c = 0; c < 2; ++c) {
        const float* plane = d + c * 7 * 53;
        for (int ph = 0; ph < ph_count; ++ph) {
          for (int pw = 0; pw < pw_count; ++pw) {
            // With kernel 2 the first window of the first channel covers just the NaN at offset 0,
            // so these starting values are the expected result there.
            float best = kLowest;
            int at = -1;
            // The 1 subtracted is the padding given to the probe's record; the two must be changed
            // together.
            for (int h = ph * stride - 1; h < ph * stride - 1 + kernel; ++h) {
              for (int w = pw * stride - 1; w < pw * stride - 1 + kernel; ++w) {
                if (h < 0 || w < 0 || h >= 7 || w >= 53) continue;
                // Strictly greater: an equal later value does not replace the first, and NaN never
                // passes.
                if (plane[h * 53 + w] > best) {
                  best = plane[h * 53 + w];
                  at = h * 53 + w;
                }
              }
            }
            // Offset in the top, counted across channels, while the position stored there counts
            // from the start of its own plane.
            const int o = (c * ph_count + ph) * pw_count + pw;
            ASSERT_EQ(where[o], at) << "at " << ph << "," << pw;
            ASSERT_EQ(top.cpu_data()[o], best);
          }
        }
      }
    }
  }
}

TEST(PoolingLayer, GlobalPoolingMatchesTheDnnPeer) {
  for (int method : {PoolingParameter_PoolMethod_MAX, PoolingParameter_PoolMethod_AVE}) {
    LayerParameter p = RecordOf("Pooling");
    p.pooling_param_.pool_ = method;
    p.pooling_param_.whole_plane_ = true;
    p.pooling_param_.stride_ = 1;
    OneLayer run(p);
    run.bottom.Reshape(2, 8, 7, 9);
    FillRandom(&run.bottom, 5);
    run.SetUp();
    run.Forward();
    cv::dnn::LayerParams peer;
    peer.set("pool", method == PoolingParameter_PoolMethod_MAX ? "max" : "ave");
    // The peer gets the flag in place of a kernel and has to take the window from the 7x9 plane,
    // as the layer does.
    peer.set("global_pooling", true);
    const std::vector<cv::Mat> outs = RunDnnLayer("Pooling", peer, {BlobToMat(run.bottom)});
    ASSERT_FALSE(outs.empty());
    EXPECT_LE(MaxRelativeError(run.top, outs[0]), 1e-5);
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
