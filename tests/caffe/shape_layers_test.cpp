// Reshape, Flatten, Input, Filter and Silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/layers/filter_layer.hpp"
#include "caffe/layers/flatten_layer.hpp"
#include "caffe/layers/input_layer.hpp"
#include "caffe/layers/reshape_layer.hpp"
#include "caffe/layers/silence_layer.hpp"
#include "caffe/net.hpp"
#include "one_layer.hpp"
#include "support/layer_harness.hpp"
#include "support/log_capture.hpp"
#include "support/net_records.hpp"

namespace caffe {
namespace {

using vyzel::test::LayerHarness;
using vyzel::test::LogCapture;
using vyzel::test::MakeLayer;

using vyzel::test::DevicePeer;
using vyzel::test::ExpectCpuOnlyLines;

// Checks layers that change how blobs are shaped, select rows or end a path, first one at a time
// on hand-made blobs and then joined in a Net. A directly driven layer works on the vectors passed
// to SetUp and Forward, not on the blob names in its parameter. Reshape and Flatten are judged by
// block pointers, since their output is the input's memory under another shape, while Filter is
// judged by the rows it copies. Faults are logged rather than fatal, so tests compare the lines
// and then the state of the blobs. In the shape given here, 0 copies the input's dimension and -1
// is inferred; a num_axes of -1 runs to the last axis.
LayerParameter ReshapeParam(std::vector<int> shape, int axis, int num_axes) {
  LayerParameter p = MakeLayer("r", "Reshape", {"x"}, {"y"});
  p.reshape_param_.shape_.dim_ = std::move(shape);
  p.reshape_param_.axis_ = axis;
  p.reshape_param_.num_axes_ = num_axes;
  return p;
}

TEST(ReshapeLayer, ReplacesTheSelectedAxesAndSharesMemory) {
  struct Case {
    std::vector<int> input, shape;
    int axis, num_axes;
    std::vector<int> output;
  };
  // Axes outside the range are kept and count towards the inferred entry: {1, -1, 2} from axis 1
  // keeps the leading 2, so -1 becomes 24 / (2 * 1 * 2) = 6. A negative axis names a position
  // counted from the end, so -1 with num_axes 0 is the place after the last axis.
  const Case cases[] = {
      {{2, 3, 4}, {0, -1}, 0, -1, {2, 12}},
      {{2, 3}, {1}, -1, 0, {2, 3, 1}},  // inserts after the last axis
      {{2, 3, 4}, {-1}, 0, -1, {24}},
      {{2, 3, 4}, {0, 2, 2}, 1, -1, {2, 3, 2, 2}},  // 0 copies the input's dimension there
      {{2, 3, 4}, {1, -1, 2}, 1, -1, {2, 1, 6, 2}},
      {{2, 3, 4}, {}, 1, 0, {2, 3, 4}},  // an empty shape over an empty range
      {{5}, {1, 5}, 0, -1, {1, 5}},
      {{0, 4}, {0, -1}, 0, -1, {0, 0}},  // a product of 0 divides only an empty input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    LayerHarness h({c.input}, 1);
    ReshapeLayer<float> layer(ReshapeParam(c.shape, c.axis, c.num_axes));
    LogCapture capture;
    layer.SetUp(h.bottom, h.top);
    layer.Forward(h.bottom, h.top);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(h.top[0]->shape(), c.output) << "input " << h.bottom[0]->shape_string();
    // Equal pointers, not equal values, show that nothing was copied; the diff has to follow the
    // data.
    EXPECT_EQ(h.top[0]->data(), h.bottom[0]->data());
    EXPECT_EQ(h.top[0]->diff(), h.bottom[0]->diff());
  }
}

TEST(ReshapeLayer, CountMismatchIsReportedAndNotShared) {
  struct Case {
    std::vector<int> shape;
    int axis, num_axes;
    std::vector<int> output;
  };
  // Dropping axis 1 leaves 2 * 4 = 8 of the 24 values, and replacing 3 * 4 by 6 leaves 2 * 6 = 12.
  // The top still takes the new shape, but blocks are shared only between equal counts.
  const Case cases[] = {
      {{}, 1, 1, {2, 4}},   // an empty shape removes axis 1
      {{6}, 1, 2, {2, 6}},  // axes 1 and 2 (12 values) replaced by 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    LayerHarness h({{2, 3, 4}}, 1);
    ReshapeLayer<float> layer(ReshapeParam(c.shape, c.axis, c.num_axes));
    // Three lines per pass: the layer's own count check, then the refusals to share data and diff.
    const std::vector<std::string> lines = {
        "[ERROR]\t(top[0]->count()) == (bottom[0]->count())output count must match input count",
        "[ERROR]\t(count_) == (other.count())", "[ERROR]\t(count_) == (other.count())"};
    {
      LogCapture capture;
      layer.SetUp(h.bottom, h.top);
      EXPECT_EQ(capture.lines(), lines);
    }
    EXPECT_EQ(h.top[0]->shape(), c.output);
    EXPECT_NE(h.top[0]->data(), h.bottom[0]->data());
    EXPECT_NE(h.top[0]->diff(), h.bottom[0]->diff());
    // If Forward copied despite the mismatch, input values from 0 up would replace the -1 fill.
    h.FillTops(-1.f);
    LogCapture capture;
    layer.Forward(h.bottom, h.top);
    EXPECT_EQ(capture.lines(), lines);
    EXPECT_EQ(LayerHarness::Values(*h.top[0]),
              std::vector<float>(static_cast<size_t>(h.top[0]->count()), -1.f));
  }
}

// Two layers use the same top in turn: the first makes it borrow a small block, the second asks
// for more values than that block holds.
TEST(ReshapeLayer, RefusedShareNeverLeavesTheOutputOnASmallerBlock) {
  // The output once shared a 2-value input; a later shape of 8 values
  // within its earlier capacity must not keep that block.
  LayerHarness h({{8}}, 1);
  // A lone -1 takes whatever count the input has, so this layer accepts 8 values at SetUp and 2 in
  // the later pass.
  ReshapeLayer<float> infer(ReshapeParam({-1}, 0, -1));
  infer.SetUp(h.bottom, h.top);
  Blob<float> small(std::vector<int>{2});
  std::vector<Blob<float>*> small_bottom = {&small};
  infer.Forward(small_bottom, h.top);
  // Everything below depends on the top really borrowing the 2-value block, so the test stops here
  // if it doesn't.
  ASSERT_EQ(h.top[0]->data(), small.data());

  ReshapeLayer<float> fixed(ReshapeParam({8}, 0, -1));
  LogCapture capture;
  fixed.SetUp(small_bottom, h.top);
  EXPECT_EQ(capture.lines_of("ERROR").size(), 3u);  // count, ShareData, ShareDiff
  ASSERT_EQ(h.top[0]->count(), 8);
  EXPECT_NE(h.top[0]->data(), small.data());
  // Eight floats are written through the top. On the borrowed block they would run past its 2
  // values and leave ones in small, which must still read zero.
  float* out = h.top[0]->mutable_cpu_data();
  for (int i = 0; i < 8; ++i) out[i] = 1.f;
  EXPECT_EQ(LayerHarness::Values(small), (std::vector<float>{0, 0}));
}

TEST(ReshapeLayer, BlobThatSharedASmallerBlockGetsItsOwnWhenItGrows) {
  Blob<float> big(std::vector<int>{16});
  Blob<float> small(std::vector<int>{4});
  // Sharing needs equal counts, so big shrinks to 4 first. Its capacity stays at 16, which makes
  // the later growth a case where capacity alone says nothing about the block it holds.
  big.Reshape(std::vector<int>{4});
  big.ShareData(small);
  big.ShareDiff(small);
  big.Reshape(std::vector<int>{16});  // within its capacity, beyond the shared block
  EXPECT_NE(big.data(), small.data());
  EXPECT_NE(big.diff(), small.diff());
  // Block sizes are in bytes, hence 16 * sizeof(float).
  EXPECT_GE(big.data()->size(), 16 * sizeof(float));
  EXPECT_GE(big.diff()->size(), 16 * sizeof(float));
  big.Reshape(std::vector<int>{4});  // its own block is kept from now on
  EXPECT_GE(big.data()->size(), 16 * sizeof(float));
}

TEST(ReshapeLayer, TwoInferredEntriesKeepTheLast) {
  LayerHarness h({{2, 3}}, 1);
  ReshapeLayer<float> layer(ReshapeParam({-1, -1}, 0, -1));
  LogCapture capture;
  layer.SetUp(h.bottom, h.top);
  // Only the first two lines are compared; what is logged after them is left open.
  const std::vector<std::string> lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "[ERROR]\t(inferred_axis_) == (-1)new shape contains multiple -1 dims; at most a "
            "single (1) value of -1 may be specified");
  // The first -1 stays a negative dimension, so the shape is refused.
  EXPECT_EQ(lines[1], "[ERROR]\t(shape[i]) >= (0)");
  // The refused shape isn't stored, and this top never had another one.
  EXPECT_TRUE(h.top[0]->shape().empty());
}

TEST(ReshapeLayer, InferredDimensionThatDoesNotDivide) {
  LayerHarness h({{10}}, 1);
  // 10 / 3 is cut to 3, so the shape becomes 3 x 3 with 9 values. The remainder is therefore
  // followed by the count mismatch and the two refused shares.
  ReshapeLayer<float> layer(ReshapeParam({3, -1}, 0, -1));
  LogCapture capture;
  layer.SetUp(h.bottom, h.top);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "[ERROR]\t(0) == (bottom[0]->count() % explicit_count)bottom count (10) must be "
                "divisible by the product of the specified dimensions (3)",
                "[ERROR]\t(top[0]->count()) == (bottom[0]->count())output count must match input "
                "count",
                "[ERROR]\t(count_) == (other.count())", "[ERROR]\t(count_) == (other.count())"}));
  EXPECT_EQ(h.top[0]->shape(), (std::vector<int>{3, 3}));
  EXPECT_NE(h.top[0]->data(), h.bottom[0]->data());
}

