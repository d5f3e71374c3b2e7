// The detection capture flow driven frame by frame: scripted (FaceInfo,
// frame code) results in place of the capture manager, a manual clock, and
// silent players on real mp3 files of known length that record what played.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Face/Logic/ZQFaceProcessor.hpp"
#include "Face/Logic/ZQFaceTrackingPerson.hpp"
#include "Face/Manager/VyzelManager.hpp"
#include "FaceDetection/Logic/ZQFaceDetectionLogic.hpp"
#include "FaceDetection/Manager/OXAFaceDetectionManager.hpp"
#include "Public/Utils/ZQFaceNetwork.hpp"
#include "platform/base64.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"
#include "platform/jpeg.hpp"
#include "platform/settings.hpp"
#include "platform/sound.hpp"
#include "support/loopback_server.hpp"
#include "support/mp3_writer.hpp"
#include "support/temp_folder.hpp"
#include "support/test_images.hpp"

#if VYZEL_HAVE_IMGCODECS
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

namespace vyzel {
namespace ios {
namespace {

using platform::MakeRect;
using platform::Rect;
using Images = ZQFaceDetectionLogic::LiveImages;

// The frame fills the detect rectangle exactly (scale 1, no offset), so
// image and preview coordinates are the same numbers.
const Rect kPreview = MakeRect(0, 0, 375, 667);
const Rect kDetect = MakeRect(0, 0, 375, 667);
constexpr double kStart = 1767225600.0;  // 2026-01-01 00:00:00 UTC
constexpr double kStep = 0.7;            // beyond the prompt throttle

// A player that does what the clocked one does and tells its system when it
// starts.
class RecordingSystem;
class RecordingPlayer final : public platform::SoundPlayer {
 public:
  RecordingPlayer(std::unique_ptr<platform::SoundPlayer> inner, std::string name,
                  RecordingSystem* system)
      : inner_(std::move(inner)), name_(std::move(name)), system_(system) {}
  double duration() const override { return inner_->duration(); }
  void setVolume(float v) override { inner_->setVolume(v); }
  float volume() const override { return inner_->volume(); }
  bool prepareToPlay() override { return inner_->prepareToPlay(); }
  bool play() override;
  void stop() override { inner_->stop(); }
  bool isPlaying() const override { return inner_->isPlaying(); }

 private:
  std::unique_ptr<platform::SoundPlayer> inner_;
  std::string name_;
  RecordingSystem* system_;
};

class RecordingSystem final : public platform::SoundSystem {
 public:
  struct Played {
    std::string name;  // file name without folder
    float volume;
  };
  std::unique_ptr<platform::SoundPlayer> CreatePlayer(const std::string& path) override {
    std::unique_ptr<platform::SoundPlayer> inner = clocked_.CreatePlayer(path);
    if (inner == nullptr) return nullptr;
    return std::make_unique<RecordingPlayer>(std::move(inner),
                                             path.substr(path.find_last_of('/') + 1), this);
  }
  std::vector<Played> played;

 private:
  platform::ClockedSoundSystem clocked_;
};

bool RecordingPlayer::play() {
  system_->played.push_back({name_, inner_->volume()});
  return inner_->play();
}

// A face whose landmark box, raised by the forehead allowance, is exactly
// (x, y, w, h).
std::shared_ptr<FaceInfo> FaceAt(double x, double y, double w, double h, int64_t id = 1) {
  auto info = std::make_shared<FaceInfo>();
  info->setFaceId(id);
  info->setScore(0.95);
  info->setFaceRect(MakeRect(x, y + 50, w, h - 50));
  info->setLandMarks(std::vector<platform::Point>{{x, y + 50}, {x + w, y + h}});
  info->setHeadPose(std::vector<float>{1, 2, 3});
  return info;
}

std::shared_ptr<FaceInfo> GoodFace() { return FaceAt(100, 150, 175, 300); }

platform::Image Picture(int width, int height) {
  return platform::Image::WithBitmap(test::PatternBitmap(width, height));
}

struct Scripted {
  std::shared_ptr<FaceInfo> info;
  int64_t code;
};

struct Event {
  int64_t code;
  std::shared_ptr<FaceInfo> info;
  std::optional<Images> images;
};

std::vector<int64_t> Codes(const std::vector<Event>& events) {
  std::vector<int64_t> codes;
  for (const Event& e : events) codes.push_back(e.code);
  return codes;
}

// Sound files shared by every test: "moveface" and "ding" in the sound
// bundle of a main bundle made here.
class SoundFiles {
 public:
  SoundFiles() {
    const std::string sounds = folder_.MakeFolder(ZQFaceDetectionLogic::kSoundBundleName);
    ok_ = test::WriteMp3Tone(sounds + "/moveface.mp3", 1.0) &&
          test::WriteMp3Tone(sounds + "/ding.mp3", 0.5);
    moveface_ = platform::Mp3Duration(sounds + "/moveface.mp3").value_or(0);
    ding_ = platform::Mp3Duration(sounds + "/ding.mp3").value_or(0);
    empty_ = folder_.MakeFolder("silent-app");
  }
  bool ok() const { return ok_ && moveface_ > 0.5 && ding_ > 0.2; }
  const std::string& mainBundle() const { return folder_.path(); }
  const std::string& bundleWithoutSounds() const { return empty_; }
  double moveface() const { return moveface_; }
  double ding() const { return ding_; }

