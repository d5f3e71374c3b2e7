#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Face/Logic/ZQFaceProcessor.hpp"
#include "FaceLiveness/Logic/ZQFaceLivenessLogic.hpp"
#include "ios/FaceLiveness/liveness_script.hpp"
#include "platform/base64.hpp"
#include "platform/http.hpp"
#include "platform/jpeg.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "support/loopback_server.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::Json;
using script::FaceSpanning;
using script::GoodFace;
using script::Idle;
using script::StateWith;
using Codes = std::vector<int64_t>;
using Flags = std::vector<std::string>;

class LivenessFlow : public script::LivenessScript {};

// ---------------------------------------------------------------------------
// The action table

struct ActionRow {
  int64_t action;
  int64_t announce;
  const char* sound;
  bool left, right, up, down;  // turn flags set on announcing
  Flags done;                  // a state showing the action done
  Flags notDone;               // every other flag
  const char* imageKey;
};

TEST_F(LivenessFlow, EachActionIsAnnouncedSeenDoneAndKept) {
  const ActionRow rows[] = {
      {0, 20, "blink", false, false, false, false, {"eye"},
       {"mouth", "left", "right", "up", "down"}, "liveEye"},
      {1, 21, "open_mouth", false, false, false, false, {"mouth"},
       {"eye", "left", "right", "up", "down"}, "liveMouth"},
      {2, 22, "turn_right", false, true, false, false, {"right"},
       {"eye", "mouth", "left", "up", "down"}, "yawRight"},
      {3, 23, "turn_left", true, false, false, false, {"left"},
       {"eye", "mouth", "right", "up", "down"}, "yawLeft"},
      {4, 24, "head_up", false, false, true, false, {"up"},
       {"eye", "mouth", "left", "right", "down"}, "pitchUp"},
      {5, 25, "head_down", false, false, false, true, {"down"},
       {"eye", "mouth", "left", "right", "up"}, "pitchDown"},
      {6, 26, "head_yaw", true, true, false, false, {"left"}, {"eye", "mouth", "up", "down"},
       "liveYaw"},
      {6, 26, "head_yaw", true, true, false, false, {"right"}, {"eye", "mouth", "up", "down"},
       "liveYaw"},
  };
  for (const ActionRow& row : rows) {
    SCOPED_TRACE("action " + std::to_string(row.action) + " done by " + row.done[0]);
    StartRun(std::vector<int64_t>{row.action}, true);

    Frame(0, StateWith(row.notDone));
    EXPECT_EQ(Take(), (Codes{37, row.announce}));
    EXPECT_EQ(sounds_.names().back(), row.sound);
    EXPECT_EQ(logic().currentLiveAction(), row.action);
    EXPECT_TRUE(logic().livenessStatus());
    EXPECT_EQ(logic().turnLeftFlag(), row.left);
    EXPECT_EQ(logic().turnRightFlag(), row.right);
    EXPECT_EQ(logic().turnUpFlag(), row.up);
    EXPECT_EQ(logic().turnDownFlag(), row.down);

    // Every other flag leaves the action pending.
    clock_.Advance(1.25);
    Frame(0, StateWith(row.notDone));
    EXPECT_EQ(Take(), Codes{37});
    EXPECT_FALSE(logic().livenessGet());
    EXPECT_FALSE(logic().liveImgs().hasKey(row.imageKey));

    Frame(0, StateWith(row.done));
    EXPECT_EQ(Take(), (Codes{37, 27}));
    EXPECT_EQ(sounds_.names().back(), "ding");
    EXPECT_TRUE(logic().currentLiveList().empty());
    EXPECT_EQ(logic().currentLiveAction(), LivenessActionNone);
    EXPECT_FALSE(logic().livenessStatus());

    // Once the "ding" has ended the run succeeds, and the frame goes on.
    clock_.Advance(1.25);
    Frame(0);
    EXPECT_EQ(Take(), (Codes{0, 37}));
    EXPECT_EQ(images_.actionImages.size(), 1u);
    EXPECT_EQ(images_.actionImages.count(row.imageKey), 1u);
    ASSERT_TRUE(images_.bestImage.has_value());
    EXPECT_TRUE(images_.bestImage->empty());  // the tracker had no crops
  }
}

