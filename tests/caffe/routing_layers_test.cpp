// Split, Concat and Slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/layers/concat_layer.hpp"
#include "caffe/layers/slice_layer.hpp"
#include "caffe/layers/split_layer.hpp"
#include "one_layer.hpp"
#include "support/dnn_peer.hpp"
#include "support/layer_harness.hpp"
#include "support/log_capture.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

using vyzel::test::LayerHarness;
using vyzel::test::LogCapture;
using vyzel::test::MakeLayer;

using vyzel::test::DevicePeer;

// Runs the Split, Concat and Slice layers directly on small float blobs and checks shapes, values,
// shared blocks and the exact error lines. LayerHarness fills the bottoms with values that keep
// counting from one blob to the next, so expected outputs read as source positions. Tests build a
// parameter, call SetUp and then usually Forward on the same blob vectors; valid Concat and Slice
// results are also compared with OpenCV's dnn module. Faulty inputs are expected to be logged
// while the program goes on, so those tests check what the blobs hold afterwards. The template
// here snapshots the first top between SetUp and the device calls, so it needs a harness with at
// least one top.
template <typename L>
void ExpectDeviceFormsOnlyReport(const LayerParameter& param, LayerHarness* h) {
  DevicePeer<L> layer(param);
  layer.SetUp(h->bottom, h->top);
  const std::vector<float> before = LayerHarness::Values(*h->top[0]);
  // One entry per bottom, so the length follows the harness: two for Concat, one for Split and
  // Slice.
  vyzel::test::ExpectCpuOnlyLines(layer, h->bottom, h->top,
                                  std::vector<bool>(h->bottom.size(), true));
  EXPECT_EQ(LayerHarness::Values(*h->top[0]), before);
}

TEST(SplitLayer, EveryOutputShowsTheInputsMemory) {
  LayerHarness h({{2, 3}}, 3);
  SplitLayer<float> layer(MakeLayer("s", "Split", {"x"}, {"a", "b", "c"}));
  layer.SetUp(h.bottom, h.top);
  for (Blob<float>* t : h.top) {
    EXPECT_EQ(t->shape(), (std::vector<int>{2, 3}));
    // Shared at set-up already: no block of its own.
    EXPECT_EQ(t->data(), h.bottom[0]->data());
  }
  // Written after SetUp, so the 42 can't come from values an output received earlier. Index 4 is
  // row 1, column 1 of the 2 x 3 blob.
  h.bottom[0]->mutable_cpu_data()[4] = 42.f;
  layer.Forward(h.bottom, h.top);
  for (Blob<float>* t : h.top) {
    EXPECT_EQ(t->cpu_data(), h.bottom[0]->cpu_data());
    EXPECT_EQ(t->cpu_data()[4], 42.f);
  }
  // A larger input next pass: the outputs follow it.
  h.bottom[0]->Reshape(std::vector<int>{4, 5});
  // Index 19 is the last of 4 * 5 values and lies beyond the 6 of the old shape, so an output
  // still tied to the earlier size or block would fail here.
  h.bottom[0]->mutable_cpu_data()[19] = 7.f;
  layer.Forward(h.bottom, h.top);
  for (Blob<float>* t : h.top) {
    EXPECT_EQ(t->shape(), (std::vector<int>{4, 5}));
    EXPECT_EQ(t->cpu_data()[19], 7.f);
  }
}

// An in-place output is logged but doesn't stop the layer: the other output still receives the
// input.
TEST(SplitLayer, OutputThatIsTheInputIsReportedAndHarmless) {
  LayerHarness h({{1, 4}}, 1);
  // The input itself is the first output and the harness's one top is the second. Only the first
  // matches bottom[0], which is why a single line is expected per call.
  std::vector<Blob<float>*> top = {h.bottom[0], h.top[0]};
  SplitLayer<float> layer(MakeLayer("s", "Split", {"x"}, {"x", "y"}));
  const std::vector<std::string> line = {
      "[ERROR]\t(top[i]) != (bottom[0])Split Layer does not allow in-place computation."};
  {
    LogCapture capture;
    layer.SetUp(h.bottom, top);
    EXPECT_EQ(capture.lines(), line);
  }
  // The capture around SetUp has ended with its block, so this one holds Forward's report alone:
  // the check is made again on each pass.
  LogCapture capture;
  layer.Forward(h.bottom, top);
  EXPECT_EQ(capture.lines(), line);
  EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{0, 1, 2, 3}));
}

