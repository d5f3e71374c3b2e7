/*
 * Runs a single LRN layer on small or random blobs and compares its output with hand-worked
 * values, a plain double precision loop and OpenCV's own LRN layer. A test builds a record, shapes
 * and fills the bottom blob, then calls SetUp before Forward and reads the top. Tests of refused
 * settings first give the top a small shape of its own and a marker value, so that a stray reshape
 * or write shows. Where the log is compared, opening the capture before or after SetUp decides
 * which calls' lines are included.
 */
#include "caffe/layers/lrn_layer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "one_layer.hpp"
#include "support/dnn_peer.hpp"
#include "support/log_capture.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::Blob;
using caffe::LayerParameter;

// Region 0, the default, normalizes across channels and 1 within each channel. The number is
// stored as given, so a test can also pass one that is neither, such as 2.
LayerParameter LrnRecord(int size, float alpha, float beta, float k, int region = 0) {
  LayerParameter p = RecordOf("LRN");
  p.lrn_param_.local_size_ = size;
  p.lrn_param_.alpha_ = alpha;
  p.lrn_param_.beta_ = beta;
  p.lrn_param_.k_ = k;
  p.lrn_param_.region_mode_ = region;
  return p;
}

// Across channels in double precision: channel c is divided by
// (k + alpha / size * sum of squares of channels c - half .. c - half + size - 1)^beta.
std::vector<double> AcrossReference(const Blob<float>& in, int size, double alpha, double beta,
                                    double k) {
  // Integer division puts the odd one out of an even window after c: size 5 gives half 2 and
  // reaches two channels each way, size 4 gives half 1 and reaches one back and two ahead.
  const int half = (size - 1) / 2;
  const int num = in.num(), channels = in.channels(), plane = in.height() * in.width();
  const std::vector<float> x = Values(in);
  std::vector<double> out(x.size());
  for (int n = 0; n < num; ++n) {
    for (int c = 0; c < channels; ++c) {
      for (int p = 0; p < plane; ++p) {
        double sum = 0;
        for (int o = c - half; o < c - half + size; ++o) {
          // Channels past either end add nothing, yet alpha is still divided by the full size.
          // With size 5 and one channel, four of the five terms are skipped and the divisor stays
          // 5.
          if (o < 0 || o >= channels) continue;
          // Values run by image, then channel, then position in the plane. With 3 channels and a
          // plane of 4, image 1, channel 2, position 3 is at (1 * 3 + 2) * 4 + 3 = 23.
          const double v = x[(n * channels + o) * plane + p];
          sum += v * v;
        }
        const int at = (n * channels + c) * plane + p;
        out[at] = x[at] * std::pow(k + alpha / size * sum, -beta);
      }
    }
  }
  return out;
}

TEST(LRNLayer, IsRegisteredUnderItsTypeName) {
  auto layer = Make(LrnRecord(5, 1, 0.75f, 1));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "LRN");
  // The cast gives null unless the object is an LRNLayer<float>, so this tests the concrete class
  // and not just the type string.
  EXPECT_TRUE(std::dynamic_pointer_cast<caffe::LRNLayer<float>>(
      caffe::GetLRNLayer(LrnRecord(5, 1, 0.75f, 1))));
}

TEST(LRNLayer, AcrossChannelsByHand) {
  {
    // One channel, size 5: x (2 + x^2 / 5)^-0.75.
    OneLayer run(LrnRecord(5, 1, 0.75f, 2));
    SetBlob(&run.bottom, {1, 1, 1, 3}, {1, -2, 3});
    run.SetUp();
    run.Forward();
    const std::vector<float> top = Values(run.top);
    for (int i = 0; i < 3; ++i) {
      const double x = i == 0 ? 1 : (i == 1 ? -2 : 3);
      // Squaring drops the sign in the denominator only, so -2 must stay negative: -2 * 2.8^-0.75.
      EXPECT_NEAR(top[i], x * std::pow(2 + x * x / 5, -0.75), 1e-6);
    }
  }
  {
    // Two channels, size 3: both denominators sum both squares.
    OneLayer run(LrnRecord(3, 0.6f, 0.5f, 1));
    SetBlob(&run.bottom, {1, 2, 1, 1}, {1, 2});
    run.SetUp();
    run.Forward();
    // 1 + 0.2 * 5 = 2, so d is 2^-0.5, about 0.7071, and the two outputs are about 0.7071 and
    // 1.4142.
    const double d = std::pow(1 + 0.6 / 3 * 5, -0.5);
    EXPECT_NEAR(Values(run.top)[0], 1 * d, 1e-6);
    EXPECT_NEAR(Values(run.top)[1], 2 * d, 1e-6);
  }
  {
    // Size 1: no neighbours, k + alpha x^2.
    OneLayer run(LrnRecord(1, 2, 1, 3));
    SetBlob(&run.bottom, {1, 3, 1, 1}, {1, 2, 3});
    run.SetUp();
    run.Forward();
    // With beta 1 the power is a plain division by 3 + 2 * 1 = 5, 3 + 2 * 4 = 11 and 3 + 2 * 9 =
    // 21.
    EXPECT_NEAR(Values(run.top)[0], 1 / 5.0, 1e-6);
    EXPECT_NEAR(Values(run.top)[1], 2 / 11.0, 1e-6);
    EXPECT_NEAR(Values(run.top)[2], 3 / 21.0, 1e-6);
  }
}

