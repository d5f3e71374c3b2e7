/*
 * Takes the extent of a person's landmarks in one pass over the points, then stretches that box
 * upwards.
 */
#include "Public/Utils/ZQFaceQualityUtil.hpp"

#include <algorithm>

namespace vyzel {
namespace ios {

platform::Rect ZQFaceQualityUtil::getFaceRect(const ZQFacePerson* person) {
  if (person == nullptr || person->landMarks().empty()) return platform::ZeroRect();
  const std::vector<platform::Point>& points = person->landMarks();
  double minX = points[0].x, maxX = points[0].x;
  double minY = points[0].y, maxY = points[0].y;
  for (const platform::Point& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // The height grows by the raise as well, otherwise the bottom edge would move up too: landmarks
  // from y 200 to 380 give y 150 and height 230, still ending at 380.
  return platform::MakeRect(minX, minY - kForeheadRaise, maxX - minX,
                            (maxY - minY) + kForeheadRaise);
}

}  // namespace ios
}  // namespace vyzel
