// The tracking bridge over the fixture kit laid out as the model bundle of
// an app folder made by the test: models loaded at construction, rendered
// square frames tracked on a scripted clock, the settings read back from the
// tracker, the face records, registration images and the request text.
#include "Vyzel/FaceVerifier.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Utils/OXAImageHelper.hpp"
#include "Utils/PathUtils.hpp"
#include "face_crop.hpp"
#include "face_measures.hpp"
#include "face_pools.hpp"
#include "face_score_models.hpp"
#include "face_tracker.hpp"
#include "kit_frames.hpp"
#include "model_kit.hpp"
#include "platform/base64.hpp"
#include "platform/jpeg.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "support/kit_bundle.hpp"
#include "support/scripted_clock.hpp"
#include "utils/img_digest.hpp"
#include "utils/logging.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::Json;

using test::ImageOf;

// An image's pixels as a BGRA Mat (a copy).
cv::Mat BgraOf(const platform::Image& image) {
  const platform::Bitmap& b = *image.bitmap();
  cv::Mat rgba(b.height(), b.width(), CV_8UC4, const_cast<uint8_t*>(b.data()), b.bytes_per_row());
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  return bgra;
}

std::vector<cv::Point2f> FloatPoints(const std::vector<int>& v) {
  std::vector<cv::Point2f> pts;
  for (size_t i = 0; i + 1 < v.size(); i += 2) pts.emplace_back(v[i], v[i + 1]);
  return pts;
}

