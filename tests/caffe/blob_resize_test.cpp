/*
 * Checks bilinear resizing at three levels: the raw plane function, the blob functions built on
 * it, and ResizeLayer. Resized runs the raw function and is compared with hand-made planes and
 * with Reference, an independent version in double precision; the layer tests then take
 * ResizeBlob_cpu as their own reference. Source pixels beyond the last row or column count as
 * zero, which is why enlarged planes fade at the bottom and right. Targets are filled with a
 * marker beforehand (-7, or 12345 through Poison), so that a missing write or an unwanted one can
 * be seen.
 */
#include "caffe/util/blob_resize.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "caffe/layers/resize_layer.hpp"
#include "one_layer.hpp"
#include "support/dnn_peer.hpp"
#include "support/log_capture.hpp"

namespace vyzel {
namespace test {
namespace {

using caffe::Blob;
using caffe::LayerParameter;

// The size is multiplied as size_t so that large dimensions do not overflow int.
std::vector<float> Resized(const std::vector<float>& src, int sh, int sw, int dh, int dw) {
  std::vector<float> dst(static_cast<size_t>(dh) * dw, -7.f);
  caffe::BiLinearResizeMat_cpu(src.data(), sh, sw, dst.data(), dh, dw);
  return dst;
}

// The sampling as a textbook bilinear interpolation of the source padded
// with zeros below and to the right, in double precision.
std::vector<double> Reference(const std::vector<float>& src, int sh, int sw, int dh, int dw) {
  // Only the upper bounds are tested, because the callers' indices come from flooring values that
  // are never negative.
  auto at = [&](int y, int x) -> double {
    return (y < sh && x < sw) ? double(src[static_cast<size_t>(y) * sw + x]) : 0.0;
  };
  std::vector<double> out;
  for (int i = 0; i < dh; ++i) {
    for (int j = 0; j < dw; ++j) {
      // Positions scale from the top left corner, without a half-pixel shift. From 2 rows to 4,
      // row 3 samples source row 1.5: half of row 1 and half of the missing row 2, so ones become
      // 0.5.
      const double fy = double(sh) / dh * i, fx = double(sw) / dw * j;
      const int y = static_cast<int>(std::floor(fy)), x = static_cast<int>(std::floor(fx));
      const double dy = fy - y, dx = fx - x;
      out.push_back((1 - dy) * ((1 - dx) * at(y, x) + dx * at(y, x + 1)) +
                    dy * ((1 - dx) * at(y + 1, x) + dx * at(y + 1, x + 1)));
    }
  }
  return out;
}

TEST(BlobResize, HandComputedPlanes) {
  struct Case {
    const char* name;
    int sh, sw, dh, dw;
    std::vector<float> src, dst;
  };
  // For one pixel spread over three, the samples lie at 0, 1/3 and 2/3 and the pixel's weight is
  // 1, 2/3 and 1/3 along each axis. The middle value is thus 9 * 2/3 * 2/3 = 4.
  const Case cases[] = {
      {"same size is the identity", 2, 3, 2, 3, {1, -2, 3, 4, 5, -6}, {1, -2, 3, 4, 5, -6}},
      {"halving picks every second pixel", 4, 4, 2, 2,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 2, 8, 10}},
      {"enlarging fades along the last row and column", 2, 2, 4, 4, {1, 1, 1, 1},
       {1, 1, 1, 0.5f, 1, 1, 1, 0.5f, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f}},
      {"one pixel spread over three", 1, 1, 3, 3, {9},
       {9, 6, 3, 6, 4, 2, 3, 2, 1}},
      {"a row", 1, 4, 1, 2, {1, 2, 3, 4}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> out = Resized(c.src, c.sh, c.sw, c.dh, c.dw);
    ASSERT_EQ(out.size(), c.dst.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.dst[i], 2e-6) << i;
  }
}

TEST(BlobResize, AgreesWithAZeroPaddedBilinearReference) {
  // The columns are source height and width, then target height and width. The rows mix enlarging
  // and shrinking, also within one resize, and include sources of a single row or column.
  const int sizes[][4] = {{7, 5, 13, 11}, {13, 11, 7, 5}, {8, 8, 3, 17}, {1, 9, 4, 4}, {6, 1, 6, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3]);
    Blob<float> src(std::vector<int>{s[0] * s[1]});
    FillRandom(&src, 5);
    const std::vector<float> in = Values(src);
    const std::vector<float> out = Resized(in, s[0], s[1], s[2], s[3]);
    const std::vector<double> ref = Reference(in, s[0], s[1], s[2], s[3]);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], ref[i], 1e-5) << i;
  }
}