TEST_F(LivenessFlow, TurnLeftThenBlinkInOrder) {
  StartRun(std::vector<int64_t>{3, 0}, true);

  // Seen done on the announcing frame: the flow waits for the announcement
  // to end before it finishes the action.
  Frame(0, StateWith({"left"}));
  EXPECT_EQ(Take(), (Codes{37, 23}));
  EXPECT_EQ(sounds_.names(), (std::vector<std::string>{"moveface", "turn_left"}));
  EXPECT_TRUE(logic().livenessGet());
  clock_.Advance(0.5);
  Frame(0);
  EXPECT_EQ(Take(), Codes{});  // 37 only while the player is idle
  clock_.Advance(0.75);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 27}));
  EXPECT_EQ(sounds_.names().back(), "ding");
  EXPECT_EQ(logic().currentLiveList(), std::vector<int64_t>{0});

  // While the "ding" plays the blink is chosen but not announced.
  Frame(0);
  EXPECT_EQ(Take(), Codes{});
  EXPECT_EQ(logic().currentLiveAction(), LivenessActionBlink);
  EXPECT_FALSE(logic().livenessStatus());
  clock_.Advance(1.25);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 20}));
  EXPECT_EQ(sounds_.names().back(), "blink");

  clock_.Advance(1.25);
  Frame(0, StateWith({"eye"}));
  EXPECT_EQ(Take(), (Codes{37, 27}));
  clock_.Advance(1.25);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{0, 37}));
  std::vector<std::string> keys;
  for (const auto& entry : images_.actionImages) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"liveEye", "yawLeft"}));
}

// ---------------------------------------------------------------------------
// The result images

// The Base64 text's lines: 64 characters each (the last one at most),
// separated by CR LF.
void ExpectLinesOf64(const std::string& text) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) {
      EXPECT_LE(line.size(), 64u);
      EXPECT_FALSE(line.empty());
      break;
    }
    EXPECT_EQ(line.size(), 64u);
    start = end + 2;
  }
}

platform::Size DecodedSize(const std::string& text) {
  ExpectLinesOf64(text);
  std::optional<std::vector<uint8_t>> bytes = platform::Base64Decode(text);
  EXPECT_TRUE(bytes.has_value());
  if (!bytes) return platform::Size{};
  platform::Image image = platform::DecodeJpegImage(bytes->data(), bytes->size());
  EXPECT_FALSE(image.empty());
  return image.size();
}

TEST_F(LivenessFlow, ImagesAreBase64JpegOfTheCropsAndTheFrames) {
  regImages_ = std::vector<platform::Image>{
      platform::Image::WithBitmap(test::SmoothBitmap(90, 110)),
      platform::Image::WithBitmap(test::SmoothBitmap(120, 150))};
  StartRun(std::vector<int64_t>{1, 6}, true);
  DoCurrentAction(StateWith({"mouth"}));
  DoCurrentAction(StateWith({"right"}));
  Take();
  Frame(0);
  ASSERT_EQ(Take(), (Codes{0, 37}));

  ASSERT_TRUE(images_.bestImage.has_value());
  ASSERT_EQ(images_.bestImage->size(), 2u);
  EXPECT_TRUE(platform::Equal(DecodedSize((*images_.bestImage)[0]), platform::MakeSize(90, 110)));
  EXPECT_TRUE(platform::Equal(DecodedSize((*images_.bestImage)[1]), platform::MakeSize(120, 150)));
  ASSERT_EQ(images_.actionImages.size(), 2u);
  for (const char* key : {"liveMouth", "liveYaw"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(images_.actionImages.count(key), 1u);
    EXPECT_TRUE(platform::Equal(DecodedSize(images_.actionImages.at(key)),
                                platform::MakeSize(script::kFrameWidth, script::kFrameHeight)));
  }

  // The crops are read once: a later success hands back the same texts.
  const LivenessImages first = images_;
  regImages_.reset();
  clock_.Advance(0.5);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{0, 37}));
  EXPECT_EQ(images_.bestImage, first.bestImage);
  EXPECT_EQ(images_.actionImages, first.actionImages);
}

