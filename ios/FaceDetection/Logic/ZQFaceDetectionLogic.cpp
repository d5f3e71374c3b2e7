#include "FaceDetection/Logic/ZQFaceDetectionLogic.hpp"

#include <utility>

#include "Face/Logic/ZQFaceProcessor.hpp"
#include "Face/Logic/ZQFaceTrackingPerson.hpp"
#include "Public/Utils/ZQFaceQualityUtil.hpp"
#include "Public/Utils/ZQFaceUtil.hpp"
#include "platform/base64.hpp"
#include "platform/bundle.hpp"
#include "platform/clock.hpp"
#include "platform/jpeg.hpp"

namespace vyzel {
namespace ios {
namespace {

double Now() { return platform::CurrentClock().Now(); }

}  // namespace

ZQFaceDetectionLogic& ZQFaceDetectionLogic::sharedInstance() {
  static ZQFaceDetectionLogic* instance = new ZQFaceDetectionLogic();  // lives for the process
  return *instance;
}

const char* ZQFaceDetectionLogic::remindKey(int64_t code) {
  switch (code) {
    case DetectRemindHeadUp: return "headUp";
    case DetectRemindHeadDown: return "headDown";
    case DetectRemindTurnRight: return "turnRight";
    case DetectRemindTurnLeft: return "turnLeft";
    case DetectRemindLightUp: return "lightUp";
    case DetectRemindStayStill: return "stayStill";
    case DetectRemindLeftEyeOccluded: return "leftEyeOccusion";
    case DetectRemindRightEyeOccluded: return "rightEyeOccusion";
    case DetectRemindNoseOccluded: return "noseOcclusion";
    case DetectRemindMouthOccluded: return "mouthOccusion";
    case DetectRemindLeftFaceOccluded: return "leftFaceOccusion";
    case DetectRemindRightFaceOccluded: return "rightFaceOccusion";
    case DetectRemindChinOccluded: return "chinOccusion";
    case DetectRemindMoveFurther: return "moveFurther";
    case DetectRemindMoveCloser: return "moveCloser";
    case DetectRemindMoveFace: return "moveface";
    default: return nullptr;
  }
}

void ZQFaceDetectionLogic::detectStratrgyWithImage(const platform::Image& image,
                                                   const platform::Rect& previewRect,
                                                   const platform::Rect& detectRect,
                                                   bool isRreturnOriginalValue,
                                                   const DetectionCompletion& completionHandler) {
  detectCompletion_ = completionHandler;
  checkDate();
  if (firstLoad()) return;

  DetectCompletion onResult = [this, image, previewRect, detectRect, isRreturnOriginalValue](
                                  std::shared_ptr<FaceInfo> info, int64_t code) {
    feedTrackingState(info.get());
    if (checkImageRectExpectationWithImage(image, previewRect, detectRect, info) != 0) return;
    checkResultCode(code, info, isRreturnOriginalValue);
  };
  if (frameSource_.detect) {
    frameSource_.detect(image, onResult);
  } else {
    VyzelManager::sharedInstance().detectWithImage(image, onResult);
  }
}

void ZQFaceDetectionLogic::trackDetectStratrgyWithImage(
    const platform::Image& image, int64_t withMaxFaceCount,
    const TrackDetectCompletion& completionHandler) {
  trackDetectCompletion_ = completionHandler;
  checkDate();
  if (firstLoad()) return;

  TrackCompletion onResult = [this, image](std::shared_ptr<FaceInfo> info, int64_t code) {
    feedTrackingState(info.get());
    checkMutiTraceWithCode(code, info, image);
  };
  if (frameSource_.track) {
    frameSource_.track(image, withMaxFaceCount, onResult);
  } else {
    VyzelManager::sharedInstance().trackDetectWithImage(image, withMaxFaceCount, onResult);
  }
}

void ZQFaceDetectionLogic::feedTrackingState(const FaceInfo* info) {
  ZQFaceProcessor& processor = ZQFaceProcessor::sharedInstance();
  if (info == nullptr) {
    processor.process(nullptr);
  } else {
    ZQFaceProcessor::Face face;
    face.faceId = info->faceId();
    face.faceRect = info->faceRect();
    if (info->landMarks()) face.landMarks = *info->landMarks();
    face.score = info->score();
    if (info->headPose()) face.headPose.assign(info->headPose()->begin(), info->headPose()->end());
    processor.process(&face);
  }
  ZQFaceTrackingPerson::sharedInstance().updateState();
}

void ZQFaceDetectionLogic::checkDate() {
  const double now = Now();
  record_.noteStart();
  if (now - lastFrameTime_ > kFrameGap) resetFaceAbility();
  lastFrameTime_ = now;
}

bool ZQFaceDetectionLogic::firstLoad() {
  if (notFirstLoad_) return false;
  playSoundWithResource("moveface", "mp3");
  // The start sound is the "moveface" prompt: the run begins as if it had
  // just been given, so the time-out counts from here.
  lastRemind_ = DetectRemindMoveFace;
  const double now = Now();
  lastRemindTime_ = now;
  timeoutTime_ = now;
  notFirstLoad_ = true;
  return true;
}

bool ZQFaceDetectionLogic::promptHeldBack() const {
  return Now() - lastRemindTime_ < kPromptInterval;
}

bool ZQFaceDetectionLogic::playerIdle() const {
  return player_ == nullptr || !player_->isPlaying();
}

int64_t ZQFaceDetectionLogic::checkImageRectExpectationWithImage(
    const platform::Image& image, const platform::Rect& previewRect,
    const platform::Rect& detectRect, const std::shared_ptr<FaceInfo>& faceInfo) {
  const ZQFaceTrackingPerson::Persons& persons = ZQFaceTrackingPerson::sharedInstance().persons();
  double largest = 0;
  for (const auto& entry : persons) {
    if (entry.second == nullptr) continue;
    const platform::Rect bound = entry.second->boundRect();
    const double area = platform::Width(bound) * platform::Height(bound);
    if (area > largest) {
      largest = area;
      maxFaceId_ = entry.second->pid();
    }
  }

  maxRect_ = previewRect;
  minRect_ = platform::MakeRect(previewRect.origin.x + kPreviewInset,
                                previewRect.origin.y + kPreviewInset,
                                previewRect.size.width - 2 * kPreviewInset,
                                previewRect.size.height - 2 * kPreviewInset);

  const auto found = persons.find(maxFaceId_);
  if (found == persons.end() || found->second == nullptr) return 0;
  const platform::Rect faceRect = ZQFaceQualityUtil::getFaceRect(found->second.get());
  if (platform::Equal(faceRect, platform::ZeroRect())) return 0;
  const platform::Rect shown = ZQFaceUtil::convertRectFrom(faceRect, image, detectRect);

  if (platform::Contains(previewRect, shown)) {
    if (platform::Width(shown) < minRect_.size.width) {
      if (promptHeldBack()) return -1;
      callDetection(faceInfo, std::nullopt, DetectRemindMoveCloser);
      remind(DetectRemindMoveCloser);
      return DetectRemindMoveCloser;
    }
    record_.noteFaceSize(faceRect);
    return 0;
  }

  if (promptHeldBack()) return -1;
  const int64_t code = platform::Height(shown) > platform::Height(previewRect)
                           ? DetectRemindMoveFurther
                           : DetectRemindMoveFace;
  callDetection(faceInfo, std::nullopt, code);
  remind(code);
  return code;
}

void ZQFaceDetectionLogic::checkResultCode(int64_t code, const std::shared_ptr<FaceInfo>& faceInfo,
                                           bool isReturnOriginal) {
  if (code == 0) {
    if (playerIdle()) succeed(faceInfo, isReturnOriginal);
    return;
  }
  const bool prompt = (code >= 1 && code <= 17);
  if (!prompt || promptHeldBack()) return;

  switch (code) {
    case 6:
      // A single frame without a face is usually a blink of the tracker;
      // only a run of them is worth a prompt.
      if (noFaceCount_ > 4) {
        callDetection(faceInfo, std::nullopt, DetectRemindNoFace);
        remind(DetectRemindMoveFace);
      } else {
        ++noFaceCount_;
      }
      return;
    case 7:
      callDetection(faceInfo, std::nullopt, DetectRemindFaceAccepted);
      return;
    case 8:
      callDetection(faceInfo, std::nullopt, DetectRemindCropTaken);
      return;
    case 9:
      callDetection(faceInfo, std::nullopt, DetectRemindLastCropTaken);
      return;
    case 10:
      callDetection(faceInfo, std::nullopt, DetectRemindStayStill);
      remind(DetectRemindStayStill);
      return;
    default: {
      // 1 to 5 keep their value; the occlusion codes 11 to 17 move down by one.
      const int64_t remindCode = code <= 5 ? code : code - 1;
      callDetection(faceInfo, std::nullopt, remindCode);
      remind(remindCode);
      return;
    }
  }
}

void ZQFaceDetectionLogic::succeed(const std::shared_ptr<FaceInfo>& info, bool isReturnOriginal) {
  callDetection(info, std::nullopt, DetectRemindFaceAccepted);
  record_.noteFirstFace();
  noFaceCount_ = 0;

  if (liveImgs_.find(kBestImageKey) == liveImgs_.end()) {
    std::vector<platform::Image> images;
    if (info != nullptr) {
      if (isReturnOriginal) {
        if (info->cropFaces()) images = *info->cropFaces();
      } else if (info->cropImages()) {
        images = *info->cropImages();
      }
    }
    std::vector<std::string> texts;
    for (const platform::Image& image : images) {
      // An image that cannot be written (an empty one) is left out rather
      // than handed on as a hole in the list.
      std::optional<std::vector<uint8_t>> jpeg = platform::EncodeJpeg(image, kJpegQuality);
      if (!jpeg) continue;
      texts.push_back(platform::Base64Encode(*jpeg, platform::Base64Options::Lines64()));
    }
    // Kept for the rest of the run; with nothing to keep, a later success
    // tries again.
    if (!texts.empty()) liveImgs_[kBestImageKey] = std::move(texts);
  }

  playSoundWithResource("ding", "mp3");
  callDetection(info, liveImgs_, DetectRemindSuccess);
  record_.setFinish(1);
  logUploadingRequest();
}

void ZQFaceDetectionLogic::checkMutiTraceWithCode(int64_t code,
                                                  const std::shared_ptr<FaceInfo>& withInfo,
                                                  const platform::Image& /*withImage*/) {
  if (code == TrackResultAccepted) {
    if (playerIdle()) callTrackDetection(withInfo, TrackResultAccepted);
    return;
  }
  if (code < TrackResultBlurred || code > TrackResultChinOccluded || promptHeldBack()) return;

  callTrackDetection(nullptr, code);
  int64_t remindCode;
  switch (code) {
    case TrackResultBlurred: remindCode = DetectRemindStayStill; break;
    case TrackResultTooDark: remindCode = DetectRemindLightUp; break;
    case TrackResultNoFace: remindCode = DetectRemindMoveFace; break;
    default: remindCode = code + 6; break;  // the seven occlusion regions, 10 to 16
  }
  remind(remindCode);
}

void ZQFaceDetectionLogic::remind(int64_t code) {
  const char* key = remindKey(code);
  remindControlWithRemindCode(static_cast<uint64_t>(code), key != nullptr ? key : "");
}

void ZQFaceDetectionLogic::remindControlWithRemindCode(uint64_t code,
                                                       const std::string& remindString) {
  const double now = Now();
  if (code == lastRemind_) {
    if (now - lastRemindTime_ >= kPromptRefresh) lastRemindTime_ = now;
    timeoutManage();
    return;
  }
  lastRemind_ = code;
  lastRemindTime_ = now;
  timeoutTime_ = now;
  record_.countPrompt(remindString);
}

void ZQFaceDetectionLogic::timeoutManage() {
  const double now = Now();
  if (now - timeoutTime_ < VyzelManager::sharedInstance().conditionTimeout()) return;
  if (!detectCompletion_) return;
  callDetection(nullptr, std::nullopt, DetectRemindTimeout);
  timeoutTime_ = now;
  record_.setFinish(0);
  logUploadingRequest();
}

void ZQFaceDetectionLogic::resetFaceAbility() {
  ZQFaceTrackingPerson::sharedInstance().persons().clear();
  ZQFaceProcessor::sharedInstance().reset();
}

void ZQFaceDetectionLogic::playSoundWithResource(const std::string& name,
                                                 const std::string& ofType) {
  const std::optional<platform::Bundle> main = platform::Bundle::Main();
  if (!main) return;
  const std::optional<std::string> bundlePath = main->PathForResource(kSoundBundleName);
  if (!bundlePath) return;
  const std::optional<platform::Bundle> sounds = platform::Bundle::WithPath(*bundlePath);
  if (!sounds) return;
  const std::optional<std::string> file = sounds->PathForResource(name, ofType);
  if (!file) return;

  // The new player takes the place of the old one, which ends it, even when
  // the file turns out not to be playable.
  player_ = platform::CurrentSoundSystem().CreatePlayer(*file);
  if (player_ == nullptr) return;
  if (!enableSound_) player_->setVolume(0);
  player_->prepareToPlay();
  player_->play();
}

void ZQFaceDetectionLogic::playerStop() {
  if (player_ != nullptr) player_->stop();
  player_.reset();
}

void ZQFaceDetectionLogic::reset() {
  const double now = Now();
  timeoutTime_ = now;
  lastRemindTime_ = now;
  noFaceCount_ = 0;
  liveImgs_.clear();
  notFirstLoad_ = false;
  lastRemind_ = DetectRemindNoFace;
  playerStop();
  detectCompletion_ = nullptr;
  record_.reset();
}

void ZQFaceDetectionLogic::logUploadingRequest() { record_.logUploadingRequest(); }

void ZQFaceDetectionLogic::callDetection(const std::shared_ptr<FaceInfo>& info,
                                         std::optional<LiveImages> images, int64_t code) {
  // A copy, so that a host that resets the flow from inside its block does
  // not destroy the block while it runs.
  const DetectionCompletion block = detectCompletion_;
  if (block) block(info, std::move(images), code);
}

void ZQFaceDetectionLogic::callTrackDetection(const std::shared_ptr<FaceInfo>& info,
                                              int64_t code) {
  const TrackDetectCompletion block = trackDetectCompletion_;
  if (block) block(info, code);
}

}  // namespace ios
}  // namespace vyzel