// The rules describe each target pixel by four source positions and four weights. Summing weight
// times source value must give what the direct resize gives.
TEST(BlobResize, RulesReproduceTheSampling) {
  const int sh = 5, sw = 7, dh = 9, dw = 4;
  Blob<float> src(std::vector<int>{sh * sw});
  FillRandom(&src, 8);
  const std::vector<float> in = Values(src);
  const std::vector<float> out = Resized(in, sh, sw, dh, dw);
  const int n = dh * dw;
  std::vector<float> loc[4], weight[4];
  for (int k = 0; k < 4; ++k) {
    // Starting at -1 makes a position that was never written fail the lower bound check below.
    loc[k].assign(n, -1.f);
    weight[k].assign(n, -1.f);
  }
  caffe::GetBiLinearResizeMatRules_cpu(sh, sw, dh, dw, loc[0].data(), weight[0].data(),
                                       loc[1].data(), weight[1].data(), loc[2].data(),
                                       weight[2].data(), loc[3].data(), weight[3].data());
  for (int p = 0; p < n; ++p) {
    float value = 0;
    for (int k = 0; k < 4; ++k) {
      // These assert rather than expect, since the position is used as an index right after. Even
      // a neighbour outside the source must therefore carry a valid position.
      ASSERT_GE(loc[k][p], 0.f);
      ASSERT_LT(loc[k][p], float(sh * sw));
      value += weight[k][p] * in[static_cast<int>(loc[k][p])];
    }
    EXPECT_NEAR(value, out[p], 1e-6) << p;
  }
  // The last output column samples source column 5.25: its right-hand
  // neighbour exists; the last row samples row 4.44: no lower neighbour.
  const int last = n - 1;
  // Positions are flat source indices kept as floating point numbers: 4 * 7 + 5 = 33, and 34 for
  // the pixel to its right.
  EXPECT_EQ(loc[0][last], float(4 * sw + 5));
  EXPECT_EQ(loc[1][last], float(4 * sw + 6));
  // Entries 2 and 3 are the lower neighbours. Missing ones point to pixel 0 with weight 0, so
  // reading them is valid and adds nothing.
  for (int k : {2, 3}) {
    EXPECT_EQ(loc[k][last], 0.f);
    EXPECT_EQ(weight[k][last], 0.f);
  }
}

TEST(BlobResize, DoublePrecisionFormsAgree) {
  const std::vector<double> src{1, 2, 3, 4, 5, 6};
  std::vector<double> dst(12);
  caffe::BiLinearResizeMat_cpu(src.data(), 2, 3, dst.data(), 3, 4);
  const std::vector<float> f = Resized({1, 2, 3, 4, 5, 6}, 2, 3, 3, 4);
  for (size_t i = 0; i < dst.size(); ++i) EXPECT_NEAR(dst[i], f[i], 1e-6);
  Blob<double> a(1, 1, 2, 3), b(1, 1, 3, 4);
  std::copy(src.begin(), src.end(), a.mutable_cpu_data());
  EXPECT_TRUE(caffe::ResizeBlob_cpu(&a, &b));
  // Exact equality is right here, as both results come from the same double values; the float
  // result above is only compared within a tolerance.
  for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(b.cpu_data()[i], dst[i]);
}

TEST(BlobResize, DegenerateSizes) {
  // An empty source: every neighbour is outside it, so the output is zero.
  std::vector<float> out(6, -7.f);
  // A bare nullptr carries no element type to deduce, so the template argument is written out.
  caffe::BiLinearResizeMat_cpu<float>(nullptr, 0, 4, out.data(), 2, 3);
  EXPECT_EQ(out, std::vector<float>(6, 0.f));
  // An empty output writes nothing.
  const std::vector<float> src{1, 2, 3, 4};
  caffe::BiLinearResizeMat_cpu(src.data(), 2, 2, out.data(), 0, 3);
  EXPECT_EQ(out, std::vector<float>(6, 0.f));
}

