/*
 * Checks the transforms between an image and its column matrix, in the two-axis form and in the
 * form for any number of axes, together with the functions that compute output extents. The
 * expected columns come from plain loops over the definition, and col2im is tied to im2col through
 * the inner product identity. The main cases share one table of geometries, from which the buffer
 * sizes and the shape arrays of the general form are derived. Output buffers are mostly filled
 * with 7 before a call, a value the random inputs cannot take, so an entry that was not written
 * stands out.
 */
#include "caffe/util/im2col.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/log_capture.hpp"

namespace caffe {
namespace {

// One test case, with its output size derived by conv_output_extent, whose own values
// ConvOutputExtent pins down below. For 2 channels of 9x11, kernel 3, pad 1 and stride 2, out_h is
// (9 + 2 - 3)/2 + 1 = 5 and out_w is 6, so col_count is 2*9*30 = 540.
struct Geometry {
  int channels, height, width, kernel_h, kernel_w, pad_h, pad_w, stride_h, stride_w, dilation_h,
      dilation_w;
  int out_h() const { return conv_output_extent(height, kernel_h, pad_h, stride_h, dilation_h); }
  int out_w() const { return conv_output_extent(width, kernel_w, pad_w, stride_w, dilation_w); }
  // The extents must not be negative here: in the size_t product a negative one would turn into a
  // huge count.
  size_t col_count() const {
    return static_cast<size_t>(channels) * kernel_h * kernel_w * out_h() * out_w();
  }
  size_t im_count() const { return static_cast<size_t>(channels) * height * width; }
};

// The generator is made anew from the seed on each call, so equal arguments give equal values and
// a failing geometry can be run again.
std::vector<float> random_values(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> v(n);
  for (float& x : v) x = d(g);
  return v;
}

// The column matrix straight from its definition, entry by entry.
std::vector<float> reference_columns(const Geometry& g, const std::vector<float>& im) {
  std::vector<float> col(g.col_count());
  size_t i = 0;
  for (int c = 0; c < g.channels; ++c)
    for (int kh = 0; kh < g.kernel_h; ++kh)
      for (int kw = 0; kw < g.kernel_w; ++kw)
        for (int oh = 0; oh < g.out_h(); ++oh)
          for (int ow = 0; ow < g.out_w(); ++ow) {
            // Input row read by output row oh at kernel row kh. With pad 1, the first output and
            // offset 0 give -1, which lies in the padding.
            const int ih = oh * g.stride_h - g.pad_h + kh * g.dilation_h;
            const int iw = ow * g.stride_w - g.pad_w + kw * g.dilation_w;
            const bool in = ih >= 0 && ih < g.height && iw >= 0 && iw < g.width;
            // The loop order is the layout: channel, kernel row, kernel column, then output
            // position. The image is indexed only when the position is inside, as a negative row
            // or column would wrap in size_t.
            col[i++] = in ? im[(static_cast<size_t>(c) * g.height + ih) * g.width + iw] : 0.f;
          }
  return col;
}

std::vector<float> run_im2col(const Geometry& g, const std::vector<float>& im) {
  std::vector<float> col(g.col_count(), 7.f);
  im2col_cpu(im.data(), g.channels, g.height, g.width, g.kernel_h, g.kernel_w, g.pad_h, g.pad_w,
             g.stride_h, g.stride_w, g.dilation_h, g.dilation_w, col.data());
  return col;
}

// The 7s also show that col2im clears the image before it adds. If it did not, each pixel would
// come out 7 too high.
std::vector<float> run_col2im(const Geometry& g, const std::vector<float>& col) {
  std::vector<float> im(g.im_count(), 7.f);
  col2im_cpu(col.data(), g.channels, g.height, g.width, g.kernel_h, g.kernel_w, g.pad_h, g.pad_w,
             g.stride_h, g.stride_w, g.dilation_h, g.dilation_w, im.data());
  return im;
}

// Shape arrays in the form the general functions take. im and col start with a channel axis, while
// the other four hold spatial axes only.
struct NdShapes {
  std::vector<int> im, col, kernel, pad, stride, dilation;
};
NdShapes nd_shapes(const Geometry& g) {
  return {{g.channels, g.height, g.width},
          {g.channels * g.kernel_h * g.kernel_w, g.out_h(), g.out_w()},
          {g.kernel_h, g.kernel_w},
          {g.pad_h, g.pad_w},
          {g.stride_h, g.stride_w},
          {g.dilation_h, g.dilation_w}};
}

// Besides common kernels the table holds unequal sides, strides and dilations. At kernel 2 and
// stride 2 the 6x5 image yields (5 - 2)/2 + 1 = 2 columns, so its last pixel column is never read.
// With pad 4 on a 3x3 image the first window covers -4 to -2 on both axes. A new entry needs
// positive output extents.
const Geometry kGeometries[] = {
    // c, h, w, kh, kw, ph, pw, sh, sw, dh, dw
    {1, 5, 5, 3, 3, 0, 0, 1, 1, 1, 1},
    {3, 7, 6, 3, 3, 1, 1, 1, 1, 1, 1},
    {2, 9, 11, 3, 3, 1, 1, 2, 2, 1, 1},
    {2, 8, 8, 5, 5, 2, 2, 2, 2, 1, 1},
    {1, 13, 10, 7, 7, 3, 3, 2, 2, 1, 1},
    {2, 9, 9, 3, 3, 2, 2, 1, 1, 2, 2},
    {1, 10, 12, 3, 5, 1, 2, 2, 3, 1, 2},
    {3, 4, 4, 1, 1, 0, 0, 1, 1, 1, 1},
    {2, 6, 5, 2, 2, 0, 0, 2, 2, 1, 1},
    {1, 3, 3, 3, 3, 4, 4, 1, 1, 1, 1},  // windows that lie wholly in the padding
    {1, 12, 12, 3, 3, 1, 1, 3, 4, 1, 1},
    {2, 14, 13, 4, 4, 1, 1, 2, 2, 1, 1},  // pairs of kernel columns at stride 2
};

// Both forms are held against the same reference and not just against each other, so an error they
// share would show too. Equality is exact because im2col copies values without arithmetic.
TEST(Im2col, MatchesTheDefinitionAndTheGeneralForm) {
  unsigned seed = 1;
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(testing::Message() << "c" << g.channels << " " << g.height << "x" << g.width
                                    << " k" << g.kernel_h << "x" << g.kernel_w << " p" << g.pad_h
                                    << " s" << g.stride_h << "x" << g.stride_w << " d"
                                    << g.dilation_h);
    const std::vector<float> im = random_values(g.im_count(), seed++);
    const std::vector<float> expected = reference_columns(g, im);
    EXPECT_EQ(run_im2col(g, im), expected);

    const NdShapes s = nd_shapes(g);
    std::vector<float> nd(g.col_count(), 7.f);
    // The 2 is the number of spatial axes; the channel axis is not counted.
    im2col_nd_cpu(im.data(), 2, s.im.data(), s.col.data(), s.kernel.data(), s.pad.data(),
                  s.stride.data(), s.dilation.data(), nd.data());
    EXPECT_EQ(nd, expected);
  }
}

// col2im is the adjoint of im2col: <im2col(x), y> = <x, col2im(y)>, and the
// general form scatters exactly like the two-axis one.
TEST(Col2im, IsTheAdjointOfIm2colInBothForms) {
  unsigned seed = 100;
  for (const Geometry& g : kGeometries) {
    const std::vector<float> x = random_values(g.im_count(), seed++);
    const std::vector<float> y = random_values(g.col_count(), seed++);
    const std::vector<float> cx = run_im2col(g, x);
    const std::vector<float> ty = run_col2im(g, y);
    // Summed in double to keep rounding of the sums themselves out of the comparison. What remains
    // comes from the float additions inside col2im.
    double lhs = 0, rhs = 0;
    for (size_t i = 0; i < y.size(); ++i) lhs += double(cx[i]) * y[i];
    for (size_t i = 0; i < x.size(); ++i) rhs += double(x[i]) * ty[i];
    // The tolerance grows with the size of the product, and the added 1 keeps it usable when the
    // product is near zero.
    EXPECT_NEAR(lhs, rhs, 1e-4 * (1 + std::abs(lhs)));

    const NdShapes s = nd_shapes(g);
    std::vector<float> nd(g.im_count(), 7.f);
    col2im_nd_cpu(y.data(), 2, s.im.data(), s.col.data(), s.kernel.data(), s.pad.data(),
                  s.stride.data(), s.dilation.data(), nd.data());
    // Almost equal and not identical: overlapping windows are summed in float, and the result may
    // depend on the order of the additions.
    for (size_t i = 0; i < nd.size(); ++i) ASSERT_FLOAT_EQ(nd[i], ty[i]) << i;
  }
}

// One kernel offset, no padding and stride 1 leave one row per channel with one entry per pixel,
// 3*4*5 = 60 in all.
TEST(Im2col, PointwiseKernelCopiesTheImage) {
  const Geometry g{3, 4, 5, 1, 1, 0, 0, 1, 1, 1, 1};
  const std::vector<float> im = random_values(g.im_count(), 5);
  EXPECT_EQ(run_im2col(g, im), im);
}

TEST(Im2col, SinglePixelWithPaddingLandsInTheCentreRow) {
  const Geometry g{2, 1, 1, 3, 3, 1, 1, 1, 1, 1, 1};
  const std::vector<float> col = run_im2col(g, {5.f, -2.f});
  ASSERT_EQ(col.size(), 18u);
  for (int r = 0; r < 18; ++r) {
    // Padding 1 makes the single window centre on the pixel, which is kernel offset (1, 1), row
    // 1*3 + 1 = 4. The second channel starts at row 9, so its pixel lands in row 13.
    const float expected = r == 4 ? 5.f : (r == 13 ? -2.f : 0.f);
    EXPECT_EQ(col[static_cast<size_t>(r)], expected) << r;
  }
}

TEST(Col2im, OverlappingWindowsAccumulate) {
  const Geometry g{1, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1};
  const std::vector<float> cols = run_im2col(g, std::vector<float>(9, 1.f));
  // The columns of an image of ones hold a 1 wherever a window touches the image, so the sum at a
  // pixel counts the windows covering it: 4 at a corner, 6 at an edge and 9 in the centre.
  EXPECT_EQ(run_col2im(g, cols), (std::vector<float>{4, 6, 4, 6, 9, 6, 4, 6, 4}));
}

TEST(Im2col, DilatedKernelSkipsInputs) {
  const Geometry g{1, 5, 5, 3, 3, 0, 0, 1, 1, 2, 2};
  ASSERT_EQ(g.out_h(), 1);
  std::vector<float> im(25);
  for (int i = 0; i < 25; ++i) im[static_cast<size_t>(i)] = float(i);
  // The dilated kernel spans all 5 pixels, so there is one position, and it reads every second
  // pixel of rows 0, 2 and 4.
  EXPECT_EQ(run_im2col(g, im), (std::vector<float>{0, 2, 4, 10, 12, 14, 20, 22, 24}));
}

// Input 6 with kernel 3 and stride 2 gives 3/2 + 1 = 2, as the division truncates. A kernel larger
// than the input is not clamped to zero: 2 - 5 = -3 gives -2 at stride 1, but 0 at stride 2, where
// -3/2 truncates to -1. Stride 0 yields 1 and no division by zero.
TEST(ConvOutputExtent, TruncatesAndGuardsZeroStride) {
  struct Case {
    int in, k, p, s, d, expected;
  } cases[] = {
      {5, 3, 0, 2, 1, 2}, {6, 3, 0, 2, 1, 2}, {5, 3, 1, 1, 1, 5}, {5, 3, 1, 2, 1, 3},
      {7, 3, 0, 1, 2, 3}, {2, 5, 0, 1, 1, -2}, {2, 5, 0, 2, 1, 0}, {9, 3, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conv_output_extent(c.in, c.k, c.p, c.s, c.d), c.expected)
        << c.in << " " << c.k << " " << c.p << " " << c.s << " " << c.d;
  }
  // The inverse relation: 2*(4 - 1) + 4 - 2*1 = 8.
  EXPECT_EQ(deconv_output_extent(4, 4, 1, 2, 1), 8);
  EXPECT_EQ(conv_output_extent(1, 1, 2000000000, 1, 1), 2147483647);  // clamped, no overflow
}

TEST(Im2colNd, ThreeAxesMatchTheDefinition) {
  const std::vector<int> im_shape{2, 4, 5, 6}, kernel{2, 3, 3}, pad{0, 1, 1}, stride{1, 2, 1},
      dilation{1, 1, 2};
  std::vector<int> col_shape{2 * 18};
  for (int i = 0; i < 3; ++i) {
    // The + 1 skips the channel axis of im_shape. The three extents are 4 - 2 + 1 = 3, (5 + 2 -
    // 3)/2 + 1 = 3 and 6 + 2 - 5 + 1 = 4, the last with a dilated span of 5.
    col_shape.push_back(conv_output_extent(im_shape[static_cast<size_t>(i) + 1], kernel[static_cast<size_t>(i)],
                                           pad[static_cast<size_t>(i)], stride[static_cast<size_t>(i)],
                                           dilation[static_cast<size_t>(i)]));
  }
  const std::vector<float> im = random_values(2 * 4 * 5 * 6, 9);
  const size_t n_out = static_cast<size_t>(col_shape[1]) * col_shape[2] * col_shape[3];
  std::vector<float> col(static_cast<size_t>(col_shape[0]) * n_out, 7.f);
  im2col_nd_cpu(im.data(), 3, im_shape.data(), col_shape.data(), kernel.data(), pad.data(),
                stride.data(), dilation.data(), col.data());
  size_t i = 0;
  for (int c = 0; c < 2; ++c)
    for (int ka = 0; ka < 2; ++ka)
      for (int kb = 0; kb < 3; ++kb)
        for (int kc = 0; kc < 3; ++kc)
          for (int a = 0; a < col_shape[1]; ++a)
            for (int b = 0; b < col_shape[2]; ++b)
              for (int e = 0; e < col_shape[3]; ++e) {
                // The strides, pads and dilations are written out as numbers here and must be kept
                // equal to the arrays at the top of the test.
                const int x = a * 1 - 0 + ka, y = b * 2 - 1 + kb, z = e * 1 - 1 + kc * 2;
                const bool in = x >= 0 && x < 4 && y >= 0 && y < 5 && z >= 0 && z < 6;
                const float expected = in ? im[((static_cast<size_t>(c) * 4 + x) * 5 + y) * 6 + z] : 0.f;
                ASSERT_EQ(col[i], expected) << i;
                ++i;
              }
  // Shows that the loops visited every entry of the buffer.
  EXPECT_EQ(i, col.size());
}

// An empty output axis: the check line once, nothing written, and col2im
// still clears its image.
TEST(Im2colNd, EmptyOutputAxisWritesTheCheckAndNothingElse) {
  const std::vector<int> im_shape{1, 2, 2}, col_shape{9, 0, 0}, kernel{3, 3}, pad{0, 0},
      stride{1, 1}, dilation{1, 1};
  std::vector<float> im{1, 2, 3, 4};
  // The matrix has no entries, since (2 - 3)/1 + 1 = 0 on both axes. The single element is there
  // as a marker that must keep its 7.
  std::vector<float> col(1, 7.f);
  vyzel::test::LogCapture capture;
  im2col_nd_cpu(im.data(), 2, im_shape.data(), col_shape.data(), kernel.data(), pad.data(),
                stride.data(), dilation.data(), col.data());
  // Writes into the image that im2col read before, so its old values 1 to 4 have to become zeros.
  col2im_nd_cpu(col.data(), 2, im_shape.data(), col_shape.data(), kernel.data(), pad.data(),
                stride.data(), dilation.data(), im.data());
  EXPECT_EQ(capture.text(), "[ERROR]\t(d_iter[d_i]) < (d_max)\n[ERROR]\t(d_iter[d_i]) < (d_max)\n");
  EXPECT_EQ(col[0], 7.f);
  EXPECT_EQ(im, (std::vector<float>{0, 0, 0, 0}));
}

// No spatial axes: each row is one position.
TEST(Im2colNd, NoSpatialAxesCopiesChannels) {
  const std::vector<int> im_shape{3}, col_shape{3};
  const std::vector<float> im{1, 2, 3};
  std::vector<float> col(3, 0.f);
  // With zero spatial axes there is nothing to look up in kernel, pad, stride and dilation, so
  // null stands in for all four.
  im2col_nd_cpu<float>(im.data(), 0, im_shape.data(), col_shape.data(), nullptr, nullptr, nullptr,
                       nullptr, col.data());
  EXPECT_EQ(col, im);
}

// The double instantiation computes the same layout.
TEST(Im2col, DoubleFormMatchesFloat) {
  const Geometry g{2, 6, 7, 3, 3, 1, 1, 2, 1, 1, 1};
  const std::vector<float> im = random_values(g.im_count(), 3);
  // Widening float to double is exact and im2col only copies, so the results can be compared
  // without a tolerance.
  const std::vector<double> imd(im.begin(), im.end());
  std::vector<double> cold(g.col_count());
  im2col_cpu(imd.data(), g.channels, g.height, g.width, g.kernel_h, g.kernel_w, g.pad_h, g.pad_w,
             g.stride_h, g.stride_w, g.dilation_h, g.dilation_w, cold.data());
  const std::vector<float> colf = run_im2col(g, im);
  for (size_t i = 0; i < colf.size(); ++i) ASSERT_EQ(cold[i], double(colf[i]));
}

}  // namespace
}  // namespace caffe
