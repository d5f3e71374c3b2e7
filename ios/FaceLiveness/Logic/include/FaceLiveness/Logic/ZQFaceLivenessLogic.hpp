// The guided action-liveness capture: every camera frame of a run goes
// through VyzelManager's liveness path; the logic checks where the face is
// in the preview, turns the tracker's frame code into prompts, announces
// the current action with a sound, waits until the liveness state shows it
// done, keeps one frame for it and, once every action of the run is done,
// hands back the best face images. It times the run out and sends one
// statistics record per run.
//
// Time is read from the platform clock, chance from the platform random
// source and sounds from the platform sound system, so a run can be
// scripted without sleeping (platform/clock.hpp, random.hpp, sound.hpp).
//
// A run always has actions: a run that was given no list after reset takes
// the kept liveActionList again, or draws kDefaultActionCount actions when
// none was ever set, and success (code 0) comes only after every action of
// the run was seen done. An empty list never counts as a passed check.
#ifndef VYZEL_IOS_FACELIVENESS_LOGIC_ZQFACELIVENESSLOGIC_HPP_
#define VYZEL_IOS_FACELIVENESS_LOGIC_ZQFACELIVENESSLOGIC_HPP_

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
#include "Vyzel/LivenessState.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"
#include "platform/sound.hpp"

namespace vyzel {
namespace ios {

// The actions a run asks for.
enum LivenessActionType : int64_t {
  LivenessActionBlink = 0,
  LivenessActionOpenMouth = 1,
  LivenessActionTurnRight = 2,
  LivenessActionTurnLeft = 3,
  LivenessActionHeadUp = 4,
  LivenessActionHeadDown = 5,
  LivenessActionHeadYaw = 6,  // a turn either way
  LivenessActionNone = 7,
};

// The codes the host's block receives.
enum LivenessRemindCode : int64_t {
  LivenessRemindSuccess = 0,  // every action done; comes with the images
  LivenessRemindHeadUp = 1,
  LivenessRemindHeadDown = 2,
  LivenessRemindTurnRight = 3,
  LivenessRemindTurnLeft = 4,
  LivenessRemindLightUp = 5,
  LivenessRemindNoFace = 6,
  LivenessRemindCropTaken = 7,
  LivenessRemindLastCropTaken = 8,
  LivenessRemindStayStill = 9,
  LivenessRemindLeftEyeOcclusion = 10,
  LivenessRemindRightEyeOcclusion = 11,
  LivenessRemindNoseOcclusion = 12,
  LivenessRemindMouthOcclusion = 13,
  LivenessRemindLeftFaceOcclusion = 14,
  LivenessRemindRightFaceOcclusion = 15,
  LivenessRemindChinOcclusion = 16,
  LivenessRemindMoveFurther = 17,
  LivenessRemindMoveCloser = 18,
  LivenessRemindMoveFace = 19,  // also the run's first frame
  LivenessRemindActionBlink = 20,  // 20 + LivenessActionType: action announced
  LivenessRemindActionOpenMouth = 21,
  LivenessRemindActionTurnRight = 22,
  LivenessRemindActionTurnLeft = 23,
  LivenessRemindActionHeadUp = 24,
  LivenessRemindActionHeadDown = 25,
  LivenessRemindActionHeadYaw = 26,
  LivenessRemindActionDone = 27,
  LivenessRemindTimeout = 36,
  LivenessRemindFaceAccepted = 37,
};

// What one action asks for and how it is announced and kept.
struct LivenessActionInfo {
  int64_t announceCode;
  const char* sound;     // in the sound bundle, type "mp3"
  const char* imageKey;  // in the result images
  bool setsTurnLeft, setsTurnRight, setsTurnUp, setsTurnDown;
  // Whether the state shows the action done.
  bool (*done)(const LivenessState& state);
};

// The table of the seven actions; null outside 0..6.
const LivenessActionInfo* LivenessActionInfoFor(int64_t action);
// The meaning of a remind code in words ("" for an unknown code).
const char* LivenessRemindCodeMeaning(int64_t code);
// The prompt key counted in the statistics record for a prompt code ("" for
// a code that is no prompt).
const char* LivenessPromptKey(int64_t code);

// The result images of a run as Base64 JPEG texts (quality 0.9, lines of 64
// characters): "bestImage" the tracker's registration crops, and under each
// completed action's image key the whole frame on which it was first seen
// done.
struct LivenessImages {
  std::optional<std::vector<std::string>> bestImage;
  std::map<std::string, std::string> actionImages;
  bool hasKey(const std::string& key) const {
    return key == "bestImage" ? bestImage.has_value() : actionImages.count(key) != 0;
  }
};

// The host's block: the images (null but on success) and the remind code.
using LivenessRemindCompletion =
    std::function<void(const LivenessImages* images, int64_t remindCode)>;

class ZQFaceLivenessLogic {
 public:
  // A count outside 1..7 becomes this one.
  static constexpr int64_t kDefaultActionCount = 3;
  // Seconds: frames further apart clear the per-frame tracking state.
  static constexpr double kFrameGap = ZQFaceCaptureState::kFrameGap;
  // Seconds a new prompt holds the next one back.
  static constexpr double kPromptThrottle = 0.3;
  // Seconds after which an announced action is played again, and a
  // repeated prompt's time refreshed.
  static constexpr double kReplayInterval = ZQFaceCaptureState::kPromptRefresh;
  // The preview is inset by this on every side for the size check.
  static constexpr double kPreviewInset = 130;
  static constexpr const char* kSoundBundleName = ZQFaceSoundPlayer::kSoundBundleName;
  static constexpr const char* kSoundType = "mp3";
  static constexpr double kJpegQuality = ZQImageUtil::kJpegQuality;

