// The capture flows' own view of the tracked face, kept from one frame
// result to the next: one target per face id. The flows feed every frame
// result into process, then rebuild the person table from the targets
// (ZQFaceTrackingPerson.hpp).
#ifndef VYZEL_IOS_FACE_LOGIC_ZQFACEPROCESSOR_HPP_
#define VYZEL_IOS_FACE_LOGIC_ZQFACEPROCESSOR_HPP_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Face/Logic/ZQFaceTrackingPerson.hpp"
#include "platform/geometry.hpp"

namespace vyzel {
namespace ios {

class ZQFaceProcessor {
 public:
  // What process reads of a frame's FaceInfo: its face id, face rectangle,
  // landmarks (image coordinates), score and head pose. No landmarks and
  // no pose are empty lists.
  struct Face {
    int64_t faceId = 0;
    platform::Rect faceRect;
    std::vector<platform::Point> landMarks;
    double score = 0;
    std::vector<double> headPose;
  };

  // Faces scored below this are listed as missed, and their target starts
  // afresh.
  static constexpr double kMissedScore = 0.7;

  static ZQFaceProcessor& sharedInstance();

  // Forgets every target and every missed id.
  void reset();

  // One frame result; a null face (a frame without one) counts as face id
  // 0 with score 0, a zero rectangle and no landmarks or pose. Afterwards
  // the targets hold exactly one entry, for the frame's face id, and
  // missedTarget lists the ids dropped by this call.
  void process(const Face* face);
  // The body of process.
  void faceProcess(const Face* face);

  const std::map<int64_t, std::shared_ptr<Target>>& trackingTargets() const {
    return trackingTargets_;
  }
  const std::vector<int64_t>& missedTarget() const { return missedTarget_; }

 private:
  ZQFaceProcessor() = default;

  std::map<int64_t, std::shared_ptr<Target>> trackingTargets_;
  std::vector<int64_t> missedTarget_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACE_LOGIC_ZQFACEPROCESSOR_HPP_
