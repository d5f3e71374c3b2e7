// The face box the capture flows check against the preview.
#ifndef VYZEL_IOS_PUBLIC_UTILS_ZQFACEQUALITYUTIL_HPP_
#define VYZEL_IOS_PUBLIC_UTILS_ZQFACEQUALITYUTIL_HPP_

#include "Face/Logic/ZQFaceTrackingPerson.hpp"
#include "platform/geometry.hpp"

namespace vyzel {
namespace ios {

class ZQFaceQualityUtil {
 public:
  // The box around the person's landmarks with its top raised by
  // kForeheadRaise points, so that the forehead, which the landmarks do not
  // reach, counts towards the face's place and size: (minX, minY - 50,
  // maxX - minX, maxY - minY + 50) in image coordinates. The zero rectangle
  // for a null person or one without landmarks.
  static platform::Rect getFaceRect(const ZQFacePerson* person);

  static constexpr double kForeheadRaise = 50;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_UTILS_ZQFACEQUALITYUTIL_HPP_