TEST(ReshapeLayer, RangeOrEntriesOutsideTheInputSkipThePass) {
  struct Case {
    const char* what;
    std::vector<int> input, shape;
    int axis, num_axes;
    std::vector<std::string> lines;
  };
  // On two axes -4 resolves to 2 + 1 - 4 = -1, just before the first position. Start 3 with
  // num_axes 0 also ends at 3, so both ends are reported. The largest int as num_axes must give a
  // range error and not wrap to a negative end. 65536 three times is 2^48, so the product needs
  // more than 32 bits; 6 % 2^48 is 6, which counts as not divisible.
  const Case cases[] = {
      {"start below the first axis",
       {2, 3},
       {6},
       -4,
       0,
       {"[ERROR]\t(start_axis) >= (0)axis -4 out of range"}},
      {"start beyond the last axis",
       {2, 3},
       {6},
       3,
       0,
       {"[ERROR]\t(start_axis) <= (bottom[0]->num_axes())axis 3 out of range for 2-D input blob",
        "[ERROR]\t(end_axis) <= (bottom[0]->num_axes())end_axis = axis + num_axes is out of "
        "range"}},
      {"num_axes below -1",
       {2, 3},
       {6},
       0,
       -2,
       {"[ERROR]\t(num_axes) >= (-1)num_axes must be >= 0, or -1 for all"}},
      {"end beyond the last axis",
       {2, 3},
       {6},
       1,
       2,
       {"[ERROR]\t(end_axis) <= (bottom[0]->num_axes())end_axis = axis + num_axes is out of "
        "range"}},
      {"huge num_axes",
       {2, 3},
       {6},
       1,
       2147483647,
       {"[ERROR]\t(end_axis) <= (bottom[0]->num_axes())end_axis = axis + num_axes is out of "
        "range"}},
      {"0 without an axis to copy",
       {2, 3},
       {1, 1, 0, -1},
       0,
       -1,
       {"[ERROR]\t(bottom[0]->num_axes()) > (start_axis + copy_axis_index)new shape contains a "
        "0, but there was no corresponding bottom axis to copy",
        "[ERROR]\t(0) == (bottom[0]->count() % explicit_count)bottom count (6) must be divisible "
        "by the product of the specified dimensions (0)",
        "[ERROR]\t(top[0]->count()) == (bottom[0]->count())output count must match input count",
        "[ERROR]\t(count_) == (other.count())", "[ERROR]\t(count_) == (other.count())"}},
      {"entry below -1",
       {2, 3},
       {2, -3},
       0,
       -1,
       {"[ERROR]\t(shape[i]) >= (0)",
        "[ERROR]\t(top[0]->count()) == (bottom[0]->count())output count must match input count",
        "[ERROR]\t(count_) == (other.count())", "[ERROR]\t(count_) == (other.count())"}},
      {"entries overflowing a count",
       {2, 3},
       {65536, 65536, 65536, -1},
       0,
       -1,
       {"[ERROR]\t(0) == (bottom[0]->count() % explicit_count)bottom count (6) must be divisible "
        "by the product of the specified dimensions (281474976710656)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerHarness h({c.input}, 1);
    ReshapeLayer<float> layer(ReshapeParam(c.shape, c.axis, c.num_axes));
    {
      LogCapture capture;
      layer.SetUp(h.bottom, h.top);
      std::vector<std::string> lines = capture.lines();
      // Past the layer's own lines, the refused reshape adds the blob's.
      if (lines.size() > c.lines.size() && std::string(c.what) == "entries overflowing a count") {
        lines.resize(c.lines.size());
      }
      EXPECT_EQ(lines, c.lines);
    }
    // None of these faults may end with the top on the input's block.
    EXPECT_NE(h.top[0]->data(), h.bottom[0]->data());
    // Forward's lines are caught but not compared; what counts is that a pass after a failed SetUp
    // leaves the input's shape alone.
    LogCapture capture;
    layer.Forward(h.bottom, h.top);
    EXPECT_EQ(h.bottom[0]->shape(), c.input);
  }
}

TEST(ReshapeLayer, OutputThatIsTheInputIsReportedAtSetUp) {
  LayerHarness h({{2, 3}}, 0);
  // The harness makes no top of its own here; the input blob is listed as the output.
  std::vector<Blob<float>*> top = {h.bottom[0]};
  ReshapeLayer<float> layer(ReshapeParam({0, 0}, 0, -1));
  LogCapture capture;
  layer.SetUp(h.bottom, top);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[ERROR]\t(top[0]) != (bottom[0])Reshape Layer does not "
                                      "allow in-place computation."}));
  EXPECT_EQ(h.bottom[0]->shape(), (std::vector<int>{2, 3}));
}

