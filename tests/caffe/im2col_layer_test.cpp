/*
 * Runs the Im2col layer through the registry and compares its top with columns obtained in other
 * ways: the column buffer of a Convolution layer, values worked out by hand, and a direct call of
 * im2col_nd_cpu. A test describes the geometry in a ConvConfig, makes the layer from it, calls
 * SetUp once and then Forward. The tests of bad settings and unfit bottoms read the log through a
 * LogCapture, which is created just before the calls whose lines count. They also check what
 * became of the top.
 */
#include "caffe/layers/im2col_layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "caffe/layer_factory.hpp"
#include "caffe/layers/conv_layer.hpp"
#include "caffe/util/im2col.hpp"
#include "support/conv_reference.hpp"
#include "support/dnn_peer.hpp"
#include "support/log_capture.hpp"

namespace caffe {
namespace {

using vyzel::test::ConvRecord;
using vyzel::test::ConvConfig;
using vyzel::test::FillRandom;
using vyzel::test::LogCapture;

// ConvRecord takes the type name apart from the geometry, so the same config can make an Im2col
// layer here and a Convolution layer in ConvolutionColumns.
std::shared_ptr<Layer<float>> MakeIm2col(const ConvConfig& config) {
  return LayerRegistry<float>::CreateLayer(ConvRecord("Im2col", config));
}

// The column buffer that a Convolution layer of the same geometry builds
// for its first sample.
std::vector<float> ConvolutionColumns(const ConvConfig& geometry, Blob<float>* bottom) {
  // Works on a copy because a convolution needs an output count, which the Im2col configs leave
  // alone. One output is enough, as the columns depend on the input and the window geometry only.
  ConvConfig config = geometry;
  config.num_output = 1;
  auto conv = LayerRegistry<float>::CreateLayer(ConvRecord("Convolution", config));
  Blob<float> top;
  conv->SetUp({bottom}, {&top});
  conv->Forward({bottom}, {&top});
  // The buffer is filled by Forward, so it is read after the pass. The cast relies on the
  // "Convolution" entry creating a class derived from BaseConvolutionLayer.
  const Blob<float>& col = static_cast<BaseConvolutionLayer<float>*>(conv.get())->column_buffer();
  // The values are copied out since conv goes out of scope on return.
  return std::vector<float>(col.cpu_data(), col.cpu_data() + col.count());
}

// The 27 rows are 3 channels times 3*3 kernel offsets. Without padding there are 5 - 3 + 1 = 3
// positions per axis, and pad 1 makes it 5.
TEST(Im2colLayer, TopIsTheConvolutionColumnBuffer) {
  struct Case {
    int pad;
    std::vector<int> top_shape;
  } cases[] = {{0, {1, 27, 3, 3}}, {1, {1, 27, 5, 5}}};
  for (const Case& c : cases) {
    ConvConfig config;
    config.kernel = {3};
    config.pad = {c.pad};
    auto layer = MakeIm2col(config);
    Blob<float> bottom(1, 3, 5, 5), top;
    FillRandom(&bottom, 1);
    // Computed before the capture starts, so lines written by the convolution cannot enter the
    // check on errors below.
    const std::vector<float> expected = ConvolutionColumns(config, &bottom);
    LogCapture capture;
    layer->SetUp({&bottom}, {&top});
    layer->Forward({&bottom}, {&top});
    EXPECT_TRUE(capture.lines_of("ERROR").empty());
    // An ASSERT, because std::equal reads as many values from the top as expected holds and must
    // not run on a top of another size.
    ASSERT_EQ(top.shape(), c.top_shape);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), top.cpu_data()));
  }
}

TEST(Im2colLayer, EachSampleIsTransformedOnItsOwn) {
  ConvConfig config;
  config.kernel = {2};
  config.stride = {2};
  auto layer = MakeIm2col(config);
  Blob<float> bottom(2, 1, 4, 4), top;
  for (int i = 0; i < 32; ++i) bottom.mutable_cpu_data()[i] = float(i);
  layer->SetUp({&bottom}, {&top});
  layer->Forward({&bottom}, {&top});
  ASSERT_EQ(top.shape(), (std::vector<int>{2, 4, 2, 2}));
  // Row r = kernel offset (kh, kw), column = 2x2 output position.
  const float sample0[16] = {0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15};
  // Row 0 takes the upper left pixel of each 2x2 window: 0, 2, 8, 10. Row 1 takes the pixel to its
  // right: 1, 3, 9, 11. Sample 1 holds 16 to 31, so each of its 16 entries is the one of sample 0
  // plus 16.
  for (int n = 0; n < 2; ++n)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(top.cpu_data()[n * 16 + i], sample0[i] + 16.f * n);
}

