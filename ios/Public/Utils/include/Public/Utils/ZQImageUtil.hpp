// Square face crops cut from a frame, for the capture framework's running
// crop list, and the Base64 JPEG text in which the capture flows hand
// images to the host.
#ifndef VYZEL_IOS_PUBLIC_UTILS_ZQIMAGEUTIL_HPP_
#define VYZEL_IOS_PUBLIC_UTILS_ZQIMAGEUTIL_HPP_

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class ZQImageUtil {
 public:
  // The square around the landmarks' box: side d = the box width (its
  // height is not used), with a margin of d on every side, narrowed to the
  // room left between the box and the nearest image edge, so the square
  // reaches that edge at most. Worked in single precision on the image's
  // pixels (landmarks are in pixel coordinates of its bitmap), cut as the
  // platform cuts images: the rectangle made integral, then clipped to the
  // bitmap. A new image of scale 1 with a copy of the pixels; an empty
  // image when there is no square to cut (no image, no points, a box
  // without width, or a square that holds no pixel of the image).
  static platform::Image cropSquareImage(const platform::Image& image,
                                         const std::vector<platform::Point>& faceShape);

  // The capture flows' result images are JPEG at this quality.
  static constexpr double kJpegQuality = 0.9;
  // The image as JPEG at kJpegQuality, in Base64 with lines of 64
  // characters. No value (and a line in the log) for an image that cannot
  // be written, such as an empty one.
  static std::optional<std::string> base64Jpeg(const platform::Image& image);
  // base64Jpeg of each image, in order; images that cannot be written are
  // left out rather than handed on as holes in the list.
  static std::vector<std::string> base64Jpegs(const std::vector<platform::Image>& images);
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_UTILS_ZQIMAGEUTIL_HPP_
