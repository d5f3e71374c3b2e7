// VyzelManager over the whole stack: the shared manager, ZQVyzelLogic, the
// shared FaceVerifier and its FaceTracker, on the fixture kit laid out as
// the model bundle of a main bundle made by the test. Frames are the kit's
// rendered faces (white squares on black) fed on a scripted clock.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Face/Logic/ZQVyzelLogic.hpp"
#include "Face/Manager/VyzelManager.hpp"
#include "Public/Utils/ZQImageUtil.hpp"
#include "Utils/PathUtils.hpp"
#include "Vyzel/FaceVerifier.hpp"
#include "face_measures.hpp"
#include "face_tracker.hpp"
#include "kit_frames.hpp"
#include "model_kit.hpp"
#include "platform/image.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "support/kit_bundle.hpp"
#include "support/scripted_clock.hpp"

namespace {

using vyzel::ios::FaceInfo;
using vyzel::ios::FaceVerifier;
using vyzel::ios::LivenessState;
using vyzel::ios::VyzelManager;
using vyzel::ios::ZQImageUtil;
using vyzel::ios::ZQVyzelLogic;
using vyzel::platform::Image;
using vyzel::test::ScriptedClock;

using CropList = std::shared_ptr<std::vector<Image>>;

// The app folder with the kit as its model bundle. The shared bridge looks
// for its detector file on every frame, so the folder stays for the whole
// process; it is the main bundle before the bridge is first made.
const vyzel::test::KitBundle* App() {
  static const vyzel::test::KitBundle* const app = [] {
    const vyzel::test::KitBundle* kit = vyzel::test::KitBundle::Shared();
    if (kit != nullptr) kit->Use();
    return kit;
  }();
  return app;
}

std::string ModelFile(const std::string& name) { return App()->Model(name); }

using vyzel::test::ImageOf;

// One face the detector finds with a minimum face size of 30: a 120-pixel
// square, so the landmarks span about 70 pixels.
Image FaceFrame(int cx = 320, int cy = 240) {
  return ImageOf(vyzel::kit::SizedSquareFrame({{cx, cy, 120}}));
}
Image BlackFrame() { return ImageOf(vyzel::kit::SizedSquareFrame({})); }

// A whole frame painted for the kit's quality nets, which read the blue
// plane: blue 32 is the occlusion net's face class, blue 255 another class.
// With `speckled`, every other 4 x 4 block of every other block row is 255:
// about a third of each region covered (below 0.5) and edges enough for a
// blur value near 0.3; without, the flat blue gives a blur of 1. Green and
// red set the light.
Image QualityFrame(bool speckled, int greenRed) {
  cv::Mat f(vyzel::kit::kFrameHeight, vyzel::kit::kFrameWidth, CV_8UC3);
  for (int y = 0; y < f.rows; ++y) {
    for (int x = 0; x < f.cols; ++x) {
      const bool covered = speckled && ((x / 4) & 1) && ((y / 4) & 1);
      f.at<cv::Vec3b>(y, x) = cv::Vec3b(covered ? 255 : 32, greenRed, greenRed);
    }
  }
  return ImageOf(f);
}

bool SamePixels(const Image& a, const Image& b) {
  if (a.empty() || b.empty()) return false;
  const auto& x = *a.bitmap();
  const auto& y = *b.bitmap();
  if (x.width() != y.width() || x.height() != y.height()) return false;
  for (int r = 0; r < x.height(); ++r) {
    if (std::memcmp(x.row(r), y.row(r), static_cast<size_t>(x.width()) * 4) != 0) return false;
  }
  return true;
}

// What one call of a path reported.
struct Result {
  int calls = 0;
  std::shared_ptr<FaceInfo> info;
  std::shared_ptr<LivenessState> state;
  int64_t code = -1;
};

class ManagerStack : public testing::Test {
 protected:
  void SetUp() override {
    if (App() == nullptr) GTEST_SKIP() << "no encrypt tables in this build";
    FaceVerifier& verifier = FaceVerifier::sharedInstance();
    ASSERT_NE(verifier.faceTracker(), nullptr);
    tracker_ = verifier.faceTracker();
    // Every test starts from a new tracker's settings, with no faces and
    // the intervals restarted on this test's clock.
    tracker_->trackerConf = TrackerConf();
    verifier.clearTrackedFaces();
    tracker_->set_clock(clock_.fn());
    tracker_->lastDetectTime = clock_.now();
    tracker_->lastRegImgTime = clock_.now();
    manager().init();
    manager().setMinFaceSize(30);
  }

