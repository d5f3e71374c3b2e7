// The state both capture flows keep: the prompt keys of their shared codes
// (against the flows' own tables of codes and keys), the prompt clock's
// boundaries on a manual clock, and the no-face count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FaceDetection/Logic/ZQFaceDetectionLogic.hpp"
#include "FaceLiveness/Logic/ZQFaceLivenessLogic.hpp"
#include "Public/Common/ZQFaceCaptureState.hpp"
#include "platform/clock.hpp"

namespace vyzel {
namespace ios {
namespace {

TEST(ZQFaceCaptureState, PromptKeysOfBothFlows) {
  struct Case {
    int64_t code;
    const char* key;  // null: no prompt
  };
  const Case cases[] = {
      {0, nullptr},
      {1, "headUp"},
      {2, "headDown"},
      {3, "turnRight"},
      {4, "turnLeft"},
      {5, "lightUp"},
      {6, "moveface"},
      {7, nullptr},
      {8, nullptr},
      {9, "stayStill"},
      {10, "leftEyeOccusion"},
      {11, "rightEyeOccusion"},
      {12, "noseOcclusion"},
      {13, "mouthOccusion"},
      {14, "leftFaceOccusion"},
      {15, "rightFaceOccusion"},
      {16, "chinOccusion"},
      {17, "moveFurther"},
      {18, "moveCloser"},
      {19, "moveface"},
      {20, nullptr},
      {27, nullptr},
      {28, nullptr},
      {29, nullptr},
      {36, nullptr},
      {37, nullptr},
      {-1, nullptr},
  };
  for (const Case& c : cases) {
    const char* detection = ZQFaceDetectionLogic::remindKey(c.code);
    const std::string liveness = LivenessPromptKey(c.code);
    if (c.key == nullptr) {
      EXPECT_EQ(detection, nullptr) << c.code;
      EXPECT_EQ(liveness, "") << c.code;
    } else {
      ASSERT_NE(detection, nullptr) << c.code;
      EXPECT_EQ(std::string(detection), c.key) << c.code;
      EXPECT_EQ(liveness, c.key) << c.code;
    }
  }
}

class CaptureStateClock : public ::testing::Test {
 protected:
  platform::ManualClock clock_{1767225600.0};
  platform::ScopedClock scoped_{clock_};
};

TEST_F(CaptureStateClock, ARepeatedPromptIsRenewedAtFourSecondsAndAnAnnouncementAfterThem) {
  struct Case {
    double after;          // seconds since the prompt
    bool renewsPrompt;     // remind with the same code: at least 4 s
    bool replaysAnnounce;  // replayDue: more than 4 s
  };
  const Case cases[] = {
      {0.5, false, false},
      {3.75, false, false},
      {4.0, true, false},
      {4.25, true, true},
  };
  for (const Case& c : cases) {
    ZQFaceCaptureState prompt;
    prompt.reset(6);
    EXPECT_FALSE(prompt.remind(1, "headUp")) << "a new code";
    const double given = clock_.Now();
    clock_.Advance(c.after);
    EXPECT_TRUE(prompt.remind(1, "headUp")) << c.after;
    EXPECT_EQ(prompt.lastRemindTime(), c.renewsPrompt ? clock_.Now() : given) << c.after;
    // The time-out still counts from the new prompt.
    EXPECT_EQ(prompt.timeoutTime(), given) << c.after;
    EXPECT_EQ(prompt.record().msgDict()["headUp"], 1) << c.after;

    ZQFaceCaptureState announce;
    announce.restartWith(20);
    const double announced = clock_.Now();
    clock_.Advance(c.after);
    EXPECT_EQ(announce.replayDue(), c.replaysAnnounce) << c.after;
    EXPECT_EQ(announce.lastRemindTime(), c.replaysAnnounce ? clock_.Now() : announced) << c.after;
    EXPECT_TRUE(announce.record().msgDict().empty()) << "an announcement is not counted";
  }
}

TEST_F(CaptureStateClock, ThrottleAndTimeOutBoundaries) {
  ZQFaceCaptureState state;
  state.restartWith(19);
  clock_.Advance(0.25);
  EXPECT_TRUE(state.heldBack(0.3));
  EXPECT_FALSE(state.heldBack(0.25));
  clock_.Advance(9.75);  // 10 s since the start
  EXPECT_TRUE(state.timeoutDue(10.0));
  EXPECT_FALSE(state.timeoutDue(10.25));
  state.restartTimeout();
  EXPECT_FALSE(state.timeoutDue(10.0));
  EXPECT_TRUE(state.timeoutDue(0.0));
}

TEST(ZQFaceCaptureState, NoFaceIsDueAfterMoreThanFourCountedFrames) {
  ZQFaceCaptureState state;
  for (int frame = 1; frame <= 5; ++frame) EXPECT_FALSE(state.noFaceDue()) << frame;
  EXPECT_EQ(state.noFaceCount(), 5);
  EXPECT_TRUE(state.noFaceDue());
  EXPECT_TRUE(state.noFaceDue());
  EXPECT_EQ(state.noFaceCount(), 5) << "due frames are not counted";
  state.faceSeen();
  EXPECT_FALSE(state.noFaceDue());
  EXPECT_EQ(state.noFaceCount(), 1);
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
