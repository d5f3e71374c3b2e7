/*
 * Tests the InnerProduct layer on one-layer runs: IpRecord builds the settings, a test may add
 * stored blobs, and OneLayer then carries the bottom and top through SetUp and Forward. Expected
 * values come from sums done by hand and, for larger random inputs, from the InnerProduct layer of
 * OpenCV's dnn module. The error tests compare the captured log lines and fill the top with a
 * marker beforehand, which tells a skipped pass from one that wrote something. In the comments N
 * is the number of outputs and K the number of features per sample.
 */
#include "caffe/layers/inner_product_layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "one_layer.hpp"
#include "support/net_records.hpp"
#include "support/dnn_peer.hpp"
#include "support/log_capture.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::Blob;
using caffe::BlobProto;
using caffe::LayerParameter;

// Leaves blobs_ empty, in which case SetUp makes the weights with the fillers. Tests that need
// known weights add them to the returned record.
LayerParameter IpRecord(int num_output, int axis, bool bias, bool transpose = false) {
  LayerParameter p = RecordOf("InnerProduct");
  p.inner_product_param_.num_output_ = num_output;
  p.inner_product_param_.axis_ = axis;
  p.inner_product_param_.bias_term_ = bias;
  p.inner_product_param_.transpose_ = transpose;
  return p;
}

// Goes through a one-axis blob to use the same random fill as the bottoms, and returns the values
// as a copy.
std::vector<float> RandomValues(int n, unsigned seed) {
  Blob<float> b(std::vector<int>{n});
  FillRandom(&b, seed);
  return Values(b);
}

// The layer can be reached in three ways: through the registry, GetInnerProductLayer and
// Creator_InnerProductLayer. The dynamic cast gives null, and so a failure, if one of the latter
// two made another class.
TEST(InnerProductLayer, IsRegisteredUnderItsTypeName) {
  auto layer = Make(IpRecord(3, 1, true));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "InnerProduct");
  EXPECT_TRUE(std::dynamic_pointer_cast<caffe::InnerProductLayer<float>>(
      caffe::GetInnerProductLayer(IpRecord(3, 1, true))));
  EXPECT_TRUE(std::dynamic_pointer_cast<caffe::InnerProductLayer<float>>(
      caffe::Creator_InnerProductLayer(IpRecord(3, 1, true))));
}

