// Mapping from the frame image into the host's preview, and the device's
// model name for the statistics record.
#ifndef VYZEL_IOS_PUBLIC_UTILS_ZQFACEUTIL_HPP_
#define VYZEL_IOS_PUBLIC_UTILS_ZQFACEUTIL_HPP_

#include <string>

#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class ZQFaceUtil {
 public:
  // A point of the image (in points, as the image is shown) in the
  // coordinates of the detect rectangle, where the host shows the frame
  // scaled to fill it (aspect fill, centred, the overflow cut off): with
  // s = max(dw / iw, dh / ih), (px * s + (dw - iw * s) / 2,
  // py * s + (dh - ih * s) / 2). Only the detect rectangle's size matters,
  // not its origin. An empty image has no scale: the point comes back as it
  // is.
  static platform::Point convertPointFrom(const platform::Point& point,
                                          const platform::Image& image,
                                          const platform::Rect& detectRect);
  // The rectangle's origin and far corner (of its standardised form)
  // mapped as points; the null rectangle stays null.
  static platform::Rect convertRectFrom(const platform::Rect& rect, const platform::Image& image,
                                        const platform::Rect& detectRect);

  // The device's model name ("iPhone 7"), or its machine identifier when
  // the name table does not know it.
  static std::string iphoneType();
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_UTILS_ZQFACEUTIL_HPP_