TEST_F(LivenessFlow, TheFirstFrameOnWhichAnActionIsSeenDoneIsKept) {
  StartRun(std::vector<int64_t>{0}, true);
  Frame(0);
  Take();
  // Seen done while the announcement plays: stored now, finished later on
  // a frame of other content.
  const auto smooth = test::SmoothBitmap(script::kFrameWidth, script::kFrameHeight);
  const auto pattern = test::PatternBitmap(script::kFrameWidth, script::kFrameHeight);
  frame_ = platform::Image::WithBitmap(smooth);
  Frame(0, StateWith({"eye"}));
  frame_ = platform::Image::WithBitmap(pattern);
  clock_.Advance(1.25);
  Frame(0, StateWith({"eye"}));
  EXPECT_EQ(Take(), (Codes{37, 27}));
  ASSERT_TRUE(logic().liveImgs().hasKey("liveEye"));
  const std::string& text = logic().liveImgs().actionImages.at("liveEye");
  const std::optional<std::vector<uint8_t>> bytes = platform::Base64Decode(text);
  ASSERT_TRUE(bytes.has_value());
  const auto kept = platform::DecodeJpeg(bytes->data(), bytes->size());
  ASSERT_NE(kept, nullptr);
  EXPECT_GT(test::Psnr(*kept, *smooth), 30.0);
  EXPECT_LT(test::Psnr(*kept, *pattern), 20.0);
}

// ---------------------------------------------------------------------------
// Remind codes

struct CodeRow {
  int64_t frameCode;
  std::optional<int64_t> remind;  // what the host hears, if anything
  const char* promptKey;          // counted in msgDict; "" for none
};

TEST_F(LivenessFlow, FrameCodesBecomeRemindCodes) {
  const CodeRow rows[] = {
      {1, 1, "headUp"},          {2, 2, "headDown"},         {3, 3, "turnRight"},
      {4, 4, "turnLeft"},        {5, 5, "lightUp"},          {8, 7, ""},
      {9, 8, ""},                {10, 9, "stayStill"},       {11, 10, "leftEyeOccusion"},
      {12, 11, "rightEyeOccusion"}, {13, 12, "noseOcclusion"}, {14, 13, "mouthOccusion"},
      {15, 14, "leftFaceOccusion"}, {16, 15, "rightFaceOccusion"}, {17, 16, "chinOccusion"},
      {7, std::nullopt, ""},     {18, std::nullopt, ""},     {19, std::nullopt, ""},
      {26, std::nullopt, ""},    {42, std::nullopt, ""},
  };
  for (const CodeRow& row : rows) {
    SCOPED_TRACE("frame code " + std::to_string(row.frameCode));
    const bool prompt = row.promptKey[0] != '\0';
    // Crops taken come with the face; the others have none.
    const std::shared_ptr<FaceInfo> info =
        row.frameCode == 8 || row.frameCode == 9 ? GoodFace() : nullptr;
    const double start = clock_.Now();
    StartRun(std::vector<int64_t>{0}, true);
    // The first frame's prompt was 0.25 s ago: prompts are held back, the
    // crop codes are not.
    clock_.Set(start + 0.25);
    Frame(row.frameCode, nullptr, info);
    const Codes direct = row.remind && !prompt ? Codes{*row.remind} : Codes{};
    EXPECT_EQ(Take(), direct);

    clock_.Advance(0.25);
    Frame(row.frameCode, nullptr, info);
    EXPECT_EQ(Take(), row.remind ? Codes{*row.remind} : Codes{});
    if (prompt) {
      EXPECT_EQ(logic().msgDict(), Json({{row.promptKey, 1}}));
      EXPECT_EQ(logic().lastRemind(), static_cast<uint64_t>(*row.remind));
      EXPECT_DOUBLE_EQ(logic().lastRemindTime(), start + 0.5);
    } else {
      EXPECT_TRUE(logic().msgDict().empty());
      EXPECT_EQ(logic().lastRemind(), 19u);
    }
  }
}