TEST(LRNLayer, EvenSizeIsReportedAndRunsWithItsWindow) {
  // Size 4 gives half size 1: channel c sums channels c - 1 .. c + 2.
  OneLayer run(LrnRecord(4, 1, 0.75f, 1));
  run.bottom.Reshape(2, 6, 3, 2);
  FillRandom(&run.bottom, 4);
  LogCapture capture;
  run.SetUp();
  run.Forward();
  // The failed check is logged once and does not stop the layer; the values below show that it
  // still computes.
  EXPECT_EQ(capture.lines_of("ERROR"),
            std::vector<std::string>{
                "[ERROR]\t(size_ % 2) == (1)LRN only supports odd values for local_size"});
  const std::vector<double> ref = AcrossReference(run.bottom, 4, 1, 0.75, 1);
  const std::vector<float> top = Values(run.top);
  for (size_t i = 0; i < top.size(); ++i) EXPECT_NEAR(top[i], ref[i], 1e-6) << i;
}

TEST(LRNLayer, AcrossChannelsMatchesTheDnnPeer) {
  struct Case {
    int size;
    float alpha, beta, k;
    std::vector<int> shape;
  };
  // The shapes reach the window's limits: size 1 has no neighbours, and size 7 over 4 channels
  // makes every window cover all four, since c = 0 reaches up to 3 and c = 3 reaches down to 0.
  const Case cases[] = {{5, 1e-4f, 0.75f, 1, {2, 16, 7, 9}}, {3, 0.5f, 0.75f, 2, {1, 5, 6, 6}},
                        {1, 1, 1, 1, {1, 3, 4, 5}},          {7, 2, 0.5f, 1.5f, {1, 4, 3, 3}},
                        {5, 1, 0.75f, 1, {1, 96, 5, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    OneLayer run(LrnRecord(c.size, c.alpha, c.beta, c.k));
    run.bottom.Reshape(c.shape);
    FillRandom(&run.bottom, 13, -3.f, 3.f);
    run.SetUp();
    run.Forward();
    cv::dnn::LayerParams peer;
    peer.set("local_size", c.size);
    peer.set("alpha", c.alpha);
    peer.set("beta", c.beta);
    // The peer takes k under the name bias.
    peer.set("bias", c.k);
    peer.set("norm_region", "ACROSS_CHANNELS");
    const std::vector<cv::Mat> outs = RunDnnLayer("LRN", peer, {BlobToMat(run.bottom)});
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_LE(MaxRelativeError(run.top, outs[0]), 1e-5);
    // The second comparison does not depend on the peer, and it bounds the absolute error where
    // the first bounds the relative one.
    const std::vector<double> ref = AcrossReference(run.bottom, c.size, c.alpha, c.beta, c.k);
    const std::vector<float> top = Values(run.top);
    double worst = 0;
    for (size_t i = 0; i < top.size(); ++i) worst = std::max(worst, std::fabs(top[i] - ref[i]));
    EXPECT_LE(worst, 1e-5);
  }
}

TEST(LRNLayer, UnknownRegionWritesNothing) {
  OneLayer run(LrnRecord(3, 1, 0.75f, 1, 2));
  run.bottom.Reshape(1, 2, 3, 3);
  FillRandom(&run.bottom, 1);
  run.top.Reshape(1, 1, 2, 2);
  Poison(&run.top);
  run.SetUp();
  // Opened after SetUp, so the two expected lines are one for each Forward: the message is
  // repeated on every pass and does not end the process.
  LogCapture capture;
  run.Forward();
  run.Forward();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[FATAL]\tUnknown normalization region.",
                                                       "[FATAL]\tUnknown normalization region."}));
  EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_TRUE(AllEqual(run.top, 12345.f));
}

TEST(LRNLayer, SizesBelowOneDisableTheLayer) {
  struct Case {
    int size;
    std::vector<std::string> lines;
  };
  const std::string odd = "[ERROR]\t(size_ % 2) == (1)LRN only supports odd values for local_size";
  const std::string positive = "[ERROR]\t(size_) > (0)LRN local_size must be positive";
  // In C++ the remainder takes the sign of the dividend, so -3 % 2 is -1 and not 1. That is why
  // odd -3 fails the odd check just as 0 and -4 do.
  const Case cases[] = {{0, {odd, positive}}, {-3, {odd, positive}}, {-4, {odd, positive}}};
  for (const Case& c : cases) {
    for (int region : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "size " << c.size << " region " << region);
      OneLayer run(LrnRecord(c.size, 1, 0.75f, 1, region));
      run.bottom.Reshape(1, 4, 3, 3);
      FillRandom(&run.bottom, 1);
      run.top.Reshape(1, 1, 2, 2);
      Poison(&run.top);
      LogCapture capture;
      run.SetUp();
      run.Forward();
      // The capture spans SetUp and Forward, so an exact match also means that the disabled layer
      // adds no line of its own when run.
      EXPECT_EQ(capture.lines(), c.lines);
      EXPECT_TRUE(run.layer->disabled());
      EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 1, 2, 2}));
      EXPECT_TRUE(AllEqual(run.top, 12345.f));
    }
  }
}