// end_axis is inclusive, unlike the count in ReshapeParam, and -1 is the last axis.
LayerParameter FlattenParam(int axis, int end_axis) {
  LayerParameter p = MakeLayer("f", "Flatten", {"x"}, {"y"});
  p.flatten_param_.axis_ = axis;
  p.flatten_param_.end_axis_ = end_axis;
  return p;
}

TEST(FlattenLayer, MergesTheAxisRangeAndSharesData) {
  struct Case {
    std::vector<int> input;
    int axis, end_axis;
    std::vector<int> output;
  };
  // Axes 1 to 2 merge into 3 * 4 = 12, a range of one axis changes nothing, and -4 on four axes is
  // axis 0, so all 120 values end up on one axis.
  const Case cases[] = {
      {{2, 3, 4, 5}, 1, -1, {2, 60}},        {{2, 3, 4, 5}, 1, 2, {2, 12, 5}},
      {{2, 3, 4, 5}, 0, 0, {2, 3, 4, 5}},    {{2, 3, 4, 5}, -4, -1, {120}},
      {{2, 3, 4, 5}, 2, 1, {2, 3, 1, 4, 5}},  // an empty range inserts an axis of 1
  };
  for (const Case& c : cases) {
    LayerHarness h({c.input}, 1);
    FlattenLayer<float> layer(FlattenParam(c.axis, c.end_axis));
    LogCapture capture;
    layer.SetUp(h.bottom, h.top);
    // Checked before Forward, so that sharing can't be the work of the pass.
    EXPECT_EQ(h.top[0]->data(), h.bottom[0]->data()) << "shared at set-up";
    layer.Forward(h.bottom, h.top);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(h.top[0]->shape(), c.output);
    EXPECT_EQ(h.top[0]->cpu_data(), h.bottom[0]->cpu_data());
  }
}

