// JPEG files through libjpeg-turbo. Encoding writes the colour bytes as they
// are: a premultiplied pixel is the colour over black, which is what a JPEG
// of a translucent image shows. An image is written upright (its
// orientation applied to the pixels), so the file shows what the image
// shows with no orientation tag; a bare bitmap goes out in memory order.
#ifndef VYZEL_PLATFORM_JPEG_HPP_
#define VYZEL_PLATFORM_JPEG_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image.hpp"

namespace vyzel {
namespace platform {

// quality in 0..1 as the platform takes it (0.9 is libjpeg's 90), clamped;
// 4:2:0 chroma. No value when the encoder fails.
std::optional<std::vector<uint8_t>> EncodeJpeg(const Bitmap& bitmap, double quality);
std::optional<std::vector<uint8_t>> EncodeJpeg(const Image& image, double quality);

// The pixels of a JPEG file (opaque, alpha byte 255), or null for data that
// is not a whole JPEG of at most kMaxBitmapSide on each side.
std::shared_ptr<const Bitmap> DecodeJpeg(const uint8_t* data, size_t length);
// The same as an image of scale 1, orientation up; empty on failure.
Image DecodeJpegImage(const uint8_t* data, size_t length);

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_JPEG_HPP_