TEST(BlobResize, WholeBlobNeedsEqualNumAndChannels) {
  // The first target differs from the source in channels only, 2 against 3, and the second in num
  // only, 1 against 2. Height and width may differ freely.
  Blob<float> src(2, 3, 4, 4), dst(2, 2, 8, 8), other(1, 3, 8, 8);
  FillRandom(&src, 1);
  Poison(&dst);
  Poison(&other);
  LogCapture capture;
  EXPECT_FALSE(caffe::ResizeBlob_cpu(&src, &dst));
  EXPECT_FALSE(caffe::ResizeBlob_cpu(&src, &other));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "[ERROR]\tsrc->channels() == dst->channels()src->channels() == dst->channels()",
                "[ERROR]\tsrc->num() == dst->num()src->num() == dst->num()"}));
  EXPECT_TRUE(AllEqual(dst, 12345.f));
  EXPECT_TRUE(AllEqual(other, 12345.f));
}

TEST(BlobResize, OnePlaneIntoAnotherBlob) {
  Blob<float> src(2, 3, 4, 4), dst(1, 2, 2, 2);
  // Each element holds its own flat index, so an output value tells which source pixel it came
  // from.
  SetBlob(&src, {2, 3, 4, 4}, [] {
    std::vector<float> v(96);
    for (int i = 0; i < 96; ++i) v[i] = float(i);
    return v;
  }());
  Poison(&dst);
  // Plane (1, 2) starts at 80; halving picks 80, 82, 88, 90.
  EXPECT_TRUE(caffe::ResizeBlob_cpu(&src, 1, 2, &dst, 0, 1));
  EXPECT_EQ(Values(dst), (std::vector<float>{12345, 12345, 12345, 12345, 80, 82, 88, 90}));
  // Planes outside either blob are refused without writing.
  EXPECT_FALSE(caffe::ResizeBlob_cpu(&src, 2, 0, &dst, 0, 0));
  // Source channels run from 0 to 2 and target channels from 0 to 1, so 3 here and 2 in the next
  // call are the first indices past the end.
  EXPECT_FALSE(caffe::ResizeBlob_cpu(&src, 0, 3, &dst, 0, 0));
  EXPECT_FALSE(caffe::ResizeBlob_cpu(&src, 0, 0, &dst, 0, 2));
  EXPECT_FALSE(caffe::ResizeBlob_cpu(&src, 0, 0, &dst, -1, 0));
  EXPECT_EQ(Values(dst), (std::vector<float>{12345, 12345, 12345, 12345, 80, 82, 88, 90}));
}

// use_scale decides which pair counts: the scales if true, the fixed height and width if false.
// The other pair is ignored, as the cases with 99 show.
LayerParameter ResizeRecord(bool use_scale, int h, int w, float hs, float ws) {
  LayerParameter p = RecordOf("Resize");
  p.resize_param_.use_scale_ = use_scale;
  p.resize_param_.out_height_ = h;
  p.resize_param_.out_width_ = w;
  p.resize_param_.height_scale_ = hs;
  p.resize_param_.width_scale_ = ws;
  return p;
}

TEST(ResizeLayer, IsRegisteredUnderItsTypeName) {
  auto layer = Make(ResizeRecord(false, 2, 2, 0, 0));
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "Resize");
  EXPECT_TRUE(std::dynamic_pointer_cast<caffe::ResizeLayer<float>>(layer));
}