  // How a frame reaches the tracker: VyzelManager's liveness path unless a
  // test gives scripted results.
  using FrameSource =
      std::function<void(const platform::Image& image, const LivenessCompletion& completion)>;
  // The tracker's current registration crops (the shared FaceVerifier's
  // regImages unless a test gives its own).
  using RegImagesSource = std::function<std::optional<std::vector<platform::Image>>()>;

  static ZQFaceLivenessLogic& sharedInstance();

  // An empty function goes back to the default.
  void setFrameSource(FrameSource source);
  void setRegImagesSource(RegImagesSource source);

  // One camera frame of the run, with the host's preview and detect
  // rectangles.
  void livenessStratrgyWithImage(const platform::Image& image, const platform::Rect& previewRect,
                                 const platform::Rect& detectRect,
                                 const LivenessRemindCompletion& completionHandler);

  // The run's actions: a non-empty list as given (in order or at random),
  // else numberOfLiveness distinct random actions (3 for a count outside
  // 1..7).
  void livenesswithList(const std::optional<std::vector<int64_t>>& list, bool order,
                        int64_t numberOfLiveness);
  void livenessWithList(const std::vector<int64_t>& list, bool order);
  void livenessWithNumOfActions(int64_t count);

  // The steps of a frame, public as the flow's interface.
  void livenessDetect(const platform::Image& image, int64_t liveAction,
                      const LivenessState* liveState);
  void livenessManage(const platform::Image& image, int64_t remindCode, int64_t liveAction,
                      const LivenessState* liveState, const std::string& resourceName,
                      const std::string& resourceType, const std::string& imageKey);
  void liveImageSave(const platform::Image& image, int64_t liveAction,
                     const std::string& imageKey);
  void singleLivenessFinished();
  void remindControlWithRemindCode(uint64_t remindCode, const std::string& remindString);
  void timeoutManage();
  void resetFaceAbility();
  void playSoundWithResource(const std::string& name, const std::string& type);
  void playerStop();
  void logUploadingRequest();

  // The tracker forgets its faces before a run.
  void startInitial();
  // Prepares the next run (the kept action list and order stay).
  void reset();
  // Forgets the run's actions and images.
  void resetState();