std::vector<platform::Point> PlatformPoints(const std::vector<int>& v) {
  std::vector<platform::Point> pts;
  for (size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back(platform::MakePoint(v[i], v[i + 1]));
  return pts;
}

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class FaceVerifierKit : public testing::Test {
 protected:
  void SetUp() override {
    const test::KitBundle* bundle = test::KitBundle::Shared();
    if (bundle == nullptr) GTEST_SKIP() << "no encrypt tables in this build";
    app_ = bundle->app();
    empty_app_ = bundle->bareApp();
    bundle->Use();
    verifier_ = std::make_unique<FaceVerifier>();
    tracker_ = verifier_->faceTracker();
    ASSERT_NE(tracker_, nullptr);
    tracker_->set_clock(clock_.fn());
    tracker_->lastDetectTime = clock_.now();
    tracker_->lastRegImgTime = clock_.now();
    verifier_->setMinFaceSize(kit::kFaceSquareSide);
  }
  void TearDown() override {
    verifier_.reset();
    test::KitBundle::Forget();
    platform::settings::SetNetworkInterface(std::nullopt);
  }

  static cv::Mat Frame(const std::vector<cv::Point>& centres) { return kit::SquareFrame(centres); }
  // Frames of one face 400 ms apart until the tracker holds `crops` crops.
  void CollectCrops(const cv::Mat& frame, size_t crops) {
    clock_.advance_ms(1000);
    for (int k = 0; k < 20; ++k) {
      verifier_->prepareDataWithImage(ImageOf(frame), 3);
      if (!tracker_->trackedFaces.empty() && tracker_->trackedFaces[0].reg_imgs.size() >= crops) {
        return;
      }
      clock_.advance_ms(400);
    }
    FAIL() << "no " << crops << " crops collected";
  }

  std::string app_;
  std::string empty_app_;
  test::ScriptedClock clock_;
  std::unique_ptr<FaceVerifier> verifier_;
  FaceTracker* tracker_ = nullptr;
};

TEST_F(FaceVerifierKit, ConstructionLoadsTheTrackersModelsFromTheBundle) {
  EXPECT_TRUE(verifier_->alignModelInited());
  EXPECT_TRUE(verifier_->scoreModelInited());
  EXPECT_TRUE(verifier_->detectModelInited());
  EXPECT_FALSE(verifier_->imgQualityModelInited());
  EXPECT_FALSE(verifier_->trackimgQualityModelInited());
  EXPECT_EQ(verifier_->detectType(), 1);
  TrackerObjects* pools = tracker_object(tracker_);
  ASSERT_NE(pools, nullptr);
  EXPECT_NE(pools->align.at(0), nullptr);
  EXPECT_NE(pools->score.at(0), nullptr);
  EXPECT_NE(pools->detect.at(0), nullptr);
  EXPECT_EQ(pools->detect_nir.at(0), nullptr);
  EXPECT_EQ(pools->blur.at(0), nullptr);
  EXPECT_EQ(verifier_->getVersion(), "3.3.0.0");
  EXPECT_EQ(verifier_->errorCode(), 0);
}

TEST_F(FaceVerifierKit, TracksARenderedSequenceAndReadsTheFacesBack) {
  const cv::Mat one = Frame({{200, 150}});
  const cv::Mat two = Frame({{200, 150}, {450, 320}});
  EXPECT_FALSE(verifier_->isUnderTrack());
  EXPECT_TRUE(verifier_->getTrackedFace().empty());
  clock_.advance_ms(1000);
  verifier_->trackWithImage(ImageOf(one), 2);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  clock_.advance_ms(500);
  verifier_->trackWithImage(ImageOf(two), 2);
  ASSERT_EQ(tracker_->trackedFaces.size(), 2u);
  EXPECT_TRUE(verifier_->isUnderTrack());

  const std::vector<TrackedFaceInfoModel> models = verifier_->getTrackedFace();
  ASSERT_EQ(models.size(), 2u);
  for (size_t i = 0; i < models.size(); ++i) {
    const TrackedFaceInfo& face = tracker_->trackedFaces[i];
    const TrackedFaceInfoModel& m = models[i];
    const double w = face.face_box.width;
    EXPECT_DOUBLE_EQ(m.faceRect().origin.x, face.face_box.center_x - w / 2);
    EXPECT_DOUBLE_EQ(m.faceRect().origin.y, face.face_box.center_y - w / 2);
    EXPECT_DOUBLE_EQ(m.faceRect().size.width, w);
    EXPECT_DOUBLE_EQ(m.faceRect().size.height, w);
    EXPECT_EQ(m.faceId(), static_cast<int64_t>(face.face_id));
    EXPECT_DOUBLE_EQ(m.score(), kit::kFaceScoreValue);
    EXPECT_DOUBLE_EQ(m.conf(), 0.0);
    ASSERT_TRUE(m.landMarks().has_value());
    ASSERT_EQ(m.landMarks()->size(), 72u);
    for (size_t k = 0; k < 72; ++k) {
      EXPECT_EQ((*m.landMarks())[k].x, face.landmarks[2 * k]);
      EXPECT_EQ((*m.landMarks())[k].y, face.landmarks[2 * k + 1]);
    }
    EXPECT_EQ(m.headPose(), face.head_pose);
    EXPECT_EQ(m.isLive(), face.is_live);
    EXPECT_FALSE(m.regImage().has_value());
  }
  EXPECT_NEAR(models[1].faceRect().origin.x + models[1].faceRect().size.width / 2, 450, 4);
  EXPECT_NE(models[0].faceId(), models[1].faceId());

  const std::vector<std::vector<platform::Point>> shapes = verifier_->faceShapes();
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[1].size(), 72u);
  EXPECT_EQ(shapes[1][5].x, tracker_->trackedFaces[1].landmarks[10]);

  // Two faces: no liveness state to speak of.
  const LivenessState both = verifier_->livenessState();
  EXPECT_FALSE(both.isLiveEye());
  EXPECT_EQ(both.yawAngles(), 0);

  verifier_->clearTrackedFaces();
  EXPECT_FALSE(verifier_->isUnderTrack());
  EXPECT_FALSE(verifier_->regImages().has_value());
  EXPECT_FALSE(verifier_->landmarks().has_value());

  // A count beyond 32 bits is no small count.
  clock_.advance_ms(1000);
  verifier_->trackWithImage(ImageOf(two), (uint64_t{1} << 32) + 1);
  EXPECT_EQ(tracker_->trackedFaces.size(), 2u);
}

