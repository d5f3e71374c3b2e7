/*
 * Checks the layer's output, running statistics, error lines and gradients against numbers worked
 * out by hand. BatchNormRecord builds the parameters; a test that needs given statistics either
 * puts them in record.blobs_ before the layer is built or writes them into layer.blobs() between
 * SetUp and Forward. The blobs keep one order: mean sum, variance sum, normaliser, then scale and
 * bias if asked for. The first two are sums that the layer divides by the normaliser, so a stored
 * value is not itself a mean or a variance.
 */
#include "caffe/layers/batch_norm_layer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "misc_layer_fixtures.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::misc_layers::BlobPtr;
using vyzel::test::misc_layers::ExpectInPlaceEqualsSeparate;
using vyzel::test::misc_layers::ExpectValuesNear;
using vyzel::test::misc_layers::LayerRecord;
using vyzel::test::LogCapture;
using vyzel::test::misc_layers::MakeBlob;
using vyzel::test::misc_layers::SetUpAndForward;
using vyzel::test::MakeBlobProto;
using vyzel::test::misc_layers::Values;

// Phase 1 selects the stored statistics even when use_stored is false; with the default phase 0
// the flag alone decides.
LayerParameter BatchNormRecord(bool use_stored, bool scale_bias, float decay, float eps,
                               int phase = 0) {
  LayerParameter p = LayerRecord("BatchNorm");
  // Filled by position, so the four values must stay in the member order of the parameter struct.
  p.batch_norm_param_ = {use_stored, scale_bias, decay, eps};
  p.phase_ = phase;
  return p;
}

TEST(BatchNormLayer, CreatesItsBlobsWithTheirStartValues) {
  for (bool scale_bias : {false, true}) {
    BatchNormLayer<float> layer(BatchNormRecord(false, scale_bias, 0.9f, 1e-5f));
    BlobPtr bottom = MakeBlob({2, 3, 2, 2});
    Blob<float> top;
    LogCapture capture;
    layer.SetUp({bottom.get()}, {&top});
    EXPECT_EQ(capture.text(), "");
    ASSERT_EQ(layer.blobs().size(), scale_bias ? 5u : 3u);
    // Both tables have five entries, but the loop stops at the number of blobs, so the last two
    // rows count only with scale and bias. Scale starts at 1 and bias at 0, which leaves the
    // normalised values unchanged.
    const std::vector<std::vector<int>> shapes = {{3}, {3}, {1}, {3}, {3}};
    const std::vector<float> start = {0, 0, 0, 1, 0};
    for (size_t i = 0; i < layer.blobs().size(); ++i) {
      EXPECT_EQ(layer.blobs()[i]->shape(), shapes[i]) << i;
      for (float v : Values(*layer.blobs()[i])) EXPECT_EQ(v, start[i]) << i;
    }
  }
  EXPECT_STREQ(LayerRegistry<float>::CreateLayer(LayerRecord("BatchNorm"))->type(), "BatchNorm");
}