TEST(SplitLayer, DeviceFormsOnlyReport) {
  LayerHarness h({{2}}, 2);
  ExpectDeviceFormsOnlyReport<SplitLayer<float>>(MakeLayer("s", "Split", {"x"}, {"a", "b"}), &h);
}

// The bottom names stay empty because these tests hand the blobs to the layer themselves, with
// one, two or three inputs.
LayerParameter ConcatParam(int axis) {
  LayerParameter p = MakeLayer("c", "Concat", {}, {"y"});
  p.concat_param_.axis_ = axis;
  return p;
}

TEST(ConcatLayer, JoinsAlongTheAxisLikeTheDnnPeer) {
  struct Case {
    std::vector<std::vector<int>> inputs;
    int axis;
    std::vector<int> output;
  };
  // Sizes on the chosen axis add up and the others must agree: 3 + 5 = 8 on axis 1, 2 + 1 + 3 = 6
  // on axis 0. An axis of -1 on two axes means axis 1, giving 3 + 4 = 7.
  const Case cases[] = {
      {{{2, 3, 4}, {2, 5, 4}}, 1, {2, 8, 4}},
      {{{2, 3}, {2, 4}}, -1, {2, 7}},
      {{{2, 3, 4}, {1, 3, 4}, {3, 3, 4}}, 0, {6, 3, 4}},
      {{{2, 2, 1, 3}, {2, 2, 1, 1}, {2, 2, 1, 2}}, 3, {2, 2, 1, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    LayerHarness h(c.inputs, 1);
    ConcatLayer<float> layer(ConcatParam(c.axis));
    layer.SetUp(h.bottom, h.top);
    layer.Forward(h.bottom, h.top);
    EXPECT_EQ(h.top[0]->shape(), c.output);
    cv::dnn::LayerParams params;
    // Passed on unresolved, so both sides have to read -1 as the last axis.
    params.set("axis", c.axis);
    std::vector<cv::Mat> inputs;
    for (Blob<float>* b : h.bottom) inputs.push_back(vyzel::test::BlobToMat(*b));
    const std::vector<cv::Mat> peer = vyzel::test::RunDnnLayer("Concat", params, inputs);
    ASSERT_EQ(peer.size(), 1u);
    // Joining moves values without arithmetic, so the error must be exactly zero and no tolerance
    // is needed.
    EXPECT_EQ(vyzel::test::MaxRelativeError(*h.top[0], peer[0]), 0.0);
  }
}

TEST(ConcatLayer, FirstInputsBlockPrecedesTheSecondsPerOuterIndex) {
  LayerHarness h({{2, 3, 4}, {2, 5, 4}}, 1);  // values 0..23, then 24..63
  ConcatLayer<float> layer(ConcatParam(1));
  layer.SetUp(h.bottom, h.top);
  layer.Forward(h.bottom, h.top);
  const std::vector<float> out = LayerHarness::Values(*h.top[0]);
  ASSERT_EQ(out.size(), 64u);
  // One outer index covers 32 output values: 3 * 4 = 12 from the first input, then 5 * 4 = 20 from
  // the second. For n = 1 the first block starts at out[32] with value 12, and the second at
  // out[44] with value 24 + 20 = 44.
  for (int n = 0; n < 2; ++n) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[n * 32 + i], n * 12 + i);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[n * 32 + 12 + i], 24 + n * 20 + i);
  }
}

// With one input there is nothing to join, so the top takes over both the data and the diff block
// at SetUp, and Forward must leave that sharing in place.
TEST(ConcatLayer, SingleInputIsSharedNotCopied) {
  LayerHarness h({{2, 3}}, 1);
  ConcatLayer<float> layer(ConcatParam(1));
  layer.SetUp(h.bottom, h.top);
  EXPECT_EQ(h.top[0]->data(), h.bottom[0]->data());
  EXPECT_EQ(h.top[0]->diff(), h.bottom[0]->diff());
  layer.Forward(h.bottom, h.top);
  EXPECT_EQ(h.top[0]->cpu_data(), h.bottom[0]->cpu_data());
}

