// One tracked face as the bridge hands it out: the tracker's record turned
// into platform values (a square face rectangle in doubles, landmarks as
// points, the registration crops' landmarks and digests).
#ifndef VYZEL_IOS_VYZEL_TRACKEDFACEINFOMODEL_HPP_
#define VYZEL_IOS_VYZEL_TRACKEDFACEINFOMODEL_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class TrackedFaceInfoModel {
 public:
  const platform::Rect& faceRect() const { return faceRect_; }
  void setFaceRect(const platform::Rect& v) { faceRect_ = v; }
  int64_t faceId() const { return faceId_; }
  void setFaceId(int64_t v) { faceId_ = v; }
  double score() const { return score_; }
  void setScore(double v) { score_ = v; }
  bool isDetect() const { return isDetect_; }
  void setIsDetect(bool v) { isDetect_ = v; }
  int64_t angle() const { return angle_; }
  void setAngle(int64_t v) { angle_ = v; }
  double conf() const { return conf_; }
  void setConf(double v) { conf_ = v; }
  // nullopt when the tracked face has no landmarks.
  const std::optional<std::vector<platform::Point>>& landMarks() const { return landMarks_; }
  void setLandMarks(std::optional<std::vector<platform::Point>> v) { landMarks_ = std::move(v); }
  const std::optional<std::vector<float>>& headPose() const { return headPose_; }
  void setHeadPose(std::optional<std::vector<float>> v) { headPose_ = std::move(v); }
  const std::optional<std::vector<int>>& isLive() const { return isLive_; }
  void setIsLive(std::optional<std::vector<int>> v) { isLive_ = std::move(v); }
  // Declared for the host; nothing in the system sets it.
  const std::optional<std::vector<platform::Image>>& regImage() const { return regImage_; }
  void setRegImage(std::optional<std::vector<platform::Image>> v) { regImage_ = std::move(v); }
  const std::optional<std::vector<std::vector<int64_t>>>& regLandmarks() const {
    return regLandmarks_;
  }
  void setRegLandmarks(std::optional<std::vector<std::vector<int64_t>>> v) {
    regLandmarks_ = std::move(v);
  }
  const std::optional<std::vector<std::string>>& imgDigest() const { return imgDigest_; }
  void setImgDigest(std::optional<std::vector<std::string>> v) { imgDigest_ = std::move(v); }

 private:
  platform::Rect faceRect_;
  int64_t faceId_ = 0;
  double score_ = 0;
  bool isDetect_ = false;
  int64_t angle_ = 0;
  double conf_ = 0;
  std::optional<std::vector<platform::Point>> landMarks_;
  std::optional<std::vector<float>> headPose_;
  std::optional<std::vector<int>> isLive_;
  std::optional<std::vector<platform::Image>> regImage_;
  std::optional<std::vector<std::vector<int64_t>>> regLandmarks_;
  std::optional<std::vector<std::string>> imgDigest_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_VYZEL_TRACKEDFACEINFOMODEL_HPP_