TEST_F(LivenessFlow, NoFaceIsReportedAfterFiveCountedFrames) {
  StartRun(std::vector<int64_t>{0}, true);
  for (int i = 1; i <= 5; ++i) {
    clock_.Advance(0.5);
    Frame(6);
    EXPECT_EQ(Take(), Codes{}) << i;
    EXPECT_EQ(logic().noFaceCount(), i);
  }
  clock_.Advance(0.5);
  Frame(6);
  EXPECT_EQ(Take(), Codes{6});
  // The prompt is the first frame's 19 again: nothing new is counted.
  EXPECT_EQ(logic().lastRemind(), 19u);
  EXPECT_TRUE(logic().msgDict().empty());

  // A face clears the count.
  clock_.Advance(0.5);
  Frame(0);
  EXPECT_EQ(logic().noFaceCount(), 0);
}

TEST_F(LivenessFlow, PromptsAreThrottled) {
  StartRun(std::vector<int64_t>{0}, true);
  Frame(1);
  EXPECT_EQ(Take(), Codes{1});
  clock_.Advance(0.25);
  Frame(5);
  EXPECT_EQ(Take(), Codes{});
  clock_.Advance(0.125);  // 0.375 s after the "headUp"
  Frame(5);
  EXPECT_EQ(Take(), Codes{5});
  EXPECT_EQ(logic().msgDict(), Json({{"headUp", 1}, {"lightUp", 1}}));
}

TEST_F(LivenessFlow, AnAnnouncedMovementSilencesTheOppositePosePrompt) {
  // Per action, the pose prompts (codes 1 to 4) still given while it is
  // pending.
  const std::vector<std::pair<int64_t, Codes>> rows = {
      {0, {1, 2, 3, 4}}, {1, {1, 2, 3, 4}}, {2, {1, 2, 3}}, {3, {1, 2, 4}},
      {4, {1, 3, 4}},    {5, {2, 3, 4}},    {6, {1, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("action " + std::to_string(row.first));
    StartRun(std::vector<int64_t>{row.first}, true);
    Frame(0);
    Take();
    Codes heard;
    for (int64_t code = 1; code <= 4; ++code) {
      clock_.Advance(0.5);
      Frame(code);
      for (int64_t c : Take()) heard.push_back(c);
    }
    EXPECT_EQ(heard, row.second);
  }
}

TEST_F(LivenessFlow, TheSilenceLastsUntilReset) {
  StartRun(std::vector<int64_t>{3, 0}, true);
  DoCurrentAction(StateWith({"left"}));
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 23, 37, 27, 37, 20}));
  clock_.Advance(0.5);
  Frame(3);  // the turn is done, the blink pending: still silent
  EXPECT_EQ(Take(), Codes{});

  StartRun(std::vector<int64_t>{0}, true);
  Frame(3);
  EXPECT_EQ(Take(), Codes{3});
}

TEST_F(LivenessFlow, APromptSendsThePendingActionBackToBeAnnouncedAgain) {
  StartRun(std::vector<int64_t>{0}, true);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 20}));
  clock_.Advance(1.25);
  Frame(1);
  EXPECT_EQ(Take(), Codes{1});
  EXPECT_FALSE(logic().livenessStatus());
  EXPECT_EQ(logic().currentLiveAction(), LivenessActionBlink);
  clock_.Advance(0.5);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 20}));
  EXPECT_EQ(sounds_.names(), (std::vector<std::string>{"moveface", "blink", "blink"}));
}

