// The per-frame result of the capture framework: the first tracked face of
// a frame (FaceInfo), the codes the detect, liveness and tracking paths hand
// on, and the completion types of those paths. ZQVyzelLogic produces these
// and VyzelManager passes them on; VyzelManager.hpp includes this header, so
// its users see the same names.
#ifndef VYZEL_IOS_FACE_LOGIC_FACEINFO_HPP_
#define VYZEL_IOS_FACE_LOGIC_FACEINFO_HPP_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Vyzel/LivenessState.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

// The first tracked face of a frame, as the capture framework hands it on.
// Not the tracker's box record of the same name (that one lives outside
// this namespace).
class FaceInfo {
 public:
  const platform::Rect& faceRect() const { return faceRect_; }
  void setFaceRect(const platform::Rect& v) { faceRect_ = v; }
  int64_t faceId() const { return faceId_; }
  void setFaceId(int64_t v) { faceId_ = v; }
  // nullopt when the tracked face has no landmarks.
  const std::optional<std::vector<platform::Point>>& landMarks() const { return landMarks_; }
  void setLandMarks(std::optional<std::vector<platform::Point>> v) { landMarks_ = std::move(v); }
  double score() const { return score_; }
  void setScore(double v) { score_ = v; }
  const std::optional<std::vector<float>>& headPose() const { return headPose_; }
  void setHeadPose(std::optional<std::vector<float>> v) { headPose_ = std::move(v); }
  // The tracker's registration crops; nullopt on the paths that have none.
  const std::optional<std::vector<platform::Image>>& cropImages() const { return cropImages_; }
  void setCropImages(std::optional<std::vector<platform::Image>> v) { cropImages_ = std::move(v); }
  // The manager's running crop list itself (shared, so it keeps growing
  // with later frames), or null.
  const std::shared_ptr<std::vector<platform::Image>>& cropFaces() const { return cropFaces_; }
  void setCropFaces(std::shared_ptr<std::vector<platform::Image>> v) { cropFaces_ = std::move(v); }

 private:
  platform::Rect faceRect_;
  int64_t faceId_ = 0;
  std::optional<std::vector<platform::Point>> landMarks_;
  double score_ = 0;
  std::optional<std::vector<float>> headPose_;
  std::optional<std::vector<platform::Image>> cropImages_;
  std::shared_ptr<std::vector<platform::Image>> cropFaces_;
};

// Frame result codes of the detect and liveness paths are the tracker's
// registration codes (0-17) plus this one.
constexpr int64_t kFrameResultFailure = 26;

// Codes of the tracking path.
enum TrackResultCode : int64_t {
  TrackResultAccepted = 0,
  TrackResultBlurred = 1,
  TrackResultTooDark = 2,
  TrackResultNoFace = 3,
  TrackResultLeftEyeOccluded = 4,
  TrackResultRightEyeOccluded = 5,
  TrackResultNoseOccluded = 6,
  TrackResultMouthOccluded = 7,
  TrackResultLeftContourOccluded = 8,
  TrackResultRightContourOccluded = 9,
  TrackResultChinOccluded = 10,
};

using DetectCompletion = std::function<void(std::shared_ptr<FaceInfo> info, int64_t code)>;
using LivenessCompletion = std::function<void(
    std::shared_ptr<FaceInfo> info, std::shared_ptr<LivenessState> state, int64_t code)>;
using TrackCompletion = std::function<void(std::shared_ptr<FaceInfo> info, int64_t code)>;

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACE_LOGIC_FACEINFO_HPP_
