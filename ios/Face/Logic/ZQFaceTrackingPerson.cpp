#include "Face/Logic/ZQFaceTrackingPerson.hpp"

#include <algorithm>

#include "Face/Logic/ZQFaceProcessor.hpp"
#include "platform/clock.hpp"

namespace vyzel {
namespace ios {

platform::Rect ZQFacePerson::boundRect() const {
  if (platform::IsNull(rect_) || platform::Equal(rect_, platform::ZeroRect())) return rect_;
  const double x = rect_.origin.x, y = rect_.origin.y;
  const double w = rect_.size.width, h = rect_.size.height;
  return platform::MakeRect(std::max(0.0, x - w / 2), std::max(0.0, y - h / 2), 2 * w, 2 * h);
}

ZQFaceTrackingPerson& ZQFaceTrackingPerson::sharedInstance() {
  static ZQFaceTrackingPerson* instance = new ZQFaceTrackingPerson();  // lives for the process
  return *instance;
}

void ZQFaceTrackingPerson::updateState() {
  const double now = platform::CurrentClock().Now();
  persons_.clear();
  for (const auto& entry : ZQFaceProcessor::sharedInstance().trackingTargets()) {
    // An id of -1 names no face and gets no person.
    if (entry.first == -1) continue;
    const Target& target = *entry.second;
    auto person = std::make_shared<ZQFacePerson>();
    person->setPid(entry.first);
    person->setStartDate(now);
    person->setRect(target.rect());
    person->setPointsCount(static_cast<int64_t>(target.landMarks().size()));
    person->setLandMarks(target.landMarks());
    person->setHeadPose(target.headPose());
    persons_[entry.first] = std::move(person);
  }
}

}  // namespace ios
}  // namespace vyzel