TEST_F(FaceVerifierKit, FaceRectanglesAreSquaresInDoubles) {
  struct Case {
    int cx, cy, width;
    double x, y;
  } cases[] = {{100, 80, 50, 75, 55}, {100, 80, 51, 74.5, 54.5}, {0, 0, 3, -1.5, -1.5}};
  for (const Case& c : cases) {
    tracker_->clearTrackedFaces();
    FaceInfo box;
    box.center_x = c.cx;
    box.center_y = c.cy;
    box.width = c.width;
    box.angle = -12;
    box.score = 0.25f;
    TrackedFaceInfo& face = tracker_->add_face(box, true);
    face.score = 0.3f;
    const std::vector<TrackedFaceInfoModel> models = verifier_->getTrackedFace();
    ASSERT_EQ(models.size(), 1u);
    const TrackedFaceInfoModel& m = models[0];
    EXPECT_TRUE(platform::Equal(m.faceRect(), platform::MakeRect(c.x, c.y, c.width, c.width)))
        << c.width;
    EXPECT_EQ(m.angle(), -12);
    EXPECT_DOUBLE_EQ(m.conf(), 0.25);
    EXPECT_DOUBLE_EQ(m.score(), static_cast<double>(0.3f));
    EXPECT_TRUE(m.isDetect());
    // No landmarks yet: landMarks stays nil, the lists are there.
    EXPECT_FALSE(m.landMarks().has_value());
    EXPECT_EQ(m.headPose(), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(m.isLive(), std::vector<int>(11, 0));
    EXPECT_EQ(m.regLandmarks(), std::vector<std::vector<int64_t>>{});
    EXPECT_EQ(m.imgDigest(), std::vector<std::string>{});
  }
  EXPECT_TRUE(verifier_->faceShapes().empty()) << "faces without landmarks are skipped";
}

TEST_F(FaceVerifierKit, LivenessStateComesFromTheOnlyFace) {
  EXPECT_EQ(verifier_->livenessState().pitchAngles(), 0);
  FaceInfo box;
  box.width = 40;
  tracker_->add_face(box, false).is_live = {1, 2, 3, 0, 5, -1, 0, -7, 1, 0, 12};
  const LivenessState s = verifier_->livenessState();
  EXPECT_TRUE(s.isLiveEye());
  EXPECT_EQ(s.leftEyeStatus(), 2);
  EXPECT_EQ(s.rightEyeStatus(), 3);
  EXPECT_FALSE(s.isLiveMouth());
  EXPECT_EQ(s.mouthStatus(), 5);
  EXPECT_TRUE(s.isLiveYawLeft()) << "any non-zero value is true";
  EXPECT_FALSE(s.isLiveYawRight());
  EXPECT_EQ(s.yawAngles(), -7);
  EXPECT_TRUE(s.isLivePitchUp());
  EXPECT_FALSE(s.isLivePitchDown());
  EXPECT_EQ(s.pitchAngles(), 12);

  // A record shorter than eleven values is not read past its end.
  tracker_->trackedFaces[0].is_live = {1, 1};
  EXPECT_FALSE(verifier_->livenessState().isLiveEye());

  tracker_->add_face(box, false).is_live = std::vector<int>(11, 1);
  tracker_->trackedFaces[0].is_live = std::vector<int>(11, 1);
  const LivenessState two = verifier_->livenessState();
  EXPECT_FALSE(two.isLiveEye());
  EXPECT_FALSE(two.isLivePitchDown());
  EXPECT_EQ(two.mouthStatus(), 0);
}

TEST_F(FaceVerifierKit, SettingsLandInTheTrackersConf) {
  const TrackerConf& conf = tracker_->trackerConf;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(FaceVerifier&)> set;
    std::function<bool(const TrackerConf&)> holds;
  } cases[] = {
      {"not face", [](FaceVerifier& v) { v.setNotFaceThr(0.35); },
       [](const TrackerConf& c) { return c.not_face_thr == 0.35f; }},
      {"angles", [](FaceVerifier& v) { v.setEulurAngleThrPitch(20, 25, 30); },
       [](const TrackerConf& c) { return c.eulur_angle_thr == std::vector<float>{20, 25, 30}; }},
      {"angles cut to 32 bits",
       [](FaceVerifier& v) { v.setEulurAngleThrPitch((int64_t{1} << 32) + 9, -4, 0); },
       [](const TrackerConf& c) { return c.eulur_angle_thr == std::vector<float>{9, -4, 0}; }},
      {"illumination", [](FaceVerifier& v) { v.setIllumThr(40); },
       [](const TrackerConf& c) { return c.illum_thr == 40.0f; }},
      {"blur", [](FaceVerifier& v) { v.setBlurThr(0.45); },
       [](const TrackerConf& c) { return c.blur_thr == 0.45f; }},
      {"occlusion", [](FaceVerifier& v) { v.setOccluThr(0.6); },
       [](const TrackerConf& c) { return c.occlu_thr == 0.6f; }},
      {"align method", [](FaceVerifier& v) { v.setAlignMethodType(0); },
       [](const TrackerConf& c) { return c.align_method == 1; }},
      {"track interval", [](FaceVerifier& v) { v.setTrackByDetectionInterval(499.9); },
       [](const TrackerConf& c) { return c.track_by_detection_interval == 499; }},
      {"negative interval", [](FaceVerifier& v) { v.setDetectInVideoInterval(-3.7); },
       [](const TrackerConf& c) { return c.detect_in_video_interval == -3; }},
      {"huge interval", [](FaceVerifier& v) { v.setDetectInVideoInterval(1e12); },
       [](const TrackerConf& c) {
         return c.detect_in_video_interval == std::numeric_limits<int>::max();
       }},
      {"NaN interval keeps the value", [nan](FaceVerifier& v) {
         v.setTrackByDetectionInterval(250);
         v.setTrackByDetectionInterval(nan);
       },
       [](const TrackerConf& c) { return c.track_by_detection_interval == 250; }},
      {"fine align", [](FaceVerifier& v) { v.setIfNeedFineAlign(true); },
       [](const TrackerConf& c) { return c.need_fine_align; }},
      {"verify live", [](FaceVerifier& v) { v.setIsVerifyLive(true); },
       [](const TrackerConf& c) { return c.verify_live; }},
      {"min face", [](FaceVerifier& v) { v.setMinFaceSize((int64_t{1} << 32) + 48); },
       [](const TrackerConf& c) { return c.min_face_size == 48; }},
      {"crop size", [](FaceVerifier& v) { v.setCropFaceSizeWithWidth(200.9); },
       [](const TrackerConf& c) { return c.crop_face_size == 200; }},
      {"enlarge", [](FaceVerifier& v) { v.setCropFaceEnlargeRatio(2.5); },
       [](const TrackerConf& c) { return c.crop_face_enlarge_ratio == 2.5f; }},
      {"reg images", [](FaceVerifier& v) { v.setMaxRegImgNum(5); },
       [](const TrackerConf& c) { return c.max_reg_img_num == 5; }},
      {"other detector", [](FaceVerifier& v) { v.setDetectMethodType(7); },
       [](const TrackerConf& c) { return c.detect_method == 1; }},
  };
  tracker_->trackerConf.eulur_angle_thr = {1, 2, 3, 4, 5};
  for (const Case& c : cases) {
    c.set(*verifier_);
    EXPECT_TRUE(c.holds(conf)) << c.what;
  }
  EXPECT_EQ(verifier_->getCropFaceSize(), 200);
  EXPECT_EQ(verifier_->detectType(), 1);
  // Fields no setter names keep their defaults.
  EXPECT_EQ(conf.min_reg_img_interval, 300);
  EXPECT_EQ(conf.skip_sleepness_info, 1);
}

