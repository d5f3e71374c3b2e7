#include "Utils/OXAImageHelper.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/jpeg.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "support/test_images.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::AlphaInfo;
using platform::Bitmap;
using platform::Image;

void* NoMemory(size_t) { return nullptr; }

// Fails the first allocation only.
int g_allocations = 0;
void* FailFirst(size_t n) { return g_allocations++ == 0 ? nullptr : std::malloc(n); }

class OXAImageHelperTest : public testing::Test {
 protected:
  void TearDown() override {
    OXAImageHelper::setAllocatorForTesting(nullptr);
    platform::settings::SetScreenScale(std::nullopt);
  }
  platform::ScopedLogCapture log_;
};

char* MallocCopy(const std::vector<uint8_t>& bytes) {
  char* p = static_cast<char*>(std::malloc(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

TEST_F(OXAImageHelperTest, OpaqueImageToBufferAndBack) {
  const std::vector<uint8_t> pixels = test::PatternPixels(3, 2);
  const Image image = Image::WithBitmap(Bitmap::Copy(pixels.data(), 3, 2, 12,
                                                     AlphaInfo::kPremultipliedLast), 2.0);
  int rows = -1, cols = -1;
  char* buffer = OXAImageHelper::convertUIImageToBitmapRGBA8(image, &rows, &cols);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 24), pixels);

  // The buffer is taken over: freeing it again here would be a double free,
  // and the sanitizer build would report a leak if the method kept it.
  const Image back = OXAImageHelper::convertBitmapRGBA8ToUIImage(buffer, 3, 2);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.scale(), 1.0);
  EXPECT_EQ(back.orientation(), platform::Orientation::kUp);
  EXPECT_EQ(back.size().width, 3);
  EXPECT_EQ(back.size().height, 2);
  EXPECT_EQ(back.bitmap()->alpha(), AlphaInfo::kPremultipliedLast);
  EXPECT_EQ(std::vector<uint8_t>(back.bitmap()->data(), back.bitmap()->data() + 24), pixels);
  EXPECT_TRUE(log_.messages().empty());
}

TEST_F(OXAImageHelperTest, PremultipliedPixelsPassUnchangedAndOpaqueSourcesGetAlpha) {
  const uint8_t translucent[8] = {60, 30, 0, 120, 0, 0, 0, 0};
  Image image = Image::WithBitmap(Bitmap::Copy(translucent, 2, 1, 8,
                                               AlphaInfo::kPremultipliedLast));
  int rows = 0, cols = 0;
  char* buffer = OXAImageHelper::convertUIImageToBitmapRGBA8(image, &rows, &cols);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(0, std::memcmp(buffer, translucent, 8));
  std::free(buffer);

  // A decoded JPEG has no alpha: the buffer says opaque.
  auto jpeg = platform::EncodeJpeg(*test::SmoothBitmap(16, 8), 0.9);
  const Image decoded = platform::DecodeJpegImage(jpeg->data(), jpeg->size());
  buffer = OXAImageHelper::convertUIImageToBitmapRGBA8(decoded, &rows, &cols);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(rows, 8);
  EXPECT_EQ(cols, 16);
  for (int i = 0; i < 16 * 8; ++i) EXPECT_EQ(static_cast<uint8_t>(buffer[i * 4 + 3]), 255);
  std::free(buffer);
}

TEST_F(OXAImageHelperTest, NothingToDrawLeavesRowsAndColsAlone) {
  int rows = 7, cols = 9;
  EXPECT_EQ(OXAImageHelper::convertUIImageToBitmapRGBA8(Image(), &rows, &cols), nullptr);
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(cols, 9);
  EXPECT_EQ(log_.messages(), std::vector<std::string>{"Bitmap context not created"});
}

TEST_F(OXAImageHelperTest, NoMemoryForTheContext) {
  OXAImageHelper::setAllocatorForTesting(&NoMemory);
  int rows = 7, cols = 9;
  const Image image = Image::WithBitmap(test::PatternBitmap(4, 4));
  EXPECT_EQ(OXAImageHelper::convertUIImageToBitmapRGBA8(image, &rows, &cols), nullptr);
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(log_.messages(), std::vector<std::string>{"Error allocating memory for bitmap\n"});
  EXPECT_EQ(OXAImageHelper::newBitmapRGBA8ContextFromImage(image.bitmap().get()), nullptr);
}

