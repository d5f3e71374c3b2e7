/*
 * Turns camera frames into guidance codes for a face-capture run. A frame first passes the
 * start-time and frame-gap bookkeeping and then goes to the capture source, whose callback feeds
 * the tracking state before anything is judged. A prompt goes to the host's block first and is
 * booked in state_ afterwards, where a repeated one can lead to the time-out. The detection and
 * tracking entries share state_, the first-frame flag and the sounds, but each has its own block.
 * After reset, the next frame of either entry starts a new run.
 */
#include "FaceDetection/Logic/ZQFaceDetectionLogic.hpp"

#include <utility>

namespace vyzel {
namespace ios {

ZQFaceDetectionLogic& ZQFaceDetectionLogic::sharedInstance() {
  static ZQFaceDetectionLogic* instance = new ZQFaceDetectionLogic();  // lives for the process
  return *instance;
}

void ZQFaceDetectionLogic::detectStratrgyWithImage(const platform::Image& image,
                                                   const platform::Rect& previewRect,
                                                   const platform::Rect& detectRect,
                                                   bool isRreturnOriginalValue,
                                                   const DetectionCompletion& completionHandler) {
  // Stored before any step runs, because prompts, success and the time-out all report through the
  // member, not the argument.
  detectCompletion_ = completionHandler;
  checkDate();
  if (firstLoad()) return;

  DetectCompletion onResult = [this, image, previewRect, detectRect, isRreturnOriginalValue](
                                  std::shared_ptr<FaceInfo> info, int64_t code) {
    // Must come before the position check, which asks state_ for the largest face and uses info
    // only to pass it on to the block.
    ZQFaceCaptureState::feedTrackingState(info.get());
    // Any non-zero answer ends the frame, -1 included: a face out of place cannot succeed just
    // because its prompt was held back.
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
    ZQFaceCaptureState::feedTrackingState(info.get());
    checkMutiTraceWithCode(code, info, image);
  };
  if (frameSource_.track) {
    frameSource_.track(image, withMaxFaceCount, onResult);
  } else {
    VyzelManager::sharedInstance().trackDetectWithImage(image, withMaxFaceCount, onResult);
  }
}

void ZQFaceDetectionLogic::checkDate() {
  state_.record().noteStart();
  state_.checkFrameGap();
}

bool ZQFaceDetectionLogic::firstLoad() {
  // Both entries share this flag, so whichever is called first in a run uses up the starting
  // frame.
  if (notFirstLoad_) return false;
  playSoundWithResource("moveface", "mp3");
  // The start sound is the "moveface" prompt: the run begins as if it had
  // just been given, so the time-out counts from here.
  state_.restartWith(DetectRemindMoveFace);
  notFirstLoad_ = true;
  return true;
}

int64_t ZQFaceDetectionLogic::checkImageRectExpectationWithImage(
    const platform::Image& image, const platform::Rect& previewRect,
    const platform::Rect& detectRect, const std::shared_ptr<FaceInfo>& faceInfo) {
  const std::optional<ZQFaceCaptureState::PreviewFace> face =
      state_.largestFace(image, detectRect);

  // Both rectangles are set even without a face, so maxRect() and minRect() follow the last
  // checked frame. Only the width of minRect_ is tested: a preview 375 wide leaves 375 - 2 * 115 =
  // 145, so a face shown 140 wide gets prompt 18.
  maxRect_ = previewRect;
  minRect_ = platform::MakeRect(previewRect.origin.x + kPreviewInset,
                                previewRect.origin.y + kPreviewInset,
                                previewRect.size.width - 2 * kPreviewInset,
                                previewRect.size.height - 2 * kPreviewInset);

  if (!face) return 0;
  const platform::Rect& shown = face->shown;

  if (platform::Contains(previewRect, shown)) {
    if (platform::Width(shown) < minRect_.size.width) {
      if (promptHeldBack()) return -1;
      callDetection(faceInfo, std::nullopt, DetectRemindMoveCloser);
      remind(DetectRemindMoveCloser);
      return DetectRemindMoveCloser;
    }
    state_.record().noteFaceSize(face->faceRect);
    return 0;
  }

  if (promptHeldBack()) return -1;
  // Height alone decides between the two: in a preview 400 high, a face shown 450 high gets 17,
  // while one 200 high that sticks out at the side gets 19.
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
    // While a sound is playing, an accepted frame is dropped without a report; a later one has to
    // bring the success.
    if (playerIdle()) succeed(faceInfo, isReturnOriginal);
    return;
  }
  const bool prompt = (code >= 1 && code <= 17);
  // The throttle covers codes 7 to 9 too, so a crop message that falls into the silent interval is
  // dropped, not delayed.
  if (!prompt || promptHeldBack()) return;