TEST(FlattenLayer, AxisOutsideTheInputSkipsThePass) {
  LayerHarness h({{2, 3}}, 1);
  // The last valid end_axis on two axes is 1, so 2 is one too far.
  FlattenLayer<float> layer(FlattenParam(1, 2));
  LogCapture capture;
  layer.SetUp(h.bottom, h.top);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[ERROR]\t(axis_index) < (num_axes())axis 2 out of range "
                                      "for 2-D Blob with shape 2 3 (6)"}));
  // The failed SetUp leaves the top as it was created, with no axes and no values.
  EXPECT_EQ(h.top[0]->count(), 0);
  EXPECT_TRUE(h.top[0]->shape().empty());
}

TEST(FlattenLayer, OutputThatIsTheInputIsReportedAndHarmless) {
  LayerHarness h({{2, 3, 4}}, 0);
  std::vector<Blob<float>*> top = {h.bottom[0]};
  FlattenLayer<float> layer(FlattenParam(1, -1));
  LogCapture capture;
  layer.SetUp(h.bottom, top);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[ERROR]\t(top[0]) != (bottom[0])Flatten Layer does not "
                                      "allow in-place computation."}));
  // The report doesn't prevent the reshape: the one blob ends up as 2 x 12. It still holds 24
  // values in the same order, so the last remains 23.
  EXPECT_EQ(h.bottom[0]->shape(), (std::vector<int>{2, 12}));
  EXPECT_EQ(LayerHarness::Values(*h.bottom[0])[23], 23.f);
}