// The axes before the chosen one are kept in the top, and the rest are multiplied into K. For
// 2x3x4x5, axis 2 gives a 2x3x10 top and K = 4*5 = 20. Axis -1 is the last one, with K = 5, and
// axis 0 takes all 120 values as one sample, so the top has a single axis.
TEST(InnerProductLayer, AxisSplitsSamplesFromFeatures) {
  struct Case {
    int axis;
    std::vector<int> top_shape;
    std::vector<int> weight_shape;
  };
  const Case cases[] = {{1, {2, 10}, {10, 60}}, {2, {2, 3, 10}, {10, 20}},
                        {-1, {2, 3, 4, 10}, {10, 5}}, {0, {10}, {10, 120}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    OneLayer run(IpRecord(10, c.axis, true));
    run.bottom.Reshape(2, 3, 4, 5);
    run.SetUp();
    EXPECT_EQ(run.top.shape(), c.top_shape);
    ASSERT_EQ(run.layer->blobs().size(), 2u);
    EXPECT_EQ(run.layer->blobs()[0]->shape(), c.weight_shape);
    EXPECT_EQ(run.layer->blobs()[1]->shape(), std::vector<int>{10});
  }
}

TEST(InnerProductLayer, ComputesWeightsTimesFeaturesPlusBias) {
  // Two samples of three features, two outputs, by hand.
  LayerParameter p = IpRecord(2, 1, true);
  // Weight rows are (1, 2, 3) and (-1, 0, 1). Sample (1, 1, 1) gives 6 + 10 = 16 and 0 + 20 = 20.
  // Sample (2, -1, 0.5) gives 1.5 + 10 = 11.5 and -1.5 + 20 = 18.5.
  p.blobs_ = {MakeBlobProto({2, 3}, {1, 2, 3, -1, 0, 1}), MakeBlobProto({2}, {10, 20})};
  OneLayer run(p);
  SetBlob(&run.bottom, {2, 3}, {1, 1, 1, 2, -1, 0.5f});
  run.SetUp();
  run.Forward();
  EXPECT_EQ(Values(run.top), (std::vector<float>{16, 20, 11.5f, 18.5f}));

  // The same with the weights stored transposed (K x N).
  LayerParameter t = IpRecord(2, 1, true, true);
  // The same weights with one row per feature: (1, -1), (2, 0), (3, 1). The result must equal that
  // of the first run.
  t.blobs_ = {MakeBlobProto({3, 2}, {1, -1, 2, 0, 3, 1}), MakeBlobProto({2}, {10, 20})};
  OneLayer run_t(t);
  SetBlob(&run_t.bottom, {2, 3}, {1, 1, 1, 2, -1, 0.5f});
  run_t.SetUp();
  run_t.Forward();
  EXPECT_EQ(Values(run_t.top), Values(run.top));

  // Without a bias: the product alone and a single weight blob.
  LayerParameter nb = IpRecord(2, 1, false);
  nb.blobs_ = {MakeBlobProto({2, 3}, {1, 2, 3, -1, 0, 1})};
  OneLayer run_nb(nb);
  SetBlob(&run_nb.bottom, {2, 3}, {1, 1, 1, 2, -1, 0.5f});
  run_nb.SetUp();
  run_nb.Forward();
  EXPECT_EQ(Values(run_nb.top), (std::vector<float>{6, 0, 1.5f, -1.5f}));
  EXPECT_EQ(run_nb.layer->blobs().size(), 1u);
}

TEST(InnerProductLayer, StoredBlobsAreKeptAndFillersRunOtherwise) {
  {
    // The filler would write 5 everywhere, so finding the stored values after SetUp proves that it
    // did not run.
    LayerParameter p = IpRecord(2, 1, true);
    p.inner_product_param_.weight_filler_.type_ = "constant";
    p.inner_product_param_.weight_filler_.value_ = 5;
    p.blobs_ = {MakeBlobProto({2, 3}, {1, 2, 3, 4, 5, 6}), MakeBlobProto({2}, {7, 8})};
    OneLayer run(p);
    run.bottom.Reshape(std::vector<int>{1, 3});
    LogCapture capture;
    run.SetUp();
    // Compares the lines of every level, so the notice must be the only thing SetUp logs.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[INFO]\tSkipping parameter initialization"}));
    EXPECT_EQ(Values(*run.layer->blobs()[0]), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Values(*run.layer->blobs()[1]), (std::vector<float>{7, 8}));
  }
  {
    LayerParameter p = IpRecord(2, 1, true);
    p.inner_product_param_.weight_filler_.type_ = "constant";
    p.inner_product_param_.weight_filler_.value_ = 0.5f;
    p.inner_product_param_.weight_filler_.sparse_ = -1;
    // Filler names are matched with their case, which makes "Constant" another name than
    // "constant". The error does not stop the layer: the pass below still gives 0.5*(1 + 2 + 3) +
    // 0 = 3 for both outputs.
    p.inner_product_param_.bias_filler_.type_ = "Constant";  // unknown: the bias stays zero
    OneLayer run(p);
    SetBlob(&run.bottom, {1, 3}, {1, 2, 3});
    LogCapture capture;
    run.SetUp();
    run.Forward();
    EXPECT_EQ(capture.lines_of("ERROR"),
              (std::vector<std::string>{"[ERROR]\tfalseUnknown filler name: Constant"}));
    EXPECT_EQ(Values(*run.layer->blobs()[0]), std::vector<float>(6, 0.5f));
    EXPECT_EQ(Values(*run.layer->blobs()[1]), std::vector<float>(2, 0.f));
    EXPECT_EQ(Values(run.top), (std::vector<float>{3, 3}));
  }
}

TEST(InnerProductLayer, BatchSizeMayChangeButFeatureCountMayNot) {
  LayerParameter p = IpRecord(2, 1, true);
  // These weights pick out features 0 and 1, and the bias shifts them by 0.5 and -0.5. Sample (1,
  // 2, 3) becomes (1.5, 1.5), so each result shows which input values were read.
  p.blobs_ = {MakeBlobProto({2, 3}, {1, 0, 0, 0, 1, 0}), MakeBlobProto({2}, {0.5f, -0.5f})};
  OneLayer run(p);
  run.bottom.Reshape(std::vector<int>{1, 3});
  run.SetUp();
  {
    LogCapture capture;
    // Three samples after a setup with one, and no new SetUp: Forward itself has to reshape the
    // top.
    SetBlob(&run.bottom, {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    run.Forward();
    EXPECT_EQ(run.top.shape(), (std::vector<int>{3, 2}));
    EXPECT_EQ(Values(run.top), (std::vector<float>{1.5f, 1.5f, 4.5f, 4.5f, 7.5f, 7.5f}));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{});
  }
  const std::string line =
      "[ERROR]\t(K_) == (new_K)Input size incompatible with inner product parameters.";
  {
    // Fewer features than at setup: the line on every pass, nothing written.
    SetBlob(&run.bottom, {2, 2}, {1, 2, 3, 4});
    // The marker value is the 12345 tested below. The top still has its 3x2 shape from the pass
    // before, and the failed passes must keep that as well.
    Poison(&run.top);
    LogCapture capture;
    run.Forward();
    run.Forward();
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{line, line}));
    EXPECT_EQ(run.top.shape(), (std::vector<int>{3, 2}));
    EXPECT_TRUE(AllEqual(run.top, 12345.f));
  }
  {
    // More features: the line, and the pass goes on with the setup's three
    // features over the first 2 x 3 input values.
    SetBlob(&run.bottom, {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
    LogCapture capture;
    run.Forward();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{line});
    // The first six values are read as (1, 2, 3) and (4, 5, 6), although the value 4 belongs to
    // the first row of the input. The values 7 and 8 are not used. The top now has two samples.
    EXPECT_EQ(Values(run.top), (std::vector<float>{1.5f, 1.5f, 4.5f, 4.5f}));
  }
}

TEST(InnerProductLayer, StoredBlobsThatDoNotFitDisableTheLayer) {
  // All cases use N = 2 and a bottom with K = 3, so 6 weights are wanted, plus 2 bias values where
  // bias is on. Each case breaks one of the checks on size or on the number of blobs.
  struct Case {
    const char* name;
    bool bias;
    std::vector<BlobProto> blobs;
    std::string line;
  };
  const Case cases[] = {
      {"weights too small", true, {MakeBlobProto({2, 2}, {1, 2, 3, 4}), MakeBlobProto({2}, {1, 2})},
       "[ERROR]\t(weight_count) == (expected_weights)Stored weights do not match the inner "
       "product parameters."},
      {"bias too small", true, {MakeBlobProto({2, 3}, std::vector<float>(6, 1)), MakeBlobProto({1}, {1})},
       "[ERROR]\t(bias_count) == (N_)Stored bias does not match the inner product parameters."},
      {"bias missing", true, {MakeBlobProto({2, 3}, std::vector<float>(6, 1))},
       "[ERROR]\t(stored_blobs) == (wanted_blobs)Stored blob count does not match the inner "
       "product parameters."},
      {"extra blob", false, {MakeBlobProto({2, 3}, std::vector<float>(6, 1)), MakeBlobProto({2}, {1, 2})},
       "[ERROR]\t(stored_blobs) == (wanted_blobs)Stored blob count does not match the inner "
       "product parameters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerParameter p = IpRecord(2, 1, c.bias);
    p.blobs_ = c.blobs;
    OneLayer run(p);
    SetBlob(&run.bottom, {4, 3}, std::vector<float>(12, 1.f));
    // The top is given a shape and a marker before SetUp, since a disabled layer must leave both
    // alone in SetUp as well as in Forward.
    run.top.Reshape(std::vector<int>{1, 1});
    Poison(&run.top);
    LogCapture capture;
    run.SetUp();
    run.Forward();
    // One line in total for the two calls: SetUp reports the mismatch, and the pass of the
    // disabled layer adds no error.
    EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>{c.line});
    EXPECT_TRUE(run.layer->disabled());
    EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(AllEqual(run.top, 12345.f));
  }
}

TEST(InnerProductLayer, WeightsReplacedAfterSetupAreCheckedOnEveryPass) {
  LayerParameter p = IpRecord(2, 1, true);
  p.blobs_ = {MakeBlobProto({2, 3}, std::vector<float>(6, 1)), MakeBlobProto({2}, {1, 2})};
  OneLayer run(p);
  SetBlob(&run.bottom, {1, 3}, {1, 2, 3});
  run.SetUp();
  run.Forward();
  EXPECT_EQ(Values(run.top), (std::vector<float>{7, 8}));
  // Another owner's blob of the wrong size in place of the weights.
  run.layer->blobs()[0] = std::make_shared<Blob<float>>(std::vector<int>{2, 2});
  // The batch grows to two as well. The top staying at 1x2 shows that the weights are checked
  // before the top is reshaped.
  SetBlob(&run.bottom, {2, 3}, {1, 2, 3, 4, 5, 6});
  LogCapture capture;
  run.Forward();
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"[ERROR]\t(weight_count) == (expected_weights)Stored weights "
                                     "do not match the inner product parameters."});
  EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Values(run.top), (std::vector<float>{7, 8}));
}