TEST(ConcatLayer, InputsThatDisagreeSkipThePass) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> inputs;
    int axis;
    bool in_place;
    std::vector<std::string> lines;
  };
  // In the second case the inputs hold 24 + 60 = 84 values. That is no multiple of 2 * 4, so an
  // output that keeps the first input's other sizes can't match the sum, and the count line
  // follows the shape line.
  const Case cases[] = {
      {"other number of axes",
       {{2, 3}, {2, 3, 1}},
       1,
       false,
       {"[ERROR]\t(num_axes) == (bottom[i]->num_axes())All inputs must have the same #axes."}},
      {"other shape outside the axis",
       {{2, 3, 4}, {3, 5, 4}},
       1,
       false,
       {"[ERROR]\t(top_shape[j]) == (bottom[i]->shape(j))All inputs must have the same shape, "
        "except at concat_axis.",
        "[ERROR]\t(bottom_count_sum) == (top[0]->count())"}},
      {"axis outside the first input",
       {{2, 3}, {2, 3}},
       2,
       false,
       {"[ERROR]\t(axis_index) < (num_axes())axis 2 out of range for 2-D Blob with shape 2 3 (6)"}},
      {"output is an input",
       {{2, 3}, {2, 3}},
       1,
       true,
       {"[ERROR]\t(top[0]) != (bottom[i])Concat Layer does not allow in-place computation."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerHarness h(c.inputs, 1);
    // From here on the top and the first input are one blob, so writing to the tops would also
    // overwrite the input.
    if (c.in_place) h.top[0] = h.bottom[0];
    ConcatLayer<float> layer(ConcatParam(c.axis));
    const std::vector<float> first_input = LayerHarness::Values(*h.bottom[0]);
    {
      LogCapture capture;
      layer.SetUp(h.bottom, h.top);
      EXPECT_EQ(capture.lines(), c.lines);
    }
    // The inputs count up from 0, so -1 can't be mistaken for a copied value. The in-place case is
    // left out because the fill would destroy the input.
    if (!c.in_place) h.FillTops(-1.f);
    const std::vector<float> before = LayerHarness::Values(*h.top[0]);
    {
      // The pass reports the same faults again and copies nothing.
      LogCapture capture;
      layer.Forward(h.bottom, h.top);
      EXPECT_EQ(capture.lines(), c.lines);
    }
    EXPECT_EQ(LayerHarness::Values(*h.top[0]), before);
    // In place, the reference is the state after SetUp; otherwise it is the state before it, which
    // also shows that SetUp didn't touch the input.
    EXPECT_EQ(LayerHarness::Values(*h.bottom[0]), c.in_place ? before : first_input);
  }
}

TEST(ConcatLayer, DeviceFormsOnlyReport) {
  LayerHarness h({{2}, {3}}, 1);
  ExpectDeviceFormsOnlyReport<ConcatLayer<float>>(ConcatParam(0), &h);
}

// A slice_dim of -1 leaves the choice to axis, where -1 is the last axis. Next to a real
// slice_dim, an axis of -1 does not count as given. Empty points ask for equal parts.
LayerParameter SliceParam(int axis, int slice_dim, std::vector<int> points) {
  LayerParameter p = MakeLayer("s", "Slice", {"x"}, {});
  p.slice_param_.axis_ = axis;
  p.slice_param_.slice_dim_ = slice_dim;
  p.slice_param_.slice_point_ = std::move(points);
  return p;
}

TEST(SliceLayer, CutsAtPointsOrIntoEqualPartsLikeTheDnnPeer) {
  struct Case {
    const char* what;
    std::vector<int> input;
    LayerParameter param;
    int tops;
    std::vector<std::vector<int>> outputs;
    int peer_axis;
    std::vector<int> peer_points;
  };
  // Points 3 and 7 cut ten columns into 3, 7 - 3 = 4 and 10 - 7 = 3. Without points the number of
  // tops decides: 6 rows over 3 tops make 2 each, which the peer gets as cuts at 2 and 4.
  const Case cases[] = {
      {"points on axis 1",
       {2, 10},
       SliceParam(1, -1, {3, 7}),
       3,
       {{2, 3}, {2, 4}, {2, 3}},
       1,
       {3, 7}},
      {"equal parts on axis 0",
       {6, 4},
       SliceParam(0, -1, {}),
       3,
       {{2, 4}, {2, 4}, {2, 4}},
       0,
       {2, 4}},
      {"negative axis", {2, 3, 6}, SliceParam(-1, -1, {1}), 2, {{2, 3, 1}, {2, 3, 5}}, 2, {1}},
      {"slice_dim", {2, 4, 3}, SliceParam(-1, 1, {}), 2, {{2, 2, 3}, {2, 2, 3}}, 1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerHarness h({c.input}, c.tops);
    SliceLayer<float> layer(c.param);
    // Opened before SetUp and read after Forward, so neither call may log anything.
    LogCapture capture;
    layer.SetUp(h.bottom, h.top);
    layer.Forward(h.bottom, h.top);
    EXPECT_EQ(capture.text(), "");
    std::vector<std::vector<int>> shapes;
    for (Blob<float>* t : h.top) shapes.push_back(t->shape());
    EXPECT_EQ(shapes, c.outputs);
    cv::dnn::LayerParams params;
    // The peer receives the resolved axis and explicit cuts, so negative axes, slice_dim and equal
    // parts are tested as ways of reaching the same split.
    params.set("axis", c.peer_axis);
    params.set("slice_point", cv::dnn::DictValue::arrayInt(c.peer_points.data(),
                                                           static_cast<int>(c.peer_points.size())));
    const std::vector<cv::Mat> peer =
        vyzel::test::RunDnnLayer("Slice", params, {vyzel::test::BlobToMat(*h.bottom[0])});
    ASSERT_EQ(peer.size(), h.top.size());
    for (size_t i = 0; i < peer.size(); ++i) {
      EXPECT_EQ(vyzel::test::MaxRelativeError(*h.top[i], peer[i]), 0.0) << "output " << i;
    }
  }
}

TEST(SliceLayer, PartsOfATwoByTenInput) {
  LayerHarness h({{2, 10}}, 3);
  SliceLayer<float> layer(SliceParam(1, -1, {3, 7}));
  layer.SetUp(h.bottom, h.top);
  layer.Forward(h.bottom, h.top);
  // Row 1 starts at value 10, and each part takes its columns from both rows: columns 3 to 6 give
  // 3..6 and then 13..16.
  EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{0, 1, 2, 10, 11, 12}));
  EXPECT_EQ(LayerHarness::Values(*h.top[1]), (std::vector<float>{3, 4, 5, 6, 13, 14, 15, 16}));
  EXPECT_EQ(LayerHarness::Values(*h.top[2]), (std::vector<float>{7, 8, 9, 17, 18, 19}));
}

