// One guided capture run through the whole stack: OXAFaceDetectionManager,
// ZQFaceDetectionLogic, VyzelManager, the shared FaceVerifier and its
// tracker, on the fixture kit laid out as the model bundle of a main bundle
// that also holds the sound bundle. The frames are the kit's rendered face;
// the flow's platform clock and the tracker's clock move together.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Face/Manager/VyzelManager.hpp"
#include "FaceAPI/face_tracker.hpp"
#include "FaceDetection/Logic/ZQFaceDetectionLogic.hpp"
#include "FaceDetection/Manager/OXAFaceDetectionManager.hpp"
#include "Utils/PathUtils.hpp"
#include "Vyzel/FaceVerifier.hpp"
#include "kit_frames.hpp"
#include "model_kit.hpp"
#include "platform/base64.hpp"
#include "platform/clock.hpp"
#include "platform/jpeg.hpp"
#include "platform/settings.hpp"
#include "platform/sound.hpp"
#include "support/kit_bundle.hpp"
#include "support/mp3_writer.hpp"
#include "support/scripted_clock.hpp"

namespace vyzel {
namespace ios {
namespace {

using Images = ZQFaceDetectionLogic::LiveImages;

// The app folder: the kit as the model bundle, the two sounds in the sound
// bundle. The shared bridge loads its models when it is first made, so the
// folder is written once and stays for the process.
const test::KitBundle* App() {
  static const test::KitBundle* const app = [] {
    const test::KitBundle* kit = test::KitBundle::Shared();
    if (kit == nullptr) return kit;
    const std::string sounds = kit->folder().MakeFolder(ZQFaceDetectionLogic::kSoundBundleName);
    if (!test::WriteMp3Tone(sounds + "/moveface.mp3", 1.0) ||
        !test::WriteMp3Tone(sounds + "/ding.mp3", 0.5)) {
      return static_cast<const test::KitBundle*>(nullptr);
    }
    return kit;
  }();
  return app;
}

using test::ImageOf;

struct Event {
  int64_t code;
  std::shared_ptr<FaceInfo> info;
  std::optional<Images> images;
};

class DetectionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (App() == nullptr) GTEST_SKIP() << "no encrypt tables in this build";
    App()->Use();
    FaceVerifier& verifier = FaceVerifier::sharedInstance();
    ASSERT_NE(verifier.faceTracker(), nullptr);
    tracker_ = verifier.faceTracker();
    tracker_->trackerConf = TrackerConf();
    tracker_->set_clock(trackerClock_.fn());
    ZQFaceDetectionLogic::sharedInstance().setFrameSource({});
    VyzelManager& vyzel = VyzelManager::sharedInstance();
    vyzel.init();
    vyzel.setMinFaceSize(30);
    vyzel.setMaxCropImageNum(2);
    vyzel.setCropFaceSizeWidth(128.9);
  }
  void TearDown() override {
    OXAFaceDetectionManager::sharedInstance().reset();
    if (tracker_ != nullptr) tracker_->set_clock(nullptr);
    platform::settings::SetMainBundleFolder(std::nullopt);
  }

  // A run starts: the tracker forgets its faces, the flow its run.
  void StartRun() {
    OXAFaceDetectionManager::sharedInstance().startInitial();
    OXAFaceDetectionManager::sharedInstance().reset();
    tracker_->lastDetectTime = trackerClock_.now();
    tracker_->lastRegImgTime = trackerClock_.now();
  }

  std::vector<Event> Frame(const platform::Image& frame, double seconds, bool normal) {
    clock_.Advance(seconds);
    trackerClock_.advance_ms(seconds * 1000);
    std::vector<Event> events;
    const auto block = [&events](std::shared_ptr<FaceInfo> f, std::optional<Images> images,
                                 int64_t code) {
      events.push_back({code, std::move(f), std::move(images)});
    };
    OXAFaceDetectionManager& manager = OXAFaceDetectionManager::sharedInstance();
    if (normal) {
      manager.detectStratrgyWithNormalImage(frame, kPreview, kDetect, block);
    } else {
      manager.detectStratrgyWithQualityControlImage(frame, kPreview, kDetect, block);
    }
    return events;
  }
  static std::vector<int64_t> Codes(const std::vector<Event>& events) {
    std::vector<int64_t> codes;
    for (const Event& e : events) codes.push_back(e.code);
    return codes;
  }

