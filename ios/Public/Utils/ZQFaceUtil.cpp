/*
 * Maps image coordinates into the preview with one scale and one centring shift, so shapes keep
 * their proportions. Rectangles go through the point mapping corner by corner and therefore follow
 * the same formula.
 */
#include "Public/Utils/ZQFaceUtil.hpp"

#include <algorithm>

#include "platform/device.hpp"

namespace vyzel {
namespace ios {

platform::Point ZQFaceUtil::convertPointFrom(const platform::Point& point,
                                             const platform::Image& image,
                                             const platform::Rect& detectRect) {
  const platform::Size is = image.size();
  // The negated test also catches a NaN side, which would otherwise spoil the scale.
  if (!(is.width > 0 && is.height > 0)) return point;
  const double dw = detectRect.size.width, dh = detectRect.size.height;
  // The larger ratio fills both directions. A 100 x 200 image in a 300 x 300 rectangle gives s =
  // max(3, 1.5) = 3 and a vertical shift of (300 - 600) / 2 = -150, so the image's centre (50,
  // 100) lands on (150, 150).
  const double s = std::max(dw / is.width, dh / is.height);
  return platform::MakePoint(point.x * s + (dw - is.width * s) / 2,
                             point.y * s + (dh - is.height * s) / 2);
}

platform::Rect ZQFaceUtil::convertRectFrom(const platform::Rect& rect,
                                           const platform::Image& image,
                                           const platform::Rect& detectRect) {
  if (platform::IsNull(rect)) return rect;
  const platform::Rect r = platform::Standardize(rect);
  const platform::Point origin = convertPointFrom(r.origin, image, detectRect);
  const platform::Point corner = convertPointFrom(
      platform::MakePoint(platform::MaxX(r), platform::MaxY(r)), image, detectRect);
  return platform::MakeRect(origin.x, origin.y, corner.x - origin.x, corner.y - origin.y);
}

std::string ZQFaceUtil::iphoneType() { return platform::ModelName(platform::MachineName()); }

}  // namespace ios
}  // namespace vyzel