TEST_F(FaceVerifierKit, QualityCheckingAndTheInfraredDetectorLoadTheirModels) {
  TrackerObjects* pools = tracker_object(tracker_);
  verifier_->setIsCheckQuality(false);
  EXPECT_FALSE(verifier_->imgQualityModelInited());
  EXPECT_EQ(pools->blur.at(0), nullptr);
  verifier_->setIsCheckQuality(true);
  EXPECT_TRUE(tracker_->trackerConf.check_quality);
  EXPECT_TRUE(verifier_->imgQualityModelInited());
  EXPECT_NE(pools->blur.at(0), nullptr);
  EXPECT_NE(pools->occlusion.at(0), nullptr);
  verifier_->setIsCheckQuality(false);
  EXPECT_FALSE(tracker_->trackerConf.check_quality);

  verifier_->setDetectMethodType(2);
  EXPECT_EQ(verifier_->detectType(), 2);
  EXPECT_EQ(tracker_->trackerConf.detect_method, 2);
  EXPECT_NE(pools->detect_nir.at(0), nullptr);
  verifier_->setDetectMethodType(1);
  EXPECT_EQ(verifier_->detectType(), 1);
  EXPECT_EQ(tracker_->trackerConf.detect_method, 1);
}

TEST_F(FaceVerifierKit, PrepareDataCodes) {
  const cv::Mat one = Frame({{320, 240}});
  clock_.advance_ms(1000);
  std::vector<int> codes;
  codes.push_back(verifier_->prepareDataWithImage(ImageOf(one), 3));
  clock_.advance_ms(200);
  codes.push_back(verifier_->prepareDataWithImage(ImageOf(one), 3));
  for (int k = 0; k < 3; ++k) {
    clock_.advance_ms(400);
    codes.push_back(verifier_->prepareDataWithImage(ImageOf(one), 1));
  }
  EXPECT_EQ(codes, (std::vector<int>{8, 7, 8, 9, 0}));
  EXPECT_EQ(verifier_->prepareDataWithImage(ImageOf(one), 0), 0);
  EXPECT_EQ(verifier_->prepareDataWithImage(ImageOf(one), 4), 19);

  // A frame that cannot be converted never reaches the tracker.
  const auto lastReg = tracker_->lastRegImgTime;
  clock_.advance_ms(400);
  EXPECT_EQ(verifier_->prepareDataWithImage(platform::Image(), 3), 19);
  EXPECT_EQ(verifier_->prepareDataForMaxFaceWithImage(platform::Image(), 3), 19);
  EXPECT_EQ(tracker_->lastRegImgTime, lastReg);

  // The largest-face form collects its own crops once they are cleared.
  tracker_->re_collect_reg_imgs();
  codes.clear();
  for (int k = 0; k < 3; ++k) {
    clock_.advance_ms(400);
    codes.push_back(verifier_->prepareDataForMaxFaceWithImage(ImageOf(one), 2));
  }
  EXPECT_EQ(codes, (std::vector<int>{8, 8, 9}));
}

