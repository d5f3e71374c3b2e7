// Conversions between the platform's images and the bridge pixel buffer:
// rows x cols pixels of 8-bit R, G, B, A, colours premultiplied by alpha,
// rows top to bottom with no padding, in a plain malloc block that whoever
// receives it releases with free. The core takes it as image format 1.
//
// Ownership, per method:
// - convertUIImageToBitmapRGBA8: the caller frees the returned buffer.
// - newBitmapRGBA8ContextFromImage: the caller deletes the context and
//   frees its memory (context->data()).
// - convertBitmapRGBA8ToUIImage: takes the buffer over and frees it on
//   every path, failures included.
// - convertBitmapRGB8ToUIImage: never frees; the caller keeps the buffer.
// - convertBitmapRGBA8ToUIImage2: wraps the buffer without a copy; the
//   caller keeps it alive as long as the image and frees it afterwards.
// - processPixelBuffer: the caller frees the returned copy.
// A buffer handed to these methods must hold 4 x width x height bytes.
#ifndef VYZEL_IOS_UTILS_OXAIMAGEHELPER_HPP_
#define VYZEL_IOS_UTILS_OXAIMAGEHELPER_HPP_

#include <cstddef>
#include <memory>

#include "platform/image.hpp"
#include "platform/pixel_buffer.hpp"

namespace vyzel {
namespace ios {

class OXAImageHelper {
 public:
  // The image's pixels as a new buffer with rows = height and cols = width
  // of its bitmap, in memory order whatever the image's orientation; NULL,
  // with rows and cols untouched, when there is nothing to draw.
  static char* convertUIImageToBitmapRGBA8(const platform::Image& image, int* rows, int* cols);
  // A zero-filled premultiplied RGBA context over a new malloc block of the
  // image's size; NULL (logged) when none can be made.
  static std::unique_ptr<platform::BitmapContext> newBitmapRGBA8ContextFromImage(
      const platform::Bitmap* image);
  // An image of scale 1, orientation up, with a copy of the pixels.
  static platform::Image convertBitmapRGBA8ToUIImage(char* buffer, int width, int height);
  // The same with the fourth byte ignored and the screen scale setting.
  static platform::Image convertBitmapRGB8ToUIImage(const char* buffer, int width, int height);
  // An image over the buffer itself (fourth byte ignored).
  static platform::Image convertBitmapRGBA8ToUIImage2(const char* buffer, int width, int height);
  // A copy of the frame buffer's bytes; NULL for no buffer or no memory.
  static char* processPixelBuffer(platform::PixelBuffer* pixelBuffer);

  // Test hook: the allocator of every pixel block above (null restores
  // malloc), so that tests reach the out-of-memory paths.
  using Allocator = void* (*)(size_t);
  static void setAllocatorForTesting(Allocator allocator);
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_UTILS_OXAIMAGEHELPER_HPP_
