/*
 * Checks bitmaps, drawing contexts, images with scale and orientation, cropping, and JPEG coding.
 * Pixels take four bytes and are stored top row first, while drawing rectangles are measured from
 * the bottom left, so the drawing tests compare raw memory to pin down where each pixel lands. Bad
 * input is expected to give a null pointer or an empty result. JPEG loses detail, so its pictures
 * are compared by PSNR against a bound and not byte by byte.
 */
#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/jpeg.hpp"
#include "support/test_images.hpp"

#ifdef VYZEL_HAVE_IMGCODECS
#include <opencv2/imgcodecs.hpp>
#endif

namespace vyzel {
namespace platform {
namespace {

using test::PatternBitmap;
using test::PatternPixels;

TEST(Bitmap, RefusesBadGeometry) {
  std::vector<uint8_t> px(64, 0);
  EXPECT_EQ(Bitmap::Copy(nullptr, 2, 2, 8, AlphaInfo::kPremultipliedLast), nullptr);
  EXPECT_EQ(Bitmap::Copy(px.data(), 0, 2, 8, AlphaInfo::kPremultipliedLast), nullptr);
  EXPECT_EQ(Bitmap::Copy(px.data(), 2, -1, 8, AlphaInfo::kPremultipliedLast), nullptr);
  // Three pixels need 12 bytes a row, so a stride of 8 is too short.
  EXPECT_EQ(Bitmap::Copy(px.data(), 3, 2, 8, AlphaInfo::kPremultipliedLast), nullptr);  // stride
  // The stride is exactly right for this width, so the side limit alone is tested. The buffer
  // holds only 64 bytes, so the refusal must come before any pixel is read.
  EXPECT_EQ(Bitmap::Wrap(px.data(), kMaxBitmapSide + 1, 1, 4u * (kMaxBitmapSide + 1),
                         AlphaInfo::kPremultipliedLast),
            nullptr);
  // A 2 x 2 bitmap needs 16 bytes; this is one short.
  EXPECT_EQ(Bitmap::Adopt(std::vector<uint8_t>(15), 2, 2, AlphaInfo::kPremultipliedLast), nullptr);
  // A stride longer than the 8 bytes of pixels is allowed, as rows may be padded.
  EXPECT_NE(Bitmap::Copy(px.data(), 2, 2, 16, AlphaInfo::kPremultipliedLast), nullptr);
}

TEST(Bitmap, WrapSharesTheCallersMemory) {
  std::vector<uint8_t> px = PatternPixels(3, 2);
  // The wrapped bitmap points into px, so px must outlive it and must not be resized.
  auto wrapped = Bitmap::Wrap(px.data(), 3, 2, 12, AlphaInfo::kNoneSkipLast);
  auto copied = Bitmap::Copy(px.data(), 3, 2, 12, AlphaInfo::kNoneSkipLast);
  px[0] = 99;
  EXPECT_EQ(wrapped->data()[0], 99);
  // The pattern's first byte is 0, so the copy still shows the value from before the write.
  EXPECT_EQ(copied->data()[0], 0);
}

TEST(Image, SizeInPointsFollowsScaleAndOrientation) {
  auto b = PatternBitmap(30, 20);
  EXPECT_TRUE(Image().empty());
  EXPECT_EQ(Image().size().width, 0);
  // Size in points is pixels divided by scale: 30 / 2 = 15 and 20 / 2 = 10.
  const Image up = Image::WithBitmap(b, 2.0);
  EXPECT_EQ(up.size().width, 15);
  EXPECT_EQ(up.size().height, 10);
  // A quarter turn swaps the sides of the reported size, though the stored bitmap stays 30 x 20.
  const Image left = Image::WithBitmap(b, 1.0, Orientation::kLeft);
  EXPECT_EQ(left.size().width, 20);
  EXPECT_EQ(left.size().height, 30);
  // A scale that is not positive falls back to 1.
  EXPECT_EQ(Image::WithBitmap(b, -3).scale(), 1.0);
  EXPECT_TRUE(Image::WithBitmap(nullptr).empty());
}

TEST(BitmapContext, FullDrawCopiesTheBitmapTopRowFirst) {
  auto b = PatternBitmap(5, 4);
  std::vector<uint8_t> mem(5 * 4 * 4, 0);
  auto ctx = BitmapContext::Create(mem.data(), 5, 4, 8, 20, AlphaInfo::kPremultipliedLast);
  ASSERT_NE(ctx, nullptr);
  // The rectangle matches the bitmap's size, so nothing is resampled, and the bottom-left origin
  // must not turn the picture upside down.
  ctx->DrawImage(MakeRect(0, 0, 5, 4), *b);
  EXPECT_EQ(mem, PatternPixels(5, 4));
  auto made = ctx->MakeImage();
  EXPECT_EQ(std::vector<uint8_t>(made->data(), made->data() + 80), mem);
}

TEST(BitmapContext, RectIsMeasuredFromTheBottomLeft) {
  // A 1 x 1 red pixel drawn at (0, 0) lands in the last memory row.
  const uint8_t red[4] = {255, 0, 0, 255};
  auto dot = Bitmap::Copy(red, 1, 1, 4, AlphaInfo::kPremultipliedLast);
  std::vector<uint8_t> mem(3 * 2 * 4, 0);
  auto ctx = BitmapContext::Create(mem.data(), 3, 2, 8, 12, AlphaInfo::kPremultipliedLast);
  ctx->DrawImage(MakeRect(0, 0, 1, 1), *dot);
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  // The context is 2 rows high, so y = 0 is memory row 1, which starts at byte 1 * 12.
  EXPECT_EQ(mem, expected);
}

TEST(BitmapContext, PremultipliedSourceOver) {
  // Half-transparent green (premultiplied 0, 128, 0, 128) over opaque blue.
  const uint8_t green[4] = {0, 128, 0, 128};
  auto src = Bitmap::Copy(green, 1, 1, 4, AlphaInfo::kPremultipliedLast);
  std::vector<uint8_t> mem = {0, 0, 200, 255};
  auto ctx = BitmapContext::Create(mem.data(), 1, 1, 8, 4, AlphaInfo::kPremultipliedLast);
  ctx->DrawImage(MakeRect(0, 0, 1, 1), *src);
  // 200 * 127 / 255 = 99.6 -> 100; alpha 128 + 255 * 127 / 255 = 255.
  EXPECT_EQ(mem, (std::vector<uint8_t>{0, 128, 100, 255}));
  // Into a context that ignores alpha the pixel stays opaque.
  std::vector<uint8_t> skip = {0, 0, 0, 0};
  auto opaque = BitmapContext::Create(skip.data(), 1, 1, 8, 4, AlphaInfo::kNoneSkipLast);
  opaque->DrawImage(MakeRect(0, 0, 1, 1), *src);
  // The colour stays at its premultiplied 128 over black, and the fourth byte is written as 255
  // although it began as 0.
  EXPECT_EQ(skip, (std::vector<uint8_t>{0, 128, 0, 255}));
}

TEST(BitmapContext, ScaledDrawSamplesBilinearly) {
  // A 2 x 1 black-white strip drawn into 4 x 1: pixel centres at source
  // positions -0.25, 0.25, 0.75, 1.25 (edges clamped).
  const uint8_t strip[8] = {0, 0, 0, 255, 200, 200, 200, 255};
  auto src = Bitmap::Copy(strip, 2, 1, 8, AlphaInfo::kPremultipliedLast);
  std::vector<uint8_t> mem(16, 0);
  auto ctx = BitmapContext::Create(mem.data(), 4, 1, 8, 16, AlphaInfo::kPremultipliedLast);
  ctx->DrawImage(MakeRect(0, 0, 4, 1), *src);
  // The outer samples clamp to the end pixels, 0 and 200. The inner ones blend: 0.25 * 200 = 50
  // and 0.75 * 200 = 150.
  EXPECT_EQ(mem[0], 0);
  EXPECT_EQ(mem[4], 50);
  EXPECT_EQ(mem[8], 150);
  EXPECT_EQ(mem[12], 200);
}

TEST(BitmapContext, RectanglesOffTheMemoryDrawNothing) {
  auto b = PatternBitmap(2, 2);
  // Filled with 9 so that even a write of zeros would show.
  std::vector<uint8_t> mem(16, 9);
  auto ctx = BitmapContext::Create(mem.data(), 2, 2, 8, 8, AlphaInfo::kPremultipliedLast);
  // C++ leaves converting a double of this size to int undefined, as it does for NaN and infinity,
  // so such rectangles must be turned away before pixel indices are formed.
  ctx->DrawImage(MakeRect(1e300, -1e300, 2, 2), *b);
  ctx->DrawImage(MakeRect(-5, -5, 2, 2), *b);
  ctx->DrawImage(MakeRect(0, 0, std::nan(""), 2), *b);
  ctx->DrawImage(NullRect(), *b);
  EXPECT_EQ(mem, std::vector<uint8_t>(16, 9));
}

TEST(BitmapContext, RefusesBadGeometry) {
  std::vector<uint8_t> mem(64);
  EXPECT_EQ(BitmapContext::Create(nullptr, 2, 2, 8, 8, AlphaInfo::kPremultipliedLast), nullptr);
  EXPECT_EQ(BitmapContext::Create(mem.data(), 0, 2, 8, 8, AlphaInfo::kPremultipliedLast), nullptr);
  EXPECT_EQ(BitmapContext::Create(mem.data(), 2, 2, 16, 8, AlphaInfo::kPremultipliedLast), nullptr);
  // Two pixels need 8 bytes a row, so 7 is refused.
  EXPECT_EQ(BitmapContext::Create(mem.data(), 2, 2, 8, 7, AlphaInfo::kPremultipliedLast), nullptr);
}

TEST(Image, UprightPixelsFollowTheOrientation) {
  // Stored 3 x 2:   a b c
  //                 d e f
  // Each case: the upright bitmap's rows, read left to right, top to bottom.
  const uint8_t px[6][4] = {{'a'}, {'b'}, {'c'}, {'d'}, {'e'}, {'f'}};
  auto b = Bitmap::Copy(px, 3, 2, 12, AlphaInfo::kNoneSkipLast);
  // To trace kRight: the left column read upwards, d then a, becomes the top row, followed by e b
  // and f c, which gives "daebfc". The four quarter-turn cases also swap width and height.
  const struct {
    Orientation o;
    int w, h;
    const char* shown;
  } cases[] = {
      {Orientation::kUp, 3, 2, "abcdef"},
      {Orientation::kDown, 3, 2, "fedcba"},
      {Orientation::kLeft, 2, 3, "cfbead"},          // a quarter turn anticlockwise
      {Orientation::kRight, 2, 3, "daebfc"},         // a quarter turn clockwise
      {Orientation::kUpMirrored, 3, 2, "cbafed"},
      {Orientation::kDownMirrored, 3, 2, "defabc"},
      {Orientation::kLeftMirrored, 2, 3, "adbecf"},  // transposed
      {Orientation::kRightMirrored, 2, 3, "fcebda"},
  };
  for (const auto& c : cases) {
    const Image image = Image::WithBitmap(b, 1.0, c.o);
    auto up = UprightBitmap(image);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->width(), c.w);
    EXPECT_EQ(up->height(), c.h);
    // With a scale of 1, points equal pixels, so the image's size and its upright bitmap must
    // agree.
    EXPECT_EQ(up->width(), static_cast<int>(image.size().width));
    std::string shown;
    for (int y = 0; y < up->height(); ++y) {
      for (int x = 0; x < up->width(); ++x) shown += static_cast<char>(up->row(y)[x * 4]);
    }
    EXPECT_EQ(shown, c.shown) << static_cast<int>(c.o);
  }
  EXPECT_EQ(UprightBitmap(Image()), nullptr);
  // A turned image is written upright.
  const Image turned = Image::WithBitmap(test::SmoothBitmap(40, 24), 1.0, Orientation::kRight);
  // The turn is applied to the pixels before encoding, so decoding to a plain bitmap gives 24 x 40
  // with no orientation to carry along.
  auto jpeg = EncodeJpeg(turned, 0.9);
  ASSERT_TRUE(jpeg.has_value());
  auto back = DecodeJpeg(jpeg->data(), jpeg->size());
  EXPECT_EQ(back->width(), 24);
  EXPECT_EQ(back->height(), 40);
  EXPECT_GT(test::Psnr(*UprightBitmap(turned), *back), 32.0);
  // The other quarter turn has the same size and is nowhere near.
  const Image other = Image::WithBitmap(turned.bitmap(), 1.0, Orientation::kLeft);
  EXPECT_LT(test::Psnr(*UprightBitmap(other), *back), 20.0);
}

TEST(CropBitmap, IntegralThenClippedToTheBounds) {
  auto b = PatternBitmap(10, 8);
  // The rectangle is first rounded outward, then cut to the bitmap: x 1.5 to 3.5 becomes 1 to 4,
  // and -3 to 2 becomes 0 to 2. Unlike the context's drawing rectangles, y counts down from the
  // top row here.
  struct Case {
    Rect rect;
    int x, y, w, h;  // w == 0: no crop
  } cases[] = {
      {MakeRect(2, 3, 4, 2), 2, 3, 4, 2},
      {MakeRect(1.5, 0.5, 2, 2), 1, 0, 3, 3},
      {MakeRect(-3, -3, 5, 5), 0, 0, 2, 2},
      {MakeRect(8, 6, 10, 10), 8, 6, 2, 2},
      {MakeRect(0, 0, 10, 8), 0, 0, 10, 8},
      {MakeRect(10, 0, 5, 5), 0, 0, 0, 0},   // touches the right edge only
      {MakeRect(20, 20, 5, 5), 0, 0, 0, 0},
      {MakeRect(3, 3, 0, 0), 0, 0, 0, 0},
      {NullRect(), 0, 0, 0, 0},
  };
  const std::vector<uint8_t> all = PatternPixels(10, 8);
  for (const Case& c : cases) {
    auto crop = CropBitmap(*b, c.rect);
    if (c.w == 0) {
      EXPECT_EQ(crop, nullptr) << ToString(c.rect);
      // The crop is null here, so the checks below must not touch it.
      continue;
    }
    ASSERT_NE(crop, nullptr) << ToString(c.rect);
    EXPECT_EQ(crop->width(), c.w);
    EXPECT_EQ(crop->height(), c.h);
    for (int y = 0; y < c.h; ++y) {
      // The source is packed 10 pixels wide, so its index is computed by hand, while row() lets
      // the crop have a stride of its own.
      EXPECT_EQ(0, std::memcmp(crop->row(y), &all[((c.y + y) * 10 + c.x) * 4], c.w * 4));
    }
  }
  EXPECT_EQ(CropBitmap(*b, MakeRect(std::nan(""), 0, 4, 4)), nullptr);
}

TEST(Jpeg, RoundTripWithinPsnrBound) {
  auto b = test::SmoothBitmap(96, 64);
  for (double q : {0.9, 0.5}) {
    auto jpeg = EncodeJpeg(*b, q);
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_GE(jpeg->size(), 4u);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto back = DecodeJpeg(jpeg->data(), jpeg->size());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width(), 96);
    EXPECT_EQ(back->height(), 64);
    // The bound falls with quality: 38 dB at 0.9 and 32 dB at 0.5.
    EXPECT_GT(test::Psnr(*b, *back), q > 0.8 ? 38.0 : 32.0) << q;
    // The encoded picture carries no alpha, so decoding has to fill in opaque.
    EXPECT_EQ(back->row(10)[3], 255);
  }
  // Higher quality costs bytes.
  EXPECT_GT(EncodeJpeg(*b, 0.9)->size(), EncodeJpeg(*b, 0.3)->size());
}

#ifdef VYZEL_HAVE_IMGCODECS
TEST(Jpeg, AnIndependentDecoderReadsTheSamePicture) {
  // A second decoder catches a mistake that the encoder and DecodeJpeg share, which a round trip
  // would hide.
  auto b = test::SmoothBitmap(64, 48);
  auto jpeg = EncodeJpeg(*b, 0.9);
  ASSERT_TRUE(jpeg.has_value());
  cv::Mat bgr = cv::imdecode(*jpeg, cv::IMREAD_COLOR);
  ASSERT_EQ(bgr.cols, 64);
  ASSERT_EQ(bgr.rows, 48);
  std::vector<uint8_t> rgba(64 * 48 * 4);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      uint8_t* q = &rgba[(y * 64 + x) * 4];
      // OpenCV decodes to blue, green, red order, so the first and third channels are swapped to
      // get RGBA.
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = 255;
    }
  }
  auto theirs = Bitmap::Adopt(std::move(rgba), 64, 48, AlphaInfo::kNoneSkipLast);
  EXPECT_GT(test::Psnr(*b, *theirs), 38.0);
}
#endif

TEST(Jpeg, DecodeRefusesWhatIsNotAWholeJpeg) {
  auto jpeg = *EncodeJpeg(*test::SmoothBitmap(32, 32), 0.9);
  EXPECT_EQ(DecodeJpeg(nullptr, 10), nullptr);
  EXPECT_EQ(DecodeJpeg(jpeg.data(), 0), nullptr);
  // The first half still begins like a proper JPEG, so the refusal depends on noticing that the
  // data ends early.
  EXPECT_EQ(DecodeJpeg(jpeg.data(), jpeg.size() / 2), nullptr);
  const std::string text = "not a jpeg at all";
  EXPECT_EQ(DecodeJpeg(reinterpret_cast<const uint8_t*>(text.data()), text.size()), nullptr);
  EXPECT_TRUE(DecodeJpegImage(jpeg.data(), jpeg.size()).scale() == 1.0);
  EXPECT_FALSE(EncodeJpeg(Image(), 0.9).has_value());
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