TEST_F(LivenessFlow, ThePendingActionIsPlayedAgainAfterMoreThanFourSeconds) {
  StartRun(std::vector<int64_t>{0}, true);
  Frame(0);
  const double announced = clock_.Now();
  const std::vector<std::pair<double, bool>> script = {
      {2.0, false}, {4.0, false}, {4.25, true}, {8.0, false}, {8.5, true}, {9.75, false}};
  size_t blinks = 1;
  for (const auto& step : script) {
    SCOPED_TRACE(step.first);
    clock_.Set(announced + step.first);
    Frame(0);
    if (step.second) ++blinks;
    const std::vector<std::string> names = sounds_.names();
    EXPECT_EQ(static_cast<size_t>(std::count(names.begin(), names.end(), "blink")), blinks);
  }
  EXPECT_DOUBLE_EQ(logic().lastRemindTime(), announced + 8.5);
  EXPECT_EQ(std::count(codes_.begin(), codes_.end(), 36), 0);
}

TEST_F(LivenessFlow, PositionAndSizeInThePreview) {
  StartRun(std::vector<int64_t>{0}, true);
  Frame(0);
  Take();
  EXPECT_TRUE(platform::Equal(logic().maxRect(), platform::MakeRect(0, 64, 375, 603)));
  EXPECT_TRUE(platform::Equal(logic().minRect(), platform::MakeRect(130, 194, 115, 343)));
  EXPECT_EQ(logic().logDictionary()["facesize"], "{{100, 200}, {160, 250}}");

  struct Row {
    const char* what;
    std::shared_ptr<FaceInfo> face;
    Codes heard;
  };
  const Row rows[] = {
      {"width 115 passes", FaceSpanning(100, 250, 215, 450), {37}},
      {"width 114.75 is too small", FaceSpanning(100, 250, 214.75, 450), {18}},
      {"out on the left", FaceSpanning(-50, 250, 150, 450), {19}},
      {"top above the area", FaceSpanning(100, 100, 260, 300), {19}},
      {"taller than the preview", FaceSpanning(100, 0, 260, 700), {17}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    clock_.Advance(1.5);  // past the throttle and the announcement
    Frame(0, Idle(), row.face);
    EXPECT_EQ(Take(), row.heard);
  }
  // Only the first face that passed is recorded.
  EXPECT_EQ(logic().logDictionary()["facesize"], "{{100, 200}, {160, 250}}");
  EXPECT_EQ(logic().msgDict(), Json({{"moveCloser", 1}, {"moveface", 1}, {"moveFurther", 1}}));
}

TEST_F(LivenessFlow, APositionPromptEndsTheFrameEvenWhenHeldBack) {
  StartRun(std::vector<int64_t>{0}, true);
  Frame(0, Idle(), FaceSpanning(150, 250, 250, 450));
  EXPECT_EQ(Take(), Codes{18});
  clock_.Advance(0.125);
  Frame(0, Idle(), FaceSpanning(150, 250, 250, 450));
  EXPECT_EQ(Take(), Codes{});
  EXPECT_FALSE(logic().livenessStatus());  // nothing announced
  EXPECT_EQ(sounds_.names(), std::vector<std::string>{"moveface"});
}

TEST_F(LivenessFlow, AFrameGapClearsTheTrackingState) {
  for (const auto& gap : std::vector<std::pair<double, std::vector<int64_t>>>{
           {1.75, {5}}, {2.5, {}}}) {
    SCOPED_TRACE(gap.first);
    StartRun(std::vector<int64_t>{0}, true);
    Frame(0, Idle(), FaceSpanning(100, 250, 260, 450, 5));
    clock_.Advance(gap.first);
    Frame(0, Idle(), FaceSpanning(100, 250, 260, 450, 6));
    EXPECT_EQ(ZQFaceProcessor::sharedInstance().missedTarget(), gap.second);
    EXPECT_DOUBLE_EQ(logic().lastFrameTime(), clock_.Now());
    Take();
  }
}

TEST_F(LivenessFlow, EveryFrameCodeIsLogged) {
  StartRun(std::vector<int64_t>{0}, true);
  platform::ScopedLogCapture log;
  Frame(13);
  Frame(0);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"resultCode: 13", "resultCode: 0"}));
}