// Stored statistics: mean 4 / 2 = 2, variance 8 / 2 = 4.
TEST(BatchNormLayer, StoredStatisticsNormaliseEachChannel) {
  struct Case {
    const char* what;
    bool use_stored;
    int phase;
    bool scale_bias;
    std::vector<float> top;
  };
  // The inputs 2 and 6 become (2 - 2) / 2 = 0 and (6 - 2) / 2 = 2; scale 2 and bias 1 then turn
  // these into 1 and 5.
  const Case cases[] = {
      {"stored", true, 0, false, {0, 2}},
      {"test phase without the flag", false, 1, false, {0, 2}},
      {"with scale 2 and bias 1", true, 0, true, {1, 5}},
  };
  for (const Case& c : cases) {
    LayerParameter record = BatchNormRecord(c.use_stored, c.scale_bias, 0.9f, 0.f, c.phase);
    record.blobs_ = {MakeBlobProto({1}, {4}), MakeBlobProto({1}, {8}), MakeBlobProto({1}, {2})};
    if (c.scale_bias) {
      record.blobs_.push_back(MakeBlobProto({1}, {2}));
      record.blobs_.push_back(MakeBlobProto({1}, {1}));
    }
    BlobPtr bottom = MakeBlob({2, 1}, {2, 6});
    Blob<float> top;
    BatchNormLayer<float> layer(record);
    LogCapture capture;
    SetUpAndForward(layer, {bottom.get()}, {&top});
    // The line is written because the record brings its own blobs; a layer that creates them
    // itself logs nothing.
    EXPECT_EQ(capture.text(), "[INFO]\tSkipping parameter initialization\n") << c.what;
    ExpectValuesNear(Values(top), c.top, c.what);
    // The stored mode changes no stored blob.
    EXPECT_EQ(Values(*layer.blobs()[0]), std::vector<float>{4}) << c.what;
    // An update with decay 0.9 would have left 2 * 0.9 + 1 = 2.8 here.
    EXPECT_EQ(Values(*layer.blobs()[2]), std::vector<float>{2}) << c.what;
  }
}

// With a normaliser of 0 the sums of 5 are not divided by it; mean and variance both count as 0.
// Only eps = 4 is left under the root, so each value is halved: 2 gives 1 and -4 gives -2.
TEST(BatchNormLayer, ZeroNormaliserGivesZeroStatistics) {
  LayerParameter record = BatchNormRecord(true, false, 0.f, 4.f);
  record.blobs_ = {MakeBlobProto({2}, {5, 5}), MakeBlobProto({2}, {5, 5}), MakeBlobProto({1}, {0})};
  BlobPtr bottom = MakeBlob({1, 2, 1, 2}, {2, -4, 6, 1});
  Blob<float> top;
  BatchNormLayer<float> layer(record);
  SetUpAndForward(layer, {bottom.get()}, {&top});
  ExpectValuesNear(Values(top), {1, -2, 3, 0.5f}, "x / sqrt(eps)");
}

// Two items, two channels, two positions; channel 0 holds 1, 3, 5, 7 and
// channel 1 holds 2, 2, 4, 4.
TEST(BatchNormLayer, BatchStatisticsNormaliseAndUpdateTheRunningSums) {
  BatchNormLayer<float> layer(BatchNormRecord(false, false, 0.5f, 0.f));
  BlobPtr bottom = MakeBlob({2, 2, 1, 2}, {1, 3, 2, 2, 5, 7, 4, 4});
  Blob<float> top;
  // SetUp and Forward are called apart here because the blobs exist only after SetUp and must be
  // seeded before the pass updates them.
  layer.SetUp({bottom.get()}, {&top});
  layer.blobs()[0]->mutable_cpu_data()[0] = 2;  // earlier running sums
  layer.blobs()[1]->mutable_cpu_data()[1] = 4;
  layer.blobs()[2]->mutable_cpu_data()[0] = 1;
  layer.Forward({bottom.get()}, {&top});
  // Means 4 and 3, batch variances 5 and 1.
  const float s0 = std::sqrt(5.f);
  // The output uses the plain batch variance: (9 + 1 + 1 + 9) / 4 = 5 for channel 0. The factor 4
  // / 3 goes only into the running sum.
  ExpectValuesNear(Values(top), {-3 / s0, -1 / s0, -1, -1, 1 / s0, 3 / s0, 1, 1}, "top");
  ExpectValuesNear(Values(*layer.blobs()[2]), {1 * 0.5f + 1}, "normaliser");
  // Each new sum is the batch value plus decay times the old sum. Only channel 0 had an earlier
  // mean, so it gets 4 + 1 = 5 while channel 1 keeps its batch mean 3.
  ExpectValuesNear(Values(*layer.blobs()[0]), {4 + 0.5f * 2, 3}, "mean sum");
  // Four values per channel: the variance enters with 4 / 3.
  ExpectValuesNear(Values(*layer.blobs()[1]), {5 * 4.f / 3, 1 * 4.f / 3 + 0.5f * 4},
                   "variance sum");
}

