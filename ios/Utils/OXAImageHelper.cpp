#include "Utils/OXAImageHelper.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/log.hpp"
#include "platform/settings.hpp"

namespace vyzel {
namespace ios {
namespace {

std::atomic<OXAImageHelper::Allocator> g_allocator{nullptr};

void* Allocate(size_t bytes) {
  OXAImageHelper::Allocator a = g_allocator.load();
  return a ? a(bytes) : std::malloc(bytes);
}

// 4 x width x height, or 0 for a side that no bitmap can have (so that the
// context that follows is refused rather than a wrapped product sized).
size_t BufferBytes(int width, int height) {
  if (width < 1 || height < 1 || width > platform::kMaxBitmapSide ||
      height > platform::kMaxBitmapSide) {
    return 0;
  }
  return static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
}

// The shared body of the two copying conversions: wrap the caller's pixels,
// draw them into a fresh context of the same geometry and make the image
// from the context.
platform::Image DrawIntoNewImage(const char* buffer, int width, int height,
                                 platform::AlphaInfo alpha, double scale) {
  std::shared_ptr<const platform::Bitmap> wrapped = platform::Bitmap::Wrap(
      buffer, width, height, static_cast<size_t>(width > 0 ? width : 0) * 4, alpha);
  const size_t bytes = BufferBytes(width, height);
  void* memory = Allocate(bytes);
  if (memory == nullptr) {
    platform::LogText("Error: Memory not allocated for bitmap");
    return platform::Image();
  }
  std::unique_ptr<platform::BitmapContext> context =
      wrapped ? platform::BitmapContext::Create(memory, width, height, 8,
                                                static_cast<size_t>(width) * 4, alpha)
              : nullptr;
  if (!context) {
    platform::LogText("Error context not created");
    std::free(memory);
    return platform::Image();
  }
  // The block is fresh: source-over must not mix in what malloc left there.
  std::memset(memory, 0, bytes);
  context->DrawImage(platform::MakeRect(0, 0, width, height), *wrapped);
  platform::Image image = platform::Image::WithBitmap(context->MakeImage(), scale);
  std::free(memory);
  return image;
}

}  // namespace

void OXAImageHelper::setAllocatorForTesting(Allocator allocator) { g_allocator.store(allocator); }

std::unique_ptr<platform::BitmapContext> OXAImageHelper::newBitmapRGBA8ContextFromImage(
    const platform::Bitmap* image) {
  const int width = image ? image->width() : 0;
  const int height = image ? image->height() : 0;
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  void* memory = Allocate(bytes);
  if (memory == nullptr) {
    platform::LogText("Error allocating memory for bitmap\n");
    return nullptr;
  }
  std::unique_ptr<platform::BitmapContext> context = platform::BitmapContext::Create(
      memory, width, height, 8, static_cast<size_t>(width) * 4,
      platform::AlphaInfo::kPremultipliedLast);
  if (!context) {
    std::free(memory);
    platform::LogText("Bitmap context not created");
    return nullptr;
  }
  std::memset(memory, 0, bytes);
  return context;
}

char* OXAImageHelper::convertUIImageToBitmapRGBA8(const platform::Image& image, int* rows,
                                                  int* cols) {
  const platform::Bitmap* bitmap = image.bitmap().get();
  std::unique_ptr<platform::BitmapContext> context = newBitmapRGBA8ContextFromImage(bitmap);
  if (!context) return nullptr;
  context->DrawImage(platform::MakeRect(0, 0, bitmap->width(), bitmap->height()), *bitmap);
  // The context's block has exactly the buffer's layout (a context always
  // has its memory), so it is handed out as it is instead of copied.
  char* pixels = static_cast<char*>(context->data());
  if (cols) *cols = static_cast<int>(context->bytes_per_row() / 4);
  if (rows) *rows = bitmap->height();
  return pixels;
}

platform::Image OXAImageHelper::convertBitmapRGBA8ToUIImage(char* buffer, int width, int height) {
  if (buffer == nullptr) return platform::Image();
  platform::Image image =
      DrawIntoNewImage(buffer, width, height, platform::AlphaInfo::kPremultipliedLast, 1.0);
  std::free(buffer);
  return image;
}

platform::Image OXAImageHelper::convertBitmapRGB8ToUIImage(const char* buffer, int width,
                                                           int height) {
  if (buffer == nullptr) return platform::Image();
  const float scale = static_cast<float>(platform::settings::ScreenScale());
  return DrawIntoNewImage(buffer, width, height, platform::AlphaInfo::kNoneSkipLast, scale);
}

platform::Image OXAImageHelper::convertBitmapRGBA8ToUIImage2(const char* buffer, int width,
                                                             int height) {
  return platform::Image::WithBitmap(platform::Bitmap::Wrap(
      buffer, width, height, static_cast<size_t>(width > 0 ? width : 0) * 4,
      platform::AlphaInfo::kNoneSkipLast));
}

char* OXAImageHelper::processPixelBuffer(platform::PixelBuffer* pixelBuffer) {
  if (pixelBuffer == nullptr) return nullptr;
  pixelBuffer->Lock();
  const size_t bytes = pixelBuffer->data_size();
  char* copy = static_cast<char*>(Allocate(bytes));
  if (copy != nullptr && bytes > 0) std::memcpy(copy, pixelBuffer->base_address(), bytes);
  pixelBuffer->Unlock();
  return copy;
}

}  // namespace ios
}  // namespace vyzel