TEST(ResizeLayer, OutputSizeFromTheRecord) {
  struct Case {
    const char* name;
    LayerParameter record;
    std::vector<int> input, output;
  };
  // Scaled sizes are cut, not rounded: 5 * 0.5 = 2.5 gives 2 and 7 * 0.5 = 3.5 gives 3. A fixed
  // height of 0 is accepted and gives an empty top without an error.
  const Case cases[] = {
      {"scale 0.5 truncates", ResizeRecord(true, 99, 99, 0.5f, 0.5f), {1, 2, 5, 7}, {1, 2, 2, 3}},
      {"scale 1 keeps the size", ResizeRecord(true, 99, 99, 1.f, 1.f), {2, 1, 5, 7}, {2, 1, 5, 7}},
      {"scale 2.5 by 0.3", ResizeRecord(true, 0, 0, 2.5f, 0.3f), {1, 3, 4, 10}, {1, 3, 10, 3}},
      {"fixed size", ResizeRecord(false, 10, 20, 0.5f, 0.5f), {3, 2, 5, 7}, {3, 2, 10, 20}},
      {"fixed size of zero", ResizeRecord(false, 0, 4, 0, 0), {1, 1, 5, 7}, {1, 1, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneLayer run(c.record);
    run.bottom.Reshape(c.input);
    FillRandom(&run.bottom, 2);
    LogCapture capture;
    run.SetUp();
    run.Forward();
    EXPECT_EQ(run.top.shape(), c.output);
    EXPECT_EQ(capture.lines_of("ERROR"), std::vector<std::string>{});
    // Every plane resized as the free function does it.
    Blob<float> expected(c.output);
    ASSERT_TRUE(caffe::ResizeBlob_cpu(&run.bottom, &expected));
    EXPECT_EQ(Values(run.top), Values(expected));
  }
}

TEST(ResizeLayer, SizeFollowsTheInputInScaleMode) {
  OneLayer run(ResizeRecord(true, 0, 0, 2.f, 2.f));
  run.bottom.Reshape(1, 1, 3, 3);
  run.SetUp();
  // The input changes shape after SetUp, so Forward has to work out the size again: 2 * 2 = 4,
  // where the size from setup would be 3 * 2 = 6.
  SetBlob(&run.bottom, {1, 2, 2, 2}, {1, 1, 1, 1, 2, 2, 2, 2});
  run.Forward();
  ASSERT_EQ(run.top.shape(), (std::vector<int>{1, 2, 4, 4}));
  // Elements 15 and 31 are the bottom right corners of the two planes. Three of their four
  // neighbours lie outside, which leaves a quarter of 1 and of 2.
  EXPECT_EQ(Values(run.top)[15], 0.25f);
  EXPECT_EQ(Values(run.top)[31], 0.5f);
}

TEST(ResizeLayer, UnrepresentableSizesLeaveTheTopUntouched) {
  struct Case {
    const char* name;
    LayerParameter record;
    std::vector<int> input;
    std::string line;
  };
  const float nan = std::nanf("");
  // A size that is merely negative, such as 4 * -1 = -4, reaches the blob's own shape check. NaN
  // and 4 * 1e30 are stopped earlier by the layer, with a line that shows the computed size.
  const Case cases[] = {
      {"negative height", ResizeRecord(false, -3, 4, 0, 0), {1, 1, 4, 4}, "[ERROR]\t(shape[i]) >= (0)"},
      {"negative scale", ResizeRecord(true, 0, 0, -1.f, 1.f), {1, 1, 4, 4}, "[ERROR]\t(shape[i]) >= (0)"},
      {"NaN scale", ResizeRecord(true, 0, 0, nan, 1.f), {1, 1, 4, 4},
       "[ERROR]\tResize scale gives an output size no blob can hold: nan x 4"},
      {"huge scale", ResizeRecord(true, 0, 0, 1e30f, 1.f), {1, 1, 4, 4},
       "[ERROR]\tResize scale gives an output size no blob can hold: 4e+30 x 4"},
      {"too many elements", ResizeRecord(false, 65536, 65536, 0, 0), {1, 1, 4, 4},
       "[ERROR]\t(shape[i]) <= (2147483647 / count_)blob size exceeds INT_MAX"},
      {"five axes", ResizeRecord(false, 2, 2, 0, 0), {1, 1, 4, 4, 2},
       "[ERROR]\t(num_axes()) <= (4)Cannot use legacy accessors on Blobs with > 4 axes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneLayer run(c.record);
    run.bottom.Reshape(c.input);
    FillRandom(&run.bottom, 2);
    run.top.Reshape(1, 1, 2, 2);
    Poison(&run.top);
    LogCapture capture;
    run.SetUp();
    run.Forward();
    // Further errors may follow the first, so only the first line is compared; the assert guards
    // the access to it.
    const std::vector<std::string> errors = capture.lines_of("ERROR");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], c.line);
    EXPECT_EQ(run.top.shape(), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_TRUE(AllEqual(run.top, 12345.f));
  }
}

}  // namespace
}  // namespace test
}  // namespace vyzel
