// What the host entries of the two capture flows (OXAFaceDetectionManager,
// OXAFaceLivenessManager) have alike: the sound switch they hand to their
// flow, and the start of a run.
#ifndef VYZEL_IOS_PUBLIC_COMMON_ZQFACECAPTUREENTRY_HPP_
#define VYZEL_IOS_PUBLIC_COMMON_ZQFACECAPTUREENTRY_HPP_

namespace vyzel {
namespace ios {

class ZQFaceCaptureEntry {
 public:
  // Sounds audible; when off they play at volume 0 (the flow still waits
  // for them to end). On from the start.
  bool enableSound() const { return enableSound_; }
  void setEnableSound(bool enable) { enableSound_ = enable; }

  // The tracker forgets its faces before a run.
  void startInitial();

 protected:
  ZQFaceCaptureEntry() = default;
  ~ZQFaceCaptureEntry() = default;

 private:
  bool enableSound_ = true;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_COMMON_ZQFACECAPTUREENTRY_HPP_
