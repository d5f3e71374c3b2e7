// The guided face capture behind OXAFaceDetectionManager. Every camera frame
// runs through VyzelManager; the result feeds the shared per-frame tracking
// state (Face/Logic), the largest face is checked against the host's
// preview, and the frame code becomes a DetectRemindCode for the host's
// block. Prompts are throttled, frames without a face are counted, the start
// and success sounds come from the sound bundle, a repeated prompt times the
// run out, and the run's statistics record is sent once.
//
// Timing, all on the platform clock (platform/clock.hpp):
// - a frame more than kFrameGap after the previous one starts with an empty
//   tracking state;
// - after a prompt the flow stays silent for kPromptInterval; a prompt that
//   repeats is then reported on every frame, and every kPromptRefresh its
//   time is renewed, which again holds prompts back for kPromptInterval;
// - the time-out (VyzelManager's conditionTimeout) is tested only when the
//   same prompt repeats, and every new prompt restarts it;
// - success waits until the last sound has finished playing.
//
// Everything runs on the caller's thread; the blocks are called from inside
// the frame call. One stream of frames at a time: nothing here locks.
#ifndef VYZEL_IOS_FACEDETECTION_LOGIC_ZQFACEDETECTIONLOGIC_HPP_
#define VYZEL_IOS_FACEDETECTION_LOGIC_ZQFACEDETECTIONLOGIC_HPP_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Face/Manager/VyzelManager.hpp"
#include "Public/Common/ZQFaceCaptureState.hpp"
#include "Public/Common/ZQFaceSoundPlayer.hpp"
#include "Public/Utils/ZQImageUtil.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"
#include "platform/json.hpp"
#include "platform/sound.hpp"

namespace vyzel {
namespace ios {

// What the host's detection block receives. The prompt codes carry the key
// under which the statistics record counts them (ZQFaceDetectionLogic::
// remindKey).
enum DetectRemindCode : int64_t {
  DetectRemindSuccess = 0,        // comes with the images dictionary
  DetectRemindHeadUp = 1,         // pitch above the limit
  DetectRemindHeadDown = 2,       // pitch below the negative limit
  DetectRemindTurnRight = 3,      // yaw above the limit
  DetectRemindTurnLeft = 4,       // yaw below the negative limit
  DetectRemindLightUp = 5,        // too dark
  DetectRemindNoFace = 6,         // prompted as 19
  DetectRemindCropTaken = 7,      // a registration crop was taken
  DetectRemindLastCropTaken = 8,  // the last registration crop was taken
  DetectRemindStayStill = 9,      // blurred
  DetectRemindLeftEyeOccluded = 10,
  DetectRemindRightEyeOccluded = 11,
  DetectRemindNoseOccluded = 12,
  DetectRemindMouthOccluded = 13,
  DetectRemindLeftFaceOccluded = 14,
  DetectRemindRightFaceOccluded = 15,
  DetectRemindChinOccluded = 16,
  DetectRemindMoveFurther = 17,  // outside the preview and taller than it
  DetectRemindMoveCloser = 18,   // inside the preview but too small
  DetectRemindMoveFace = 19,     // outside the preview
  DetectRemindTimeout = 28,
  DetectRemindFaceAccepted = 29,  // before success, or waiting for the next crop
};

class ZQFaceDetectionLogic {
 public:
  // The result images: key kBestImageKey, a list of Base64 JPEG texts.
  using LiveImages = std::map<std::string, std::vector<std::string>>;
  // (face or null, images or nullopt, DetectRemindCode).
  using DetectionCompletion = std::function<void(std::shared_ptr<FaceInfo> info,
                                                 std::optional<LiveImages> images, int64_t code)>;
  // (face or null, TrackResultCode).
  using TrackDetectCompletion = std::function<void(std::shared_ptr<FaceInfo> info, int64_t code)>;

  // The one per-frame call into the capture manager, for each entry. An
  // empty member goes to VyzelManager::sharedInstance(); tests put scripted
  // results in its place.
  struct FrameSource {
    std::function<void(const platform::Image& image, const DetectCompletion& completion)> detect;
    std::function<void(const platform::Image& image, int64_t maxFaceCount,
                       const TrackCompletion& completion)>
        track;
  };

  static constexpr const char* kSoundBundleName = ZQFaceSoundPlayer::kSoundBundleName;
  static constexpr const char* kBestImageKey = "bestImage";
  static constexpr double kFrameGap = ZQFaceCaptureState::kFrameGap;            // seconds
  static constexpr double kPromptInterval = 0.6;                                // seconds
  static constexpr double kPromptRefresh = ZQFaceCaptureState::kPromptRefresh;  // seconds
  static constexpr double kPreviewInset = 115;  // points on every side
  static constexpr double kJpegQuality = ZQImageUtil::kJpegQuality;

  static ZQFaceDetectionLogic& sharedInstance();

  void setFrameSource(FrameSource source) { frameSource_ = std::move(source); }