// The dilated kernel spans 2*(3 - 1) + 1 = 5 pixels, so the 9x8 input has (9 + 2 - 5)/2 + 1 = 4
// rows of positions and, with the division truncated, (8 + 2 - 5)/2 + 1 = 3 columns. The unequal
// sides would show up swapped axes.
TEST(Im2colLayer, ForcedGeneralTransformGivesTheSameTop) {
  ConvConfig config;
  config.kernel = {3};
  config.stride = {2};
  config.pad = {1};
  config.dilation = {2};
  Blob<float> bottom(2, 3, 9, 8), plain_top, general_top;
  FillRandom(&bottom, 2);
  auto plain = MakeIm2col(config);
  plain->SetUp({&bottom}, {&plain_top});
  plain->Forward({&bottom}, {&plain_top});
  // Set after the plain layer was made from the same config, so the flag is the only difference
  // between the two layers.
  config.force_nd = true;
  auto general = MakeIm2col(config);
  general->SetUp({&bottom}, {&general_top});
  general->Forward({&bottom}, {&general_top});
  ASSERT_EQ(general_top.shape(), plain_top.shape());
  EXPECT_TRUE(std::equal(plain_top.cpu_data(), plain_top.cpu_data() + plain_top.count(),
                         general_top.cpu_data()));
}

// One spatial axis and three: the general transform.
TEST(Im2colLayer, OtherAxisCounts) {
  ConvConfig config;
  config.kernel = {3};
  config.pad = {1};
  {
    auto layer = MakeIm2col(config);
    Blob<float> bottom(std::vector<int>{2, 2, 5}), top;
    // Values start at 1, so a 0 in the top can come from the padding alone.
    for (int i = 0; i < 20; ++i) bottom.mutable_cpu_data()[i] = float(i + 1);
    layer->SetUp({&bottom}, {&top});
    layer->Forward({&bottom}, {&top});
    ASSERT_EQ(top.shape(), (std::vector<int>{2, 6, 5}));
    // Sample 0, channel 0, kernel offset 0: the input shifted right by one.
    const float row0[5] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(top.cpu_data()[i], row0[i]);
  }
  {
    config.kernel = {2, 2, 3};
    // Resets the pad of 1 from the block above. The single value holds for all three axes, as the
    // zeros in p show.
    config.pad = {0};
    auto layer = MakeIm2col(config);
    Blob<float> bottom(std::vector<int>{1, 2, 3, 4, 5}), top;
    FillRandom(&bottom, 3);
    layer->SetUp({&bottom}, {&top});
    layer->Forward({&bottom}, {&top});
    ASSERT_EQ(top.shape(), (std::vector<int>{1, 24, 2, 3, 3}));
    std::vector<float> expected(static_cast<size_t>(top.count()));
    // These shapes begin with the channel axis and leave out the batch axis. With a batch of one,
    // a single call yields the whole expected top. The 24 rows are 2 channels times 2*2*3 offsets.
    const std::vector<int> im_shape{2, 3, 4, 5}, col_shape{24, 2, 3, 3}, k{2, 2, 3}, p{0, 0, 0},
        s{1, 1, 1}, d{1, 1, 1};
    im2col_nd_cpu(bottom.cpu_data(), 3, im_shape.data(), col_shape.data(), k.data(), p.data(),
                  s.data(), d.data(), expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), top.cpu_data()));
  }
}

// Each case breaks one setup rule. The first bottom has two axes only, which leaves no spatial
// axis after batch and channels.
TEST(Im2colLayer, SetupChecksWriteTheirLinesAndDisableTheLayer) {
  struct Case {
    std::vector<int> bottom_shape;
    std::vector<int> kernel;
    int stride_w;
    std::string line;
  } cases[] = {
      {{2, 3}, {3}, 0, "[ERROR]\t(num_spatial_axes_) >= (1)"},
      {{1, 2, 5, 5, 5}, {3, 3}, 0,
       "[ERROR]\tnum_kernel_dims == 1 || num_kernel_dims == num_spatial_axes_kernel_size must be "
       "specified once, or once per spatial dimension (kernel_size specified 2 times; 3 spatial dims);"},
      {{1, 2, 5, 5}, {0}, 0, "[ERROR]\t(kernel_shape_data[i]) > (0)Filter dimensions must be nonzero."},
      {{1, 2, 5}, {3}, 2,
       "[ERROR]\t(num_spatial_axes_) == (2)stride_h & stride_w can only be used for 2D convolution."},
  };
  for (const Case& c : cases) {
    ConvConfig config;
    config.kernel = c.kernel;
    config.stride_w = c.stride_w;
    auto layer = MakeIm2col(config);
    // The top gets a shape and a marker value beforehand, so that any reshape or write by the
    // disabled layer would be seen.
    Blob<float> bottom(c.bottom_shape), top(1, 1, 1, 1);
    top.mutable_cpu_data()[0] = 42.f;
    LogCapture capture;
    layer->SetUp({&bottom}, {&top});
    layer->Forward({&bottom}, {&top});
    const std::vector<std::string> errors = capture.lines_of("ERROR");
    // Searches for the line instead of comparing the whole list, so further error lines do not
    // fail the case.
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.line), errors.end()) << capture.text();
    EXPECT_TRUE(layer->disabled());
    EXPECT_EQ(top.shape(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(top.cpu_data()[0], 42.f);
  }
}