TEST_F(FaceVerifierKit, AMissingDetectorFileGives19AndALogLine) {
  const cv::Mat one = Frame({{320, 240}});
  clock_.advance_ms(1000);
  ASSERT_EQ(verifier_->prepareDataWithImage(ImageOf(one), 3), 8);
  const size_t crops = tracker_->trackedFaces[0].reg_imgs.size();
  platform::settings::SetMainBundleFolder(empty_app_);
  {
    platform::ScopedLogCapture log;
    clock_.advance_ms(400);
    EXPECT_EQ(verifier_->prepareDataWithImage(ImageOf(one), 3), 19);
    EXPECT_EQ(verifier_->prepareDataForMaxFaceWithImage(ImageOf(one), 3), 19);
    verifier_->trackWithImage(ImageOf(one), 1);
    EXPECT_EQ(log.messages(), std::vector<std::string>(3, "not exist detectPath"));
  }
  EXPECT_EQ(tracker_->trackedFaces[0].reg_imgs.size(), crops) << "the tracker was not called";
  EXPECT_FALSE(verifier_->existDetectPath(1));

  // The infrared method without its file: the method is still set, so every
  // frame fails until another method is chosen.
  platform::ScopedLogCapture log;
  verifier_->setDetectMethodType(2);
  EXPECT_EQ(verifier_->detectType(), 2);
  EXPECT_EQ(tracker_->trackerConf.detect_method, 2);
  platform::settings::SetMainBundleFolder(app_);
  EXPECT_EQ(tracker_object(tracker_)->detect_nir.at(0), nullptr);
  EXPECT_EQ(verifier_->prepareDataWithImage(ImageOf(one), 3), 8)
      << "the infrared file is in the bundle again";
  EXPECT_EQ(log.messages(), std::vector<std::string>{"not exist nirDetectPath"});
}

TEST_F(FaceVerifierKit, RegImagesAreTheTrackersCropsAtTheirOwnSize) {
  const cv::Mat one = Frame({{320, 240}});
  EXPECT_FALSE(verifier_->regImages().has_value());
  CollectCrops(one, 3);
  const TrackedFaceInfo& face = tracker_->trackedFaces[0];
  ASSERT_EQ(face.reg_imgs.size(), 3u);
  // Set after the crops were taken: the images keep the crops' own size.
  verifier_->setCropFaceSizeWithWidth(200.9);
  std::optional<std::vector<platform::Image>> images = verifier_->regImages();
  ASSERT_TRUE(images.has_value());
  ASSERT_EQ(images->size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const platform::Image& image = (*images)[k];
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.bitmap()->width(), 256);
    EXPECT_EQ(image.bitmap()->height(), 256);
    EXPECT_EQ(image.scale(), 1.0);
    // The face's own crop, cut again from the frame at the stored landmarks.
    cv::Mat crop;
    std::vector<cv::Point2f> cropPts;
    ASSERT_TRUE(cropFace(one, FloatPoints(face.reg_landmarks[k]), 256, 256, 3.0f, crop, cropPts));
    EXPECT_EQ(cv::norm(BgraOf(image), crop, cv::NORM_INF), 0.0) << k;
    std::string digest;
    imgDigest(crop, digest);
    EXPECT_EQ(face.img_digests[k], digest);
  }
  const std::vector<TrackedFaceInfoModel> models = verifier_->getTrackedFace();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].imgDigest(), face.img_digests);
  ASSERT_EQ(models[0].regLandmarks()->size(), 3u);
  EXPECT_EQ((*models[0].regLandmarks())[1],
            std::vector<int64_t>(face.reg_landmarks[1].begin(), face.reg_landmarks[1].end()));
  EXPECT_EQ(verifier_->landmarks(), models[0].regLandmarks());

  // A new collection at the new setting.
  tracker_->re_collect_reg_imgs();
  EXPECT_EQ(verifier_->regImages()->size(), 0u);
  clock_.advance_ms(400);
  ASSERT_EQ(verifier_->prepareDataWithImage(ImageOf(one), 3), 8);
  images = verifier_->regImages();
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ((*images)[0].bitmap()->width(), 200);
  EXPECT_EQ((*images)[0].bitmap()->height(), 200);

  // A crop that is no square of pixels is left out, not read past its end.
  tracker_->trackedFaces[0].reg_imgs.push_back(std::vector<int>(10, -1));
  tracker_->trackedFaces[0].reg_imgs.push_back({});
  EXPECT_EQ(verifier_->regImages()->size(), 1u);
}