 private:
  test::TempFolder folder_;
  bool ok_ = false;
  double moveface_ = 0, ding_ = 0;
  std::string empty_;
};

class DetectionFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sounds_ = new SoundFiles(); }
  static void TearDownTestSuite() {
    delete sounds_;
    sounds_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(sounds_->ok());
    platform::settings::SetMainBundleFolder(sounds_->mainBundle());
    VyzelManager::sharedInstance().setConditionTimeout(10.0);
    ZQFaceDetectionLogic::FrameSource source;
    source.detect = [this](const platform::Image&, const DetectCompletion& done) {
      ++sourceCalls_;
      if (onSource_) onSource_();
      if (script_.empty()) return;
      const Scripted next = script_.front();
      script_.pop_front();
      done(next.info, next.code);
    };
    source.track = [this](const platform::Image&, int64_t, const TrackCompletion& done) {
      ++sourceCalls_;
      if (script_.empty()) return;
      const Scripted next = script_.front();
      script_.pop_front();
      done(next.info, next.code);
    };
    logic().setFrameSource(source);
    logic().setEnableSound(true);
    logic().reset();
  }

  void TearDown() override {
    logic().reset();
    logic().setFrameSource({});
    platform::settings::SetMainBundleFolder(std::nullopt);
  }

  static ZQFaceDetectionLogic& logic() { return ZQFaceDetectionLogic::sharedInstance(); }

  // One detection frame, dt after the previous one; what reached the host.
  std::vector<Event> Frame(std::shared_ptr<FaceInfo> info, int64_t code, double dt = kStep) {
    clock_.Advance(dt);
    return Run(std::move(info), code);
  }
  // The same at the clock reading t.
  std::vector<int64_t> CodesAt(double t, std::shared_ptr<FaceInfo> info, int64_t code) {
    clock_.Set(t);
    return ios::Codes(Run(std::move(info), code));
  }
  std::vector<Event> Run(std::shared_ptr<FaceInfo> info, int64_t code) {
    script_.push_back({std::move(info), code});
    std::vector<Event> events;
    logic().detectStratrgyWithImage(frame_, kPreview, kDetect, normalMode_,
                                    [&events](std::shared_ptr<FaceInfo> f,
                                              std::optional<Images> images, int64_t c) {
                                      events.push_back({c, std::move(f), std::move(images)});
                                    });
    script_.clear();
    return events;
  }
  std::vector<int64_t> Codes(std::shared_ptr<FaceInfo> info, int64_t code, double dt = kStep) {
    return ios::Codes(Frame(std::move(info), code, dt));
  }

  // The run's first frame, which only starts it; then the moveface sound is
  // left to end, so that success is not held back.
  void Start() {
    const int before = sourceCalls_;
    ASSERT_TRUE(Frame(GoodFace(), 0, 0).empty());
    ASSERT_EQ(sourceCalls_, before);
  }
  void StartAndWaitForSound() {
    Start();
    clock_.Advance(sounds_->moveface() + 0.1);
  }