// The count messages of stride and pad end the same way; dilation's ends
// in " spatial dims)." as in the convolution layers.
TEST(Im2colLayer, CountMessageEndings) {
  // Each case gives three values for the two spatial axes of the bottom and leaves the other two
  // settings empty, which their own checks allow.
  struct Case {
    std::vector<int> stride, pad, dilation;
    std::string line;
  } cases[] = {
      {{1, 1, 1}, {}, {},
       "[ERROR]\tnum_stride_dims == 0 || num_stride_dims == 1 || num_stride_dims == "
       "num_spatial_axes_stride must be specified once, or once per spatial dimension (stride "
       "specified 3 times; 2 spatial dims);"},
      {{}, {1, 1, 1}, {},
       "[ERROR]\tnum_pad_dims == 0 || num_pad_dims == 1 || num_pad_dims == num_spatial_axes_pad "
       "must be specified once, or once per spatial dimension (pad specified 3 times; 2 spatial dims);"},
      {{}, {}, {1, 1, 1},
       "[ERROR]\tnum_dilation_dims == 0 || num_dilation_dims == 1 || num_dilation_dims == "
       "num_spatial_axes_dilation must be specified once, or once per spatial dimension (dilation "
       "specified 3 times; 2 spatial dims)."},
  };
  for (const Case& c : cases) {
    ConvConfig config;
    config.kernel = {3};
    config.stride = c.stride;
    config.pad = c.pad;
    config.dilation = c.dilation;
    auto layer = MakeIm2col(config);
    Blob<float> bottom(1, 1, 5, 5), top;
    LogCapture capture;
    layer->SetUp({&bottom}, {&top});
    // Exact equality: the bad setting gives one error line and no other.
    EXPECT_EQ(capture.lines_of("ERROR"), (std::vector<std::string>{c.line}));
  }
}

// Bottoms that no longer fit the geometry leave the top untouched.
TEST(Im2colLayer, UnfitBottomsLeaveTheTopUntouched) {
  ConvConfig config;
  config.kernel = {3};
  auto layer = MakeIm2col(config);
  Blob<float> bottom(1, 1, 5, 5), top;
  FillRandom(&bottom, 5);
  layer->SetUp({&bottom}, {&top});
  layer->Forward({&bottom}, {&top});
  // A copy, because later passes are handed the same top.
  const std::vector<float> kept(top.cpu_data(), top.cpu_data() + top.count());
  Blob<float> other_axes(std::vector<int>{1, 1, 5, 5, 5});
  // Forward is called without a new SetUp, so the pass itself has to notice that the bottom has
  // five axes and not four.
  layer->Forward({&other_axes}, {&top});
  EXPECT_EQ(top.shape(), (std::vector<int>{1, 9, 3, 3}));
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), top.cpu_data()));
  // A window wider than the input leaves no output position: an empty top.
  Blob<float> small(1, 1, 2, 2);
  layer->Forward({&small}, {&top});
  // (2 - 3)/1 + 1 = 0 positions per axis, while the 9 rows stay. Here the top is reshaped, unlike
  // in the pass with other axes.
  EXPECT_EQ(top.shape(), (std::vector<int>{1, 9, 0, 0}));
  Blob<float> same(1, 1, 5, 5);
  LogCapture capture;
  // The same blob is bottom and top. The capture starts after the earlier passes, so it holds the
  // lines of this one only.
  layer->Forward({&same}, {&same});
  EXPECT_EQ(capture.lines_of("ERROR"),
            (std::vector<std::string>{"[ERROR]\tIm2col Layer cannot run in place."}));
}

// Needs no SetUp: the type and the blob counts are known once the layer is made.
TEST(Im2colLayer, RegistryEntry) {
  ConvConfig config;
  config.kernel = {1};
  auto layer = MakeIm2col(config);
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->type(), "Im2col");
  EXPECT_EQ(layer->ExactNumBottomBlobs(), 1);
  EXPECT_EQ(layer->ExactNumTopBlobs(), 1);
  EXPECT_TRUE(layer->blobs().empty());
}

}  // namespace
}  // namespace caffe