  switch (code) {
    case 6:
      // A single frame without a face is usually a blink of the tracker;
      // only a run of them is worth a prompt.
      if (state_.noFaceDue()) {
        // The host is told 6, but the prompt is booked as 19, the one the run starts with. A run
        // that never sees a face therefore keeps repeating the same prompt and can time out.
        callDetection(faceInfo, std::nullopt, DetectRemindNoFace);
        remind(DetectRemindMoveFace);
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
      // Code 3 stays 3, while 11 becomes 10 (left eye) and 17 becomes 16 (chin).
      callDetection(faceInfo, std::nullopt, remindCode);
      remind(remindCode);
      return;
    }
  }
}

void ZQFaceDetectionLogic::succeed(const std::shared_ptr<FaceInfo>& info, bool isReturnOriginal) {
  callDetection(info, std::nullopt, DetectRemindFaceAccepted);
  state_.record().noteFirstFace();
  state_.faceSeen();

  // The first success that yields images fixes them for the run, so isReturnOriginal has no effect
  // once the list is stored.
  if (liveImgs_.find(kBestImageKey) == liveImgs_.end()) {
    std::vector<platform::Image> images;
    if (info != nullptr) {
      if (isReturnOriginal) {
        if (info->cropFaces()) images = *info->cropFaces();
      } else if (info->cropImages()) {
        images = *info->cropImages();
      }
    }
    std::vector<std::string> texts = ZQImageUtil::base64Jpegs(images);
    // Kept for the rest of the run; with nothing to keep, a later success
    // tries again.
    if (!texts.empty()) liveImgs_[kBestImageKey] = std::move(texts);
  }

  playSoundWithResource("ding", "mp3");
  // The images are passed as a copy, so a reset from inside the block does not empty what the host
  // was given.
  callDetection(info, liveImgs_, DetectRemindSuccess);
  state_.record().setFinish(1);
  logUploadingRequest();
}

void ZQFaceDetectionLogic::checkMutiTraceWithCode(int64_t code,
                                                  const std::shared_ptr<FaceInfo>& withInfo,
                                                  const platform::Image& /*withImage*/) {
  if (code == TrackResultAccepted) {
    if (playerIdle()) {
      ZQFaceCaptureState::callBlock(trackDetectCompletion_, withInfo,
                                    int64_t{TrackResultAccepted});
    }
    return;
  }
  // The host gets the tracking code itself with a null face; the remind code worked out below
  // serves only the bookkeeping.
  if (code < TrackResultBlurred || code > TrackResultChinOccluded || promptHeldBack()) return;

  ZQFaceCaptureState::callBlock(trackDetectCompletion_, nullptr, code);
  int64_t remindCode;
  switch (code) {
    case TrackResultBlurred: remindCode = DetectRemindStayStill; break;
    case TrackResultTooDark: remindCode = DetectRemindLightUp; break;
    case TrackResultNoFace: remindCode = DetectRemindMoveFace; break;
    // Region code 4 gives 4 + 6 = 10 (left eye) and region code 10 gives 16 (chin).
    default: remindCode = code + 6; break;  // the seven occlusion regions, 10 to 16
  }
  remind(remindCode);
}

void ZQFaceDetectionLogic::remind(int64_t code) {
  // A code without a key gives null, and a std::string must not be built from a null pointer.
  const char* key = remindKey(code);
  remindControlWithRemindCode(static_cast<uint64_t>(code), key != nullptr ? key : "");
}

void ZQFaceDetectionLogic::remindControlWithRemindCode(uint64_t code,
                                                       const std::string& remindString) {
  if (state_.remind(code, remindString)) timeoutManage();
}

void ZQFaceDetectionLogic::timeoutManage() {
  if (!state_.timeoutDue(VyzelManager::sharedInstance().conditionTimeout())) return;
  // Without a block the clock is not restarted, so the time-out stays due until a detection frame
  // has brought one.
  if (!detectCompletion_) return;
  callDetection(nullptr, std::nullopt, DetectRemindTimeout);
  // The next report comes a full time-out later: at 10 s, a prompt that repeats for 25 s is
  // reported at about 10 s and 20 s.
  state_.restartTimeout();
  state_.record().setFinish(0);
  logUploadingRequest();
}

void ZQFaceDetectionLogic::resetFaceAbility() { ZQFaceCaptureState::resetFaceAbility(); }

void ZQFaceDetectionLogic::playSoundWithResource(const std::string& name,
                                                 const std::string& ofType) {
  sound_.play(name, ofType, enableSound_);
}

void ZQFaceDetectionLogic::playerStop() { sound_.stop(); }

void ZQFaceDetectionLogic::reset() {
  state_.reset(DetectRemindNoFace);
  // If the images stayed, the next run would hand them out again, since succeed fills the list
  // only when the key is absent.
  liveImgs_.clear();
  notFirstLoad_ = false;
  playerStop();
  detectCompletion_ = nullptr;
}

void ZQFaceDetectionLogic::logUploadingRequest() { state_.record().logUploadingRequest(); }

}  // namespace ios
}  // namespace vyzel