  static SoundFiles* sounds_;
  platform::ManualClock clock_{kStart};
  platform::ScopedClock scopedClock_{clock_};
  RecordingSystem sound_;
  platform::ScopedSoundSystem scopedSound_{sound_};
  platform::Image frame_ = Picture(375, 667);
  std::deque<Scripted> script_;
  std::function<void()> onSource_;
  int sourceCalls_ = 0;
  bool normalMode_ = false;
};

SoundFiles* DetectionFlow::sounds_ = nullptr;

TEST_F(DetectionFlow, TheFirstFrameOnlyStartsTheRun) {
  EXPECT_TRUE(Frame(GoodFace(), 1, 0).empty());
  EXPECT_EQ(sourceCalls_, 0);  // not analysed
  ASSERT_EQ(sound_.played.size(), 1u);
  EXPECT_EQ(sound_.played[0].name, "moveface.mp3");
  EXPECT_EQ(sound_.played[0].volume, 1.0f);
  EXPECT_EQ(logic().lastRemind(), 19u);
  EXPECT_EQ(logic().lastRemindTime(), kStart);
  EXPECT_EQ(logic().timeoutTime(), kStart);
  EXPECT_DOUBLE_EQ(logic().logDictionary()["stm"].get<double>(), kStart * 1000);

  // The second frame is analysed.
  EXPECT_EQ(Codes(GoodFace(), 1), std::vector<int64_t>{1});
  EXPECT_EQ(sourceCalls_, 1);
  EXPECT_EQ(sound_.played.size(), 1u);  // prompts play nothing
}

// Each frame code one frame after the start, with a face that passes the
// position check: what the host sees and what the record counts.
TEST_F(DetectionFlow, FrameCodesBecomeRemindCodes) {
  struct Case {
    int64_t frameCode;
    std::vector<int64_t> host;
    const char* key;  // counted prompt, or null
  };
  const Case cases[] = {
      {1, {1}, "headUp"},
      {2, {2}, "headDown"},
      {3, {3}, "turnRight"},
      {4, {4}, "turnLeft"},
      {5, {5}, "lightUp"},
      {6, {}, nullptr},  // the first no-face frame is only counted
      {7, {29}, nullptr},
      {8, {7}, nullptr},
      {9, {8}, nullptr},
      {10, {9}, "stayStill"},
      {11, {10}, "leftEyeOccusion"},
      {12, {11}, "rightEyeOccusion"},
      {13, {12}, "noseOcclusion"},
      {14, {13}, "mouthOccusion"},
      {15, {14}, "leftFaceOccusion"},
      {16, {15}, "rightFaceOccusion"},
      {17, {16}, "chinOccusion"},
      {18, {}, nullptr},
      {26, {}, nullptr},
      {40, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameCode);
    logic().reset();
    Start();
    const std::vector<Event> events = Frame(GoodFace(), c.frameCode, 1.0);
    EXPECT_EQ(ios::Codes(events), c.host);
    for (const Event& e : events) {
      EXPECT_TRUE(e.info != nullptr && e.info->faceId() == 1);
      EXPECT_FALSE(e.images.has_value());
    }
    if (c.key != nullptr) {
      EXPECT_EQ(logic().msgDict(), platform::Json({{c.key, 1}}));
      EXPECT_EQ(logic().lastRemind(), static_cast<uint64_t>(c.host[0]));
      EXPECT_EQ(logic().lastRemindTime(), clock_.Now());
    } else {
      EXPECT_TRUE(logic().msgDict().empty());
      EXPECT_EQ(logic().lastRemind(), 19u);
    }
    EXPECT_EQ(logic().noFaceCount(), c.frameCode == 6 ? 1 : 0);
    EXPECT_FALSE(logic().logDictionary().contains("ftm"));
  }
}

// The largest face's landmark box against the preview (0, 0, 375, 667),
// whose inner rectangle is (115, 115, 145, 437).
TEST_F(DetectionFlow, ThePositionCheck) {
  struct Case {
    const char* what;
    Rect box;
    std::vector<int64_t> host;
    const char* key;
  };
  const Case cases[] = {
      {"too small", MakeRect(100, 150, 144.9, 300), {18}, "moveCloser"},
      {"just wide enough", MakeRect(100, 150, 145, 300), {1}, "headUp"},
      {"outside and taller", MakeRect(50, -20, 200, 700), {17}, "moveFurther"},
      // 19 repeats the start's prompt, so it is not counted.
      {"outside", MakeRect(50, -20, 200, 600), {19}, nullptr},
      {"across the right edge", MakeRect(300, 150, 100, 300), {19}, nullptr},
      {"filling the preview", MakeRect(0, 0, 375, 667), {1}, "headUp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logic().reset();
    Start();
    const auto face = FaceAt(c.box.origin.x, c.box.origin.y, c.box.size.width, c.box.size.height);
    EXPECT_EQ(Codes(face, 1, 1.0), c.host);
    EXPECT_EQ(logic().msgDict(),
              c.key ? platform::Json({{c.key, 1}}) : platform::Json::object());
    // Only a face that passed gives the record its size.
    if (c.host[0] == 1) {
      EXPECT_EQ(logic().logDictionary()["facesize"], platform::ToString(c.box));
    } else {
      EXPECT_FALSE(logic().logDictionary().contains("facesize"));
    }
  }
  EXPECT_TRUE(platform::Equal(logic().maxRect(), kPreview));
  EXPECT_TRUE(platform::Equal(logic().minRect(), MakeRect(115, 115, 145, 437)));
  EXPECT_EQ(logic().maxFaceId(), 1);
}

TEST_F(DetectionFlow, ThePositionCheckMapsTheFaceIntoThePreview) {
  // A 720 x 1280 frame shown in 375 x 667: scale 667 / 1280, 0.1 points cut
  // off on either side. The box (150, 400, 420, 500) shows as about
  // (78.1, 208.4, 218.9, 260.5): inside the preview, wide enough.
  frame_ = Picture(720, 1280);
  StartAndWaitForSound();
  EXPECT_EQ(Codes(FaceAt(150, 400, 420, 500), 0), (std::vector<int64_t>{29, 0}));
  logic().reset();
  // (30, 400, 270, 500) shows about 140.6 wide: too small.
  StartAndWaitForSound();
  EXPECT_EQ(Codes(FaceAt(30, 400, 270, 500), 0), std::vector<int64_t>{18});
}

TEST_F(DetectionFlow, NoFaceToCheckGoesOnToTheFrameCode) {
  Start();
  // Without landmarks there is no box: the frame code decides.
  auto bare = GoodFace();
  bare->setLandMarks(std::nullopt);
  EXPECT_EQ(Codes(bare, 2, 1.0), std::vector<int64_t>{2});
  EXPECT_EQ(Codes(nullptr, 3), std::vector<int64_t>{3});
}

TEST_F(DetectionFlow, PromptsAreHeldBackAfterAPrompt) {
  // The throttle compares differences of clock readings: readings near
  // 1000 s keep 0.6 s differences at 0.6 or above.
  ASSERT_GE(1000.6 - 1000.0, 0.6);
  clock_.Set(999.0);
  Start();
  ASSERT_EQ(CodesAt(1000.0, GoodFace(), 1), std::vector<int64_t>{1});  // headUp
  // Any prompt within 0.6 s is dropped, and a held-back position prompt
  // ends the frame.
  EXPECT_TRUE(CodesAt(1000.3, GoodFace(), 2).empty());
  EXPECT_TRUE(CodesAt(1000.4, FaceAt(100, 150, 100, 300), 0).empty());
  EXPECT_TRUE(CodesAt(1000.5, GoodFace(), 8).empty());
  EXPECT_TRUE(CodesAt(1000.59, nullptr, 6).empty());
  EXPECT_EQ(logic().noFaceCount(), 0);  // not even counted
  // At 0.6 s the next prompt goes through.
  EXPECT_EQ(CodesAt(1000.6, GoodFace(), 2), std::vector<int64_t>{2});
  EXPECT_EQ(logic().msgDict(), platform::Json({{"headUp", 1}, {"headDown", 1}}));
  // Success does not wait for the throttle, only for the player.
  EXPECT_EQ(Codes(GoodFace(), 0, 0.1), (std::vector<int64_t>{29, 0}));
}

TEST_F(DetectionFlow, ARepeatedPromptRenewsItsTimeEveryFourSeconds) {
  clock_.Set(999.0);
  Start();
  ASSERT_EQ(CodesAt(1000.0, GoodFace(), 1), std::vector<int64_t>{1});
  // A repeat is reported on every frame past the throttle ...
  EXPECT_EQ(CodesAt(1000.7, GoodFace(), 1), std::vector<int64_t>{1});
  EXPECT_EQ(CodesAt(1003.9, GoodFace(), 1), std::vector<int64_t>{1});
  EXPECT_EQ(logic().lastRemindTime(), 1000.0);
  // ... until 4 s after the prompt its time is renewed, which holds the
  // next 0.6 s back again.
  EXPECT_EQ(CodesAt(1004.0, GoodFace(), 1), std::vector<int64_t>{1});
  EXPECT_EQ(logic().lastRemindTime(), 1004.0);
  EXPECT_TRUE(CodesAt(1004.3, GoodFace(), 1).empty());
  EXPECT_TRUE(CodesAt(1004.4, GoodFace(), 2).empty());
  EXPECT_EQ(CodesAt(1004.6, GoodFace(), 1), std::vector<int64_t>{1});
  EXPECT_EQ(logic().msgDict(), platform::Json({{"headUp", 1}}));
}

TEST_F(DetectionFlow, AFrameGapEmptiesTheTrackingState) {
  struct Case {
    double gap;
    bool cleared;
  };
  double base = kStart;
  for (const Case& c : {Case{1.9, false}, Case{2.0, false}, Case{2.5, true}}) {
    SCOPED_TRACE(c.gap);
    base += 100;  // whole seconds: the gaps are exact
    logic().reset();
    clock_.Set(base);
    Start();
    ASSERT_EQ(CodesAt(base + 1, GoodFace(), 1), std::vector<int64_t>{1});
    ASSERT_EQ(ZQFaceTrackingPerson::sharedInstance().persons().count(1), 1u);
    size_t personsSeen = 99, targetsSeen = 99;
    onSource_ = [&] {
      personsSeen = ZQFaceTrackingPerson::sharedInstance().persons().size();
      targetsSeen = ZQFaceProcessor::sharedInstance().trackingTargets().size();
    };
    CodesAt(base + 1 + c.gap, GoodFace(), 7);
    onSource_ = nullptr;
    EXPECT_EQ(personsSeen, c.cleared ? 0u : 1u);
    EXPECT_EQ(targetsSeen, c.cleared ? 0u : 1u);
    EXPECT_EQ(logic().lastFrameTime(), clock_.Now());
  }
}

TEST_F(DetectionFlow, NoFaceIsPromptedAfterMoreThanFourCountedFrames) {
  Start();
  std::vector<std::vector<int64_t>> seen;
  for (int k = 1; k <= 15; ++k) seen.push_back(Codes(nullptr, 6));
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(seen[k - 1].empty()) << k;
  for (int k = 6; k <= 14; ++k) EXPECT_EQ(seen[k - 1], std::vector<int64_t>{6}) << k;
  // Prompt 19 was the start's: it repeats, nothing is counted, and 10 s
  // after the start the run times out (frame 15, t = 10.5).
  EXPECT_EQ(seen[14], (std::vector<int64_t>{6, 28}));
  EXPECT_TRUE(logic().msgDict().empty());
  EXPECT_EQ(logic().logDictionary()["finish"], 0);
  // A success counts the faces in again.
  clock_.Advance(sounds_->moveface() + 0.1);
  ASSERT_EQ(Codes(GoodFace(), 0), (std::vector<int64_t>{29, 0}));
  EXPECT_EQ(logic().noFaceCount(), 0);
}

TEST_F(DetectionFlow, ARepeatedPromptTimesOut) {
  Start();
  // headUp given at t = 0.7 and repeated every 0.7 s: the first repeat at or
  // after 10 s from then is frame 16 (t = 11.2).
  std::vector<std::vector<int64_t>> seen;
  for (int k = 1; k <= 31; ++k) seen.push_back(Codes(GoodFace(), 1));
  for (int k = 1; k <= 31; ++k) {
    const bool timesOut = (k == 16 || k == 31);  // again a full interval later
    EXPECT_EQ(seen[k - 1], timesOut ? (std::vector<int64_t>{1, 28}) : std::vector<int64_t>{1})
        << k;
  }
  // The prompt's time was renewed every 4 s (t = 4.9, 9.1, ..., 21.7).
  EXPECT_EQ(logic().lastRemindTime(), clock_.Now());
  EXPECT_EQ(logic().msgDict(), platform::Json({{"headUp", 1}}));
  EXPECT_EQ(logic().logDictionary()["finish"], 0);
  EXPECT_TRUE(logic().startRequeat());
}

TEST_F(DetectionFlow, ChangingPromptsNeverTimeOut) {
  VyzelManager::sharedInstance().setConditionTimeout(3.0);
  Start();
  for (int k = 1; k <= 30; ++k) {
    const int64_t code = (k % 2 == 1) ? 1 : 2;
    EXPECT_EQ(Codes(GoodFace(), code), std::vector<int64_t>{code}) << k;
  }
  // Frames that are no prompt do not time out either.
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(Codes(GoodFace(), 7), std::vector<int64_t>{29}) << k;
  EXPECT_EQ(logic().msgDict(), platform::Json({{"headUp", 15}, {"headDown", 15}}));
  EXPECT_FALSE(logic().logDictionary().contains("finish"));
  EXPECT_FALSE(logic().startRequeat());
}

TEST_F(DetectionFlow, TheTimeOutFollowsTheManagersSetting) {
  VyzelManager::sharedInstance().setConditionTimeout(2.0);
  Start();
  EXPECT_EQ(Codes(GoodFace(), 5), std::vector<int64_t>{5});  // t = 0.7
  EXPECT_EQ(Codes(GoodFace(), 5, 1.2), std::vector<int64_t>{5});
  EXPECT_EQ(Codes(GoodFace(), 5, 0.9), (std::vector<int64_t>{5, 28}));  // t = 2.8
}

TEST_F(DetectionFlow, SuccessWaitsForThePlayer) {
  for (bool audible : {true, false}) {
    SCOPED_TRACE(audible);
    logic().reset();
    sound_.played.clear();
    logic().setEnableSound(audible);
    Start();
    ASSERT_EQ(sound_.played.size(), 1u);
    EXPECT_EQ(sound_.played[0].volume, audible ? 1.0f : 0.0f);
    // While "moveface" plays, a good frame brings nothing.
    EXPECT_TRUE(Codes(GoodFace(), 0, sounds_->moveface() - 0.1).empty());
    const std::vector<int64_t> success{29, 0};
    EXPECT_EQ(Codes(GoodFace(), 0, 0.2), success);
    ASSERT_EQ(sound_.played.size(), 2u);
    EXPECT_EQ(sound_.played[1].name, "ding.mp3");
    EXPECT_EQ(sound_.played[1].volume, audible ? 1.0f : 0.0f);
    // Then "ding" holds the next success back, and the run goes on after it.
    EXPECT_TRUE(Codes(GoodFace(), 0, sounds_->ding() / 2).empty());
    EXPECT_EQ(Codes(GoodFace(), 0, sounds_->ding() / 2 + 0.05), success);
    EXPECT_EQ(logic().logDictionary()["finish"], 1);
  }
}

TEST_F(DetectionFlow, AMissingSoundPlaysNothingAndHoldsNothingBack) {
  platform::settings::SetMainBundleFolder(sounds_->bundleWithoutSounds());
  Start();
  EXPECT_TRUE(sound_.played.empty());
  EXPECT_EQ(logic().player(), nullptr);
  EXPECT_EQ(Codes(GoodFace(), 0, 0.01), (std::vector<int64_t>{29, 0}));
  EXPECT_EQ(Codes(GoodFace(), 0, 0.01), (std::vector<int64_t>{29, 0}));
  EXPECT_TRUE(sound_.played.empty());
}

// The result images: JPEG at quality 0.9 as Base64 in 64-character lines
// ending CR LF, decoding back to the crops' sizes.
class ResultImages : public DetectionFlow {
 protected:
  static void ExpectBase64Lines(const std::string& text) {
    ASSERT_FALSE(text.empty());
    size_t pos = 0;
    while (true) {
      const size_t end = text.find("\r\n", pos);
      const std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      if (end == std::string::npos) {
        EXPECT_GT(line.size(), 0u);
        EXPECT_LE(line.size(), 64u);
        break;
      }
      EXPECT_EQ(line.size(), 64u);
      pos = end + 2;
    }
  }
  // Width and height of the JPEG a text holds.
  static std::pair<int, int> DecodedSize(const std::string& text) {
    std::optional<std::vector<uint8_t>> bytes = platform::Base64Decode(text);
    if (!bytes || bytes->size() < 4) return {0, 0};
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);  // start of image
#if VYZEL_HAVE_IMGCODECS
    const cv::Mat decoded = cv::imdecode(*bytes, cv::IMREAD_COLOR);
    return {decoded.cols, decoded.rows};
#else
    auto bitmap = platform::DecodeJpeg(bytes->data(), bytes->size());
    return bitmap ? std::make_pair(bitmap->width(), bitmap->height()) : std::make_pair(0, 0);
#endif
  }

  static std::shared_ptr<FaceInfo> FaceWithCrops() {
    auto face = GoodFace();
    face->setCropImages(std::vector<platform::Image>{Picture(120, 150), Picture(100, 100)});
    face->setCropFaces(std::make_shared<std::vector<platform::Image>>(
        std::vector<platform::Image>{Picture(90, 90)}));
    return face;
  }
};

TEST_F(ResultImages, EachModeHandsOnItsOwnCrops) {
  struct Case {
    bool normal;
    std::vector<std::pair<int, int>> sizes;
  };
  for (const Case& c : {Case{false, {{120, 150}, {100, 100}}}, Case{true, {{90, 90}}}}) {
    SCOPED_TRACE(c.normal);
    logic().reset();
    normalMode_ = c.normal;
    StartAndWaitForSound();
    const std::vector<Event> events = Frame(FaceWithCrops(), 0);
    ASSERT_EQ(ios::Codes(events), (std::vector<int64_t>{29, 0}));
    EXPECT_FALSE(events[0].images.has_value());
    ASSERT_TRUE(events[1].images.has_value());
    EXPECT_EQ(events[1].info->faceId(), 1);
    const std::vector<std::string>& texts = events[1].images->at("bestImage");
    ASSERT_EQ(texts.size(), c.sizes.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      ExpectBase64Lines(texts[i]);
      EXPECT_EQ(DecodedSize(texts[i]), c.sizes[i]);
    }
    EXPECT_EQ(logic().liveImgs(), *events[1].images);
  }
}

TEST_F(ResultImages, TheQualityIsNinety) {
  // The same picture written by the encoder at 0.9 gives the same bytes.
  StartAndWaitForSound();
  const std::vector<Event> events = Frame(FaceWithCrops(), 0);
  ASSERT_EQ(ios::Codes(events), (std::vector<int64_t>{29, 0}));
  const auto expected = platform::EncodeJpeg(Picture(120, 150), 0.9);
  const auto other = platform::EncodeJpeg(Picture(120, 150), 0.5);
  ASSERT_TRUE(expected && other);
  ASSERT_NE(*expected, *other);
  EXPECT_EQ(platform::Base64Decode(events[1].images->at("bestImage")[0]), expected);
}

TEST_F(ResultImages, ALaterSuccessReusesTheStoredImages) {
  StartAndWaitForSound();
  const std::vector<Event> first = Frame(FaceWithCrops(), 0);
  ASSERT_EQ(ios::Codes(first), (std::vector<int64_t>{29, 0}));
  auto other = GoodFace();
  other->setCropImages(std::vector<platform::Image>{Picture(64, 64)});
  const std::vector<Event> second = Frame(other, 0, sounds_->ding() + 0.1);
  ASSERT_EQ(ios::Codes(second), (std::vector<int64_t>{29, 0}));
  EXPECT_EQ(second[1].images, first[1].images);
  EXPECT_EQ(second[1].info, other);
}

TEST_F(ResultImages, ImagesThatCannotBeWrittenAreLeftOut) {
  StartAndWaitForSound();
  auto face = GoodFace();
  face->setCropImages(std::vector<platform::Image>{platform::Image(), Picture(80, 96)});
  const std::vector<Event> events = Frame(face, 0);
  ASSERT_EQ(ios::Codes(events), (std::vector<int64_t>{29, 0}));
  const std::vector<std::string>& texts = events[1].images->at("bestImage");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(DecodedSize(texts[0]), std::make_pair(80, 96));

  // A success with nothing to write stores nothing, so a later one still can.
  logic().reset();
  StartAndWaitForSound();
  auto none = GoodFace();  // no crops at all
  const std::vector<Event> empty = Frame(none, 0);
  ASSERT_EQ(ios::Codes(empty), (std::vector<int64_t>{29, 0}));
  EXPECT_TRUE(empty[1].images.has_value());
  EXPECT_EQ(empty[1].images->count("bestImage"), 0u);
  const std::vector<Event> later = Frame(FaceWithCrops(), 0, sounds_->ding() + 0.1);
  ASSERT_EQ(ios::Codes(later), (std::vector<int64_t>{29, 0}));
  EXPECT_EQ(later[1].images->at("bestImage").size(), 2u);
}

TEST_F(DetectionFlow, ResetPreparesTheNextRun) {
  logic().setFrameSource({});
  ZQFaceDetectionLogic::FrameSource source;
  source.detect = [](const platform::Image&, const DetectCompletion& done) {
    done(FaceAt(100, 150, 175, 300, 7), 1);
  };
  source.track = [](const platform::Image&, int64_t, const TrackCompletion& done) {
    done(nullptr, 2);
  };
  logic().setFrameSource(source);
  int trackCalls = 0;
  const ZQFaceDetectionLogic::TrackDetectCompletion tracker =
      [&trackCalls](std::shared_ptr<FaceInfo>, int64_t) { ++trackCalls; };

  Start();
  ASSERT_EQ(Codes(nullptr, 0), std::vector<int64_t>{1});  // the source's face 7
  logic().trackDetectStratrgyWithImage(frame_, 1, tracker);
  clock_.Advance(kStep);
  logic().trackDetectStratrgyWithImage(frame_, 1, tracker);
  ASSERT_EQ(trackCalls, 1);
  ASSERT_EQ(logic().maxFaceId(), 7);
  const double lastFrame = logic().lastFrameTime();

  clock_.Advance(0.25);
  logic().reset();
  EXPECT_EQ(logic().timeoutTime(), clock_.Now());
  EXPECT_EQ(logic().lastRemindTime(), clock_.Now());
  EXPECT_EQ(logic().noFaceCount(), 0);
  EXPECT_TRUE(logic().liveImgs().empty());
  EXPECT_FALSE(logic().notFirstLoad());
  EXPECT_EQ(logic().lastRemind(), 6u);
  EXPECT_EQ(logic().player(), nullptr);
  EXPECT_FALSE(logic().startRequeat());
  EXPECT_FALSE(static_cast<bool>(logic().detectCompletion()));
  EXPECT_TRUE(logic().logDictionary().empty());
  EXPECT_TRUE(logic().msgDict().empty());
  // Kept across runs.
  EXPECT_EQ(logic().maxFaceId(), 7);
  EXPECT_EQ(logic().lastFrameTime(), lastFrame);
  EXPECT_TRUE(static_cast<bool>(logic().trackDetectCompletion()));
  EXPECT_TRUE(logic().enableSound());

  // The next frame starts the new run.
  sound_.played.clear();
  EXPECT_TRUE(Frame(nullptr, 0, 0.1).empty());
  ASSERT_EQ(sound_.played.size(), 1u);
  EXPECT_EQ(sound_.played[0].name, "moveface.mp3");
  EXPECT_EQ(logic().lastRemind(), 19u);
}

TEST_F(DetectionFlow, TheTrackingEntry) {
  struct Case {
    int64_t trackCode;
    std::vector<int64_t> host;
    bool withFace;
    const char* key;
    uint64_t remind;
  };
  const Case cases[] = {
      {0, {0}, true, nullptr, 19},
      {1, {1}, false, "stayStill", 9},
      {2, {2}, false, "lightUp", 5},
      {3, {3}, false, nullptr, 19},  // 19 repeats the start's prompt: not counted
      {4, {4}, false, "leftEyeOccusion", 10},
      {5, {5}, false, "rightEyeOccusion", 11},
      {6, {6}, false, "noseOcclusion", 12},
      {7, {7}, false, "mouthOccusion", 13},
      {8, {8}, false, "leftFaceOccusion", 14},
      {9, {9}, false, "rightFaceOccusion", 15},
      {10, {10}, false, "chinOccusion", 16},
      {11, {}, false, nullptr, 19},
      {-1, {}, false, nullptr, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trackCode);
    logic().reset();
    std::vector<Event> events;
    const auto handler = [&events](std::shared_ptr<FaceInfo> f, int64_t code) {
      events.push_back({code, std::move(f), std::nullopt});
    };
    logic().trackDetectStratrgyWithImage(frame_, 3, handler);  // the first frame
    ASSERT_TRUE(events.empty());
    clock_.Advance(sounds_->moveface() + 0.1);
    // A face off the preview: this entry does not check the position.
    script_.push_back({FaceAt(-50, -50, 10, 60), c.trackCode});
    logic().trackDetectStratrgyWithImage(frame_, 3, handler);
    script_.clear();
    EXPECT_EQ(ios::Codes(events), c.host);
    for (const Event& e : events) EXPECT_EQ(e.info != nullptr, c.withFace);
    EXPECT_EQ(logic().msgDict(),
              c.key ? platform::Json({{c.key, 1}}) : platform::Json::object());
    EXPECT_EQ(logic().lastRemind(), c.remind);
  }
}

TEST_F(DetectionFlow, TheTrackingEntryAcceptsOnlyWhileThePlayerIsIdle) {
  int accepted = 0;
  const auto handler = [&accepted](std::shared_ptr<FaceInfo> f, int64_t code) {
    if (code == 0 && f != nullptr) ++accepted;
  };
  logic().trackDetectStratrgyWithImage(frame_, 1, handler);
  for (double dt : {0.2, 0.2, 0.2}) {
    clock_.Advance(dt);
    script_.push_back({GoodFace(), 0});
    logic().trackDetectStratrgyWithImage(frame_, 1, handler);
  }
  EXPECT_EQ(accepted, 0);
  clock_.Advance(sounds_->moveface() + 0.1);
  script_.push_back({GoodFace(), 0});
  logic().trackDetectStratrgyWithImage(frame_, 1, handler);
  EXPECT_EQ(accepted, 1);
}

TEST_F(DetectionFlow, TrackingPromptsTimeOutThroughTheDetectionBlock) {
  VyzelManager::sharedInstance().setConditionTimeout(2.0);
  std::vector<int64_t> tracked;
  const auto handler = [&tracked](std::shared_ptr<FaceInfo>, int64_t code) {
    tracked.push_back(code);
  };
  const auto trackFrame = [&] {
    clock_.Advance(kStep);
    script_.push_back({nullptr, 2});
    logic().trackDetectStratrgyWithImage(frame_, 1, handler);
    script_.clear();
  };

  // Without a detection block the time-out has nowhere to go.
  logic().trackDetectStratrgyWithImage(frame_, 1, handler);
  for (int k = 0; k < 6; ++k) trackFrame();
  EXPECT_EQ(tracked, std::vector<int64_t>(6, 2));
  EXPECT_FALSE(logic().logDictionary().contains("finish"));

  // A detection frame leaves its block set; the tracking prompts' time-out
  // then reaches it.
  std::vector<int64_t> detected;
  clock_.Advance(kStep);
  script_.push_back({GoodFace(), 1});
  logic().detectStratrgyWithImage(
      frame_, kPreview, kDetect, false,
      [&detected](std::shared_ptr<FaceInfo>, std::optional<Images>, int64_t code) {
        detected.push_back(code);
      });
  script_.clear();
  ASSERT_EQ(detected, std::vector<int64_t>{1});  // a new prompt: the time-out restarts
  detected.clear();
  for (int k = 0; k < 4; ++k) trackFrame();  // lightUp again and again
  EXPECT_EQ(detected, std::vector<int64_t>{28});
}

// A host block that resets the flow from inside: the flow must not run a
// destroyed block, and the reset holds.
TEST_F(DetectionFlow, AHostMayResetFromItsBlock) {
  StartAndWaitForSound();
  clock_.Advance(kStep);
  script_.push_back({GoodFace(), 0});
  std::vector<int64_t> codes;
  auto keepAlive = std::make_shared<int>(1);
  logic().detectStratrgyWithImage(
      frame_, kPreview, kDetect, false,
      [&codes, keepAlive](std::shared_ptr<FaceInfo>, std::optional<Images>, int64_t code) {
        if (code == 29) ZQFaceDetectionLogic::sharedInstance().reset();
        codes.push_back(code + *keepAlive - 1);
      });
  script_.clear();
  EXPECT_EQ(codes, std::vector<int64_t>{29});
  EXPECT_FALSE(static_cast<bool>(logic().detectCompletion()));
}

// The statistics record goes to a service on the loopback address: once per
// run, whatever happens later in the run.
class DetectionStatistics : public DetectionFlow {
 protected:
  void SetUp() override {
    DetectionFlow::SetUp();
    ZQFaceNetwork::setStatisticsHost(server_.HostPort());
    platform::settings::SetBundleIdentifier(std::string("com.example.capture"));
  }
  void TearDown() override {
    server_.Release();
    EXPECT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
    ZQFaceNetwork::setStatisticsHost(std::nullopt);
    platform::settings::SetBundleIdentifier(std::nullopt);
    DetectionFlow::TearDown();
  }
  std::vector<platform::Json> Delivered() {
    EXPECT_TRUE(platform::HttpPoster::Shared().WaitIdle(30));
    std::vector<platform::Json> bodies;
    for (const auto& seen : server_.seen()) {
      bodies.push_back(platform::ParseJson(seen.body).value_or(platform::Json()));
    }
    return bodies;
  }
  test::LoopbackServer server_;
};

TEST_F(DetectionStatistics, ASuccessfulRunSendsItsRecordOnce) {
  // The service does not answer while the run goes on: the frames never
  // wait for it.
  server_.HoldAnswers();
  StartAndWaitForSound();
  ASSERT_EQ(Codes(GoodFace(), 0), (std::vector<int64_t>{29, 0}));
  ASSERT_EQ(Codes(GoodFace(), 0, sounds_->ding() + 0.1), (std::vector<int64_t>{29, 0}));
  for (int k = 0; k < 16; ++k) Codes(GoodFace(), 1);  // a time-out, too
  server_.Release();

  const auto bodies = Delivered();
  ASSERT_EQ(bodies.size(), 1u);
  const platform::Json& body = bodies[0];
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"stm", "facesize", "ftm", "finish", "msg", "etm",
                                            "appid", "system", "version", "device"}));
  EXPECT_DOUBLE_EQ(body["stm"].get<double>(), kStart * 1000);
  EXPECT_EQ(body["facesize"], "{{100, 150}, {175, 300}}");
  EXPECT_DOUBLE_EQ(body["ftm"].get<double>(), body["etm"].get<double>());
  EXPECT_EQ(body["finish"], 1);
  EXPECT_EQ(body["msg"], platform::Json::object());
  EXPECT_EQ(body["appid"], "com.example.capture");
  EXPECT_EQ(body["version"], "3.3.0.0");
  // The record kept goes on changing: the time-out after success.
  EXPECT_EQ(logic().logDictionary()["finish"], 0);
  EXPECT_EQ(logic().msgDict(), platform::Json({{"headUp", 1}}));
}

