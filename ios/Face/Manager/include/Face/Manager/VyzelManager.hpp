// The capture framework's configuration and per-frame entry. Settings go
// straight through to the shared FaceVerifier; each frame runs through
// ZQVyzelLogic, and the manager adds its running list of square face crops
// to the result. Everything runs on the caller's thread: a completion is
// called at most once, before the method that received it returns.
#ifndef VYZEL_IOS_FACE_MANAGER_VYZELMANAGER_HPP_
#define VYZEL_IOS_FACE_MANAGER_VYZELMANAGER_HPP_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Face/Logic/FaceInfo.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class VyzelManager {
 public:
  // The one instance; created on first use, living for the process.
  static VyzelManager& sharedInstance();
  // Runs the initialiser again on the one instance: time-out back to 10 s,
  // a new empty crop list.
  void init();

  // Settings, forwarded to the shared FaceVerifier (none kept here).
  void setMinFaceSize(int64_t size);
  void setCropFaceSizeWidth(double width);
  void setNotFaceThreshold(double thr);
  void setOccluThreshold(double thr);
  void setIllumThreshold(int64_t thr);
  void setBlurThreshold(double thr);
  void setEulurAngleThrPitch(int64_t pitch, int64_t yaw, int64_t roll);
  void setIsCheckQuality(bool check);
  void setMaxCropImageNum(int64_t num);
  void clearTrackedFaces();

  double conditionTimeout() const { return conditionTimeout_; }
  void setConditionTimeout(double seconds) { conditionTimeout_ = seconds; }
  const std::shared_ptr<std::vector<platform::Image>>& cropFases() const { return cropFases_; }
  platform::Image getUncropImage() const { return platform::Image(); }
  static std::string getVersion();

  // Per-frame entries.
  void detectWithImage(const platform::Image& image, const DetectCompletion& completion);
  void livenessWithImage(const platform::Image& image, const LivenessCompletion& completion);
  void trackDetectWithImage(const platform::Image& image, int64_t withMaxFaceCount,
                            const TrackCompletion& completion);

 private:
  VyzelManager();
  // The crop-list step of the detect and liveness paths for a frame whose
  // result carries a face: restart the list when the face holds exactly one
  // registration crop, append the frame's square crop, hand the list on.
  void addSquareCrop(const platform::Image& image, FaceInfo& info);
  double conditionTimeout_ = 10.0;
  std::shared_ptr<std::vector<platform::Image>> cropFases_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACE_MANAGER_VYZELMANAGER_HPP_
