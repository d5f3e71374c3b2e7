// The per-frame facade over the shared tracking bridge (FaceVerifier): one
// camera frame in, the tracker's frame code turned into the code the
// capture framework hands on, and the first tracked face packed into a
// FaceInfo. Class methods only; every completion is called at most once,
// before the method returns, or not at all (an empty function is never
// called).
#ifndef VYZEL_IOS_FACE_LOGIC_ZQVYZELLOGIC_HPP_
#define VYZEL_IOS_FACE_LOGIC_ZQVYZELLOGIC_HPP_

#include <cstdint>
#include <memory>
#include <vector>

#include "Face/Logic/FaceInfo.hpp"
#include "Vyzel/TrackedFaceInfoModel.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class ZQVyzelLogic {
 public:
  // The action type the paths pass to the bridge's registration step.
  static constexpr int kActionType = 3;

  // Liveness verification off, one registration step; codes 0, 8 and 9
  // come with the first tracked face and its registration crops.
  static void detectWithImage(const platform::Image& image, const DetectCompletion& completion);
  // Liveness verification on (the tracker feeds its action-liveness
  // window), one registration step; code 0 also carries the liveness state.
  static void livenessWithImage(const platform::Image& image, const LivenessCompletion& completion);
  // Tracking without registration crops, at most one face whatever the
  // count passed, then the face's image quality graded into a
  // TrackResultCode.
  static void trackMutiDetectWithImage(const platform::Image& image, int64_t withMaxFaceCount,
                                       const TrackCompletion& completion);

  // How a path answers one tracker frame code.
  enum class FrameReply {
    kSilent,         // the completion is not called
    kCode,           // (nil, code)
    kFailure,        // (nil, kFrameResultFailure)
    kFace,           // (face, code) with a tracked face; not called without one
    kFaceOrFailure,  // (face, code) with a tracked face; (nil, failure) without
  };
  static FrameReply detectReply(int frameCode);
  static FrameReply livenessReply(int frameCode);

  // The tracking path's grading of a face's quality: the first of the seven
  // occlusion regions above 0.5 (left eye, right eye, nose, mouth, left
  // contour, right contour, chin: 4 to 10), else blurred above 0.5 (1),
  // else too dark at 39 or below (2), else accepted (0). Regions the list
  // does not hold count as not occluded.
  static int64_t trackResultCode(double bluriness, int64_t illum,
                                 const std::vector<float>& occlusion);

  // A FaceInfo with the face's rectangle, id, landmarks, score and head
  // pose; no registration crops and no square crops.
  static std::shared_ptr<FaceInfo> faceInfoWithTrackedFace(const TrackedFaceInfoModel& face);

  static constexpr double kOccludedRatio = 0.5;
  static constexpr double kBlurredValue = 0.5;
  static constexpr int64_t kDarkIllumination = 39;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACE_LOGIC_ZQVYZELLOGIC_HPP_