  // State, for the host and for tests.
  double lastFrameTime() const { return state_.lastFrameTime(); }
  bool notFirstLoad() const { return notFirstLoad_; }
  const platform::SoundPlayer* player() const { return sound_.player(); }
  uint64_t lastRemind() const { return state_.lastRemind(); }
  double lastRemindTime() const { return state_.lastRemindTime(); }
  const platform::Rect& maxRect() const { return maxRect_; }
  const platform::Rect& minRect() const { return minRect_; }
  double timeoutTime() const { return state_.timeoutTime(); }
  int64_t noFaceCount() const { return state_.noFaceCount(); }
  const LivenessRemindCompletion& livenessCompletion() const { return livenessCompletion_; }
  const platform::Json& logDictionary() const { return state_.record().logDictionary(); }
  const platform::Json& msgDict() const { return state_.record().msgDict(); }
  const LivenessImages& liveImgs() const { return liveImgs_; }
  int64_t maxFaceId() const { return state_.maxFaceId(); }
  bool startRequeat() const { return state_.record().startRequeat(); }
  const std::optional<std::vector<int64_t>>& liveActionList() const { return liveActionList_; }
  const std::vector<int64_t>& currentLiveList() const { return currentLiveList_; }
  int64_t currentLiveAction() const { return currentLiveAction_; }
  bool livenessStatus() const { return livenessStatus_; }
  // Also clears livenessGet.
  void setLivenessStatus(bool status) {
    livenessStatus_ = status;
    livenessGet_ = false;
  }
  bool livenessGet() const { return livenessGet_; }
  bool turnLeftFlag() const { return turnLeftFlag_; }
  bool turnRightFlag() const { return turnRightFlag_; }
  bool turnUpFlag() const { return turnUpFlag_; }
  bool turnDownFlag() const { return turnDownFlag_; }
  bool byOrder() const { return byOrder_; }
  bool enableSound() const { return enableSound_; }
  void setEnableSound(bool enable) { enableSound_ = enable; }

 private:
  ZQFaceLivenessLogic();

  bool playerIdle() const { return sound_.idle(); }
  bool throttled() const { return state_.heldBack(kPromptThrottle); }
  void call(const LivenessImages* images, int64_t code) const {
    ZQFaceCaptureState::callBlock(livenessCompletion_, images, code);
  }
  // Gives a run that has no actions its actions (the kept list, or a draw).
  void armRun();
  // Every action of the run was seen done and finished.
  bool runComplete() const;
  void deliverImages();
  // The position and size check; true when the frame ends there (a prompt,
  // or one held back by the throttle).
  bool checkPosition(const platform::Image& image, const platform::Rect& previewRect,
                     const platform::Rect& detectRect);
  void codeStep(int64_t code, const platform::Image& image, const LivenessState* state);
  void throttledPrompt(int64_t code);
  void setActionList(std::vector<int64_t> list);

  FrameSource frameSource_;
  RegImagesSource regImagesSource_;
  bool notFirstLoad_ = false;
  ZQFaceSoundPlayer sound_;
  ZQFaceCaptureState state_;
  platform::Rect maxRect_;
  platform::Rect minRect_;
  LivenessRemindCompletion livenessCompletion_;
  LivenessImages liveImgs_;
  std::optional<std::vector<int64_t>> liveActionList_;
  std::vector<int64_t> currentLiveList_;
  int64_t currentLiveAction_ = LivenessActionNone;
  bool livenessStatus_ = false;
  bool livenessGet_ = false;
  bool turnLeftFlag_ = false;
  bool turnRightFlag_ = false;
  bool turnUpFlag_ = false;
  bool turnDownFlag_ = false;
  bool byOrder_ = false;
  bool enableSound_ = true;
  // The actions the current run must see done (empty until the run has
  // its list) and the ones finished in it.
  std::vector<int64_t> runActions_;
  std::vector<int64_t> finishedActions_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_FACELIVENESS_LOGIC_ZQFACELIVENESSLOGIC_HPP_