  // The frame is shown as it is (640 x 480 in 640 x 480); the preview is
  // the middle of it, narrow enough for the kit face (about 70 points
  // wide) to pass the size check.
  const platform::Rect kDetect = platform::MakeRect(0, 0, 640, 480);
  const platform::Rect kPreview = platform::MakeRect(190, 60, 260, 360);

  platform::ManualClock clock_{1767225600.0};
  platform::ScopedClock scopedClock_{clock_};
  test::ScriptedClock trackerClock_;
  FaceTracker* tracker_ = nullptr;
};

TEST_F(DetectionRun, AFaceIsCapturedInEitherMode) {
  const platform::Image frame = ImageOf(kit::SizedSquareFrame({{320, 240, 120}}));
  for (bool normal : {false, true}) {
    SCOPED_TRACE(normal ? "normal" : "quality control");
    StartRun();
    ZQFaceDetectionLogic& logic = ZQFaceDetectionLogic::sharedInstance();

    // The first frame plays the start prompt and is not analysed.
    EXPECT_TRUE(Frame(frame, 0, normal).empty());
    ASSERT_NE(logic.player(), nullptr);
    EXPECT_TRUE(logic.player()->isPlaying());

    // The tracker takes its two registration crops, then reports the face
    // complete; the flow turns that into 7, 8 and, the sound being over,
    // 29 and success.
    EXPECT_EQ(Codes(Frame(frame, 1.0, normal)), std::vector<int64_t>{7});
    EXPECT_EQ(Codes(Frame(frame, 0.4, normal)), std::vector<int64_t>{8});
    const std::vector<Event> done = Frame(frame, 0.4, normal);
    ASSERT_EQ(Codes(done), (std::vector<int64_t>{29, 0}));
    ASSERT_NE(done[1].info, nullptr);
    ASSERT_TRUE(done[1].images.has_value());

    // The images are the registration crops (128 x 128) or the square crops
    // of the three frames, as JPEG in Base64.
    std::vector<platform::Image> expected;
    if (normal) {
      ASSERT_NE(done[1].info->cropFaces(), nullptr);
      expected = *done[1].info->cropFaces();
      EXPECT_EQ(expected.size(), 3u);
    } else {
      ASSERT_TRUE(done[1].info->cropImages().has_value());
      expected = *done[1].info->cropImages();
      EXPECT_EQ(expected.size(), 2u);
    }
    const std::vector<std::string>& texts = done[1].images->at("bestImage");
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const auto bytes = platform::Base64Decode(texts[i]);
      ASSERT_TRUE(bytes.has_value());
      const auto decoded = platform::DecodeJpeg(bytes->data(), bytes->size());
      ASSERT_NE(decoded, nullptr);
      EXPECT_EQ(decoded->width(), expected[i].bitmap()->width());
      EXPECT_EQ(decoded->height(), expected[i].bitmap()->height());
      if (!normal) {
        EXPECT_EQ(decoded->width(), 128);
      }
    }

    // The run's record, complete and sent (no service is set here, so
    // nothing leaves the process).
    EXPECT_TRUE(logic.startRequeat());
    EXPECT_EQ(logic.logDictionary()["finish"], 1);
    EXPECT_TRUE(logic.logDictionary().contains("facesize"));
    EXPECT_TRUE(logic.msgDict().empty());
  }
}

TEST_F(DetectionRun, AFaceOutsideThePreviewIsPrompted) {
  // A face at the left edge of the frame lies outside the preview; the
  // first prompt of that kind repeats the start's, later ones the same.
  const platform::Image left = ImageOf(kit::SizedSquareFrame({{100, 240, 120}}));
  StartRun();
  ASSERT_TRUE(Frame(left, 0, false).empty());
  EXPECT_EQ(Codes(Frame(left, 1.0, false)), std::vector<int64_t>{19});
  EXPECT_EQ(Codes(Frame(left, 0.7, false)), std::vector<int64_t>{19});
  EXPECT_EQ(ZQFaceDetectionLogic::sharedInstance().lastRemind(), 19u);
  EXPECT_FALSE(ZQFaceDetectionLogic::sharedInstance().logDictionary().contains("facesize"));
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