// tops sets how many top names are added, t0, t1 and so on. The number of shapes is independent of
// it, so a parameter where the two disagree can be built.
LayerParameter InputParam(int tops, std::vector<std::vector<int>> shapes) {
  LayerParameter p = MakeLayer("in", "Input", {}, {});
  for (int i = 0; i < tops; ++i) p.top_.push_back("t" + std::to_string(i));
  for (auto& s : shapes) {
    BlobShape b;
    b.dim_ = s;
    p.input_param_.shape_.push_back(b);
  }
  return p;
}

TEST(InputLayer, ShapesItsTopsOnceAndLeavesThemToTheCaller) {
  struct Case {
    const char* what;
    int tops;
    std::vector<std::vector<int>> shapes;
    std::vector<std::vector<int>> expected;
    std::string line;
  };
  // One shape serves all tops; otherwise shape i goes to top i. On a mismatch the pairs that exist
  // are still applied: a top without a shape stays without axes, and a surplus shape is ignored.
  const Case cases[] = {
      {"one shape for all", 2, {{1, 3, 64, 64}}, {{1, 3, 64, 64}, {1, 3, 64, 64}}, ""},
      {"one shape per top", 2, {{1, 2}, {3}}, {{1, 2}, {3}}, ""},
      {"no shape", 2, {}, {{}, {}}, ""},
      {"fewer shapes than tops",
       3,
       {{1}, {2}},
       {{1}, {2}, {}},
       "[ERROR]\tnum_shape == 0 || num_shape == 1 || num_shape == num_top"
       "Must specify 'shape' once, once per top blob, or not at all: 3 tops vs. 2 shapes.\n"},
      {"more shapes than tops",
       2,
       {{1}, {2}, {3}},
       {{1}, {2}},
       "[ERROR]\tnum_shape == 0 || num_shape == 1 || num_shape == num_top"
       "Must specify 'shape' once, once per top blob, or not at all: 2 tops vs. 3 shapes.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerHarness h({}, c.tops);
    InputLayer<float> layer(InputParam(c.tops, c.shapes));
    LogCapture capture;
    layer.SetUp(h.bottom, h.top);
    // Compares the whole text, not split lines, so the expected strings carry the final newline.
    EXPECT_EQ(capture.text(), c.line);
    for (int i = 0; i < c.tops; ++i) EXPECT_EQ(h.top[i]->shape(), c.expected[i]) << "top " << i;
  }
  // The caller's shape and values pass through a forward pass unchanged.
  LayerHarness h({}, 1);
  InputLayer<float> layer(InputParam(1, {{1, 2}}));
  layer.SetUp(h.bottom, h.top);
  // Differs on purpose from the {1, 2} in the parameter: a Forward that applied the parameter
  // again would lose this shape and its three values.
  h.top[0]->Reshape(std::vector<int>{3});
  h.FillTops(9.f);
  layer.Forward(h.bottom, h.top);
  EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{9, 9, 9}));
  EXPECT_TRUE(layer.ShareInParallel());
}