TEST(LRNLayer, InputsOfMoreThanFourAxesAreRefused) {
  OneLayer run(LrnRecord(3, 1, 0.75f, 1));
  run.bottom.Reshape(std::vector<int>{1, 3, 2, 2, 2});
  FillRandom(&run.bottom, 1);
  run.top.Reshape(1, 1, 2, 2);
  Poison(&run.top);
  LogCapture capture;
  run.SetUp();
  run.Forward();
  EXPECT_FALSE(capture.lines_of("ERROR").empty());
  // Only the first error line is fixed here; further ones may follow it.
  EXPECT_EQ(capture.lines_of("ERROR")[0],
            "[ERROR]\t(4) == (bottom[0]->num_axes())Input must have 4 axes, corresponding to "
            "(num, channels, height, width)");
  EXPECT_TRUE(AllEqual(run.top, 12345.f));
}

TEST(LRNLayer, WithinChannelByHand) {
  // 3x3 plane, size 3: the corner uses the four covered squares over 9.
  OneLayer run(LrnRecord(3, 2, 0.75f, 100, 1));
  SetBlob(&run.bottom, {1, 1, 3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  run.SetUp();
  run.Forward();
  ASSERT_EQ(run.top.shape(), (std::vector<int>{1, 1, 3, 3}));
  const std::vector<float> top = Values(run.top);
  // The corner is 1 + 2 * 46 / 9 = 11.22, giving about 0.1631; the centre sees all nine squares, 1
  // + 2 * 285 / 9 = 64.33, giving about 0.2201. The constant is 1 although k is 100.
  EXPECT_NEAR(top[0], 1 * std::pow(1 + 2 * (1 + 4 + 16 + 25) / 9.0, -0.75), 1e-6);
  EXPECT_NEAR(top[4], 5 * std::pow(1 + 2 * 285 / 9.0, -0.75), 1e-6);
  // A second pass over a new size reshapes the whole chain.
  run.bottom.Reshape(2, 3, 5, 4);
  // SetUp is not called again, so Forward alone has to follow the new shape.
  FillRandom(&run.bottom, 3);
  run.Forward();
  EXPECT_EQ(run.top.shape(), (std::vector<int>{2, 3, 5, 4}));
}

TEST(LRNLayer, WithinChannelMatchesTheDnnPeer) {
  for (int size : {1, 3, 5}) {
    SCOPED_TRACE(size);
    OneLayer run(LrnRecord(size, 0.8f, 0.75f, 7, 1));
    run.bottom.Reshape(2, 3, 9, 7);
    FillRandom(&run.bottom, 19, -2.f, 2.f);
    run.SetUp();
    run.Forward();
    cv::dnn::LayerParams peer;
    peer.set("local_size", size);
    peer.set("alpha", 0.8f);
    peer.set("beta", 0.75f);
    peer.set("bias", 1.f);  // the chain adds 1, whatever k says
    peer.set("norm_region", "WITHIN_CHANNEL");
    const std::vector<cv::Mat> outs = RunDnnLayer("LRN", peer, {BlobToMat(run.bottom)});
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_LE(MaxRelativeError(run.top, outs[0]), 1e-5);
  }
}

// Unlike the across-channel mode, this mode cannot run with an even window: a window of 4 with a
// pad of 1 on each side fits a 5 wide plane in 5 + 2 - 4 + 1 = 4 places, which no longer matches
// the input.
TEST(LRNLayer, WithinChannelEvenSizeLeavesTheTopUntouched) {
  OneLayer run(LrnRecord(4, 1, 0.75f, 1, 1));
  run.bottom.Reshape(1, 2, 5, 5);
  FillRandom(&run.bottom, 1);
  run.top.Reshape(1, 1, 2, 2);
  Poison(&run.top);
  LogCapture capture;
  run.SetUp();
  run.Forward();
  EXPECT_FALSE(capture.lines_of("ERROR").empty());
  EXPECT_EQ(capture.lines_of("ERROR")[0],
            "[ERROR]\t(size_ % 2) == (1)LRN only supports odd values for local_size");
  // The window means shrink to 4x4: the product is never run.
  EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_TRUE(AllEqual(run.top, 12345.f));
}

}  // namespace
}  // namespace test
}  // namespace vyzel
