// What the detection and liveness capture flows keep alike over a run: the
// frame gap that clears the shared per-frame tracking state, the largest
// face of that state mapped into the host's preview, the prompt clock (last
// prompt, its time, the throttle, the periodic refresh and the time-out),
// the count of frames without a face and the run's statistics record. Each
// flow owns one and adds its own insets, throttle, codes and sounds.
//
// All times are read from the platform clock (platform/clock.hpp).
#ifndef VYZEL_IOS_PUBLIC_COMMON_ZQFACECAPTURESTATE_HPP_
#define VYZEL_IOS_PUBLIC_COMMON_ZQFACECAPTURESTATE_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Face/Logic/FaceInfo.hpp"
#include "Public/Common/ZQFaceStatisticsRecord.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class ZQFaceCaptureState {
 public:
  // Seconds: a frame further than this from the previous one starts with an
  // empty tracking state.
  static constexpr double kFrameGap = 2.0;
  // Seconds after which a repeated prompt's time is renewed.
  static constexpr double kPromptRefresh = 4.0;
  // Frames without a face are prompted only after more than this many
  // counted ones: a single such frame is usually a blink of the tracker.
  static constexpr int64_t kNoFaceFrames = 4;

  // Calls a host's block on a copy of it, so that a host that resets the
  // flow from inside its block (which drops the block) does not destroy the
  // block while it runs. An empty block is not called.
  template <typename Block, typename... Args>
  static void callBlock(const Block& block, Args&&... args) {
    const Block copy = block;
    if (copy) copy(std::forward<Args>(args)...);
  }

  // The key under which the statistics record counts a prompt code: the
  // pose prompts 1 to 5, no face 6 (given as 19), blurred 9, the seven
  // occluded parts 10 to 16, and the position prompts 17 to 19. Null for
  // the codes that are no prompt. The two flows share these codes.
  static const char* promptKey(int64_t code);

  // The frame gap, then the frame's arrival time noted.
  void checkFrameGap();
  // Empties the persons table and the processor's targets.
  static void resetFaceAbility();
  // The frame's face (or none) into the processor, then the persons table
  // rebuilt from it.
  static void feedTrackingState(const FaceInfo* info);

  // The landmark box of the largest person (image coordinates) and the same
  // box in the detect rectangle's coordinates.
  struct PreviewFace {
    platform::Rect faceRect;
    platform::Rect shown;
  };
  // Picks the person whose bound rectangle has the largest area (the first
  // of equals; no person with a positive area keeps the last pick) into
  // maxFaceId, and maps its landmark box into the preview. No value when
  // that person is gone or has no landmarks.
  std::optional<PreviewFace> largestFace(const platform::Image& image,
                                         const platform::Rect& detectRect);

  // Less than interval seconds since the last prompt.
  bool heldBack(double interval) const;
  // A prompt or announcement that starts afresh: it becomes the last one
  // and the prompt and time-out clocks start now. Nothing is counted.
  void restartWith(uint64_t code);
  // The bookkeeping of a reported prompt. A new code restarts the clocks
  // and is counted under key in the record; a repeated one renews its time
  // once kPromptRefresh has passed. True for a repeated prompt: the caller
  // then tests its time-out.
  bool remind(uint64_t code, const std::string& key);
  // An announcement that is still pending is repeated once more than
  // kPromptRefresh has passed since its time: true then, and its time is
  // renewed.
  bool replayDue();
  // At least timeout seconds since the time-out interval began.
  bool timeoutDue(double timeout) const;
  // The next time-out interval begins now.
  void restartTimeout();

  // A frame without a face: true when it is to be prompted (more than
  // kNoFaceFrames counted), otherwise it is counted.
  bool noFaceDue();
  // A face was accepted: the no-face count starts again.
  void faceSeen() { noFaceCount_ = 0; }

  // The next run: prompt and time-out clocks restarted, no-face count 0,
  // lastRemind as given, the record emptied. The frame time and maxFaceId
  // stay.
  void reset(uint64_t lastRemind);

  ZQFaceStatisticsRecord& record() { return record_; }
  const ZQFaceStatisticsRecord& record() const { return record_; }
  double lastFrameTime() const { return lastFrameTime_; }
  uint64_t lastRemind() const { return lastRemind_; }
  double lastRemindTime() const { return lastRemindTime_; }
  double timeoutTime() const { return timeoutTime_; }
  int64_t noFaceCount() const { return noFaceCount_; }
  int64_t maxFaceId() const { return maxFaceId_; }

 private:
  double lastFrameTime_ = 0;
  uint64_t lastRemind_ = 0;
  double lastRemindTime_ = 0;
  double timeoutTime_ = 0;
  int64_t noFaceCount_ = 0;
  int64_t maxFaceId_ = 0;
  ZQFaceStatisticsRecord record_;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_PUBLIC_COMMON_ZQFACECAPTURESTATE_HPP_
