// The action-liveness flags of one face, read from the facade's record of
// eleven integers (blink, the two eye states, mouth opening, mouth state,
// turns left and right, the last yaw, head raised and lowered, the last
// pitch, in this order). Every property is zero or false after construction.
#ifndef VYZEL_IOS_VYZEL_LIVENESSSTATE_HPP_
#define VYZEL_IOS_VYZEL_LIVENESSSTATE_HPP_

#include <cstddef>
#include <cstdint>

namespace vyzel {
namespace ios {

class LivenessState {
 public:
  static constexpr size_t kRecordSize = 11;

  // Sets the eleven properties from a record in the order above: a flag
  // takes the integer's truth value, a state or angle the integer itself.
  // A null record or one shorter than kRecordSize leaves the state as it is.
  void setFromRecord(const int* record, size_t count);

  bool isLiveEye() const { return isLiveEye_; }
  void setIsLiveEye(bool v) { isLiveEye_ = v; }
  int64_t leftEyeStatus() const { return leftEyeStatus_; }
  void setLeftEyeStatus(int64_t v) { leftEyeStatus_ = v; }
  int64_t rightEyeStatus() const { return rightEyeStatus_; }
  void setRightEyeStatus(int64_t v) { rightEyeStatus_ = v; }
  bool isLiveMouth() const { return isLiveMouth_; }
  void setIsLiveMouth(bool v) { isLiveMouth_ = v; }
  int64_t mouthStatus() const { return mouthStatus_; }
  void setMouthStatus(int64_t v) { mouthStatus_ = v; }
  bool isLiveYawLeft() const { return isLiveYawLeft_; }
  void setIsLiveYawLeft(bool v) { isLiveYawLeft_ = v; }
  bool isLiveYawRight() const { return isLiveYawRight_; }
  void setIsLiveYawRight(bool v) { isLiveYawRight_ = v; }
  int64_t yawAngles() const { return yawAngles_; }
  void setYawAngles(int64_t v) { yawAngles_ = v; }
  bool isLivePitchUp() const { return isLivePitchUp_; }
  void setIsLivePitchUp(bool v) { isLivePitchUp_ = v; }
  bool isLivePitchDown() const { return isLivePitchDown_; }
  void setIsLivePitchDown(bool v) { isLivePitchDown_ = v; }
  int64_t pitchAngles() const { return pitchAngles_; }
  void setPitchAngles(int64_t v) { pitchAngles_ = v; }

 private:
  bool isLiveEye_ = false;
  int64_t leftEyeStatus_ = 0;
  int64_t rightEyeStatus_ = 0;
  bool isLiveMouth_ = false;
  int64_t mouthStatus_ = 0;
  bool isLiveYawLeft_ = false;
  bool isLiveYawRight_ = false;
  int64_t yawAngles_ = 0;
  bool isLivePitchUp_ = false;
  bool isLivePitchDown_ = false;
  int64_t pitchAngles_ = 0;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_VYZEL_LIVENESSSTATE_HPP_
