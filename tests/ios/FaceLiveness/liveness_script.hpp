// Scripted liveness runs: every frame's tracker result comes from the test
// (through the logic's frame seam), time from a manual clock, draws from a
// queue of values and sounds from players that only record what they play
// and "play" for a fixed time on the clock. The sound bundle is a temporary
// main bundle holding one (undecoded) file per sound.
#ifndef VYZEL_TESTS_IOS_FACELIVENESS_LIVENESS_SCRIPT_HPP_
#define VYZEL_TESTS_IOS_FACELIVENESS_LIVENESS_SCRIPT_HPP_

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Face/Logic/ZQFaceProcessor.hpp"
#include "Face/Manager/VyzelManager.hpp"
#include "FaceLiveness/Logic/ZQFaceLivenessLogic.hpp"
#include "Public/Utils/ZQFaceNetwork.hpp"
#include "Vyzel/LivenessState.hpp"
#include "platform/clock.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/settings.hpp"
#include "platform/sound.hpp"
#include "support/temp_folder.hpp"
#include "support/test_images.hpp"

namespace vyzel {
namespace ios {
namespace script {

// 2026-01-01 00:00:00 UTC, a whole number so that steps of quarters add up
// exactly.
constexpr double kStart = 1767225600.0;
// Every sound plays this long unless a test says otherwise.
constexpr double kSoundSeconds = 1.0;

struct Played {
  std::string name;  // file name without ".mp3"
  float volume;
};

class FakePlayer final : public platform::SoundPlayer {
 public:
  FakePlayer(std::vector<Played>* played, std::string name, double duration)
      : played_(played), name_(std::move(name)), duration_(duration) {}
  double duration() const override { return duration_; }
  void setVolume(float volume) override { volume_ = volume; }
  float volume() const override { return volume_; }
  bool prepareToPlay() override { return true; }
  bool play() override {
    start_ = platform::CurrentClock().Now();
    playing_ = true;
    played_->push_back({name_, volume_});
    return true;
  }
  void stop() override { playing_ = false; }
  bool isPlaying() const override {
    return playing_ && platform::CurrentClock().Now() < start_ + duration_;
  }

 private:
  std::vector<Played>* played_;
  std::string name_;
  double duration_;
  float volume_ = 1;
  double start_ = 0;
  bool playing_ = false;
};

class FakeSounds final : public platform::SoundSystem {
 public:
  std::unique_ptr<platform::SoundPlayer> CreatePlayer(const std::string& path) override {
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.rfind('.'));
    auto d = durations.find(name);
    return std::make_unique<FakePlayer>(&played, name,
                                        d == durations.end() ? kSoundSeconds : d->second);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Played& p : played) out.push_back(p.name);
    return out;
  }
  std::vector<Played> played;
  std::map<std::string, double> durations;
};

// Draws handed out in the order queued; an empty queue fails the test.
class QueuedRandom final : public platform::RandomSource {
 public:
  uint32_t Next32() override {
    if (values.empty()) {
      ADD_FAILURE() << "an unscripted random draw";
      return 0;
    }
    const uint32_t v = values.front();
    values.pop_front();
    return v;
  }
  std::deque<uint32_t> values;
};

// The frame every test shows: 375 x 667 points, shown 1:1 in a detect
// rectangle of the same size, so image and preview coordinates agree.
constexpr int kFrameWidth = 375;
constexpr int kFrameHeight = 667;

inline platform::Rect Preview() { return platform::MakeRect(0, 64, 375, 603); }
inline platform::Rect Detect() { return platform::MakeRect(0, 0, 375, 667); }

// A face whose landmarks span the box (x0, y0)-(x1, y1) in the frame.
inline std::shared_ptr<FaceInfo> FaceSpanning(double x0, double y0, double x1, double y1,
                                              int64_t id = 1) {
  auto info = std::make_shared<FaceInfo>();
  info->setFaceId(id);
  info->setScore(0.95);
  info->setFaceRect(platform::MakeRect(x0, y0, x1 - x0, y1 - y0));
  info->setLandMarks(std::vector<platform::Point>{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}});
  info->setHeadPose(std::vector<float>{0, 0, 0});
  return info;
}

// Landmark box (100, 250)-(260, 450): its face box (100, 200, 160, 250)
// lies inside the allowed area and is wider than the 115 the preview's
// inset leaves.
inline std::shared_ptr<FaceInfo> GoodFace() { return FaceSpanning(100, 250, 260, 450); }