TEST_F(OXAImageHelperTest, ContextOwnershipStaysWithTheCaller) {
  auto bitmap = test::PatternBitmap(5, 3);
  auto context = OXAImageHelper::newBitmapRGBA8ContextFromImage(bitmap.get());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->width(), 5);
  EXPECT_EQ(context->height(), 3);
  EXPECT_EQ(context->bytes_per_row(), 20u);
  EXPECT_EQ(context->alpha(), AlphaInfo::kPremultipliedLast);
  const uint8_t* mem = static_cast<const uint8_t*>(context->data());
  for (int i = 0; i < 60; ++i) EXPECT_EQ(mem[i], 0);  // cleared, not malloc's leftovers
  std::free(context->data());
}

TEST_F(OXAImageHelperTest, BufferToImageFailuresStillFreeTheBuffer) {
  // Each buffer below is malloc'ed and handed over; the leak check of the
  // sanitizer build shows that every path frees it.
  OXAImageHelper::setAllocatorForTesting(&FailFirst);
  g_allocations = 0;
  EXPECT_TRUE(OXAImageHelper::convertBitmapRGBA8ToUIImage(MallocCopy(test::PatternPixels(2, 2)),
                                                          2, 2)
                  .empty());
  EXPECT_EQ(log_.messages(), std::vector<std::string>{"Error: Memory not allocated for bitmap"});
  OXAImageHelper::setAllocatorForTesting(nullptr);

  log_.clear();
  EXPECT_TRUE(OXAImageHelper::convertBitmapRGBA8ToUIImage(MallocCopy(test::PatternPixels(2, 2)),
                                                          0, 2)
                  .empty());
  EXPECT_TRUE(OXAImageHelper::convertBitmapRGBA8ToUIImage(MallocCopy(test::PatternPixels(2, 2)),
                                                          2, -3)
                  .empty());
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{"Error context not created", "Error context not created"}));
  EXPECT_TRUE(OXAImageHelper::convertBitmapRGBA8ToUIImage(nullptr, 2, 2).empty());
}

TEST_F(OXAImageHelperTest, Rgb8IgnoresAlphaUsesTheScreenScaleAndKeepsTheBuffer) {
  platform::settings::SetScreenScale(2.0);
  std::vector<uint8_t> pixels = test::PatternPixels(3, 2);
  pixels[3] = 0;  // ignored
  char* buffer = MallocCopy(pixels);
  const Image image = OXAImageHelper::convertBitmapRGB8ToUIImage(buffer, 3, 2);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.scale(), 2.0);
  EXPECT_EQ(image.size().width, 1.5);
  EXPECT_EQ(image.size().height, 1.0);
  EXPECT_EQ(image.bitmap()->data()[3], 255);
  EXPECT_EQ(image.bitmap()->data()[0], pixels[0]);
  std::free(buffer);  // still the caller's
}

TEST_F(OXAImageHelperTest, SecondRgba8FormWrapsWithoutACopy) {
  std::vector<uint8_t> pixels = test::PatternPixels(3, 2);
  const Image image = OXAImageHelper::convertBitmapRGBA8ToUIImage2(
      reinterpret_cast<char*>(pixels.data()), 3, 2);
  ASSERT_FALSE(image.empty());
  pixels[4] = 77;
  EXPECT_EQ(image.bitmap()->data()[4], 77);
  EXPECT_TRUE(OXAImageHelper::convertBitmapRGBA8ToUIImage2(nullptr, 3, 2).empty());
}

TEST_F(OXAImageHelperTest, PixelBufferCopy) {
  platform::PixelBuffer frame(2, 2, 8, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                            13, 14, 15, 16});
  char* copy = OXAImageHelper::processPixelBuffer(&frame);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[15], 16);
  EXPECT_FALSE(frame.locked());
  std::free(copy);
  EXPECT_EQ(OXAImageHelper::processPixelBuffer(nullptr), nullptr);
  OXAImageHelper::setAllocatorForTesting(&NoMemory);
  EXPECT_EQ(OXAImageHelper::processPixelBuffer(&frame), nullptr);
  EXPECT_FALSE(frame.locked());
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