  // One frame of the detection run. isRreturnOriginalValue picks the result
  // images: the square crops of the frames (cropFaces) when set, else the
  // tracker's registration crops (cropImages). The run's first frame only
  // plays the start sound and is not analysed.
  void detectStratrgyWithImage(const platform::Image& image, const platform::Rect& previewRect,
                               const platform::Rect& detectRect, bool isRreturnOriginalValue,
                               const DetectionCompletion& completionHandler);
  // One frame of the tracking entry: VyzelManager's quality-graded tracking
  // path, TrackResultCode values handed on, no position check. Its prompts
  // time out through the detection block, when one is set.
  void trackDetectStratrgyWithImage(const platform::Image& image, int64_t withMaxFaceCount,
                                    const TrackDetectCompletion& completionHandler);

  // The steps of a frame, in the order the entries run them.
  //
  // Frame gap and the record's start time.
  void checkDate();
  // On the run's first frame: the start sound, prompt 19 as the last one,
  // the prompt and time-out clocks started. True when this was that frame,
  // which then goes no further.
  bool firstLoad();
  // The largest person's face against the preview: 0 passed (or no face to
  // check), 17, 18 or 19 prompted, -1 held back by the throttle.
  int64_t checkImageRectExpectationWithImage(const platform::Image& image,
                                             const platform::Rect& previewRect,
                                             const platform::Rect& detectRect,
                                             const std::shared_ptr<FaceInfo>& faceInfo);
  // The frame code as VyzelManager's detect path gives it.
  void checkResultCode(int64_t code, const std::shared_ptr<FaceInfo>& faceInfo,
                       bool isReturnOriginal);
  // The TrackResultCode of the tracking entry.
  void checkMutiTraceWithCode(int64_t code, const std::shared_ptr<FaceInfo>& withInfo,
                              const platform::Image& withImage);
  // Bookkeeping of a prompt that has been reported: a new prompt restarts
  // the prompt and time-out clocks and is counted; a repeated one renews
  // its time every kPromptRefresh and tests the time-out.
  void remindControlWithRemindCode(uint64_t code, const std::string& remindString);
  void timeoutManage();
  // Empties the persons table and the processor's targets.
  void resetFaceAbility();

  // Plays name.type from the sound bundle in the main bundle, at volume 0
  // when sound is disabled. A file that is not there plays nothing and
  // keeps the previous player.
  void playSoundWithResource(const std::string& name, const std::string& ofType);
  void playerStop();

  // Prepares the next run: prompt and time-out clocks restarted, no-face
  // count 0, images and statistics emptied, the first frame to come treated
  // as the run's first again, last prompt 6, player stopped, detection block
  // dropped. Kept: maxFaceId, lastFrameTime, the tracking handler, the
  // tracking state, enableSound.
  void reset();
  // Sends the run's statistics record, once per run.
  void logUploadingRequest();

  // The statistics key of a prompt code (1-6, 9-19), or null for the codes
  // that are no prompt (ZQFaceCaptureState::promptKey).
  static const char* remindKey(int64_t code) { return ZQFaceCaptureState::promptKey(code); }

  const DetectionCompletion& detectCompletion() const { return detectCompletion_; }
  const TrackDetectCompletion& trackDetectCompletion() const { return trackDetectCompletion_; }
  double lastFrameTime() const { return state_.lastFrameTime(); }
  bool notFirstLoad() const { return notFirstLoad_; }
  const platform::SoundPlayer* player() const { return sound_.player(); }
  // No player, or one that has finished.
  bool playerIdle() const { return sound_.idle(); }
  uint64_t lastRemind() const { return state_.lastRemind(); }
  double lastRemindTime() const { return state_.lastRemindTime(); }
  const platform::Rect& maxRect() const { return maxRect_; }
  const platform::Rect& minRect() const { return minRect_; }
  double timeoutTime() const { return state_.timeoutTime(); }
  int64_t noFaceCount() const { return state_.noFaceCount(); }
  const platform::Json& logDictionary() const { return state_.record().logDictionary(); }
  const platform::Json& msgDict() const { return state_.record().msgDict(); }
  const LiveImages& liveImgs() const { return liveImgs_; }
  int64_t maxFaceId() const { return state_.maxFaceId(); }
  bool startRequeat() const { return state_.record().startRequeat(); }
  bool enableSound() const { return enableSound_; }
  void setEnableSound(bool enable) { enableSound_ = enable; }

 private:
  ZQFaceDetectionLogic() = default;

  // Prompts are held back for kPromptInterval after the last one.
  bool promptHeldBack() const { return state_.heldBack(kPromptInterval); }
  // remindControlWithRemindCode with the code's own key.
  void remind(int64_t code);
  void succeed(const std::shared_ptr<FaceInfo>& info, bool isReturnOriginal);
  void callDetection(const std::shared_ptr<FaceInfo>& info, std::optional<LiveImages> images,
                     int64_t code) {
    ZQFaceCaptureState::callBlock(detectCompletion_, info, std::move(images), code);
  }

  FrameSource frameSource_;
  DetectionCompletion detectCompletion_;
  TrackDetectCompletion trackDetectCompletion_;
  bool notFirstLoad_ = false;
  ZQFaceSoundPlayer sound_;
  ZQFaceCaptureState state_;
  platform::Rect maxRect_;
  platform::Rect minRect_;
  LiveImages liveImgs_;
  bool enableSound_ = false;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACEDETECTION_LOGIC_ZQFACEDETECTIONLOGIC_HPP_