// Selector values for a (4, 1) selector; data (4, 3) holds 0..11.
LayerHarness FilterHarness(const std::vector<float>& selector) {
  // The selector has to be the last bottom; the inputs before it are data.
  LayerHarness h({{4, 3}, {4, 1}}, 1);
  float* s = h.bottom[1]->mutable_cpu_data();
  // Pass four values: the harness has already filled the selector from 12 up, and entries left
  // that way are non-zero and would select their rows.
  for (size_t i = 0; i < selector.size(); ++i) s[i] = selector[i];
  return h;
}

TEST(FilterLayer, KeepsTheSelectedRows) {
  LayerHarness h = FilterHarness({0, 1, 0, 1});
  FilterLayer<float> layer(MakeLayer("f", "Filter", {"x", "s"}, {"y"}));
  layer.SetUp(h.bottom, h.top);
  EXPECT_EQ(h.top[0]->shape(), (std::vector<int>{4, 3}));  // full-sized at set-up
  layer.Forward(h.bottom, h.top);
  // The number of kept rows is known only once the selector's values are read, so the top gets its
  // final shape in Forward, not in SetUp.
  EXPECT_EQ(h.top[0]->shape(), (std::vector<int>{2, 3}));
  EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{3, 4, 5, 9, 10, 11}));

  // A new selection next pass.
  h.bottom[1]->mutable_cpu_data()[0] = 0.5f;
  // Row 0 is now chosen by 0.5 and row 3 is dropped, leaving rows 0 and 1. A selector value
  // needn't be 1, just non-zero, and the previous choice must not linger.
  h.bottom[1]->mutable_cpu_data()[3] = 0.f;
  layer.Forward(h.bottom, h.top);
  EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{0, 1, 2, 3, 4, 5}));
}

TEST(FilterLayer, SeveralDataInputs) {
  LayerHarness h({{3, 2}, {3, 1, 2}, {3}}, 2);  // data 0..5, 6..11, selector 12, 13, 14
  float* s = h.bottom[2]->mutable_cpu_data();
  s[0] = 0.f;
  s[1] = 0.f;
  // A negative value selects too. The first two entries had to be cleared because they started as
  // 12 and 13, so row 2 alone remains.
  s[2] = -2.f;
  FilterLayer<float> layer(MakeLayer("f", "Filter", {"a", "b", "s"}, {"ya", "yb"}));
  layer.SetUp(h.bottom, h.top);
  layer.Forward(h.bottom, h.top);
  EXPECT_EQ(h.top[0]->shape(), (std::vector<int>{1, 2}));
  // Only the first axis shrinks; the later ones, even an axis of 1, are kept.
  EXPECT_EQ(h.top[1]->shape(), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{4, 5}));
  EXPECT_EQ(LayerHarness::Values(*h.top[1]), (std::vector<float>{10, 11}));
}

TEST(FilterLayer, AllZeroSelectorGivesNoRows) {
  LayerHarness h = FilterHarness({0, 0, 0, 0});
  FilterLayer<float> layer(MakeLayer("f", "Filter", {"x", "s"}, {"y"}));
  layer.SetUp(h.bottom, h.top);
  layer.Forward(h.bottom, h.top);
  // Choosing nothing is a valid result: no rows, while the row width of 3 is kept.
  EXPECT_EQ(h.top[0]->shape(), (std::vector<int>{0, 3}));
}

