/*
 * Routes each frame's face through the shared processor into the shared persons table, picks the
 * largest person from that table, and times the prompts of a run. The gap check belongs before a
 * frame is fed, because it may empty the state the frame goes into. Prompts run on two clocks:
 * lastRemindTime_ for throttling and replays, timeoutTime_ for the time-out.
 */
#include "Public/Common/ZQFaceCaptureState.hpp"

#include "Face/Logic/ZQFaceProcessor.hpp"
#include "Face/Logic/ZQFaceTrackingPerson.hpp"
#include "Public/Utils/ZQFaceQualityUtil.hpp"
#include "Public/Utils/ZQFaceUtil.hpp"
#include "platform/clock.hpp"

namespace vyzel {
namespace ios {
namespace {

double Now() { return platform::CurrentClock().Now(); }

}  // namespace

// The key may be null, as for 7 and 8, and must be tested before it becomes the std::string that
// remind takes. Codes 6 and 19 share a key, so their counts add up in one entry.
const char* ZQFaceCaptureState::promptKey(int64_t code) {
  switch (code) {
    case 1: return "headUp";
    case 2: return "headDown";
    case 3: return "turnRight";
    case 4: return "turnLeft";
    case 5: return "lightUp";
    case 6: return "moveface";
    case 9: return "stayStill";
    case 10: return "leftEyeOccusion";
    case 11: return "rightEyeOccusion";
    case 12: return "noseOcclusion";
    case 13: return "mouthOccusion";
    case 14: return "leftFaceOccusion";
    case 15: return "rightFaceOccusion";
    case 16: return "chinOccusion";
    case 17: return "moveFurther";
    case 18: return "moveCloser";
    case 19: return "moveface";
    default: return nullptr;
  }
}

void ZQFaceCaptureState::checkFrameGap() {
  const double now = Now();
  // The old time is needed here, so it is overwritten only afterwards. Frames at 10.0 and 12.5 are
  // 2.5 s apart and clear the state; a gap of exactly 2.0 does not.
  if (now - lastFrameTime_ > kFrameGap) resetFaceAbility();
  lastFrameTime_ = now;
}

void ZQFaceCaptureState::resetFaceAbility() {
  ZQFaceTrackingPerson::sharedInstance().persons().clear();
  ZQFaceProcessor::sharedInstance().reset();
}

void ZQFaceCaptureState::feedTrackingState(const FaceInfo* info) {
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
  // The table is updated from the processor, so this has to follow process(), also for a frame
  // without a face.
  ZQFaceTrackingPerson::sharedInstance().updateState();
}

std::optional<ZQFaceCaptureState::PreviewFace> ZQFaceCaptureState::largestFace(
    const platform::Image& image, const platform::Rect& detectRect) {
  const ZQFaceTrackingPerson::Persons& persons = ZQFaceTrackingPerson::sharedInstance().persons();
  double largest = 0;
  for (const auto& entry : persons) {
    if (entry.second == nullptr) continue;
    const platform::Rect bound = entry.second->boundRect();
    const double area = bound.size.width * bound.size.height;
    if (area > largest) {
      largest = area;
      maxFaceId_ = entry.second->pid();
    }
  }

  const auto found = persons.find(maxFaceId_);
  if (found == persons.end() || found->second == nullptr) return std::nullopt;
  const platform::Rect faceRect = ZQFaceQualityUtil::getFaceRect(found->second.get());
  if (platform::Equal(faceRect, platform::ZeroRect())) return std::nullopt;
  return PreviewFace{faceRect, ZQFaceUtil::convertRectFrom(faceRect, image, detectRect)};
}

bool ZQFaceCaptureState::heldBack(double interval) const {
  return Now() - lastRemindTime_ < interval;
}

void ZQFaceCaptureState::restartWith(uint64_t code) {
  const double now = Now();
  lastRemind_ = code;
  lastRemindTime_ = now;
  timeoutTime_ = now;
}

bool ZQFaceCaptureState::remind(uint64_t code, const std::string& key) {
  const double now = Now();
  if (code == lastRemind_) {
    // Only the prompt time moves; timeoutTime_ stays, so repeating one prompt cannot put off the
    // time-out.
    if (now - lastRemindTime_ >= kPromptRefresh) lastRemindTime_ = now;
    return true;
  }
  // Only the last code is remembered: the sequence 1, 2, 1 counts the key of code 1 twice.
  restartWith(code);
  record_.countPrompt(key);
  return false;
}

bool ZQFaceCaptureState::replayDue() {
  const double now = Now();
  if (!(now - lastRemindTime_ > kPromptRefresh)) return false;
  lastRemindTime_ = now;
  return true;
}

bool ZQFaceCaptureState::timeoutDue(double timeout) const {
  return Now() - timeoutTime_ >= timeout;
}

void ZQFaceCaptureState::restartTimeout() { timeoutTime_ = Now(); }

bool ZQFaceCaptureState::noFaceDue() {
  // With a limit of 4, the first five calls return false and raise the count to 5; the sixth
  // returns true, and so do later ones until faceSeen() or reset().
  if (noFaceCount_ > kNoFaceFrames) return true;
  ++noFaceCount_;
  return false;
}

void ZQFaceCaptureState::reset(uint64_t lastRemind) {
  const double now = Now();
  timeoutTime_ = now;
  lastRemindTime_ = now;
  noFaceCount_ = 0;
  // A first prompt with this same code is taken as a repeat by remind() and is not counted.
  lastRemind_ = lastRemind;
  record_.reset();
}

}  // namespace ios
}  // namespace vyzel