TEST_F(LivenessFlow, TheFirstFrameIsAnalysedToo) {
  // With no start sound to wait for, the first frame goes on to announce.
  logic().reset();
  logic().livenesswithList(std::vector<int64_t>{4}, true, 0);
  sounds_.durations["moveface"] = 0;  // ended at once
  Frame(0);
  EXPECT_EQ(Take(), (Codes{19, 37, 24}));
  EXPECT_EQ(sounds_.names(), (std::vector<std::string>{"moveface", "head_up"}));
  EXPECT_TRUE(logic().logDictionary().contains("stm"));
  EXPECT_TRUE(logic().logDictionary().contains("ftm"));
  EXPECT_TRUE(logic().notFirstLoad());
  EXPECT_EQ(tracked_, 1);
}

TEST_F(LivenessFlow, AMissingSoundPlaysNothingAndKeepsThePreviousPlayer) {
  ASSERT_EQ(std::remove(bundle_.At(std::string(ZQFaceLivenessLogic::kSoundBundleName) +
                                   "/ding.mp3")
                            .c_str()),
            0);
  StartRun(std::vector<int64_t>{0}, true);
  Frame(0);
  const platform::SoundPlayer* blink = logic().player();
  clock_.Advance(1.25);
  Frame(0, StateWith({"eye"}));
  EXPECT_EQ(Take(), (Codes{37, 20, 37, 27}));
  EXPECT_EQ(logic().player(), blink);
  EXPECT_EQ(sounds_.names().back(), "blink");
  // Nothing plays, so the run succeeds on the next frame.
  Frame(0);
  EXPECT_EQ(Take(), (Codes{0, 37}));
}

TEST_F(LivenessFlow, AHostMayEndTheRunFromItsBlock) {
  StartRun(std::vector<int64_t>{0}, true);
  DoCurrentAction(StateWith({"eye"}));
  Take();
  // A block that owns what it records (so it lives on the heap) and resets
  // the run when it hears success.
  auto heard = std::make_shared<std::vector<int64_t>>();
  auto kept = std::make_shared<LivenessImages>();
  logic().livenessStratrgyWithImage(
      frame_, script::Preview(), script::Detect(),
      [heard, kept](const LivenessImages* images, int64_t code) {
        if (code == LivenessRemindSuccess) {
          logic().reset();
          *kept = *images;  // still whole after the reset
        }
        heard->push_back(code);
      });
  EXPECT_EQ(*heard, Codes{0});  // the reset dropped the block for the rest of the frame
  EXPECT_EQ(kept->actionImages.count("liveEye"), 1u);
  EXPECT_TRUE(kept->bestImage.has_value());
  EXPECT_FALSE(logic().liveImgs().hasKey("liveEye"));
}

// ---------------------------------------------------------------------------
// Action lists

TEST_F(LivenessFlow, RandomDrawsSkipDuplicates) {
  struct Row {
    int64_t count;
    std::vector<uint32_t> draws;
    std::vector<int64_t> actions;
  };
  const Row rows[] = {
      {0, {5, 12, 2, 9, 7}, {5, 2, 0}},
      {9, {5, 12, 2, 9, 7}, {5, 2, 0}},
      {-2, {5, 12, 2, 9, 7}, {5, 2, 0}},
      {3, {4294967295u, 3, 10, 6, 1}, {3, 6, 1}},  // 2^32 - 1 is 3 modulo 7
      {1, {4}, {4}},
      {7, {6, 13, 3, 1, 8, 0, 2, 4, 5}, {6, 3, 1, 0, 2, 4, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("count " + std::to_string(row.count));
    logic().livenessWithList({1}, true);
    random_.values.assign(row.draws.begin(), row.draws.end());
    logic().livenesswithList(std::nullopt, false, row.count);
    EXPECT_EQ(logic().liveActionList(), row.actions);
    EXPECT_EQ(logic().currentLiveList(), row.actions);
    EXPECT_TRUE(random_.values.empty());  // no draw more than needed
    EXPECT_TRUE(logic().byOrder());       // a draw keeps the order flag
  }
  // An empty list counts as none.
  random_.values = {2, 4, 6};
  logic().livenesswithList(std::vector<int64_t>{}, true, 0);
  EXPECT_EQ(logic().liveActionList(), (std::vector<int64_t>{2, 4, 6}));
}

TEST_F(LivenessFlow, WithoutOrderTheNextActionIsDrawnFromThoseLeft) {
  random_.values = {7};  // 7 modulo 3: the second
  StartRun(std::vector<int64_t>{4, 1, 5}, false);
  DoCurrentAction(StateWith({"mouth"}));
  EXPECT_EQ(Take(), (Codes{37, 21, 37, 27}));
  EXPECT_EQ(logic().currentLiveList(), (std::vector<int64_t>{4, 5}));
  random_.values = {3};  // 3 modulo 2: the second
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 25}));
}