TEST_F(FaceVerifierKit, ImageQualityOnTheSharedModels) {
  const cv::Mat one = Frame({{320, 240}});
  clock_.advance_ms(1000);
  verifier_->trackWithImage(ImageOf(one), 1);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const std::vector<int> marks = tracker_->trackedFaces[0].landmarks;
  const std::vector<platform::Point> shape = PlatformPoints(marks);

  double blur = -1;
  int64_t illum = -1;
  std::vector<float> occlusion{-1};
  int64_t parts = -1;
  // Out-arguments stay as they were for a shape shorter than the count.
  verifier_->imageQualityWith(ImageOf(one), &shape, 73, &blur, &illum, &occlusion, &parts);
  EXPECT_EQ(parts, -1);
  EXPECT_TRUE(verifier_->trackimgQualityModelInited()) << "the models load before the checks";
  EXPECT_NE(gface_blur_box.at(0), nullptr);
  EXPECT_NE(gface_occlusion_box.at(0), nullptr);
  verifier_->imageQualityWith(ImageOf(one), nullptr, 72, &blur, &illum, &occlusion, &parts);
  EXPECT_EQ(parts, -1);

  verifier_->imageQualityWith(ImageOf(one), &shape, 72, &blur, &illum, &occlusion, &parts);
  // The facade's own answer on the same frame and points.
  cv::Mat frame = one.clone();
  std::vector<cv::Point2f> pts = FloatPoints(marks);
  float wantBlur = 0;
  int wantIllum = 0;
  std::vector<float> wantOcclusion;
  ASSERT_EQ(imgQuality(frame, pts, wantBlur, wantIllum, wantOcclusion), 0);
  EXPECT_EQ(blur, static_cast<double>(wantBlur));
  EXPECT_EQ(illum, wantIllum);
  EXPECT_EQ(occlusion, wantOcclusion);
  EXPECT_EQ(parts, 7);
  EXPECT_GT(wantIllum, 0) << "a white face on black";

  // Without the detector file nothing is written.
  platform::settings::SetMainBundleFolder(empty_app_);
  double untouched = -5;
  verifier_->imageQualityWith(ImageOf(one), &shape, 72, &untouched, nullptr, nullptr, nullptr);
  EXPECT_EQ(untouched, -5);
}

TEST_F(FaceVerifierKit, CropFaceImageAgainstTheFacadesCrop) {
  const cv::Mat one = Frame({{300, 200}});
  clock_.advance_ms(1000);
  verifier_->trackWithImage(ImageOf(one), 1);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const std::vector<int> marks = tracker_->trackedFaces[0].landmarks;
  const std::vector<platform::Point> shape = PlatformPoints(marks);

  platform::Image crop;
  std::vector<platform::Point> cropShape;
  verifier_->cropFaceImageWith(ImageOf(one), &shape, 72, 128, 96, &crop, &cropShape);
  ASSERT_FALSE(crop.empty());
  EXPECT_EQ(crop.bitmap()->width(), 128);
  EXPECT_EQ(crop.bitmap()->height(), 96);
  cv::Mat want;
  std::vector<cv::Point2f> wantPts;
  ASSERT_TRUE(cropFace(one, FloatPoints(marks), 96, 128, 3.0f, want, wantPts));
  EXPECT_EQ(cv::norm(BgraOf(crop), want, cv::NORM_INF), 0.0);
  ASSERT_EQ(cropShape.size(), 72u);
  for (size_t k = 0; k < 72; ++k) {
    EXPECT_EQ(cropShape[k].x, static_cast<int>(wantPts[k].x)) << k;
    EXPECT_EQ(cropShape[k].y, static_cast<int>(wantPts[k].y)) << k;
  }

  // Refused calls write nothing: no points, more points than the shape
  // holds, a count the crop cannot use, a side out of range.
  struct Case {
    const char* what;
    int64_t n, width, height;
  } refused[] = {{"no points", 0, 128, 128},
                 {"past the shape", 73, 128, 128},
                 {"eight points", 8, 128, 128},
                 {"zero width", 72, 0, 128},
                 {"huge height", 72, 128, int64_t{1} << 40}};
  for (const Case& c : refused) {
    platform::Image out;
    std::vector<platform::Point> outShape{platform::MakePoint(-1, -1)};
    verifier_->cropFaceImageWith(ImageOf(one), &shape, c.n, c.width, c.height, &out, &outShape);
    EXPECT_TRUE(out.empty()) << c.what;
    EXPECT_EQ(outShape.size(), 1u) << c.what;
  }
}

