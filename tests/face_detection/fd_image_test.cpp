/*
 * Pins down FDImage buffers, their resampling and the pyramid built from them, using expected
 * bytes worked out by hand. ImagePtr owns images that the library allocated, while headers on the
 * stack only view pixels owned by someone else and are not released. Scale factors are fixed
 * point, with 4096 standing for 1. The pyramid tests take their expected sizes from the resize
 * function, and the last test counts the allocations of a good run and then fails them one at a
 * time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "cascade_fixtures.hpp"
#include "fd_image.hpp"

namespace {

using cascade_test::FailingAllocations;

struct ImageDeleter {
  void operator()(FDImage* i) const { fdImageRelease(&i); }
};
using ImagePtr = std::unique_ptr<FDImage, ImageDeleter>;

// Takes height before width, the order of fdImageCreate. A failure is recorded with EXPECT because
// ASSERT cannot be used in a function that returns a value.
ImagePtr Create(int32_t h, int32_t w, int32_t type) {
  FDImage* img = nullptr;
  EXPECT_EQ(fdImageCreate(&img, h, w, type), FD_OK);
  return ImagePtr(img);
}

TEST(CascadeImage, ElementSizesByType) {
  const int32_t want[] = {1, 3, 3, 2, 4, 0};
  for (int32_t t = 0; t < 6; ++t) EXPECT_EQ(fdImageGetElemSize(t), want[t]) << t;
  EXPECT_EQ(fdImageGetElemSize(-1), 0);
}

TEST(CascadeImage, CreateTakesHeightThenWidthAndZeroFills) {
  ImagePtr img = Create(3, 5, FD_IMAGE_TYPE_BGR);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(img->width, 5);
  EXPECT_EQ(img->step, 15);
  for (int k = 0; k < 45; ++k) EXPECT_EQ(img->data[k], 0);
  FDImage* none = nullptr;
  EXPECT_EQ(fdImageCreate(&none, 0, 5, FD_IMAGE_TYPE_BGR), FD_ERR_PRECONDITION);
  EXPECT_EQ(fdImageCreate(&none, 3, 5, 7), FD_ERR_PRECONDITION);  // no element size
  EXPECT_EQ(none, nullptr);
  FailingAllocations fail(0);
  EXPECT_EQ(fdImageCreate(&none, 3, 5, FD_IMAGE_TYPE_BGR), FD_ERR_NOMEM);
  EXPECT_EQ(none, nullptr);
}

TEST(CascadeImage, SubRectViewsThePartAndMustLieInside) {
  ImagePtr img = Create(4, 6, FD_IMAGE_TYPE_UCHAR);
  for (int k = 0; k < 24; ++k) img->data[k] = static_cast<uint8_t>(k);
  FDImage view;
  // The rectangle starts at column 2 of row 1, so its first byte is 1 x 6 + 2 = 8. The view keeps
  // the parent's step of 6, which puts its last byte at 8 + 6 + 2 = 16.
  ASSERT_EQ(fdImageGetSubRect(img.get(), &view, fdRect(2, 1, 3, 2)), FD_OK);
  EXPECT_EQ(view.data[0], 8);
  EXPECT_EQ(view.data[view.step + 2], 16);
  EXPECT_EQ(fdImageGetSubRect(img.get(), &view, fdRect(4, 0, 3, 1)), FD_ERR_PRECONDITION);
  EXPECT_EQ(fdImageGetSubRect(img.get(), &view, fdRect(0, -1, 1, 1)), FD_ERR_PRECONDITION);
}

TEST(CascadeImage, CopyFlipsRowsOnRequest) {
  ImagePtr src = Create(3, 2, FD_IMAGE_TYPE_UCHAR);
  for (int k = 0; k < 6; ++k) src->data[k] = static_cast<uint8_t>(k + 1);
  ImagePtr dst = Create(3, 2, FD_IMAGE_TYPE_UCHAR);
  ASSERT_EQ(fdImageCopy(src.get(), dst.get(), 1), FD_OK);
  const uint8_t flipped[] = {5, 6, 3, 4, 1, 2};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(dst->data[k], flipped[k]);
  ImagePtr other = Create(2, 2, FD_IMAGE_TYPE_UCHAR);
  EXPECT_EQ(fdImageCopy(src.get(), other.get(), 0), FD_ERR_PRECONDITION);
  ImagePtr colour = Create(3, 2, FD_IMAGE_TYPE_BGR);
  EXPECT_EQ(fdImageCopy(src.get(), colour.get(), 0), FD_ERR_PRECONDITION);
}

TEST(CascadeImage, HalfSizeIsTheRoundedMeanOfEachBlock) {
  // 5 x 5: only the first 4 rows and columns are used.
  ImagePtr src = Create(5, 5, FD_IMAGE_TYPE_UCHAR);
  // The odd last row and column hold 255, so a block that reached into them would give a far
  // larger mean.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) src->data[y * 5 + x] = static_cast<uint8_t>(y == 4 || x == 4 ? 255 : y * 10 + x);
  ImagePtr dst = Create(2, 2, FD_IMAGE_TYPE_UCHAR);
  ASSERT_EQ(fdImageHalfSize(src.get(), dst.get()), FD_OK);
  // (0 + 1 + 10 + 11 + 2) >> 2 = 6, (2 + 3 + 12 + 13 + 2) >> 2 = 8, ...
  const uint8_t want[] = {6, 8, 26, 28};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dst->data[k], want[k]) << k;
  ImagePtr wrong = Create(3, 2, FD_IMAGE_TYPE_UCHAR);
  EXPECT_EQ(fdImageHalfSize(src.get(), wrong.get()), FD_ERR_PRECONDITION);
}

TEST(CascadeImage, HalfSizeOfColourHalvesEachByte) {
  ImagePtr src = Create(2, 2, FD_IMAGE_TYPE_BGR);
  const uint8_t px[12] = {0, 100, 255, 1, 100, 255, 1, 101, 254, 1, 101, 254};
  for (int k = 0; k < 12; ++k) src->data[k] = px[k];
  ImagePtr dst = Create(1, 1, FD_IMAGE_TYPE_BGR);
  ASSERT_EQ(fdImageHalfSize(src.get(), dst.get()), FD_OK);
  EXPECT_EQ(dst->data[0], 1);    // (0 + 1 + 1 + 1 + 2) >> 2
  EXPECT_EQ(dst->data[1], 101);  // (402 + 2) >> 2
  EXPECT_EQ(dst->data[2], 255);  // (1018 + 2) >> 2
}

TEST(CascadeResize, SizesFollowTheSampleGrid) {
  // A 100-wide row by 1 (d = 8192): samples at 0.1 .. 98.1 source pixels.
  EXPECT_EQ(fdImageResizedSide(100, 4096), 99);
  // 8192 x 128 - 9011 over d = 16384.
  EXPECT_EQ(fdImageResizedSide(128, 8192), 64);
  // The low 7 bits of 2s are cleared: 4160 gives d = 8320.
  EXPECT_EQ(fdImageResizedSide(100, 4160), (819200 - 9011 + 8320 - 1) / 8320);
  // 8192 - 9011 is negative: the sample at 0.1 needs a right-hand neighbour, which a single pixel
  // does not have.
  EXPECT_EQ(fdImageResizedSide(1, 4096), 0);
  // Two source pixels always hold the first sample, however large d is.
  EXPECT_EQ(fdImageResizedSide(2, int64_t{INT32_MAX} * 4096 / 20), 1);
  EXPECT_EQ(fdImageResizedSide(50000, int64_t{INT32_MAX} * 4096 / 20), 1);
}

TEST(CascadeResize, HandComputedFourByFour) {
  // v(i, j) = 40 i + 10 j, shrunk by 1.5 (d = 12288): samples at 0.1 and
  // 1.6 source pixels, weights 25 and 153. For (0, 0): top = 250 -> T = 0,
  // bottom = 40 x 256 + 250 -> B = 40, out = (40 x 25) >> 8 = 3.
  ImagePtr src = Create(4, 4, FD_IMAGE_TYPE_UCHAR);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) src->data[i * 4 + j] = static_cast<uint8_t>(40 * i + 10 * j);
  FDImage* out = nullptr;
  ASSERT_EQ(fdImageResize(src.get(), 6144, &out), FD_OK);
  ImagePtr dst(out);
  ASSERT_EQ(dst->width, 2);
  ASSERT_EQ(dst->height, 2);
  // For (1, 1) both weights are 153: T = (50 x 256 + 10 x 153) >> 8 = 55, B = 95, out = (55 x 256
  // + 40 x 153) >> 8 = 78. Each row blend is cut to a whole number before the column blend, and
  // the expected bytes depend on that.
  const uint8_t want[] = {3, 18, 63, 78};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dst->data[k], want[k]) << k;
}

TEST(CascadeResize, ColourBytesInterpolateSeparately) {
  ImagePtr src = Create(2, 2, FD_IMAGE_TYPE_RGB);
  // Both rows are equal, so only the horizontal blend shows; byte 2 is 100 in each pixel and must
  // come through unchanged.
  const uint8_t px[12] = {0, 255, 100, 255, 0, 100, 0, 255, 100, 255, 0, 100};
  for (int k = 0; k < 12; ++k) src->data[k] = px[k];
  FDImage* out = nullptr;
  ASSERT_EQ(fdImageResize(src.get(), 4096, &out), FD_OK);
  ImagePtr dst(out);
  ASSERT_EQ(dst->width, 1);
  ASSERT_EQ(dst->height, 1);
  // x weight 25: 0 -> (25 x 255) >> 8 = 24; 255 -> (65280 - 6375) >> 8 = 230.
  EXPECT_EQ(dst->data[0], 24);
  EXPECT_EQ(dst->data[1], 230);
  EXPECT_EQ(dst->data[2], 100);
}

TEST(CascadeResize, FactorBelowOneOrNothingLeftIsRefused) {
  ImagePtr src = Create(4, 4, FD_IMAGE_TYPE_UCHAR);
  FDImage* out = nullptr;
  EXPECT_EQ(fdImageResize(src.get(), 4095, &out), FD_ERR_PRECONDITION);
  EXPECT_EQ(out, nullptr);
  // One row gives a resized height of 0, which is reported as FD_ERR_ARG and not as a broken
  // precondition.
  ImagePtr row = Create(1, 50, FD_IMAGE_TYPE_UCHAR);
  EXPECT_EQ(fdImageResize(row.get(), 4096, &out), FD_ERR_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(CascadePyramid, FactorsAreTheListedValues) {
  // The k-th entry is the k-th root of 2 in ten-thousandths, so k steps halve a side. For k = 5:
  // 11487 x 4096 / 10000 = 4705, rounded down.
  const int32_t listed[] = {20000, 14142, 12599, 11892, 11487, 11225, 11041, 10905, 10801, 10718, 10650};
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(fdPyramidFactor(k), listed[k - 1] * 4096 / 10000) << k;
  EXPECT_EQ(fdPyramidFactor(5), 4705);
  EXPECT_EQ(fdPyramidFactor(0), 0);
}

TEST(CascadePyramid, SixFortyByFourEightyHasTwentyTwoLevels) {
  // Repeating h x 4096 / 4705 with truncation takes the height from 480 through 417 and 363 down
  // to 26, 22 and 19. The 22nd value, 22, is the last one that is at least 20.
  EXPECT_EQ(fdImagePyramidLevelCount(fdSize(640, 480), 5, fdSize(20, 20)), 22);
  cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
  FDImage src;
  fdImageInitHeader(&src, 480, 640, FD_IMAGE_TYPE_BGR, image.data, 0);
  FDImagePyramid* pyr = nullptr;
  ASSERT_EQ(fdImagePyramidCreate(&pyr, &src, 5, fdSize(20, 20)), FD_OK);
  ASSERT_EQ(pyr->count, 22);
  // Level 0 is the caller's own header, not a copy, so src and image must outlive the pyramid.
  EXPECT_EQ(pyr->levels[0], &src);
  // Levels 1 to 4 shrink the source by f, f^2 (fixed point), ...; level 5
  // is its exact half, level 10 the half of that.
  EXPECT_EQ(pyr->levels[1]->width, fdImageResizedSide(640, 4705));
  EXPECT_EQ(pyr->levels[2]->width, fdImageResizedSide(640, 4705 * 4705 / 4096));
  EXPECT_EQ(pyr->levels[5]->width, 320);
  EXPECT_EQ(pyr->levels[5]->height, 240);
  EXPECT_EQ(pyr->levels[6]->width, fdImageResizedSide(320, 4705));
  EXPECT_EQ(pyr->levels[10]->width, 160);
  EXPECT_EQ(pyr->levels[20]->width, 40);
  // A single-colour source keeps its bytes through halving and blending, as in (4 x 10 + 2) >> 2 =
  // 10, so bytes 0 and 2 show that no channels were swapped.
  for (int j = 1; j < pyr->count; ++j) {
    EXPECT_EQ(pyr->levels[j]->type, FD_IMAGE_TYPE_BGR);
    EXPECT_EQ(pyr->levels[j]->data[0], 10);
    EXPECT_EQ(pyr->levels[j]->data[2], 30);
  }
  fdImagePyramidRelease(&pyr);
  EXPECT_EQ(pyr, nullptr);
}

TEST(CascadePyramid, OneLevelHoldsOnlyTheCallersImage) {
  // 22 x 22 counts, its successor 22 x 4096 / 4705 = 19 does not.
  cv::Mat image(22, 22, CV_8UC3, cv::Scalar::all(1));
  FDImage src;
  fdImageInitHeader(&src, 22, 22, FD_IMAGE_TYPE_BGR, image.data, 0);
  FDImagePyramid* pyr = nullptr;
  ASSERT_EQ(fdImagePyramidCreate(&pyr, &src, 5, fdSize(20, 20)), FD_OK);
  EXPECT_EQ(pyr->count, 1);
  EXPECT_EQ(pyr->levels[0], &src);
  fdImagePyramidRelease(&pyr);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0)[0], 1);
}

TEST(CascadePyramid, NoLevelBelowTheMinimumSize) {
  cv::Mat image(16, 16, CV_8UC3, cv::Scalar::all(1));
  FDImage src;
  fdImageInitHeader(&src, 16, 16, FD_IMAGE_TYPE_BGR, image.data, 0);
  FDImagePyramid* pyr = nullptr;
  ASSERT_EQ(fdImagePyramidCreate(&pyr, &src, 5, fdSize(20, 20)), FD_OK);
  // Even the 16 x 16 source is below 20 x 20. That counts as success with an empty pyramid, which
  // still has to be released.
  EXPECT_EQ(pyr->count, 0);
  fdImagePyramidRelease(&pyr);
  EXPECT_EQ(fdImagePyramidCreate(&pyr, &src, 11, fdSize(20, 20)), FD_ERR_PRECONDITION);
  EXPECT_EQ(fdImagePyramidCreate(&pyr, &src, 5, fdSize(0, 20)), FD_ERR_PRECONDITION);
}

TEST(CascadePyramid, EveryFailedAllocationReleasesWhatWasBuilt) {
  cv::Mat image(120, 160, CV_8UC3, cv::Scalar::all(1));
  FDImage src;
  fdImageInitHeader(&src, 120, 160, FD_IMAGE_TYPE_BGR, image.data, 0);
  long total = 0;
  {
    // -1 fails nothing and only counts. The number is read while the guard is in scope and sets
    // the range of the loop below.
    FailingAllocations count(-1);
    FDImagePyramid* pyr = nullptr;
    ASSERT_EQ(fdImagePyramidCreate(&pyr, &src, 5, fdSize(20, 20)), FD_OK);
    total = FailingAllocations::made();
    fdImagePyramidRelease(&pyr);
  }
  ASSERT_GT(total, 3);
  // The same arguments make the same allocations, so each k below total is reached and must end in
  // FD_ERR_NOMEM with a null result.
  for (long k = 0; k < total; ++k) {
    FailingAllocations fail(k);
    FDImagePyramid* pyr = nullptr;
    EXPECT_EQ(fdImagePyramidCreate(&pyr, &src, 5, fdSize(20, 20)), FD_ERR_NOMEM) << k;
    EXPECT_EQ(pyr, nullptr);
  }
}

}  // namespace