// A state with exactly the given flags set ("eye", "mouth", "left",
// "right", "up", "down").
inline std::shared_ptr<LivenessState> StateWith(const std::vector<std::string>& flags) {
  auto st = std::make_shared<LivenessState>();
  for (const std::string& f : flags) {
    if (f == "eye") st->setIsLiveEye(true);
    if (f == "mouth") st->setIsLiveMouth(true);
    if (f == "left") st->setIsLiveYawLeft(true);
    if (f == "right") st->setIsLiveYawRight(true);
    if (f == "up") st->setIsLivePitchUp(true);
    if (f == "down") st->setIsLivePitchDown(true);
  }
  return st;
}
inline std::shared_ptr<LivenessState> Idle() { return StateWith({}); }

const char* const kSounds[] = {"moveface", "blink",     "open_mouth", "turn_right", "turn_left",
                               "head_up",  "head_down", "head_yaw",   "ding"};

// The shared logic with every outside dependency scripted. Every test
// starts from reset with the tracking state empty.
class LivenessScript : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* s : kSounds) {
      bundle_.Write(std::string(ZQFaceLivenessLogic::kSoundBundleName) + "/" + s + ".mp3", "x");
    }
    platform::settings::SetMainBundleFolder(bundle_.path());
    ZQFaceNetwork::setStatisticsHost(std::string());  // no upload unless a test serves one
    VyzelManager::sharedInstance().setConditionTimeout(10.0);
    logic().setFrameSource([this](const platform::Image&, const LivenessCompletion& completion) {
      ++tracked_;
      if (next_.call) completion(next_.info, next_.state, next_.code);
    });
    logic().setRegImagesSource([this] { return regImages_; });
    logic().setEnableSound(true);
    logic().reset();
    logic().resetFaceAbility();
    frame_ = platform::Image::WithBitmap(test::SmoothBitmap(kFrameWidth, kFrameHeight));
  }
  void TearDown() override {
    logic().reset();
    logic().setFrameSource(nullptr);
    logic().setRegImagesSource(nullptr);
    platform::settings::SetMainBundleFolder(std::nullopt);
    ZQFaceNetwork::setStatisticsHost(std::nullopt);
  }

  static ZQFaceLivenessLogic& logic() { return ZQFaceLivenessLogic::sharedInstance(); }

  // One frame whose tracker result is (info, state, code). Code 0 comes
  // with a face and a state, as VyzelManager's liveness path hands it on.
  void Frame(int64_t code, std::shared_ptr<LivenessState> state = nullptr,
             std::shared_ptr<FaceInfo> info = nullptr) {
    if (code == 0) {
      if (!state) state = Idle();
      if (!info) info = GoodFace();
    }
    next_ = {std::move(info), std::move(state), code, true};
    logic().livenessStratrgyWithImage(frame_, Preview(), Detect(), Block());
  }

  LivenessRemindCompletion Block() {
    return [this](const LivenessImages* images, int64_t code) {
      codes_.push_back(code);
      if (code == LivenessRemindSuccess) {
        EXPECT_NE(images, nullptr);
        if (images) images_ = *images;
      } else {
        EXPECT_EQ(images, nullptr) << "code " << code;
      }
    };
  }

  // The codes since the last call.
  std::vector<int64_t> Take() {
    std::vector<int64_t> out;
    out.swap(codes_);
    return out;
  }

  // reset, the list, and the run's first frame with its start sound played
  // out: the next frame is the first one the flow acts on.
  void StartRun(const std::optional<std::vector<int64_t>>& list, bool order, int64_t count = 0) {
    logic().reset();
    logic().livenesswithList(list, order, count);
    Frame(0);
    EXPECT_EQ(Take(), std::vector<int64_t>{LivenessRemindMoveFace});
    clock_.Advance(1.25);
  }

  // Announces the current action on this frame (the player must be idle),
  // has it seen done on the next and lets the announcement end first; the
  // "ding" is left playing.
  void DoCurrentAction(const std::shared_ptr<LivenessState>& done) {
    Frame(0);
    clock_.Advance(1.25);
    Frame(0, done);
    clock_.Advance(1.25);
  }

  // Keeps the per-frame "resultCode" lines out of the test output.
  platform::ScopedLogCapture log_;
  platform::ManualClock clock_{kStart};
  platform::ScopedClock scopedClock_{clock_};
  QueuedRandom random_;
  platform::ScopedRandom scopedRandom_{random_};
  FakeSounds sounds_;
  platform::ScopedSoundSystem scopedSounds_{sounds_};
  test::TempFolder bundle_;

  struct Next {
    std::shared_ptr<FaceInfo> info;
    std::shared_ptr<LivenessState> state;
    int64_t code = 0;
    bool call = true;
  } next_;
  int tracked_ = 0;
  platform::Image frame_;
  std::optional<std::vector<platform::Image>> regImages_;
  std::vector<int64_t> codes_;
  LivenessImages images_;
};

}  // namespace script
}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_TESTS_IOS_FACELIVENESS_LIVENESS_SCRIPT_HPP_
