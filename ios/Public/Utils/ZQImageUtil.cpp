/*
 * Cuts a square out of a frame around a set of points, and turns images into Base64 text by way of
 * JPEG. Failure is reported by value, as an empty image or an empty optional, and the list
 * conversion relies on the latter to skip entries.
 */
#include "Public/Utils/ZQImageUtil.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/base64.hpp"
#include "platform/jpeg.hpp"
#include "platform/log.hpp"

namespace vyzel {
namespace ios {

platform::Image ZQImageUtil::cropSquareImage(const platform::Image& image,
                                             const std::vector<platform::Point>& faceShape) {
  if (image.empty() || faceShape.empty()) return platform::Image();
  const platform::Bitmap& bitmap = *image.bitmap();
  float minX = 10000, minY = 10000, maxX = 0, maxY = 0;
  for (const platform::Point& p : faceShape) {
    const float x = static_cast<float>(p.x);
    const float y = static_cast<float>(p.y);
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  const float d = maxX - minX;
  // The smallest of the four gaps limits the margin. In a 640 x 480 frame, a box with x 200 to 300
  // and y 40 to 180 has d = 100 and room 40, so the side is 180 and the square starts at (160, 0).
  const float room = std::min({minX, minY, static_cast<float>(bitmap.width()) - maxX,
                               static_cast<float>(bitmap.height()) - maxY});
  // Room is negative when the box crosses an edge, and the square then gets narrower than the box:
  // x 560 to 660 in a 640 wide frame gives m = -20 and a side of 60 starting at x 580, which ends
  // exactly at 640.
  const float m = room < d ? room : d;
  const float side = d + 2 * m;
  const float x = minX - m;
  const float y = minY - m;
  // A negative side would be read as the same square mirrored about its
  // corner: a face box far outside the frame is no face to cut.
  if (!(d > 0) || !(side > 0) || !std::isfinite(side) || !std::isfinite(x) ||
      !std::isfinite(y)) {
    return platform::Image();
  }
  std::shared_ptr<const platform::Bitmap> crop =
      platform::CropBitmap(bitmap, platform::MakeRect(x, y, side, side));
  return platform::Image::WithBitmap(std::move(crop));
}

std::optional<std::string> ZQImageUtil::base64Jpeg(const platform::Image& image) {
  std::optional<std::vector<uint8_t>> jpeg =
      image.empty() ? std::nullopt : platform::EncodeJpeg(image, kJpegQuality);
  if (!jpeg) {
    platform::Log("capture: an image could not be encoded as JPEG");
    return std::nullopt;
  }
  return platform::Base64Encode(*jpeg, platform::Base64Options::Lines64());
}

std::vector<std::string> ZQImageUtil::base64Jpegs(const std::vector<platform::Image>& images) {
  std::vector<std::string> texts;
  for (const platform::Image& image : images) {
    // Skipped images close the gap, so an index in the result need not match the index in the
    // input.
    if (std::optional<std::string> text = base64Jpeg(image)) texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace ios
}  // namespace vyzel