TEST_F(DetectionStatistics, EachRunSendsOneRecord) {
  VyzelManager::sharedInstance().setConditionTimeout(1.0);
  Start();
  for (int k = 0; k < 8; ++k) Codes(GoodFace(), 2);  // two time-outs
  logic().reset();
  StartAndWaitForSound();
  ASSERT_EQ(Codes(GoodFace(), 0), (std::vector<int64_t>{29, 0}));

  const auto bodies = Delivered();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["finish"], 0);
  EXPECT_EQ(bodies[0]["msg"], platform::Json({{"headDown", 1}}));
  EXPECT_FALSE(bodies[0].contains("ftm"));
  EXPECT_EQ(bodies[1]["finish"], 1);
  EXPECT_EQ(bodies[1]["msg"], platform::Json::object());
  EXPECT_FALSE(bodies[1].contains("lv"));
}

// The host's entry: which images each form asks for, and the sound setting
// it passes on.
TEST_F(DetectionFlow, TheManagersEntries) {
  OXAFaceDetectionManager& manager = OXAFaceDetectionManager::sharedInstance();
  EXPECT_TRUE(manager.enableSound());
  std::vector<Event> events;
  const auto block = [&events](std::shared_ptr<FaceInfo> f, std::optional<Images> images,
                               int64_t code) { events.push_back({code, std::move(f), images}); };
  auto face = GoodFace();
  face->setCropImages(std::vector<platform::Image>{Picture(120, 150), Picture(100, 100)});
  face->setCropFaces(std::make_shared<std::vector<platform::Image>>(
      std::vector<platform::Image>{Picture(90, 90)}));

  struct Case {
    bool normal;
    size_t images;
  };
  for (const Case& c : {Case{false, 2}, Case{true, 1}}) {
    SCOPED_TRACE(c.normal);
    manager.reset();
    events.clear();
    const auto entry = [&] {
      if (c.normal) {
        manager.detectStratrgyWithNormalImage(frame_, kPreview, kDetect, block);
      } else {
        manager.detectStratrgyWithQualityControlImage(frame_, kPreview, kDetect, block);
      }
    };
    entry();
    clock_.Advance(sounds_->moveface() + 0.1);
    script_.push_back({face, 0});
    entry();
    script_.clear();
    ASSERT_EQ(ios::Codes(events), (std::vector<int64_t>{29, 0}));
    EXPECT_EQ(events[1].images->at("bestImage").size(), c.images);
  }

  // The detection entries pass the sound setting on; the tracking entry
  // plays at whatever the logic was last given.
  const auto ignore = [](std::shared_ptr<FaceInfo>, int64_t) {};
  for (bool audible : {false, true}) {
    SCOPED_TRACE(audible);
    manager.setEnableSound(audible);
    manager.reset();
    sound_.played.clear();
    manager.detectMultiFacesImage(frame_, 1, ignore);
    ASSERT_EQ(sound_.played.size(), 1u);
    EXPECT_EQ(sound_.played[0].volume, audible ? 0.0f : 1.0f);  // the previous setting
    manager.reset();
    manager.detectStratrgyWithNormalImage(frame_, kPreview, kDetect, block);
    ASSERT_EQ(sound_.played.size(), 2u);
    EXPECT_EQ(sound_.played[1].volume, audible ? 1.0f : 0.0f);
  }
  manager.setEnableSound(true);
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
