/*
 * Runs the Softmax layer on small blobs and checks its top against hand-worked numbers, a
 * double-precision recomputation and OpenCV's dnn layer. A run builds a record for one axis, hands
 * it to OneLayer, fills the bottom, then calls SetUp before Forward and reads the result. The
 * remaining tests fix the behaviour at the edges: top and bottom being one blob, an axis the input
 * lacks, and inputs without elements.
 */
#include "caffe/layers/softmax_layer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "one_layer.hpp"
#include "support/dnn_peer.hpp"
#include "support/log_capture.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::LayerParameter;

LayerParameter SoftmaxRecord(int axis) {
  LayerParameter p = RecordOf("Softmax");
  p.softmax_param_.axis_ = axis;
  return p;
}

TEST(SoftmaxLayer, IsRegisteredUnderItsTypeName) {
  auto layer = Make(SoftmaxRecord(1));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "Softmax");
  EXPECT_TRUE(std::dynamic_pointer_cast<caffe::SoftmaxLayer<float>>(
      caffe::GetSoftmaxLayer(SoftmaxRecord(1))));
}

TEST(SoftmaxLayer, HandComputedDistributions) {
  struct Case {
    const char* name;
    std::vector<int> shape;
    int axis;
    std::vector<float> input, output;
  };
  // The exponentials of 1, 2, 3 are 2.718, 7.389 and 20.086 with sum 30.193, so the first share is
  // 0.0900. exp(1000) overflows, so dividing raw exponentials would give NaN instead of 0.5. In
  // the last case axis 0 runs down the columns: 0 and log 3 become 1 and 3, hence 0.25 and 0.75.
  const Case cases[] = {
      {"three values", {1, 3}, 1, {1, 2, 3}, {0.0900306f, 0.2447285f, 0.6652409f}},
      {"large equal values do not overflow", {1, 2}, 1, {1000, 1000}, {0.5f, 0.5f}},
      {"an axis of extent 1", {2, 1, 3}, 1, {-50, 0, 7e30f, 1, 2, 3}, {1, 1, 1, 1, 1, 1}},
      {"last axis by -1", {2, 3}, -1, {0, 0, 0, 1, 2, 3}, {1 / 3.f, 1 / 3.f, 1 / 3.f, 0.0900306f, 0.2447285f, 0.6652409f}},
      {"first axis", {2, 2}, 0, {0, 5, std::log(3.f), 5}, {0.25f, 0.5f, 0.75f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneLayer run(SoftmaxRecord(c.axis));
    SetBlob(&run.bottom, c.shape, c.input);
    run.SetUp();
    run.Forward();
    ASSERT_EQ(run.top.shape(), c.shape);
    const std::vector<float> out = Values(run.top);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.output[i], 1e-6) << i;
  }
}

TEST(SoftmaxLayer, EachPositionGetsItsOwnDistribution) {
  OneLayer run(SoftmaxRecord(1));
  run.bottom.Reshape(2, 3, 4, 5);
  FillRandom(&run.bottom, 9, -20.f, 20.f);
  run.SetUp();
  run.Forward();
  const std::vector<float> in = Values(run.bottom);
  const std::vector<float> out = Values(run.top);
  for (int n = 0; n < 2; ++n) {
    for (int p = 0; p < 20; ++p) {
      double denom = 0;
      // Neighbours along axis 1 lie 4 * 5 = 20 floats apart: n = 1, c = 2, p = 7 is element (3 +
      // 2) * 20 + 7 = 107.
      for (int c = 0; c < 3; ++c) denom += std::exp(double(in[(n * 3 + c) * 20 + p]));
      for (int c = 0; c < 3; ++c) {
        const int at = (n * 3 + c) * 20 + p;
        EXPECT_NEAR(out[at], std::exp(double(in[at])) / denom, 1e-6);
      }
    }
  }
}

TEST(SoftmaxLayer, RunsInPlace) {
  OneLayer run(SoftmaxRecord(1));
  SetBlob(&run.bottom, {2, 3}, {1, 2, 3, 3, 2, 1});
  // The layer now writes over its own input, so the result is read from bottom.
  run.tops = {&run.bottom};
  run.SetUp();
  run.Forward();
  const std::vector<float> out = Values(run.bottom);
  // The value 1 comes first in one row and last in the other, so both ends get the same share.
  EXPECT_NEAR(out[0], 0.0900306f, 1e-6);
  EXPECT_NEAR(out[5], 0.0900306f, 1e-6);
}

TEST(SoftmaxLayer, AxisOutsideTheInputLeavesTheTopUntouched) {
  OneLayer run(SoftmaxRecord(2));
  SetBlob(&run.bottom, {2, 3}, {1, 2, 3, 4, 5, 6});
  // A shape unlike the bottom's, together with known contents, makes a reshape or a write visible.
  run.top.Reshape(std::vector<int>{4});
  Poison(&run.top);
  LogCapture capture;
  run.SetUp();
  run.Forward();
  EXPECT_EQ(capture.lines_of("ERROR").size(), 2u);
  EXPECT_EQ(capture.lines_of("ERROR")[0],
            "[ERROR]\t(axis_index) < (num_axes())axis 2 out of range for 2-D Blob with shape 2 3 (6)");
  EXPECT_EQ(run.top.shape(), std::vector<int>{4});
  EXPECT_TRUE(AllEqual(run.top, 12345.f));
}

TEST(SoftmaxLayer, EmptyInputGivesAnEmptyTop) {
  OneLayer run(SoftmaxRecord(1));
  run.bottom.Reshape(std::vector<int>{0, 3});
  run.SetUp();
  run.Forward();
  EXPECT_EQ(run.top.shape(), (std::vector<int>{0, 3}));
  // Here the softmax axis itself has extent 0. SetUp is not repeated, so Forward alone must take
  // up the new shape.
  run.bottom.Reshape(std::vector<int>{2, 0, 4});
  run.Forward();
  EXPECT_EQ(run.top.count(), 0);
}

TEST(SoftmaxLayer, MatchesTheDnnPeer) {
  struct Case {
    std::vector<int> shape;
    int axis;
  };
  const Case cases[] = {{{1, 10}, 1},        {{4, 1000}, 1},   {{2, 3, 7, 9}, 1},
                        {{2, 5, 3, 4}, 1},   {{1, 2, 11, 13}, 1}, {{3, 4, 5}, -1},
                        {{2, 6, 5, 3}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " rank " << c.shape.size());
    OneLayer run(SoftmaxRecord(c.axis));
    run.bottom.Reshape(c.shape);
    FillRandom(&run.bottom, 31, -8.f, 8.f);
    run.SetUp();
    run.Forward();
    cv::dnn::LayerParams peer;
    peer.set("axis", c.axis);
    const std::vector<cv::Mat> outs = RunDnnLayer("Softmax", peer, {BlobToMat(run.bottom)});
    // Stops the test before outs[0] could be read from an empty vector.
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_LE(MaxRelativeError(run.top, outs[0]), 1e-5);
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