TEST_F(FaceVerifierKit, WhenPixelMemoryRunsOutNothingIsWrittenAndNothingLeaks) {
  const cv::Mat one = Frame({{320, 240}});
  CollectCrops(one, 1);
  const std::vector<platform::Point> shape = PlatformPoints(tracker_->trackedFaces[0].landmarks);
  const size_t crops = tracker_->trackedFaces[0].reg_imgs.size();
  struct NoMemory {
    NoMemory() {
      OXAImageHelper::setAllocatorForTesting([](size_t) -> void* { return nullptr; });
    }
    ~NoMemory() { OXAImageHelper::setAllocatorForTesting(nullptr); }
  };
  platform::ScopedLogCapture log;
  NoMemory noMemory;
  clock_.advance_ms(400);
  EXPECT_EQ(verifier_->prepareDataWithImage(ImageOf(one), 3), 19);
  EXPECT_EQ(verifier_->prepareDataForMaxFaceWithImage(ImageOf(one), 3), 19);
  verifier_->trackWithImage(ImageOf(one), 1);
  EXPECT_EQ(tracker_->trackedFaces[0].reg_imgs.size(), crops);
  // The crop buffers handed to the image conversion are freed by it.
  const std::optional<std::vector<platform::Image>> images = verifier_->regImages();
  ASSERT_TRUE(images.has_value());
  EXPECT_TRUE(images->empty());
  platform::Image crop;
  verifier_->cropFaceImageWith(ImageOf(one), &shape, 72, 64, 64, &crop, nullptr);
  EXPECT_TRUE(crop.empty());
  int64_t parts = -1;
  verifier_->imageQualityWith(ImageOf(one), &shape, 72, nullptr, nullptr, nullptr, &parts);
  EXPECT_EQ(parts, -1);
  EXPECT_TRUE(log.saw("Error allocating memory for bitmap\n"));
  EXPECT_TRUE(log.saw("Error: Memory not allocated for bitmap"));
}

TEST_F(FaceVerifierKit, LogVisibilitySwitchesThePerformanceAndValueLogs) {
  verifier_->setLogVisible(true);
  EXPECT_TRUE(LogConfigure::on(LogConfigure::kPerformance));
  EXPECT_TRUE(LogConfigure::on(LogConfigure::kValue));
  EXPECT_FALSE(LogConfigure::on(LogConfigure::kBaseInfo));
  verifier_->setLogVisible(false);
  EXPECT_FALSE(LogConfigure::on(LogConfigure::kPerformance));
  EXPECT_FALSE(LogConfigure::on(LogConfigure::kValue));
}

class RequestText : public FaceVerifierKit {
 protected:
  std::optional<Json> Request(int action, std::optional<std::string> user,
                              std::optional<std::string> app) {
    verifier_->generateHttpStringWithAction(action, user, app);
    if (!verifier_->httpString()) return std::nullopt;
    return platform::ParseJson(*verifier_->httpString());
  }
};

TEST_F(RequestText, MethodsAndParametersByActionWithoutAFace) {
  platform::settings::SetNetworkInterface("vyzel-none0");
  EXPECT_FALSE(verifier_->httpString().has_value());
  struct Case {
    int action;
    const char* method;
    std::vector<std::string> keys;  // of the parameter object
  } cases[] = {
      {0, "Delete", {"type", "appid", "cmdid", "clientip", "versionnum", "username", "groupid"}},
      {1, "Register", {"type", "appid", "cmdid", "clientip", "versionnum", "username", "groupid"}},
      {2, "Verify",
       {"type", "appid", "cmdid", "clientip", "versionnum", "username", "groupid", "images",
        "landmarks"}},
      {3, "Verify",
       {"type", "appid", "cmdid", "clientip", "versionnum", "groupid", "images", "landmarks"}},
      {4, "Register", {"type", "appid", "cmdid", "clientip", "versionnum", "username", "groupid"}},
      {7, "", {"type", "appid", "cmdid", "clientip", "versionnum", "username", "groupid"}},
      {-1, "", {"type", "appid", "cmdid", "clientip", "versionnum", "username", "groupid"}},
  };
  for (const Case& c : cases) {
    const std::optional<Json> request = Request(c.action, "zhang 三", "app-42");
    ASSERT_TRUE(request.has_value()) << c.action;
    EXPECT_EQ(Keys(*request), (std::vector<std::string>{"jsonrpc", "method", "id", "params"}));
    EXPECT_EQ((*request)["jsonrpc"], "2.0");
    EXPECT_EQ((*request)["method"], c.method) << c.action;
    EXPECT_EQ((*request)["id"], "faceverifytest");
    ASSERT_TRUE((*request)["params"].is_array());
    ASSERT_EQ((*request)["params"].size(), 1u);
    const Json& p = (*request)["params"][0];
    EXPECT_EQ(Keys(p), c.keys) << c.action;
    EXPECT_EQ(p["type"], "st_groupverify");
    EXPECT_EQ(p["appid"], "app-42");
    EXPECT_EQ(p["cmdid"], "1010");
    EXPECT_EQ(p["clientip"], "error");
    EXPECT_EQ(p["versionnum"], "1.0.0");
    EXPECT_EQ(p["groupid"], "1");
    if (p.contains("username")) {
      EXPECT_EQ(p["username"], "zhang 三");
    }
    if (p.contains("images")) {
      EXPECT_EQ(p["images"], Json::array());
      EXPECT_EQ(p["landmarks"], Json::array());
    }
  }
  // Pretty printed.
  EXPECT_NE(verifier_->httpString()->find("\n  \"method\" : \"\""), std::string::npos)
      << *verifier_->httpString();

  // No app id or user name: the keys are left out.
  const std::optional<Json> bare = Request(2, std::nullopt, std::nullopt);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(Keys((*bare)["params"][0]),
            (std::vector<std::string>{"type", "cmdid", "clientip", "versionnum", "groupid",
                                      "images", "landmarks"}));

  // Text JSON cannot state: no request text at all.
  verifier_->generateHttpStringWithAction(0, std::string("\xff\xfe"), std::nullopt);
  EXPECT_FALSE(verifier_->httpString().has_value());
}