TEST(FilterLayer, MismatchedInputsNeverCopyOutsideABlob) {
  {
    SCOPED_TRACE("selector with more rows than the data");
    LayerHarness h({{2, 3}, {4, 1}}, 1);
    // Four rows are selected where the data has two, so copying rows 2 and 3 would read past its 6
    // values.
    for (int i = 0; i < 4; ++i) h.bottom[1]->mutable_cpu_data()[i] = 1.f;
    FilterLayer<float> layer(MakeLayer("f", "Filter", {"x", "s"}, {"y"}));
    const std::vector<std::string> line = {
        "[ERROR]\t(bottom[selector_index]->shape(0)) == (bottom[i]->shape(0))Each bottom should "
        "have the same 0th dimension as the selector blob"};
    {
      LogCapture capture;
      layer.SetUp(h.bottom, h.top);
      EXPECT_EQ(capture.lines(), line);
    }
    h.FillTops(-1.f);
    LogCapture capture;
    layer.Forward(h.bottom, h.top);
    EXPECT_EQ(capture.lines(), line);
    // Sized to the selection, but nothing copied into it.
    EXPECT_EQ(h.top[0]->shape(), (std::vector<int>{4, 3}));
    // Zeros, neither the data's 0..5 nor the -1 fill: the top was resized to 12 values and no row
    // was copied.
    EXPECT_EQ(LayerHarness::Values(*h.top[0]), std::vector<float>(12, 0.f));
  }
  {
    SCOPED_TRACE("selector that is not a column");
    // No selector value is zero, so both rows are kept and the output equals the data. The wrong
    // shape is reported, but the pass still runs.
    LayerHarness h({{2, 3}, {2, 2}}, 1);  // selector values 6, 7, 8, 9
    FilterLayer<float> layer(MakeLayer("f", "Filter", {"x", "s"}, {"y"}));
    LogCapture capture;
    layer.SetUp(h.bottom, h.top);
    layer.Forward(h.bottom, h.top);
    // SetUp and Forward share this capture, so just the first error is compared.
    EXPECT_EQ(capture.lines_of("ERROR")[0],
              "[ERROR]\t(bottom[selector_index]->shape(i)) == (1)Selector blob dimensions must be "
              "singletons (1), except the first");
    EXPECT_EQ(LayerHarness::Values(*h.top[0]), (std::vector<float>{0, 1, 2, 3, 4, 5}));
  }
  {
    SCOPED_TRACE("top count other than bottoms minus one");
    LayerHarness h = FilterHarness({1, 1, 1, 1});
    // One data input allows one top. The data blob is listed as a second output merely to make the
    // count wrong.
    std::vector<Blob<float>*> tops = {h.top[0], h.bottom[0]};
    FilterLayer<float> layer(MakeLayer("f", "Filter", {"x", "s"}, {"y", "z"}));
    LogCapture capture;
    layer.SetUp(h.bottom, tops);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[ERROR]\t(top.size()) == (bottom.size() - 1)"}));
    // Unlike a selector of the wrong shape, this fault turns the layer off, so Forward leaves the
    // first top empty.
    EXPECT_TRUE(layer.disabled());
    layer.Forward(h.bottom, tops);
    EXPECT_EQ(h.top[0]->count(), 0);
  }
  {
    SCOPED_TRACE("output that is an input");
    LayerHarness h = FilterHarness({0, 1, 0, 1});
    std::vector<Blob<float>*> tops = {h.bottom[0]};
    FilterLayer<float> layer(MakeLayer("f", "Filter", {"x", "s"}, {"x"}));
    LogCapture capture;
    layer.SetUp(h.bottom, tops);
    layer.Forward(h.bottom, tops);
    EXPECT_EQ(capture.lines_of("ERROR")[0],
              "[ERROR]\t(top[t]) != (bottom[i])Filter Layer does not allow in-place computation.");
    // A pass with this selector would keep two rows and shrink the blob to 2 x 3, so the full
    // shape shows that the input was left alone.
    EXPECT_EQ(h.bottom[0]->shape(), (std::vector<int>{4, 3}));
  }
}

TEST(FilterLayer, DeviceFormsOnlyReport) {
  LayerHarness h = FilterHarness({1, 0, 0, 0});
  DevicePeer<FilterLayer<float>> layer(MakeLayer("f", "Filter", {"x", "s"}, {"y"}));
  layer.SetUp(h.bottom, h.top);
  // One flag per bottom, and the selector's is false. The other Filter checks don't need the
  // device peer.
  ExpectCpuOnlyLines(layer, h.bottom, h.top, {true, false});
}

TEST(SilenceLayer, ConsumesItsInputsAndProducesNothing) {
  LayerHarness h({{2, 2}, {3}}, 0);
  // The layer has no tops, so the first top can't be compared around the device calls as is done
  // for Split, Concat and Slice.
  DevicePeer<SilenceLayer<float>> layer(MakeLayer("s", "Silence", {"a", "b"}, {}));
  LogCapture capture;
  layer.SetUp(h.bottom, h.top);
  // Without tops there is no loss to add up, so the result is zero.
  EXPECT_EQ(layer.Forward(h.bottom, h.top), 0.f);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(LayerHarness::Values(*h.bottom[0]), (std::vector<float>{0, 1, 2, 3}));
  EXPECT_EQ(LayerHarness::Values(*h.bottom[1]), (std::vector<float>{4, 5, 6}));
  ExpectCpuOnlyLines(layer, h.bottom, h.top, {true, true});
}