// ---------------------------------------------------------------------------
// A run passes only when its actions were done

TEST_F(LivenessFlow, AfterResetTheKeptListIsAskedForAgain) {
  StartRun(std::vector<int64_t>{3, 0}, true);
  DoCurrentAction(StateWith({"left"}));
  DoCurrentAction(StateWith({"eye"}));
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 23, 37, 27, 37, 20, 37, 27, 0, 37}));

  // A new run without a new list: no success at once, the same actions
  // again.
  logic().reset();
  Frame(0);
  EXPECT_EQ(Take(), Codes{19});
  EXPECT_EQ(logic().currentLiveList(), (std::vector<int64_t>{3, 0}));
  EXPECT_FALSE(logic().liveImgs().hasKey("bestImage"));
  clock_.Advance(1.25);
  for (int i = 0; i < 4; ++i) {  // frames with nothing done pass nothing
    Frame(0);
    clock_.Advance(0.5);
  }
  // (37 only while the announcement is not playing.)
  EXPECT_EQ(Take(), (Codes{37, 23, 37, 37}));
  DoCurrentAction(StateWith({"left"}));
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 37, 27, 37, 20}));
  clock_.Advance(1.25);
  Frame(0, StateWith({"eye"}));
  clock_.Advance(1.25);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 27, 0, 37}));
  EXPECT_EQ(images_.actionImages.size(), 2u);
}

TEST_F(LivenessFlow, ARunWithNoListEverSetDrawsTheDefaultCount) {
  logic().livenessWithList({}, false);  // as if no list had ever been set
  logic().reset();
  // The first frame draws three distinct actions (1, 4, 6) and picks the
  // third to start with.
  random_.values = {1, 8, 4, 6, 2};
  Frame(0);
  EXPECT_EQ(Take(), Codes{19});
  EXPECT_EQ(logic().liveActionList(), (std::vector<int64_t>{1, 4, 6}));
  EXPECT_EQ(logic().currentLiveAction(), LivenessActionHeadYaw);
  clock_.Advance(1.25);

  Codes heard;
  random_.values = {0, 0};
  for (const Flags& done : {Flags{"left"}, Flags{"mouth"}, Flags{"up"}}) {
    DoCurrentAction(StateWith(done));
    for (int64_t c : Take()) heard.push_back(c);
  }
  Frame(0);
  for (int64_t c : Take()) heard.push_back(c);
  EXPECT_EQ(heard, (Codes{37, 26, 37, 27, 37, 21, 37, 27, 37, 24, 37, 27, 0, 37}));
  EXPECT_EQ(images_.actionImages.size(), 3u);
}

TEST_F(LivenessFlow, AnActionOutsideTheTableIsNeverAnnounced) {
  StartRun(std::vector<int64_t>{9}, true);
  for (int i = 0; i < 30; ++i) {
    Frame(0, StateWith({"eye", "mouth", "left", "right", "up", "down"}));
    clock_.Advance(0.5);
  }
  EXPECT_EQ(Take(), Codes(30, 37));
  EXPECT_EQ(logic().currentLiveList(), std::vector<int64_t>{9});
}

// ---------------------------------------------------------------------------
// Time-out and the statistics record

class LivenessUpload : public script::LivenessScript {
 protected:
  void SetUp() override {
    LivenessScript::SetUp();
    ZQFaceNetwork::setStatisticsHost(server_.HostPort());
  }
  void TearDown() override {
    EXPECT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
    LivenessScript::TearDown();
  }
  std::vector<Json> Delivered() {
    EXPECT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
    std::vector<Json> bodies;
    for (const auto& seen : server_.seen()) {
      EXPECT_EQ(seen.path, "/openapi/v2/stat/sdkdata");
      bodies.push_back(platform::ParseJson(seen.body).value_or(Json()));
    }
    return bodies;
  }
  test::LoopbackServer server_;
};