TEST_F(RequestText, CarriesTheCropsAsBase64JpegWithTheirLandmarks) {
  platform::settings::SetNetworkInterface("lo");
  const cv::Mat one = Frame({{320, 240}});
  CollectCrops(one, 2);
  const TrackedFaceInfo& face = tracker_->trackedFaces[0];
  ASSERT_EQ(face.reg_imgs.size(), 2u);

  // The stored crop k as BGRA, to compare the decoded JPEG with.
  auto cropOf = [&face](size_t k) {
    cv::Mat rgba(256, 256, CV_8UC4, const_cast<int*>(face.reg_imgs[k].data()));
    cv::Mat bgra;
    cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
    return bgra;
  };
  auto checkImage = [&](const Json& text, size_t k) {
    ASSERT_TRUE(text.is_string());
    std::optional<std::vector<uint8_t>> bytes = platform::Base64Decode(text.get<std::string>());
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GE(bytes->size(), 2u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    platform::Image decoded = platform::DecodeJpegImage(bytes->data(), bytes->size());
    ASSERT_FALSE(decoded.empty());
    ASSERT_EQ(decoded.bitmap()->width(), 256);
    cv::Mat got = BgraOf(decoded);
    cv::Mat gotBgr, wantBgr;
    cv::cvtColor(got, gotBgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(cropOf(k), wantBgr, cv::COLOR_BGRA2BGR);
    // JPEG at quality 0.9: close on average, not exact.
    EXPECT_LT(cv::norm(gotBgr, wantBgr, cv::NORM_L1) / gotBgr.total() / 3, 3.0) << k;
  };
  auto marksOf = [&face](size_t k) {
    Json list = Json::array();
    for (int v : face.reg_landmarks[k]) list.push_back(v);
    return list;
  };

  const std::optional<Json> reg = Request(1, "li", "app");
  ASSERT_TRUE(reg.has_value());
  const Json& p = (*reg)["params"][0];
  EXPECT_EQ(p["clientip"], "127.0.0.1");
  ASSERT_EQ(p["images"].size(), 2u);
  checkImage(p["images"][0], 0);
  checkImage(p["images"][1], 1);
  EXPECT_EQ(p["landmarks"], Json::array({marksOf(0), marksOf(1)}));

  for (int action : {2, 3}) {
    const std::optional<Json> verify = Request(action, "li", "app");
    ASSERT_TRUE(verify.has_value());
    const Json& v = (*verify)["params"][0];
    EXPECT_EQ(v.contains("username"), action == 2);
    ASSERT_EQ(v["images"].size(), 1u) << action;
    checkImage(v["images"][0], 1);
    EXPECT_EQ(v["landmarks"], Json::array({marksOf(1)})) << action;
  }

  // The other actions carry neither images nor landmarks.
  for (int action : {0, 4}) {
    const std::optional<Json> other = Request(action, "li", "app");
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE((*other)["params"][0].contains("images"));
    EXPECT_FALSE((*other)["params"][0].contains("landmarks"));
  }

  // A face with no crops: empty lists for registration, too.
  tracker_->re_collect_reg_imgs();
  const std::optional<Json> empty = Request(1, "li", "app");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ((*empty)["params"][0]["images"], Json::array());
  EXPECT_EQ((*empty)["params"][0]["landmarks"], Json::array());
}

TEST(FaceVerifierShared, TheSharedInstanceIsOne) {
  FaceVerifier& a = FaceVerifier::sharedInstance();
  FaceVerifier& b = FaceVerifier::sharedInstance();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.detectType(), 1);
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
