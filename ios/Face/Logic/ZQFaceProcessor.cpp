#include "Face/Logic/ZQFaceProcessor.hpp"

namespace vyzel {
namespace ios {

ZQFaceProcessor& ZQFaceProcessor::sharedInstance() {
  static ZQFaceProcessor* instance = new ZQFaceProcessor();  // lives for the process
  return *instance;
}

void ZQFaceProcessor::reset() {
  trackingTargets_.clear();
  missedTarget_.clear();
}

void ZQFaceProcessor::process(const Face* face) { faceProcess(face); }

void ZQFaceProcessor::faceProcess(const Face* face) {
  static const Face kNoFace;
  const Face& f = face != nullptr ? *face : kNoFace;
  missedTarget_.clear();

  // A weak face is reported as missed, yet it still gets a target below: a
  // fresh one, so nothing of the face it may have been confused with stays.
  if (f.score < kMissedScore) {
    missedTarget_.push_back(f.faceId);
    trackingTargets_.erase(f.faceId);
  }

  std::shared_ptr<Target>& target = trackingTargets_[f.faceId];
  if (target == nullptr) target = std::make_shared<Target>();
  target->setRect(f.faceRect);
  target->setLandMarks(f.landMarks);
  target->setScore(f.score);
  target->setHeadPose(f.headPose);

  // Only the face of this frame stays a target.
  for (auto it = trackingTargets_.begin(); it != trackingTargets_.end();) {
    if (it->first == f.faceId) {
      ++it;
    } else {
      missedTarget_.push_back(it->first);
      it = trackingTargets_.erase(it);
    }
  }
}

}  // namespace ios
}  // namespace vyzel