TEST_F(LivenessUpload, APendingActionTimesOutAndTheRecordIsSentOnce) {
  StartRun(std::vector<int64_t>{0, 3}, true);
  DoCurrentAction(StateWith({"eye"}));
  Take();
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 23}));
  const double announced = clock_.Now();
  for (int s = 1; s <= 9; ++s) {
    clock_.Set(announced + s);
    Frame(0);
  }
  EXPECT_EQ(std::count(codes_.begin(), codes_.end(), 36), 0);
  Take();
  clock_.Set(announced + 10);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 36}));
  EXPECT_DOUBLE_EQ(logic().timeoutTime(), announced + 10);
  EXPECT_TRUE(logic().startRequeat());

  // The run goes on: another full interval gives another time-out, but
  // the record is not sent again.
  const Json sent = logic().logDictionary();
  clock_.Set(announced + 19.75);
  Frame(0);
  EXPECT_EQ(Take(), Codes{37});
  clock_.Set(announced + 20);
  Frame(0);
  EXPECT_EQ(Take(), Codes{36});  // (the replay of 19.75 s is still playing)
  EXPECT_EQ(logic().logDictionary()["etm"], sent["etm"]);

  const std::vector<Json> bodies = Delivered();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["finish"], 0);
  EXPECT_EQ(bodies[0]["lv"], Json::array({0}));
  EXPECT_EQ(bodies[0]["version"], "3.3.0.0");
  EXPECT_DOUBLE_EQ(bodies[0]["stm"].get<double>(), script::kStart * 1000);
  EXPECT_EQ(bodies[0]["facesize"], "{{100, 200}, {160, 250}}");
  EXPECT_TRUE(bodies[0]["msg"].empty());
  EXPECT_EQ(bodies[0], sent);
}

TEST_F(LivenessUpload, ARepeatedPromptTimesOutAndANewPromptRestartsTheInterval) {
  StartRun(std::vector<int64_t>{0}, true);
  Frame(1);  // a new prompt at start + 1.25
  const double prompted = clock_.Now();
  Take();
  for (double s : {0.5, 4.0, 8.0, 9.75}) {
    clock_.Set(prompted + s);
    Frame(1);
  }
  EXPECT_EQ(Take(), (Codes{1, 1, 1, 1}));
  clock_.Set(prompted + 10);
  Frame(1);
  EXPECT_EQ(Take(), (Codes{1, 36}));
  // A different prompt restarts the interval.
  clock_.Set(prompted + 15);
  Frame(5);
  clock_.Set(prompted + 24.75);
  Frame(5);
  EXPECT_EQ(Take(), (Codes{5, 5}));
  const std::vector<Json> bodies = Delivered();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["msg"], Json({{"headUp", 1}}));
  EXPECT_EQ(bodies[0]["lv"], Json::array());
}

TEST_F(LivenessUpload, SuccessSendsOnceAndTheNextRunSendsAgain) {
  StartRun(std::vector<int64_t>{1}, true);
  DoCurrentAction(StateWith({"mouth"}));
  Frame(0);
  clock_.Advance(0.5);
  Frame(0);
  EXPECT_EQ(Take(), (Codes{37, 21, 37, 27, 0, 37, 0, 37}));
  ASSERT_EQ(Delivered().size(), 1u);

  StartRun(std::vector<int64_t>{5}, true);
  DoCurrentAction(StateWith({"down"}));
  Frame(0);
  const std::vector<Json> bodies = Delivered();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["finish"], 1);
  EXPECT_EQ(bodies[0]["lv"], Json::array({1}));
  EXPECT_EQ(bodies[1]["finish"], 1);
  EXPECT_EQ(bodies[1]["lv"], Json::array({5}));
  EXPECT_TRUE(bodies[1].contains("ftm"));
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