// The correction k / (k - 1) would divide by zero for k = 1. The eps of 1 keeps the output at 0 /
// 1 instead of 0 / 0, and decay 0 makes the sums those of this batch alone.
TEST(BatchNormLayer, SingleValuePerChannelAddsTheVarianceUncorrected) {
  BatchNormLayer<float> layer(BatchNormRecord(false, false, 0.f, 1.f));
  BlobPtr bottom = MakeBlob({1, 2}, {3, -1});
  Blob<float> top;
  SetUpAndForward(layer, {bottom.get()}, {&top});
  EXPECT_EQ(Values(top), (std::vector<float>{0, 0}));
  EXPECT_EQ(Values(*layer.blobs()[1]), (std::vector<float>{0, 0}));  // k = 1, variance 0
  EXPECT_EQ(Values(*layer.blobs()[0]), (std::vector<float>{3, -1}));
}

TEST(BatchNormLayer, InPlaceEqualsSeparate) {
  for (bool stored : {true, false}) {
    for (bool scale_bias : {false, true}) {
      LayerParameter record = BatchNormRecord(stored, scale_bias, 0.9f, 1e-3f);
      record.blobs_ = {MakeBlobProto({3}, {0.3f, -0.2f, 1.f}), MakeBlobProto({3}, {2.f, 0.5f, 1.f}),
                       MakeBlobProto({1}, {1.5f})};
      if (scale_bias) {
        record.blobs_.push_back(MakeBlobProto({3}, {2.f, -1.f, 0.5f}));
        record.blobs_.push_back(MakeBlobProto({3}, {0.1f, 0.2f, 0.3f}));
      }
      // The label is made of the two flags, so "10" means stored statistics without scale and
      // bias.
      ExpectInPlaceEqualsSeparate<BatchNormLayer<float>>(
          record, 31, std::to_string(stored) + std::to_string(scale_bias));
    }
  }
}

TEST(BatchNormLayer, ShortStoredBlobsDisableTheLayer) {
  struct Case {
    const char* what;
    bool scale_bias;
    std::vector<BlobProto> stored;
    std::vector<std::string> lines;
  };
  const BlobProto two = MakeBlobProto({2}, {1, 1});
  const BlobProto one = MakeBlobProto({1}, {1});
  // The bottom has two channels, so every blob but the normaliser needs two values. The length
  // check goes on after a short blob: the last case reports blob 2 and blob 4 in one setup.
  const Case cases[] = {
      {"three blobs with scale and bias", true, {two, two, one},
       {"[ERROR]\t(this->blobs_.size()) >= (num_blobs)BatchNorm layer has too few stored blobs."}},
      {"two blobs", false, {two, two},
       {"[ERROR]\t(this->blobs_.size()) >= (num_blobs)BatchNorm layer has too few stored blobs."}},
      {"short mean", false, {one, two, one},
       {"[ERROR]\t(have) >= (needed)Stored blob 0 of BatchNorm layer is too short."}},
      {"empty normaliser and short bias", true, {two, two, MakeBlobProto({0}, {}), two, one},
       {"[ERROR]\t(have) >= (needed)Stored blob 2 of BatchNorm layer is too short.",
        "[ERROR]\t(have) >= (needed)Stored blob 4 of BatchNorm layer is too short."}},
  };
  for (const Case& c : cases) {
    LayerParameter record = BatchNormRecord(true, c.scale_bias, 0.f, 0.f);
    record.blobs_ = c.stored;
    BatchNormLayer<float> layer(record);
    BlobPtr bottom = MakeBlob({1, 2, 1, 1}, {1, 2});
    // The -1 is a marker: a disabled layer must neither write to the top nor give it another
    // element count.
    BlobPtr top = MakeBlob({1}, {-1});
    LogCapture capture;
    SetUpAndForward(layer, {bottom.get()}, {top.get()});
    EXPECT_EQ(capture.lines_of("ERROR"), c.lines) << c.what;
    EXPECT_TRUE(layer.disabled()) << c.what;
    EXPECT_EQ(Values(*top), std::vector<float>{-1}) << c.what;
  }
}