TEST(InnerProductLayer, AxisOutsideTheInputDisablesTheLayer) {
  // A blob of four axes has the indices 0 to 3, so axis 4 is just past the end.
  OneLayer run(IpRecord(2, 4, true));
  SetBlob(&run.bottom, {1, 3, 2, 2}, std::vector<float>(12, 1.f));
  LogCapture capture;
  run.SetUp();
  run.Forward();
  EXPECT_TRUE(run.layer->disabled());
  EXPECT_EQ(capture.lines_of("ERROR"),
            std::vector<std::string>{"[ERROR]\t(axis_index) < (num_axes())axis 4 out of range for "
                                     "4-D Blob with shape 1 3 2 2 (12)"});
}

// Each case runs on our layer and on the peer with the same weights, bias and input. The cases
// vary the axis, the bias, the weight layout and the sizes.
TEST(InnerProductLayer, MatchesTheDnnPeer) {
  struct Case {
    std::vector<int> input;
    int axis, num_output;
    bool bias, transpose;
  };
  const Case cases[] = {
      {{1, 64, 7, 7}, 1, 128, true, false},  {{3, 16, 5, 5}, 1, 10, true, false},
      {{2, 3, 4, 5}, 2, 7, false, false},    {{2, 3, 4, 5}, -1, 9, true, false},
      {{4, 37}, 1, 1, true, true},           {{1, 512}, 1, 136, true, true},
      {{5, 3, 11}, 1, 6, false, true},      {{3, 37}, 1, 13, true, false},
      {{20, 50}, 1, 9, true, false},         {{1, 4, 3, 3}, 1, 21, true, false},
      // Output rows computed in pieces, one sample and a few.
      {{1, 700}, 1, 203, true, false},       {{3, 8, 6, 6}, 1, 40, true, false},
      {{5, 300}, 1, 77, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " N " << c.num_output);
    // Used for its shape only: it resolves a negative axis and multiplies the axes behind it. For
    // 2x3x4x5 and axis -1 that is axis 3 and K = 5.
    Blob<float> probe(c.input);
    const int axis = c.axis < 0 ? c.axis + probe.num_axes() : c.axis;
    const int K = probe.count(axis);
    const int N = c.num_output;
    const std::vector<float> weights = RandomValues(N * K, 11 + N);  // N x K
    const std::vector<float> bias = RandomValues(N, 23 + N);
    LayerParameter p = IpRecord(N, c.axis, c.bias, c.transpose);
    if (c.transpose) {
      std::vector<float> kn(weights.size());
      for (int n = 0; n < N; ++n) {
        // Moves entry (n, k) from n*K + k to k*N + n. With N = 2 and K = 3, the weight of output 1
        // and feature 0 goes from index 3 to index 1.
        for (int k = 0; k < K; ++k) kn[k * N + n] = weights[n * K + k];
      }
      p.blobs_.push_back(MakeBlobProto({K, N}, kn));
    } else {
      p.blobs_.push_back(MakeBlobProto({N, K}, weights));
    }
    // The bias has to follow the weights, as the layer takes blob 0 for the weights and blob 1 for
    // the bias.
    if (c.bias) p.blobs_.push_back(MakeBlobProto({N}, bias));
    OneLayer run(p);
    run.bottom.Reshape(c.input);
    FillRandom(&run.bottom, 7);
    run.SetUp();
    run.Forward();

    cv::dnn::LayerParams peer;
    peer.set("num_output", N);
    peer.set("bias_term", c.bias);
    peer.set("axis", c.axis);
    // The peer gets the N x K weights even when our layer is given the transposed ones, so those
    // cases test our reading of the layout. cv::Mat only wraps the vector's memory here; clone
    // gives the peer its own copy, and the const_cast is needed because the constructor takes a
    // non-const pointer.
    peer.blobs.push_back(cv::Mat(N, K, CV_32F, const_cast<float*>(weights.data())).clone());
    if (c.bias) peer.blobs.push_back(cv::Mat(1, N, CV_32F, const_cast<float*>(bias.data())).clone());
    const std::vector<cv::Mat> outs = RunDnnLayer("InnerProduct", peer, {BlobToMat(run.bottom)});
    ASSERT_EQ(outs.size(), 1u);
    // An OpenCV Mat keeps its extents as dims integers behind size.p, which makes them comparable
    // with our shape vector.
    EXPECT_EQ(run.top.shape(), std::vector<int>(outs[0].size.p, outs[0].size.p + outs[0].dims));
    // Relative to the magnitude of each sum (the sum of |x w| and |b|), so
    // that the tolerance does not depend on how much a random sum cancels.
    const std::vector<float> x = Values(run.bottom);
    const std::vector<float> ours = Values(run.top);
    const float* theirs = outs[0].ptr<float>();
    // The number of samples over all leading axes: 120/5 = 24 for 2x3x4x5 with axis -1.
    const int M = run.bottom.count() / K;
    double worst = 0;
    for (int m = 0; m < M; ++m) {
      for (int n = 0; n < N; ++n) {
        double magnitude = c.bias ? std::fabs(bias[n]) : 0.0;
        for (int k = 0; k < K; ++k) magnitude += std::fabs(double(x[m * K + k]) * weights[n * K + k]);
        const double diff = std::fabs(double(ours[m * N + n]) - theirs[m * N + n]);
        // The floor of 1 keeps a very small magnitude from blowing up the ratio. The largest ratio
        // of the case is kept, so each case ends in a single check.
        worst = std::max(worst, diff / std::max(1.0, magnitude));
      }
    }
    EXPECT_LE(worst, 1e-6);
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