TEST(SilenceLayer, UnreadBlobIsNoLongerANetOutput) {
  NetParameter p;
  p.layer_.push_back(vyzel::test::MakeInput("in", {"a", "b"}, {2}));
  // A net's outputs are the blobs that no layer reads. Reading b here takes it off that list,
  // which leaves a as the one output.
  p.layer_.push_back(MakeLayer("quiet", "Silence", {"b"}, {}));
  Net<float> net(p);
  ASSERT_TRUE(net.is_usable());
  ASSERT_EQ(net.num_outputs(), 1);
  EXPECT_EQ(net.blob_names()[net.output_blob_indices()[0]], "a");
}

TEST(ShapeLayers, NetOfEveryKindRunsEndToEnd) {
  // Input (2, 3, 2) -> Flatten (2, 6) -> Slice at 2 -> (2, 2), (2, 4)
  // -> Concat back -> (2, 6) -> Reshape (12) ; the selector filters rows.
  NetParameter p;
  p.layer_.push_back(vyzel::test::MakeInput("in", {"data", "sel"}, {2, 3, 2}));
  // One shape would serve both tops. A second copy gives each its own, so the selector can become
  // {2} while data stays 2 x 3 x 2.
  p.layer_[0].input_param_.shape_.push_back(p.layer_[0].input_param_.shape_[0]);
  p.layer_[0].input_param_.shape_[1].dim_ = {2};
  LayerParameter flat = FlattenParam(1, -1);
  flat.bottom_ = {"data"};
  flat.top_ = {"flat"};
  p.layer_.push_back(flat);
  LayerParameter slice = MakeLayer("slice", "Slice", {"flat"}, {"s0", "s1"});
  slice.slice_param_.axis_ = 1;
  // Left at -1 so that axis alone decides; giving both would log an error.
  slice.slice_param_.slice_dim_ = -1;
  slice.slice_param_.slice_point_ = {2};
  p.layer_.push_back(slice);
  // The parts are joined in reverse order, so each row comes out rotated and a wrong order shows
  // in the final values.
  LayerParameter concat = MakeLayer("concat", "Concat", {"s1", "s0"}, {"joined"});
  concat.concat_param_.axis_ = 1;
  p.layer_.push_back(concat);
  p.layer_.push_back(MakeLayer("filter", "Filter", {"joined", "sel"}, {"kept"}));
  // The -1 has to be worked out again on each pass, because the filter changes the number of rows
  // once the selector is read.
  LayerParameter reshape = ReshapeParam({-1}, 0, -1);
  reshape.bottom_ = {"kept"};
  reshape.top_ = {"row"};
  p.layer_.push_back(reshape);
  Net<float> net(p);
  ASSERT_TRUE(net.is_usable());
  ASSERT_EQ(net.num_inputs(), 2);
  // The inputs are written after the net is built and before Forward; the selector 0, 1 drops the
  // first row.
  float* data = net.input_blobs()[0]->mutable_cpu_data();
  for (int i = 0; i < 12; ++i) data[i] = static_cast<float>(i);
  net.input_blobs()[1]->mutable_cpu_data()[0] = 0.f;
  net.input_blobs()[1]->mutable_cpu_data()[1] = 1.f;
  const std::vector<Blob<float>*>& out = net.Forward();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->shape(), (std::vector<int>{6}));
  // Row 1 of the flat blob is 6..11. Cut at 2 it gives {6, 7} and {8, 9, 10, 11}, which are joined
  // with the second part first; row 0 is filtered out, so 6 values remain.
  EXPECT_EQ(LayerHarness::Values(*out[0]), (std::vector<float>{8, 9, 10, 11, 6, 7}));
}

// Looks the layers up by type name, apart from the classes that the single-layer tests construct
// themselves.
TEST(ShapeLayers, CreatedThroughTheRegistry) {
  vyzel::test::ExpectRegistryMakes({"Reshape", "Flatten", "Input", "Filter", "Silence"});
}

}  // namespace
}  // namespace caffe
