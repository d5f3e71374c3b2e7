/*
 * Runs a liveness check as a list of movements, announced one at a time. Each frame makes sure a
 * list is set, delivers the images if the run is already complete, and then goes to the frame
 * source. The callback checks the face's position, and frame code 0 picks or continues the current
 * action: announce it, watch for the movement, keep its picture, strike it off. A prompt in
 * between withdraws the announcement, so it is given again. Announcements, completions and
 * delivery all wait for the sound player to be idle.
 */
#include "FaceLiveness/Logic/ZQFaceLivenessLogic.hpp"

#include <sys/types.h>

#include <algorithm>

#include "Vyzel/FaceVerifier.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace vyzel {
namespace ios {
namespace {

// Indexed directly by the action value, so the rows must stay in the order of the action numbers,
// with one for each value below LivenessActionNone. The announced code is the row number plus 20.
// The four flags stand for left, right, up and down; head_yaw sets both sides and is done by
// either one.
const LivenessActionInfo kActions[] = {
    {20, "blink", "liveEye", false, false, false, false,
     [](const LivenessState& s) { return s.isLiveEye(); }},
    {21, "open_mouth", "liveMouth", false, false, false, false,
     [](const LivenessState& s) { return s.isLiveMouth(); }},
    {22, "turn_right", "yawRight", false, true, false, false,
     [](const LivenessState& s) { return s.isLiveYawRight(); }},
    {23, "turn_left", "yawLeft", true, false, false, false,
     [](const LivenessState& s) { return s.isLiveYawLeft(); }},
    {24, "head_up", "pitchUp", false, false, true, false,
     [](const LivenessState& s) { return s.isLivePitchUp(); }},
    {25, "head_down", "pitchDown", false, false, false, true,
     [](const LivenessState& s) { return s.isLivePitchDown(); }},
    {26, "head_yaw", "liveYaw", true, true, false, false,
     [](const LivenessState& s) { return s.isLiveYawLeft() || s.isLiveYawRight(); }},
};

bool InRange(int64_t action) { return action >= 0 && action < LivenessActionNone; }

}  // namespace

// Action lists from the host are not checked when they are set, so a value outside the table is
// caught here and gives null.
const LivenessActionInfo* LivenessActionInfoFor(int64_t action) {
  return InRange(action) ? &kActions[action] : nullptr;
}

// Codes without a text, such as 28 to 35, give an empty string, never null.
const char* LivenessRemindCodeMeaning(int64_t code) {
  switch (code) {
    case 0: return "all actions done";
    case 1: return "head up: pitch above the limit";
    case 2: return "head down: pitch below the limit";
    case 3: return "turned right: yaw above the limit";
    case 4: return "turned left: yaw below the limit";
    case 5: return "too dark";
    case 6: return "no face";
    case 7: return "registration crop taken";
    case 8: return "last registration crop taken";
    case 9: return "blurred, stay still";
    case 10: return "left eye occluded";
    case 11: return "right eye occluded";
    case 12: return "nose occluded";
    case 13: return "mouth occluded";
    case 14: return "left face contour occluded";
    case 15: return "right face contour occluded";
    case 16: return "chin occluded";
    case 17: return "face outside the area and too large: move further";
    case 18: return "face too small: move closer";
    case 19: return "move the face into the area";
    case 20: return "announced: blink";
    case 21: return "announced: open the mouth";
    case 22: return "announced: turn right";
    case 23: return "announced: turn left";
    case 24: return "announced: head up";
    case 25: return "announced: head down";
    case 26: return "announced: turn the head";
    case 27: return "action done";
    case 36: return "time-out";
    case 37: return "face accepted";
    default: return "";
  }
}

const char* LivenessPromptKey(int64_t code) {
  const char* key = ZQFaceCaptureState::promptKey(code);
  return key != nullptr ? key : "";
}

ZQFaceLivenessLogic& ZQFaceLivenessLogic::sharedInstance() {
  static ZQFaceLivenessLogic* instance = new ZQFaceLivenessLogic();  // lives for the process
  return *instance;
}

// Passing null installs the default sources, so both members can be called without a check from
// the start.
ZQFaceLivenessLogic::ZQFaceLivenessLogic() {
  setFrameSource(nullptr);
  setRegImagesSource(nullptr);
}

void ZQFaceLivenessLogic::setFrameSource(FrameSource source) {
  if (source) {
    frameSource_ = std::move(source);
  } else {
    // The manager is looked up on each frame, not when the source is set.
    frameSource_ = [](const platform::Image& image, const LivenessCompletion& completion) {
      VyzelManager::sharedInstance().livenessWithImage(image, completion);
    };
  }
}

void ZQFaceLivenessLogic::setRegImagesSource(RegImagesSource source) {
  if (source) {
    regImagesSource_ = std::move(source);
  } else {
    regImagesSource_ = [] { return FaceVerifier::sharedInstance().regImages(); };
  }
}

// ---------------------------------------------------------------------------
// Action lists

void ZQFaceLivenessLogic::livenesswithList(const std::optional<std::vector<int64_t>>& list,
                                           bool order, int64_t numberOfLiveness) {
  // A missing list and an empty one are treated alike: actions are drawn instead. The order
  // argument counts only for a list that was given.
  if (list && !list->empty()) {
    livenessWithList(*list, order);
    return;
  }
  livenessWithNumOfActions(numberOfLiveness);
}

// Fills the lists that describe a run: currentLiveList_ shrinks as actions are done, runActions_
// stays as the measure of completeness, and liveActionList_ outlives a reset so that armRun can
// use it again. They have to change together, or runComplete would compare different runs.
void ZQFaceLivenessLogic::setActionList(std::vector<int64_t> list) {
  currentLiveList_ = list;
  runActions_ = list;
  finishedActions_.clear();
  liveActionList_ = std::move(list);
}

void ZQFaceLivenessLogic::livenessWithList(const std::vector<int64_t>& list, bool order) {
  setActionList(list);
  byOrder_ = order;
}

void ZQFaceLivenessLogic::livenessWithNumOfActions(int64_t count) {
  // The upper limit matters for more than taste: the drawn actions are distinct, so a count above
  // the number of actions could never be reached.
  if (count < 1 || count > LivenessActionNone) count = kDefaultActionCount;
  std::vector<int64_t> drawn;
  // Duplicates are drawn again. A source that keeps repeating itself (only
  // a broken one does) must not hang the frame: after this many draws the
  // missing actions are added in their order.
  constexpr int kMaxDraws = 10000;
  for (int draws = 0; static_cast<int64_t>(drawn.size()) < count && draws < kMaxDraws; ++draws) {
    const int64_t action = platform::CurrentRandom().Next32() % LivenessActionNone;
    if (std::find(drawn.begin(), drawn.end(), action) == drawn.end()) drawn.push_back(action);
  }
  // With 3 and 0 drawn and 4 actions wanted, this adds 1 and 2.
  for (int64_t a = 0; static_cast<int64_t>(drawn.size()) < count; ++a) {
    if (std::find(drawn.begin(), drawn.end(), a) == drawn.end()) drawn.push_back(a);
  }
  setActionList(std::move(drawn));
}

void ZQFaceLivenessLogic::armRun() {
  // Actions are present from the first frame of a run until the reset, so this does its work once
  // per run. A drawn list is kept like a given one, so the run after a reset repeats the same
  // actions instead of drawing new ones.
  if (!runActions_.empty()) return;
  // A run without actions would pass at once, with nothing checked: take
  // the kept list again, or draw the default count when the host never set
  // one.
  if (liveActionList_ && !liveActionList_->empty()) {
    setActionList(*liveActionList_);
  } else {
    livenessWithNumOfActions(kDefaultActionCount);
  }
}

bool ZQFaceLivenessLogic::runComplete() const {
  // An empty currentLiveList_ alone is no proof, because a reset empties it too. Each action of
  // the run must also be found among the finished ones. A list such as 0, 0 is complete after one
  // blink, since finishing an action strikes off all its entries.
  if (runActions_.empty() || !currentLiveList_.empty()) return false;
  for (int64_t action : runActions_) {
    if (std::find(finishedActions_.begin(), finishedActions_.end(), action) ==
        finishedActions_.end()) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// One frame

void ZQFaceLivenessLogic::deliverImages() {
  // Fetched and encoded once per run. A source without crops leaves an empty list, which also
  // counts as fetched and is not asked for again.
  if (!liveImgs_.bestImage) {
    std::optional<std::vector<platform::Image>> crops = regImagesSource_();
    liveImgs_.bestImage = crops ? ZQImageUtil::base64Jpegs(*crops) : std::vector<std::string>();
  }
  // The host gets images of its own: a reset from inside the block empties
  // the run's.
  const LivenessImages images = liveImgs_;
  // Delivery plays no sound and does not end the run, so success is reported again on later frames
  // until the host resets or sets new actions.
  call(&images, LivenessRemindSuccess);
  state_.record().setFinish(1);
  logUploadingRequest();
}

void ZQFaceLivenessLogic::livenessStratrgyWithImage(
    const platform::Image& image, const platform::Rect& previewRect,
    const platform::Rect& detectRect, const LivenessRemindCompletion& completionHandler) {
  livenessCompletion_ = completionHandler;
  state_.record().noteStart();
  // Must run before the completeness test and before the callback, which both rely on the run's
  // lists.
  armRun();

  // Tested before the frame is analysed, so the result does not depend on what this frame shows.
  // It comes on a later frame than the last finished action, once that action's sound is over.
  if (playerIdle() && runComplete()) deliverImages();

  state_.checkFrameGap();

  // The first frame is reported to the host and then analysed like any other.
  if (!notFirstLoad_) {
    playSoundWithResource("moveface", kSoundType);
    call(nullptr, LivenessRemindMoveFace);
    state_.restartWith(LivenessRemindMoveFace);
    notFirstLoad_ = true;
  }

  // Captures by reference, which holds only because the completion is called before the source
  // returns. A source that kept it for later would use references to arguments that are gone.
  frameSource_(image, [&](std::shared_ptr<FaceInfo> info, std::shared_ptr<LivenessState> state,
                          int64_t code) {
    // The cast matches the %zd format, which takes an ssize_t.
    platform::Log("resultCode: %zd", static_cast<ssize_t>(code));
    ZQFaceCaptureState::feedTrackingState(info.get());
    // A face out of place ends the frame even when its prompt is throttled, so no action makes
    // progress on it.
    if (checkPosition(image, previewRect, detectRect)) return;
    codeStep(code, image, state.get());
  });
}

bool ZQFaceLivenessLogic::checkPosition(const platform::Image& image,
                                        const platform::Rect& previewRect,
                                        const platform::Rect& detectRect) {
  const std::optional<ZQFaceCaptureState::PreviewFace> face =
      state_.largestFace(image, detectRect);

  const platform::Rect& p = previewRect;
  minRect_ = platform::MakeRect(p.origin.x + kPreviewInset, p.origin.y + kPreviewInset,
                                p.size.width - 2 * kPreviewInset,
                                p.size.height - 2 * kPreviewInset);
  // The area spans the detect rectangle's width at the preview's height.
  maxRect_ = platform::MakeRect(0, p.origin.y, detectRect.size.width, p.size.height);

  // Without a face there is no position to judge; the frame goes on so that its code, such as 6,
  // can be handled.
  if (!face) return false;
  const platform::Rect& shown = face->shown;

  // The area starts at x 0, not at the preview's left edge. With a preview at x 40 and a detect
  // rectangle 380 wide, a face shown from x 10 to 200 is still inside, provided its height fits
  // the preview.
  if (platform::Contains(maxRect_, shown)) {
    if (shown.size.width < minRect_.size.width) {
      throttledPrompt(LivenessRemindMoveCloser);
      return true;
    }
    state_.record().noteFaceSize(face->faceRect);
    return false;
  }
  throttledPrompt(shown.size.height > p.size.height ? LivenessRemindMoveFurther
                                                    : LivenessRemindMoveFace);
  return true;
}

void ZQFaceLivenessLogic::throttledPrompt(int64_t code) {
  // A held-back prompt changes nothing: the host hears nothing, no clock moves, and an announced
  // action stays announced.
  if (throttled()) return;
  call(nullptr, code);
  remindControlWithRemindCode(static_cast<uint64_t>(code), LivenessPromptKey(code));
}

void ZQFaceLivenessLogic::codeStep(int64_t code, const platform::Image& image,
                                   const LivenessState* state) {
  switch (code) {
    case 0: {
      if (playerIdle()) call(nullptr, LivenessRemindFaceAccepted);
      state_.record().noteFirstFace();
      state_.faceSeen();
      // Nothing is left to do but wait for delivery. The test also keeps the modulo below from
      // dividing by zero.
      if (currentLiveList_.empty()) return;
      // The choice stays until the action is finished, so a prompt in between does not swap it for
      // another. Finished actions leave the list, which is why index 0 is always the next one in
      // order.
      if (currentLiveAction_ == LivenessActionNone) {
        const size_t index =
            byOrder_ ? 0 : platform::CurrentRandom().Next32() % currentLiveList_.size();
        currentLiveAction_ = currentLiveList_[index];
      }
      livenessDetect(image, currentLiveAction_, state);
      return;
    }
    // A pose prompt against the movement an announced action asked for
    // stays silent until reset.
    case 1: if (!turnDownFlag_) throttledPrompt(code); return;
    // Once turn_left has been announced, code 3 is silent while code 4 still prompts; head_yaw
    // silences both. A silent frame also leaves the announcement standing.
    case 2: if (!turnUpFlag_) throttledPrompt(code); return;
    case 3: if (!turnLeftFlag_) throttledPrompt(code); return;
    case 4: if (!turnRightFlag_) throttledPrompt(code); return;
    case 5: throttledPrompt(code); return;
    case 6:
      // Tested first, so frames inside the silent interval do not reach noFaceDue.
      if (throttled()) return;
      if (state_.noFaceDue()) {
        call(nullptr, LivenessRemindNoFace);
        // Booked as 19, the prompt of the first frame, so a face that never appears counts as a
        // repeated prompt and can time out.
        remindControlWithRemindCode(LivenessRemindMoveFace, "moveface");
      }
      return;
    // Crop messages skip the throttle and the bookkeeping, so they neither withdraw an
    // announcement nor touch the time-out. Code 7 has no case and passes through the default
    // without a report.
    case 8: call(nullptr, LivenessRemindCropTaken); return;
    case 9: call(nullptr, LivenessRemindLastCropTaken); return;
    default:
      // 10 blurred, 11 to 17 the occluded parts: one code lower.
      if (code >= 10 && code <= 17) throttledPrompt(code - 1);
      return;
  }
}

// ---------------------------------------------------------------------------
// Actions

void ZQFaceLivenessLogic::livenessDetect(const platform::Image& image, int64_t liveAction,
                                         const LivenessState* liveState) {
  const LivenessActionInfo* info = LivenessActionInfoFor(liveAction);
  if (info == nullptr) return;  // never announced, never finished: the run times out
  // Waiting for the player keeps an announcement from cutting off the sound before it. restartWith
  // makes the announcement the last prompt and restarts the time-out, so each new announcement
  // gives the full time again.
  if (!livenessStatus_ && playerIdle()) {
    call(nullptr, info->announceCode);
    playSoundWithResource(info->sound, kSoundType);
    state_.restartWith(static_cast<uint64_t>(info->announceCode));
    setLivenessStatus(true);
    turnLeftFlag_ = turnLeftFlag_ || info->setsTurnLeft;
    turnRightFlag_ = turnRightFlag_ || info->setsTurnRight;
    turnUpFlag_ = turnUpFlag_ || info->setsTurnUp;
    turnDownFlag_ = turnDownFlag_ || info->setsTurnDown;
    // A movement seen before this announcement does not count; it has to be shown again.
    livenessGet_ = false;
  }
  // Also true on the frame that has just made the announcement, so the movement is looked for from
  // that frame on.
  if (livenessStatus_) {
    livenessManage(image, static_cast<int64_t>(state_.lastRemind()), liveAction, liveState,
                   info->sound, kSoundType, info->imageKey);
  }
}

void ZQFaceLivenessLogic::livenessManage(const platform::Image& image, int64_t remindCode,
                                         int64_t liveAction, const LivenessState* liveState,
                                         const std::string& resourceName,
                                         const std::string& resourceType,
                                         const std::string& imageKey) {
  // livenessDetect passes the last prompt itself, so its calls always get here. While an action
  // waits, no prompt repeats, so the time-out has to be tested at this point.
  if (static_cast<uint64_t>(remindCode) == state_.lastRemind()) {
    if (state_.replayDue()) playSoundWithResource(resourceName, resourceType);
    timeoutManage();
  }
  const LivenessActionInfo* info = LivenessActionInfoFor(liveAction);
  // Without a liveness state the movement counts as not seen, and the frame only serves the sound
  // and the time-out.
  if (info != nullptr && liveState != nullptr && info->done(*liveState)) {
    liveImageSave(image, liveAction, imageKey);
  }
  singleLivenessFinished();
}

void ZQFaceLivenessLogic::liveImageSave(const platform::Image& image, int64_t liveAction,
                                        const std::string& imageKey) {
  // Marked before the picture is dealt with, so a failed encoding does not hold up the action. The
  // first picture that encodes is kept; until then, each frame showing the movement tries again.
  if (liveAction == currentLiveAction_) livenessGet_ = true;
  if (liveImgs_.actionImages.count(imageKey) != 0) return;
  if (std::optional<std::string> text = ZQImageUtil::base64Jpeg(image)) {
    liveImgs_.actionImages[imageKey] = std::move(*text);
  }
}

void ZQFaceLivenessLogic::singleLivenessFinished() {
  // The movement may come while the announcement is still playing. livenessGet_ remembers it, so
  // the person need not hold the pose until the sound ends.
  if (!livenessGet_ || !playerIdle()) return;
  call(nullptr, LivenessRemindActionDone);
  const int64_t done = currentLiveAction_;
  currentLiveList_.erase(std::remove(currentLiveList_.begin(), currentLiveList_.end(), done),
                         currentLiveList_.end());
  finishedActions_.push_back(done);
  // While this sound plays the player is busy, which holds back the next announcement and, after
  // the last action, the delivery.
  playSoundWithResource("ding", kSoundType);
  setLivenessStatus(false);
  currentLiveAction_ = LivenessActionNone;
  livenessGet_ = false;
}

// ---------------------------------------------------------------------------
// Prompts, time-out, sounds

void ZQFaceLivenessLogic::remindControlWithRemindCode(uint64_t remindCode,
                                                      const std::string& remindString) {
  // A true result means the same prompt was repeated, the only case here in which the time-out is
  // tested.
  if (state_.remind(remindCode, remindString)) timeoutManage();
  // After any prompt the current action is announced again once the face
  // is in order.
  setLivenessStatus(false);
}

void ZQFaceLivenessLogic::timeoutManage() {
  if (!state_.timeoutDue(VyzelManager::sharedInstance().conditionTimeout())) return;
  // Checked before the clock is restarted, so without a block the time-out stays due. A reported
  // one leaves the open actions in place, and the run goes on.
  if (!livenessCompletion_) return;
  call(nullptr, LivenessRemindTimeout);
  state_.restartTimeout();
  state_.record().setFinish(0);
  logUploadingRequest();
}

void ZQFaceLivenessLogic::resetFaceAbility() { ZQFaceCaptureState::resetFaceAbility(); }

void ZQFaceLivenessLogic::playSoundWithResource(const std::string& name,
                                                const std::string& type) {
  sound_.play(name, type, enableSound_);
}

void ZQFaceLivenessLogic::playerStop() { sound_.stop(); }

void ZQFaceLivenessLogic::logUploadingRequest() {
  // The kept list may never have been set; an empty one stands in for it. The actions still open
  // are passed along so the completed ones can be told apart.
  const std::vector<int64_t> list = liveActionList_.value_or(std::vector<int64_t>());
  state_.record().logUploadingRequest(
      ZQFaceStatisticsRecord::completedActions(list, currentLiveList_));
}

// ---------------------------------------------------------------------------
// Runs

void ZQFaceLivenessLogic::startInitial() { FaceVerifier::sharedInstance().clearTrackedFaces(); }

// The action list, its order setting, both sources and the sound switch survive. A list set just
// before the reset is therefore still used: armRun takes it from liveActionList_.
void ZQFaceLivenessLogic::reset() {
  state_.reset(LivenessRemindNoFace);
  notFirstLoad_ = false;
  // If these stayed set, pose prompts silenced by the last run's actions would be missing from the
  // next one.
  turnLeftFlag_ = turnRightFlag_ = turnUpFlag_ = turnDownFlag_ = false;
  playerStop();
  resetState();
  livenessCompletion_ = nullptr;
}

void ZQFaceLivenessLogic::resetState() {
  setLivenessStatus(false);
  currentLiveList_.clear();
  currentLiveAction_ = LivenessActionNone;
  // Both the best images and the action pictures are filled only when absent, so any left here
  // would be delivered as the next run's.
  liveImgs_ = LivenessImages();
  // The next frame gives the run its actions again (armRun), unless the
  // host sets a new list first.
  runActions_.clear();
  finishedActions_.clear();
}

}  // namespace ios
}  // namespace vyzel