TEST(BatchNormLayer, ChannelChangeAfterSetupBlocksThePass) {
  BatchNormLayer<float> layer(BatchNormRecord(false, true, 0.9f, 1e-5f));
  BlobPtr bottom = MakeBlob({1, 2, 2, 2});
  vyzel::test::FillRandom(bottom.get(), 2);
  Blob<float> top;
  // This pass takes the normaliser from 0 to 1. Had the later, blocked pass updated it as well, it
  // would read 1 * 0.9 + 1 = 1.9.
  SetUpAndForward(layer, {bottom.get()}, {&top});
  BlobPtr wider = MakeBlob({1, 3, 2, 2});
  vyzel::test::FillRandom(wider.get(), 3);
  BlobPtr out = MakeBlob({1}, {-1});
  LogCapture capture;
  layer.Forward({wider.get()}, {out.get()});
  EXPECT_EQ(capture.text(), "[ERROR]\t(bottom[0]->shape(1)) == (channels_)\n");
  EXPECT_EQ(Values(*out), std::vector<float>{-1});
  // The running sums are untouched by the blocked pass.
  EXPECT_EQ(Values(*layer.blobs()[2]), std::vector<float>{1});
}

TEST(BatchNormLayer, OneAxisBottomIsOneChannel) {
  BatchNormLayer<float> layer(BatchNormRecord(false, false, 0.f, 0.f));
  // Without a channel axis the four values are four items of one channel. The deviations -2, -1, 0
  // and 3 give 14 / 4 = 3.5.
  BlobPtr bottom = MakeBlob({4}, {1, 2, 3, 6});  // mean 3, variance 3.5
  Blob<float> top;
  SetUpAndForward(layer, {bottom.get()}, {&top});
  ASSERT_EQ(layer.blobs()[0]->count(), 1);
  const float s = std::sqrt(3.5f);
  ExpectValuesNear(Values(top), {-2 / s, -1 / s, 0, 3 / s}, "one channel");
}

TEST(BatchNormLayer, BackwardMatchesFiniteDifferences) {
  for (bool stored : {true, false}) {
    for (bool scale_bias : {false, true}) {
      SCOPED_TRACE(std::string(stored ? "stored" : "batch") + (scale_bias ? " scale_bias" : ""));
      LayerParameter record = BatchNormRecord(stored, scale_bias, 0.9f, 0.1f);
      record.blobs_ = {MakeBlobProto({2}, {0.3f, -0.2f}), MakeBlobProto({2}, {2.f, 0.5f}),
                       MakeBlobProto({1}, {1.5f})};
      if (scale_bias) {
        record.blobs_.push_back(MakeBlobProto({2}, {2.f, -1.f}));
        record.blobs_.push_back(MakeBlobProto({2}, {0.1f, 0.2f}));
      }
      BlobPtr bottom = MakeBlob({3, 2, 2, 1});
      vyzel::test::FillRandom(bottom.get(), 12);
      // The lambda builds a new layer from the record on each call, so running sums changed by a
      // batch mode pass do not carry over. The last argument lists the blobs whose gradients are
      // compared: 3 and 4, scale and bias. The three statistics blobs are left out.
      vyzel::test::misc_layers::ExpectGradientsMatch(
          [&] { return std::make_shared<BatchNormLayer<float>>(record); }, {bottom.get()},
          scale_bias ? std::vector<int>{3, 4} : std::vector<int>{});
    }
  }
}

}  // namespace
}  // namespace caffe