  static VyzelManager& manager() { return VyzelManager::sharedInstance(); }

  Result Detect(const Image& frame, double afterMs) {
    clock_.advance_ms(afterMs);
    Result r;
    manager().detectWithImage(frame, [&](std::shared_ptr<FaceInfo> info, int64_t code) {
      ++r.calls;
      r.info = std::move(info);
      r.code = code;
    });
    return r;
  }
  Result Liveness(const Image& frame, double afterMs) {
    clock_.advance_ms(afterMs);
    Result r;
    manager().livenessWithImage(frame, [&](std::shared_ptr<FaceInfo> info,
                                           std::shared_ptr<LivenessState> state, int64_t code) {
      ++r.calls;
      r.info = std::move(info);
      r.state = std::move(state);
      r.code = code;
    });
    return r;
  }
  Result Track(const Image& frame, double afterMs, int64_t maxCount = 1) {
    clock_.advance_ms(afterMs);
    Result r;
    manager().trackDetectWithImage(frame, maxCount, [&](std::shared_ptr<FaceInfo> info,
                                                        int64_t code) {
      ++r.calls;
      r.info = std::move(info);
      r.code = code;
    });
    return r;
  }

  ScriptedClock clock_;
  FaceTracker* tracker_ = nullptr;
};

TEST_F(ManagerStack, DetectRunSharesOneGrowingCropListThatANewSeriesEmpties) {
  manager().setMaxCropImageNum(2);
  manager().setCropFaceSizeWidth(128.9);
  const Image frame = FaceFrame();

  const int64_t codes[] = {8, 9, 0};
  std::vector<std::shared_ptr<FaceInfo>> infos;
  for (size_t i = 0; i < 3; ++i) {
    const Result r = Detect(frame, i == 0 ? 1000 : 400);
    ASSERT_EQ(r.calls, 1) << "frame " << i;
    ASSERT_EQ(r.code, codes[i]) << "frame " << i;
    ASSERT_NE(r.info, nullptr) << "frame " << i;
    const FaceInfo& info = *r.info;
    ASSERT_TRUE(info.landMarks().has_value());
    EXPECT_EQ(info.landMarks()->size(), 72u);
    // The bridge's record of the first face, copied field by field.
    const std::vector<vyzel::ios::TrackedFaceInfoModel> tracked =
        FaceVerifier::sharedInstance().getTrackedFace();
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_TRUE(vyzel::platform::Equal(info.faceRect(), tracked[0].faceRect()));
    EXPECT_EQ(info.faceId(), tracked[0].faceId());
    EXPECT_EQ(info.score(), tracked[0].score());
    EXPECT_EQ(info.headPose(), tracked[0].headPose());
    ASSERT_EQ(info.landMarks()->size(), tracked[0].landMarks()->size());
    for (size_t k = 0; k < info.landMarks()->size(); ++k) {
      EXPECT_TRUE(vyzel::platform::Equal((*info.landMarks())[k], (*tracked[0].landMarks())[k]));
    }
    EXPECT_NEAR(vyzel::platform::MidX(info.faceRect()), 320, 15);
    EXPECT_NEAR(vyzel::platform::MidY(info.faceRect()), 240, 15);
    EXPECT_FLOAT_EQ(static_cast<float>(info.score()), 0.875f);  // the kit's face score
    ASSERT_TRUE(info.headPose().has_value());
    EXPECT_EQ(info.headPose()->size(), 3u);
    // The registration crops so far, of the forwarded crop size.
    ASSERT_TRUE(info.cropImages().has_value());
    ASSERT_EQ(info.cropImages()->size(), i == 0 ? 1u : 2u);
    for (const Image& crop : *info.cropImages()) {
      EXPECT_EQ(crop.bitmap()->width(), 128);
      EXPECT_EQ(crop.bitmap()->height(), 128);
    }
    // The manager's list itself, with this frame's square crop appended.
    ASSERT_EQ(info.cropFaces(), manager().cropFases());
    ASSERT_EQ(info.cropFaces()->size(), i + 1);
    EXPECT_TRUE(SamePixels(info.cropFaces()->back(),
                           ZQImageUtil::cropSquareImage(frame, *info.landMarks())))
        << "frame " << i;
    if (!infos.empty()) {
      EXPECT_EQ(info.faceId(), infos.front()->faceId());
    }
    infos.push_back(r.info);
  }
  for (const auto& info : infos) EXPECT_EQ(info->cropFaces()->size(), 3u);

  // Forgetting the faces leaves the list; the new face's first crop starts
  // a new series, which empties the one list every result shares.
  manager().clearTrackedFaces();
  EXPECT_TRUE(FaceVerifier::sharedInstance().getTrackedFace().empty());
  EXPECT_EQ(manager().cropFases()->size(), 3u);
  const Result next = Detect(frame, 1000);
  ASSERT_EQ(next.code, 8);
  ASSERT_NE(next.info, nullptr);
  EXPECT_NE(next.info->faceId(), infos.front()->faceId());
  EXPECT_EQ(next.info->cropFaces(), infos.front()->cropFaces());
  EXPECT_EQ(infos.front()->cropFaces()->size(), 1u);
}

TEST_F(ManagerStack, LivenessRunAddsCropsWhileCollectingAndReportsTheStateWhenComplete) {
  manager().setMaxCropImageNum(2);
  const Image frame = FaceFrame();
  struct Step {
    int64_t code;
    bool withState;
    size_t listSize;
  };
  const Step steps[] = {{8, false, 1}, {9, false, 2}, {0, true, 2}, {0, true, 2}};
  for (size_t i = 0; i < 4; ++i) {
    const Result r = Liveness(frame, i == 0 ? 1000 : 400);
    ASSERT_EQ(r.calls, 1) << "frame " << i;
    EXPECT_EQ(r.code, steps[i].code) << "frame " << i;
    ASSERT_NE(r.info, nullptr) << "frame " << i;
    EXPECT_EQ(r.state != nullptr, steps[i].withState) << "frame " << i;
    if (r.state) {
      // The bridge's flags of the one tracked face, as they stand.
      const LivenessState now = FaceVerifier::sharedInstance().livenessState();
      const int64_t got[] = {r.state->isLiveEye(),      r.state->leftEyeStatus(),
                             r.state->rightEyeStatus(), r.state->isLiveMouth(),
                             r.state->mouthStatus(),    r.state->isLiveYawLeft(),
                             r.state->isLiveYawRight(), r.state->yawAngles(),
                             r.state->isLivePitchUp(),  r.state->isLivePitchDown(),
                             r.state->pitchAngles()};
      const int64_t want[] = {now.isLiveEye(),      now.leftEyeStatus(), now.rightEyeStatus(),
                              now.isLiveMouth(),    now.mouthStatus(),   now.isLiveYawLeft(),
                              now.isLiveYawRight(), now.yawAngles(),     now.isLivePitchUp(),
                              now.isLivePitchDown(), now.pitchAngles()};
      for (size_t k = 0; k < LivenessState::kRecordSize; ++k) {
        EXPECT_EQ(got[k], want[k]) << "frame " << i << ", value " << k;
      }
    }
    ASSERT_TRUE(r.info->cropImages().has_value());
    EXPECT_EQ(r.info->cropImages()->size(), i == 0 ? 1u : 2u);
    EXPECT_EQ(r.info->cropFaces(), manager().cropFases()) << "frame " << i;
    EXPECT_EQ(manager().cropFases()->size(), steps[i].listSize) << "frame " << i;
  }
  EXPECT_TRUE(tracker_->trackerConf.verify_live) << "the liveness path verifies liveness";
  Detect(frame, 400);
  EXPECT_FALSE(tracker_->trackerConf.verify_live) << "the detect path does not";
}

TEST_F(ManagerStack, AFrameTooSoonIsPassedOnByDetectionAndAFailureForLiveness) {
  const Image frame = FaceFrame();
  ASSERT_EQ(Detect(frame, 1000).code, 8);
  const Result detect = Detect(frame, 200);
  EXPECT_EQ(detect.calls, 1);
  EXPECT_EQ(detect.code, 7);
  EXPECT_EQ(detect.info, nullptr);
  EXPECT_EQ(manager().cropFases()->size(), 1u) << "no crop on a frame without a face result";

  ASSERT_EQ(Liveness(frame, 400).code, 8);
  const Result live = Liveness(frame, 200);
  EXPECT_EQ(live.calls, 1);
  EXPECT_EQ(live.code, 26);
  EXPECT_EQ(live.info, nullptr);
  EXPECT_EQ(live.state, nullptr);
}

TEST_F(ManagerStack, FramesWithoutAFaceGiveTheDocumentedCodes) {
  struct Case {
    const char* what;
    Image frame;
    // Track a face on an earlier frame first: an unreadable frame must not
    // report it as if it were in this one.
    bool earlierFace;
    int64_t detect, liveness, track;
  };
  const Case cases[] = {
      {"black frame", BlackFrame(), false, 6, 6, vyzel::ios::TrackResultNoFace},
      {"empty image", Image(), false, 26, 26, vyzel::ios::TrackResultNoFace},
      {"empty image after a face", Image(), true, 26, 26, vyzel::ios::TrackResultNoFace},
  };
  for (const Case& c : cases) {
    manager().clearTrackedFaces();
    if (c.earlierFace) {
      Detect(FaceFrame(), 1000);
      ASSERT_FALSE(FaceVerifier::sharedInstance().getTrackedFace().empty()) << c.what;
    }
    const Result t = Track(c.frame, 1000);
    EXPECT_EQ(t.calls, 1) << c.what;
    EXPECT_EQ(t.code, c.track) << c.what;
    EXPECT_EQ(t.info, nullptr) << c.what;

    const Result d = Detect(c.frame, 1000);
    EXPECT_EQ(d.calls, 1) << c.what;
    EXPECT_EQ(d.code, c.detect) << c.what;
    EXPECT_EQ(d.info, nullptr) << c.what;
    const Result l = Liveness(c.frame, 1000);
    EXPECT_EQ(l.calls, 1) << c.what;
    EXPECT_EQ(l.code, c.liveness) << c.what;
    EXPECT_EQ(l.info, nullptr) << c.what;
    EXPECT_EQ(l.state, nullptr) << c.what;
  }
}

TEST_F(ManagerStack, AMissingDetectorFileReachesTheHostAsFailure) {
  const std::string detector = ModelFile("facedetect.binary");
  const std::string aside = detector + ".aside";
  ASSERT_EQ(std::rename(detector.c_str(), aside.c_str()), 0);
  vyzel::platform::ScopedLogCapture log;
  const Result d = Detect(FaceFrame(), 1000);
  const Result l = Liveness(FaceFrame(), 1000);
  const Result t = Track(FaceFrame(), 1000);
  ASSERT_EQ(std::rename(aside.c_str(), detector.c_str()), 0);
  EXPECT_EQ(d.calls, 1);
  EXPECT_EQ(d.code, 26);
  EXPECT_EQ(l.calls, 1);
  EXPECT_EQ(l.code, 26);
  EXPECT_EQ(t.code, vyzel::ios::TrackResultNoFace);
  EXPECT_TRUE(tracker_->trackedFaces.empty()) << "the tracker was not run";
  EXPECT_TRUE(log.saw("not exist detectPath") || log.saw("not exist detectPath\n"));
}

TEST_F(ManagerStack, PoseAndQualityCodesPassThroughBothPaths) {
  const Image frame = FaceFrame();
  ASSERT_EQ(Detect(frame, 1000).code, 8);
  const std::vector<float> pose = *FaceVerifier::sharedInstance().getTrackedFace()[0].headPose();
  // A pitch limit of -1 degree: above it gives 1, else below its negative 2.
  const int64_t pitchCode = pose[0] > -1.f ? 1 : 2;
  struct Case {
    const char* what;
    void (*set)();
    int64_t code;
  };
  const Case cases[] = {
      {"pitch", [] { manager().setEulurAngleThrPitch(-1, 90, 90); }, pitchCode},
      {"too dark",
       [] {
         manager().setIsCheckQuality(true);
         manager().setIllumThreshold(256);
       },
       5},
      {"blurred",
       [] {
         manager().setIsCheckQuality(true);
         manager().setIllumThreshold(0);
         manager().setOccluThreshold(1.0);
         manager().setBlurThreshold(-1.0);
       },
       10},
  };
  for (const Case& c : cases) {
    tracker_->trackerConf = TrackerConf();
    manager().setMinFaceSize(30);
    manager().setMaxCropImageNum(100);
    c.set();
    const Result d = Detect(frame, 400);
    EXPECT_EQ(d.code, c.code) << c.what;
    EXPECT_EQ(d.info, nullptr) << c.what;
    const Result l = Liveness(frame, 400);
    EXPECT_EQ(l.code, c.code) << c.what;
    EXPECT_EQ(l.info, nullptr) << c.what;
  }
}

TEST_F(ManagerStack, SettingsGoStraightToTheTracker) {
  const TrackerConf& conf = tracker_->trackerConf;
  manager().setMinFaceSize(77);
  EXPECT_EQ(conf.min_face_size, 77);
  manager().setCropFaceSizeWidth(200.9);
  EXPECT_EQ(conf.crop_face_size, 200);
  manager().setNotFaceThreshold(0.25);
  EXPECT_EQ(conf.not_face_thr, 0.25f);
  manager().setOccluThreshold(0.375);
  EXPECT_EQ(conf.occlu_thr, 0.375f);
  manager().setIllumThreshold(41);
  EXPECT_EQ(conf.illum_thr, 41.f);
  manager().setBlurThreshold(0.625);
  EXPECT_EQ(conf.blur_thr, 0.625f);
  manager().setEulurAngleThrPitch(20, 25, 30);
  EXPECT_EQ(conf.eulur_angle_thr, (std::vector<float>{20.f, 25.f, 30.f}));
  manager().setIsCheckQuality(true);
  EXPECT_TRUE(conf.check_quality);
  manager().setIsCheckQuality(false);
  EXPECT_FALSE(conf.check_quality);
  manager().setMaxCropImageNum(5);
  EXPECT_EQ(conf.max_reg_img_num, 5);
  // The manager keeps only its own time-out.
  manager().setConditionTimeout(3.5);
  EXPECT_EQ(manager().conditionTimeout(), 3.5);
}

TEST_F(ManagerStack, InitRestoresTheTimeOutAndStartsANewCropList) {
  EXPECT_EQ(manager().conditionTimeout(), 10.0);
  manager().setConditionTimeout(2.5);
  const Result first = Detect(FaceFrame(), 1000);
  ASSERT_EQ(first.code, 8);
  const CropList before = manager().cropFases();
  ASSERT_EQ(before->size(), 1u);

  manager().init();
  EXPECT_EQ(manager().conditionTimeout(), 10.0);
  ASSERT_NE(manager().cropFases(), nullptr);
  EXPECT_NE(manager().cropFases(), before);
  EXPECT_TRUE(manager().cropFases()->empty());
  EXPECT_EQ(before->size(), 1u) << "an earlier result keeps its list";
  EXPECT_EQ(first.info->cropFaces(), before);

  // The tracker's series goes on (second crop): the crop lands in the new list.
  const Result second = Detect(FaceFrame(), 400);
  ASSERT_EQ(second.code, 8);
  EXPECT_EQ(second.info->cropFaces(), manager().cropFases());
  EXPECT_EQ(manager().cropFases()->size(), 1u);
  EXPECT_EQ(before->size(), 1u);
}

TEST_F(ManagerStack, VersionAndUncroppedImage) {
  EXPECT_EQ(VyzelManager::getVersion(), "3.3.0.0");
  EXPECT_TRUE(manager().getUncropImage().empty());
  EXPECT_EQ(&VyzelManager::sharedInstance(), &manager());
}

TEST_F(ManagerStack, TrackingGradesTheFollowedFaceOnRenderedFrames) {
  // The face is found on a plain frame, then followed from its landmarks
  // over frames painted for the quality nets (no detection is due yet).
  struct Case {
    const char* what;
    Image frame;
    int64_t code;
  };
  const Case cases[] = {
      {"sharp, bright, mostly uncovered", QualityFrame(true, 255), vyzel::ios::TrackResultAccepted},
      {"the same in the dark", QualityFrame(true, 0), vyzel::ios::TrackResultTooDark},
      {"flat", QualityFrame(false, 255), vyzel::ios::TrackResultBlurred},
      {"white face: every region covered, the left eye first", FaceFrame(),
       vyzel::ios::TrackResultLeftEyeOccluded},
  };
  for (const Case& c : cases) {
    manager().clearTrackedFaces();
    ASSERT_EQ(Track(FaceFrame(), 1000).calls, 1) << c.what;
    const std::vector<vyzel::ios::TrackedFaceInfoModel> before =
        FaceVerifier::sharedInstance().getTrackedFace();
    ASSERT_EQ(before.size(), 1u) << c.what;
    const Result r = Track(c.frame, 100);
    EXPECT_EQ(r.calls, 1) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
    const std::vector<vyzel::ios::TrackedFaceInfoModel> after =
        FaceVerifier::sharedInstance().getTrackedFace();
    ASSERT_EQ(after.size(), 1u) << c.what;
    EXPECT_EQ(after[0].faceId(), before[0].faceId()) << c.what;
    if (c.code != vyzel::ios::TrackResultAccepted) {
      EXPECT_EQ(r.info, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(r.info, nullptr) << c.what;
    EXPECT_EQ(r.info->faceId(), after[0].faceId());
    EXPECT_TRUE(vyzel::platform::Equal(r.info->faceRect(), after[0].faceRect()));
    ASSERT_TRUE(r.info->landMarks().has_value());
    EXPECT_EQ(r.info->landMarks()->size(), 72u);
    EXPECT_EQ(r.info->headPose(), after[0].headPose());
    EXPECT_FALSE(r.info->cropImages().has_value()) << "the tracking path has no crops";
    EXPECT_EQ(r.info->cropFaces(), nullptr);
    EXPECT_TRUE(manager().cropFases()->empty());
  }
}

TEST_F(ManagerStack, TrackingReportsTheFirstFaceGradedByTheFacadesQuality) {
  // Two faces in the frame, five allowed by the caller: one is tracked.
  const Image frame = ImageOf(vyzel::kit::SizedSquareFrame({{180, 240, 120}, {470, 240, 120}}));
  const Result r = Track(frame, 1000, 5);
  ASSERT_EQ(r.calls, 1);
  const std::vector<vyzel::ios::TrackedFaceInfoModel> faces =
      FaceVerifier::sharedInstance().getTrackedFace();
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_TRUE(faces[0].landMarks().has_value());
  EXPECT_FALSE(tracker_->trackerConf.verify_live);
  EXPECT_TRUE(tracker_->trackedFaces[0].reg_imgs.empty()) << "tracking takes no crops";

  // The oracle: the facade's quality function on the frame's pixels and
  // the face's landmarks cut to integers.
  std::vector<uint8_t> rgba(frame.bitmap()->data(),
                            frame.bitmap()->data() + 4 * 640 * 480);
  std::vector<int> points;
  for (const auto& p : *faces[0].landMarks()) {
    points.push_back(static_cast<int>(p.x));
    points.push_back(static_cast<int>(p.y));
  }
  float blur = 0;
  int illum = 0;
  float occlusion[16] = {};
  int count = 0;
  imgQuality(rgba.data(), 480, 640, 1, points.data(), static_cast<int>(points.size() / 2), &blur,
             &illum, occlusion, &count);
  ASSERT_EQ(count, 7);
  const int64_t expected =
      ZQVyzelLogic::trackResultCode(blur, illum, std::vector<float>(occlusion, occlusion + 7));
  EXPECT_EQ(r.code, expected);
  EXPECT_EQ(r.info != nullptr, expected == 0);
}

}  // namespace