TEST(SliceLayer, BothAxisAndSliceDimGivenLetsSliceDimWin) {
  LayerHarness h({{2, 4}}, 2);
  // The values tell which setting was used: axis 0 would give the whole rows {0, 1, 2, 3} and {4,
  // 5, 6, 7}, while slice_dim 1 halves each row.
  SliceLayer<float> layer(SliceParam(0, 1, {}));
  LogCapture capture;
  layer.SetUp(h.bottom, h.top);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[ERROR]\t!(slice_param.has_axis() && "
                                      "slice_param.has_slice_dim())Either axis or slice_dim "
                                      "should be specified; not both."}));
  layer.Forward(h.bottom, h.top);
  EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{0, 1, 4, 5}));
  EXPECT_EQ(LayerHarness::Values(*h.top[1]), (std::vector<float>{2, 3, 6, 7}));
}

TEST(SliceLayer, SingleOutputIsSharedNotCopied) {
  LayerHarness h({{3, 2}}, 1);
  // One top and no points make a single equal part, the whole input, so its blocks can be shared.
  SliceLayer<float> layer(SliceParam(0, -1, {}));
  layer.SetUp(h.bottom, h.top);
  EXPECT_EQ(h.top[0]->data(), h.bottom[0]->data());
  EXPECT_EQ(h.top[0]->diff(), h.bottom[0]->diff());
}

TEST(SliceLayer, PartsThatDoNotAddUpSkipThePass) {
  struct Case {
    const char* what;
    std::vector<int> input;
    LayerParameter param;
    int tops;
    bool in_place;
    std::vector<std::string> lines;
  };
  // Follows when the parts don't hold as many values as the input. Points 2, 4, 6 for three tops,
  // for instance, give three parts of 2 columns, 12 values of 20.
  const std::string count_line = "[ERROR]\t(count) == (bottom[0]->count())";
  // Points 7, 3 make the second part 3 - 7 = -4 wide, and 3, 12 make the last one 10 - 12 = -2
  // wide; the blob refuses such shapes. Two columns over three tops give 2 / 3 = 0 columns each,
  // so both the remainder and the count are reported.
  const Case cases[] = {
      {"axis of 10 into three",
       {2, 10},
       SliceParam(1, -1, {}),
       3,
       false,
       {"[ERROR]\t(bottom_slice_axis % top.size()) == (0)Number of top blobs (3) should evenly "
        "divide input slice axis (10)",
        count_line}},
      {"points out of order",
       {2, 10},
       SliceParam(1, -1, {7, 3}),
       3,
       false,
       {"[ERROR]\t(slice_point_[i]) > (prev)", "[ERROR]\t(shape[i]) >= (0)", count_line}},
      {"point beyond the axis",
       {2, 10},
       SliceParam(1, -1, {3, 12}),
       3,
       false,
       {"[ERROR]\t(shape[i]) >= (0)", count_line}},
      // The output without a part stays empty, so the counts happen to agree.
      {"fewer points than parts",
       {2, 10},
       SliceParam(1, -1, {3}),
       3,
       false,
       {"[ERROR]\t(slice_point_.size()) == (top.size() - 1)"}},
      {"more points than parts",
       {2, 10},
       SliceParam(1, -1, {2, 4, 6}),
       3,
       false,
       {"[ERROR]\t(slice_point_.size()) == (top.size() - 1)", count_line}},
      {"more outputs than the axis",
       {2, 2},
       SliceParam(1, -1, {}),
       3,
       false,
       {"[ERROR]\t(bottom_slice_axis % top.size()) == (0)Number of top blobs (3) should evenly "
        "divide input slice axis (2)",
        count_line}},
      {"slice_dim beyond the input",
       {2, 10},
       SliceParam(-1, 2, {}),
       2,
       false,
       {"[ERROR]\t(slice_axis_) < (num_axes)slice_dim out of range."}},
      {"axis beyond the input",
       {2, 10},
       SliceParam(-3, -1, {}),
       2,
       false,
       {"[ERROR]\t(axis_index) >= (-num_axes())axis -3 out of range for 2-D Blob with shape 2 10 "
        "(20)"}},
      {"output is the input",
       {2, 10},
       SliceParam(1, -1, {}),
       2,
       true,
       {"[ERROR]\t(top[i]) != (bottom[0])Slice Layer does not allow in-place computation."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerHarness h({c.input}, c.tops);
    if (c.in_place) h.top[0] = h.bottom[0];
    SliceLayer<float> layer(c.param);
    const std::vector<float> input = LayerHarness::Values(*h.bottom[0]);
    {
      LogCapture capture;
      layer.SetUp(h.bottom, h.top);
      EXPECT_EQ(capture.lines(), c.lines);
    }
    if (!c.in_place) h.FillTops(-1.f);
    std::vector<std::vector<float>> before;
    // Taken after the fill, so the comparison below shows that Forward wrote to none of the tops.
    for (Blob<float>* t : h.top) before.push_back(LayerHarness::Values(*t));
    {
      LogCapture capture;
      layer.Forward(h.bottom, h.top);
      EXPECT_EQ(capture.lines(), c.lines);
    }
    for (size_t i = 0; i < h.top.size(); ++i) EXPECT_EQ(LayerHarness::Values(*h.top[i]), before[i]);
    // With in_place set, h.top[0] is this blob, so its shape must also have survived SetUp.
    EXPECT_EQ(h.bottom[0]->shape(), c.input);
    EXPECT_EQ(LayerHarness::Values(*h.bottom[0]), input);
  }
}

TEST(SliceLayer, EqualPartsOfTenIntoThreeAreThreeEach) {
  LayerHarness h({{10}}, 3);
  SliceLayer<float> layer(SliceParam(0, -1, {}));
  LogCapture capture;
  layer.SetUp(h.bottom, h.top);
  // Integer division gives 10 / 3 = 3 per part. One error is for the remainder, the other for 3 *
  // 3 = 9 values against 10; the tops are shaped all the same.
  EXPECT_EQ(capture.lines_of("ERROR").size(), 2u);
  for (Blob<float>* t : h.top) EXPECT_EQ(t->shape(), (std::vector<int>{3}));
}

TEST(SliceLayer, DeviceFormsOnlyReport) {
  LayerHarness h({{4}}, 2);
  ExpectDeviceFormsOnlyReport<SliceLayer<float>>(SliceParam(0, -1, {}), &h);
}

// Asks for the layers by type name, a route the tests above skip by constructing the classes
// directly.
TEST(RoutingLayers, CreatedThroughTheRegistry) {
  vyzel::test::ExpectRegistryMakes({"Split", "Concat", "Slice"});
}

}  // namespace
}  // namespace caffe
