// The single-image class on the fixture kit, written as the model bundle
// of an app folder that the test names as the main bundle: the kit's
// bright-square detector and fixed-shape landmark net on a rendered frame,
// the face-score network as the alignment's quality score, head pose,
// action and silent liveness, parsing through the band net, texture removal
// and super resolution through the identity and doubling nets against
// OpenCV, and the refusals (empty image, missing models, counts that do not
// fit their arrays).
#include "Vyzel/Vyzel.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Utils/PathUtils.hpp"
#include "face_score_models.hpp"
#include "iface-live.hpp"
#include "iremove_texture.hpp"
#include "isuper_resolution.hpp"
#include "kit_frames.hpp"
#include "landmark_models.hpp"
#include "liveness_models.hpp"
#include "model_kit.hpp"
#include "platform/log.hpp"
#include "utils/logging.hpp"
#include "platform/settings.hpp"
#include "support/aligner_model_writer.hpp"
#include "support/kit_bundle.hpp"
#include "support/temp_folder.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::Image;
using platform::Point;
using platform::Rect;
using test::ImageOf;

// The image's pixels as a BGR frame.
cv::Mat BgrOf(const Image& image) {
  const platform::Bitmap& b = *image.bitmap();
  cv::Mat rgba(b.height(), b.width(), CV_8UC4, const_cast<uint8_t*>(b.data()), b.bytes_per_row());
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

// The kit's fixed landmark shape as the aligner places it on a square face
// (centre, side, angle 0): the 64-pixel crop spans 1.75 face sides.
std::vector<Point> FixedShapeInImage(double cx, double cy, double side) {
  const std::vector<float> s = kit::FixedLandmarkShape(64, 64);
  const double k = 1.75 * side / 64.0;
  std::vector<Point> pts;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    pts.push_back(platform::MakePoint(cx + k * (s[i] - 32.0), cy + k * (s[i + 1] - 32.0)));
  }
  return pts;
}

// A 72-point face 200 pixels wide about (320, 240), whole-numbered.
std::vector<Point> FacePoints() {
  std::vector<Point> pts = FixedShapeInImage(320, 240, 200);
  for (Point& p : pts) p = platform::MakePoint(std::trunc(p.x), std::trunc(p.y));
  return pts;
}

using kit::TexturedFrame;

class VyzelKit : public testing::Test {
 protected:
  void SetUp() override {
    kit_ = test::KitBundle::Shared();
    if (kit_ == nullptr) GTEST_SKIP() << "no encrypt tables in this build";
    kit_->Use();
    vyzel_ = std::make_unique<Vyzel>();
  }
  void TearDown() override {
    vyzel_.reset();
    test::KitBundle::Forget();
  }

  const test::KitBundle* kit_ = nullptr;
  std::unique_ptr<Vyzel> vyzel_;
};

TEST_F(VyzelKit, DetectsAndAlignsTheRenderedFaceWithTheScoreNetworksQuality) {
  const Image frame = ImageOf(kit::SquareFrame({{200, 150}}));
  std::vector<Rect> rects;
  int64_t count = -1;
  vyzel_->detectFaceInImage(frame, 1, &rects, &count, 30);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(rects.size(), 1u);
  // The face record: centre, side (the 24-pixel template at scale 0.8) and
  // angle, carried field by field.
  EXPECT_NEAR(rects[0].origin.x, 200, 4);
  EXPECT_NEAR(rects[0].origin.y, 150, 4);
  EXPECT_NEAR(rects[0].size.width, 30, 1);
  EXPECT_EQ(rects[0].size.height, 0);
  EXPECT_EQ(rects[0].origin.x, std::trunc(rects[0].origin.x)) << "whole numbers from the core";
  // The minimum face size goes to the core as its low 32 bits, the cut
  // every bridge setter makes: 2^32 + 30 is 30, and 2^32 + 60 rules out
  // the 30-pixel face as 60 does.
  struct SizeCase {
    int64_t minimum;
    int64_t faces;
  };
  for (const SizeCase& c : {SizeCase{(int64_t{1} << 32) + 30, 1}, SizeCase{int64_t{60}, 0},
                            SizeCase{(int64_t{1} << 32) + 60, 0}}) {
    int64_t found = -1;
    std::vector<Rect> ignored;
    vyzel_->detectFaceInImage(frame, 1, &ignored, &found, c.minimum);
    EXPECT_EQ(found, c.faces) << c.minimum;
  }

  std::vector<Point> shape;
  int64_t n = -1;
  double score = -1;
  vyzel_->alignFaceInImage(frame, 1, rects[0], &shape, &n, &score);
  ASSERT_EQ(n, 72);
  ASSERT_EQ(shape.size(), 72u);
  EXPECT_DOUBLE_EQ(score, kit::kFaceScoreValue) << "the face-score network's value";
  const std::vector<Point> want =
      FixedShapeInImage(rects[0].origin.x, rects[0].origin.y, rects[0].size.width);
  for (size_t i = 0; i < 72; ++i) {
    // Truncated toward zero: at most 1 below the exact value.
    EXPECT_NEAR(shape[i].x, want[i].x - 0.5, 0.53) << "point " << i;
    EXPECT_NEAR(shape[i].y, want[i].y - 0.5, 0.53) << "point " << i;
  }

  // The rectangle's doubles are cut toward zero before the core sees them.
  const Rect fractional = platform::MakeRect(rects[0].origin.x + 0.9, rects[0].origin.y + 0.7,
                                             rects[0].size.width + 0.6, -0.8);
  std::vector<Point> again;
  vyzel_->alignFaceInImage(frame, 1, fractional, &again, &n, &score);
  ASSERT_EQ(again.size(), shape.size());
  for (size_t i = 0; i < shape.size(); ++i) {
    EXPECT_TRUE(platform::Equal(again[i], shape[i])) << "point " << i;
  }
}

TEST_F(VyzelKit, AlignmentNeverHandsOutMorePointsThanItsTypeHas) {
  // A 15-point regression aligner in the place of the 7-point file: the
  // N-point aligner is shared by types 2 and 3.
  std::vector<float> mean;
  for (int i = 0; i < 15; ++i) mean.push_back(40.f + 4.f * i);
  for (int i = 0; i < 15; ++i) mean.push_back(50.f + 2.f * i);
  const std::string app = kit_->AppCopy();
  test::KitBundle::WriteModel(app, "7pts.bin", test::WriteSdmModel(test::ZeroModel(1, mean, 4)));
  platform::settings::SetMainBundleFolder(app);
  vyzel_->checkAlignModelInitWithType(2);
  const Image frame = ImageOf(TexturedFrame());
  const Rect face = platform::MakeRect(320, 240, 200, 0);
  struct Case {
    int type;
    int64_t points;
  };
  for (const Case& c : {Case{2, 7}, Case{3, 15}}) {
    std::vector<Point> shape;
    int64_t n = -1;
    double score = -1;
    vyzel_->alignFaceInImage(frame, c.type, face, &shape, &n, &score);
    EXPECT_EQ(n, c.points) << c.type;
    EXPECT_EQ(shape.size(), static_cast<size_t>(c.points)) << c.type;
  }
}

TEST_F(VyzelKit, TheSharedInstanceIsOneObjectWithItsTracker) {
  Vyzel& shared = Vyzel::sharedInstance();
  EXPECT_EQ(&shared, &Vyzel::sharedInstance());
  EXPECT_NE(shared.tracker(), nullptr);
  EXPECT_NE(shared.tracker(), vyzel_->tracker()) << "every object has a tracker of its own";
}

TEST_F(VyzelKit, DetectionWithoutAFaceWritesZeroAndKeepsTheRectangles) {
  const std::vector<Rect> before = {platform::MakeRect(1, 2, 3, 4)};
  std::vector<Rect> rects = before;
  int64_t count = -1;
  vyzel_->detectFaceInImage(ImageOf(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0))), 1, &rects,
                            &count, 30);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(platform::Equal(rects[0], before[0]));
}

TEST_F(VyzelKit, DetectorTypesZeroAndTwo) {
  const Image frame = ImageOf(kit::SquareFrame({{320, 240}}));
  platform::ScopedLogCapture log;
  std::vector<Rect> rects;
  int64_t count = -7;
  vyzel_->detectFaceInImage(frame, 0, &rects, &count, 30);
  EXPECT_TRUE(log.saw("BOOST废弃"));
  EXPECT_EQ(count, -7) << "the cascade is withdrawn: no count";
  EXPECT_TRUE(rects.empty());

  // The near-infrared file of the kit holds the same bright-square net.
  EXPECT_FALSE(vyzel_->detectNIRModelInited());
  vyzel_->detectFaceInImage(frame, 2, &rects, &count, 30);
  EXPECT_TRUE(vyzel_->detectNIRModelInited());
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(rects[0].origin.x, 320, 4);
  EXPECT_NEAR(rects[0].origin.y, 240, 4);
}

// How many times the initialiser `name` ran while `call` did: each run
// writes its scope timer's entry line while the performance log is on.
int InitialiserRuns(const std::string& name, const std::function<void()>& call) {
  init_perf_log(1);
  testing::internal::CaptureStderr();
  call();
  const std::string text = testing::internal::GetCapturedStderr();
  init_perf_log(0);
  int runs = 0;
  const std::string entry = " " + name + " { ";
  for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
    ++runs;
  }
  return runs;
}

TEST_F(VyzelKit, LoadsEachModelTypeOnceAndRecordsIt) {
  const Vyzel::TypeRecord one = {{"1", "1"}};
  EXPECT_EQ(vyzel_->initedAlignModels(), one);
  EXPECT_EQ(vyzel_->initedScoreModels(), one);
  EXPECT_EQ(vyzel_->initedDetectModel(), one);
  EXPECT_TRUE(vyzel_->initedParsingModels().empty());
  EXPECT_TRUE(vyzel_->livenessSilentModelInited());

  Vyzel& v = *vyzel_;
  struct Case {
    const char* initialiser;
    std::function<void(int)> check;
    std::function<const Vyzel::TypeRecord&()> record;
  };
  const std::vector<Case> cases = {
      {"alignModelInit", [&](int t) { v.checkAlignModelInitWithType(t); },
       [&]() -> const Vyzel::TypeRecord& { return v.initedAlignModels(); }},
      {"scoreModelInit", [&](int t) { v.checkScoreModelInitWithType(t); },
       [&]() -> const Vyzel::TypeRecord& { return v.initedScoreModels(); }},
      {"detectModelInit", [&](int t) { v.checkDetectModelInitWithType(t); },
       [&]() -> const Vyzel::TypeRecord& { return v.initedDetectModel(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialiserRuns(c.initialiser, [&] { c.check(1); }), 0)
        << c.initialiser << ": type 1 was loaded by the constructor";
    EXPECT_GT(InitialiserRuns(c.initialiser, [&] { c.check(-3); }), 0) << c.initialiser;
    EXPECT_EQ(InitialiserRuns(c.initialiser, [&] { c.check(-3); }), 0) << c.initialiser;
    EXPECT_EQ(c.record(), (Vyzel::TypeRecord{{"-3", "-3"}, {"1", "1"}})) << c.initialiser;
  }

  // Parsing loads on its first call with a type, whatever the points.
  const Image frame = ImageOf(TexturedFrame());
  const std::vector<Point> face = FacePoints();
  EXPECT_GT(InitialiserRuns("parsingModelInit",
                            [&] { delete[] v.parsingFaceInImage(frame, 1, face, 0); }),
            0);
  EXPECT_EQ(InitialiserRuns("parsingModelInit",
                            [&] { delete[] v.parsingFaceInImage(frame, 1, face, 72); }),
            0);
  EXPECT_EQ(v.initedParsingModels(), one);
}

TEST_F(VyzelKit, ParsingLabelsTheFaceThroughTheBandNetAndRecordsTheType) {
  // Blue 32 on the left half, 64 on the right: the band net's classes 1
  // and 2.
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(32, 90, 90));
  frame(cv::Rect(320, 0, 320, 480)).setTo(cv::Scalar(64, 90, 90));
  const Image image = ImageOf(frame);
  const std::vector<Point> face = FacePoints();

  char* mask = vyzel_->parsingFaceInImage(image, 1, face, 72);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask[240 * 640 + 200], 1);
  EXPECT_EQ(mask[240 * 640 + 440], 2);
  delete[] mask;
  EXPECT_EQ(vyzel_->initedParsingModels(), (Vyzel::TypeRecord{{"1", "1"}}));

  // Every point of the array is taken, so the count must be its size.
  const std::vector<Point> shorter(face.begin(), face.end() - 1);
  EXPECT_EQ(vyzel_->parsingFaceInImage(image, 1, face, 71), nullptr);
  EXPECT_EQ(vyzel_->parsingFaceInImage(image, 1, shorter, 72), nullptr);
  EXPECT_EQ(vyzel_->parsingFaceInImage(image, 1, face, 0), nullptr);
  // A parsing the core refuses (71 points) hands out no mask.
  EXPECT_EQ(vyzel_->parsingFaceInImage(image, 1, shorter, 71), nullptr);
}

TEST_F(VyzelKit, HeadPoseFollowsAnInPlaneTurnAndIgnoresTheImageSize) {
  const std::vector<Point> face = FacePoints();
  const auto upright = vyzel_->headPostEstimationWithFaceShape(face, 1, 1, 72);
  ASSERT_TRUE(upright.has_value());
  ASSERT_EQ(upright->size(), 3u);
  EXPECT_LT(std::fabs(upright->at("roll")), 5.f) << "the kit's face is nearly upright";
  EXPECT_EQ(vyzel_->headPostEstimationWithFaceShape(face, 480, 640, 72), upright);
  EXPECT_EQ(vyzel_->headPostEstimationWithImage(ImageOf(TexturedFrame()), face, 72), upright);

  // The same face turned 12 degrees about its centre rolls by 12 degrees.
  const double a = 12.0 * CV_PI / 180.0;
  std::vector<Point> turned;
  for (const Point& p : face) {
    const double x = p.x - 320, y = p.y - 240;
    turned.push_back(platform::MakePoint(std::trunc(320 + x * std::cos(a) - y * std::sin(a)),
                                         std::trunc(240 + x * std::sin(a) + y * std::cos(a))));
  }
  const auto rolled = vyzel_->headPostEstimationWithFaceShape(turned, 0, 0, 72);
  ASSERT_TRUE(rolled.has_value());
  EXPECT_NEAR(std::fabs(rolled->at("roll") - upright->at("roll")), 12.f, 1.5f);
  EXPECT_NEAR(rolled->at("yaw"), upright->at("yaw"), 2.f);
  EXPECT_NEAR(rolled->at("pitch"), upright->at("pitch"), 2.f);

  for (int64_t n : {int64_t{0}, int64_t{5}, int64_t{73}, int64_t{-1}}) {
    EXPECT_FALSE(vyzel_->headPostEstimationWithFaceShape(face, 0, 0, n).has_value()) << n;
  }
  EXPECT_FALSE(vyzel_->headPostEstimationWithFaceShape({}, 0, 0, 72).has_value());
}

TEST_F(VyzelKit, ActionLivenessStepsReportTheFramesPoseAndFlagZeroClears) {
  const Image frame = ImageOf(TexturedFrame());
  const std::vector<Point> face = FacePoints();
  const auto pose = vyzel_->headPostEstimationWithFaceShape(face, 0, 0, 72);
  ASSERT_TRUE(pose.has_value());

  LivenessState state;
  vyzel_->livenessDetectInImage(frame, &face, 72, 0, &state);
  for (int step = 0; step < 3; ++step) vyzel_->livenessDetectInImage(frame, &face, 72, 1, &state);
  // The record's angles are the newest frame's, truncated toward zero.
  EXPECT_EQ(state.yawAngles(), static_cast<int64_t>(pose->at("yaw")));
  EXPECT_EQ(state.pitchAngles(), static_cast<int64_t>(pose->at("pitch")));
  EXPECT_FALSE(state.isLiveYawLeft()) << "a still face does not turn";
  EXPECT_FALSE(state.isLiveYawRight());

  // Flag 0 restarts the window and sets the state from an empty record.
  state.setYawAngles(55);
  state.setIsLiveEye(true);
  state.setMouthStatus(3);
  vyzel_->livenessDetectInImage(frame, &face, 72, 0, &state);
  EXPECT_EQ(state.yawAngles(), 0);
  EXPECT_FALSE(state.isLiveEye());
  EXPECT_EQ(state.mouthStatus(), 0);

  // A count beyond the array leaves the state alone.
  state.setYawAngles(55);
  vyzel_->livenessDetectInImage(frame, &face, 73, 1, &state);
  EXPECT_EQ(state.yawAngles(), 55);
}

TEST_F(VyzelKit, SilentLivenessScoresSeventyTwoLandmarks) {
  const Image frame = ImageOf(TexturedFrame());
  std::vector<Point> face = FacePoints();
  EXPECT_DOUBLE_EQ(vyzel_->livenessSilentDetectInImage(frame, &face), kit::kLivenessScore);
  std::vector<Point> longer = face;
  longer.push_back(platform::MakePoint(1, 1));
  EXPECT_DOUBLE_EQ(vyzel_->livenessSilentDetectInImage(frame, &longer), kit::kLivenessScore)
      << "the first 72 points";
  const std::vector<Point> shorter(face.begin(), face.end() - 1);
  const std::vector<Point> none;
  EXPECT_EQ(vyzel_->livenessSilentDetectInImage(frame, &shorter), -1);
  EXPECT_EQ(vyzel_->livenessSilentDetectInImage(frame, &none), -1);
  EXPECT_EQ(vyzel_->livenessSilentDetectInImage(frame, nullptr), -1);
}

TEST_F(VyzelKit, FineAlignmentRefinesTheEyesAndMouthOnly) {
  const Image frame = ImageOf(TexturedFrame());
  const std::vector<Point> face = FacePoints();
  std::vector<Point> shape = face;
  vyzel_->fineAlignFaceInImage(frame, 1, &shape, 72);
  ASSERT_EQ(shape.size(), 72u);
  auto refined = [](size_t i) {
    return (i >= 13 && i <= 21) || (i >= 30 && i <= 38) || (i >= 58 && i <= 71);
  };
  for (size_t i = 0; i < 72; ++i) {
    if (!refined(i)) {
      EXPECT_TRUE(platform::Equal(shape[i], face[i])) << "point " << i;
    }
  }
  // The eye centres: means of six contour points, truncated.
  auto mean = [&](std::initializer_list<int> ids) {
    double x = 0, y = 0;
    for (int i : ids) {
      x += shape[static_cast<size_t>(i)].x;
      y += shape[static_cast<size_t>(i)].y;
    }
    return platform::MakePoint(std::trunc(x / 6), std::trunc(y / 6));
  };
  const Point left = mean({14, 15, 16, 18, 19, 20});
  const Point right = mean({31, 32, 33, 35, 36, 37});
  EXPECT_NEAR(shape[21].x, left.x, 1);
  EXPECT_NEAR(shape[21].y, left.y, 1);
  EXPECT_NEAR(shape[38].x, right.x, 1);
  EXPECT_NEAR(shape[38].y, right.y, 1);

  // Counts the refinement does not take leave the shape as it was.
  struct Case {
    int type;
    int64_t n;
  };
  for (const Case& c : {Case{1, 71}, Case{1, 73}, Case{2, 72}, Case{7, 72}, Case{1, -1}}) {
    std::vector<Point> untouched = face;
    vyzel_->fineAlignFaceInImage(frame, c.type, &untouched, c.n);
    ASSERT_EQ(untouched.size(), face.size()) << c.type << " " << c.n;
    for (size_t i = 0; i < face.size(); ++i) {
      EXPECT_TRUE(platform::Equal(untouched[i], face[i])) << c.type << " " << c.n << " " << i;
    }
  }
}

TEST_F(VyzelKit, TrackingReAlignsWithTheTrackersOwnModels) {
  const Image frame = ImageOf(kit::SquareFrame({{200, 150}}));
  // Nothing to track yet: the models load all the same.
  std::vector<Point> empty;
  vyzel_->trackFaceInImage(frame, 1, &empty, 0, nullptr);
  EXPECT_TRUE(vyzel_->trackAlignModelInited());
  EXPECT_TRUE(vyzel_->trackScoreModelInited());
  EXPECT_TRUE(vyzel_->trackDetectModelInited());

  std::vector<Point> shape = FixedShapeInImage(200, 150, 30);
  double score = -1;
  vyzel_->trackFaceInImage(frame, 1, &shape, 72, &score);
  ASSERT_EQ(shape.size(), 72u);
  EXPECT_DOUBLE_EQ(score, kit::kFaceScoreValue) << "the tracker's face-score network";
  // The kit's net puts its fixed shape on the box of the previous points,
  // which is about where they were.
  const std::vector<Point> before = FixedShapeInImage(200, 150, 30);
  EXPECT_NEAR(shape[6].x, before[6].x, 3);
  EXPECT_NEAR(shape[6].y, before[6].y, 3);

  std::vector<Point> tooMany = FixedShapeInImage(200, 150, 30);
  score = -1;
  vyzel_->trackFaceInImage(frame, 1, &tooMany, 73, &score);
  EXPECT_EQ(score, -1) << "73 points from an array of 72";
}

struct PhotoCase {
  const char* what;
  bool superResolution;
  int rows, cols;
  int outRows, outCols;
};

void PrintTo(const PhotoCase& c, std::ostream* os) { *os << c.what; }

class VyzelPhoto : public VyzelKit, public testing::WithParamInterface<PhotoCase> {};

// A photo with detail in every channel, so that a shifted view shows.
cv::Mat Photo(int rows, int cols) {
  cv::Mat img(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      img.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((3 * x + y) % 256),
                                          static_cast<uchar>((x * y) % 251),
                                          static_cast<uchar>((5 * y + 7 * x) % 256));
    }
  }
  return img;
}

TEST_P(VyzelPhoto, EnhancesTheCentralViewAsOpenCvPredicts) {
  const PhotoCase& c = GetParam();
  const cv::Mat photo = Photo(c.rows, c.cols);
  // The view: the photo scaled to cover 178 x 220, its central 175 x 207.
  const double s = std::max(220.0 / c.rows, 178.0 / c.cols);
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(), static_cast<float>(s), static_cast<float>(s),
             cv::INTER_LINEAR);
  const int x = static_cast<int>(std::round((scaled.cols - 175) * 0.5));
  const int y = static_cast<int>(std::round((scaled.rows - 207) * 0.5));
  cv::Mat want = scaled(cv::Rect(x, y, 175, 207)).clone();
  if (c.superResolution) cv::resize(want, want, cv::Size(), 2, 2, cv::INTER_NEAREST);

  int64_t width = -1, height = -1;
  Image out;
  if (c.superResolution) {
    vyzel_->superResolutionWith(ImageOf(photo), &width, &height, &out);
    EXPECT_TRUE(vyzel_->superResolutionModelInited());
  } else {
    vyzel_->removeTextureWith(ImageOf(photo), &width, &height, &out);
    EXPECT_TRUE(vyzel_->removeTextureModelInited());
  }
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(width, c.outCols);
  EXPECT_EQ(height, c.outRows);
  EXPECT_EQ(out.scale(), 1.0);
  const cv::Mat got = BgrOf(out);
  ASSERT_EQ(got.size(), want.size());
  cv::Mat diff;
  cv::absdiff(got, want, diff);
  double worst = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  // (v / 127.5 - 1 + 1) x 127.5 in floats may land just below v.
  EXPECT_LE(worst, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, VyzelPhoto,
    testing::Values(PhotoCase{"TextureAtScaleOne", false, 220, 178, 207, 175},
                    PhotoCase{"TextureHalved", false, 440, 356, 207, 175},
                    PhotoCase{"SuperAtScaleOne", true, 220, 178, 414, 350},
                    PhotoCase{"SuperFromSquare", true, 300, 300, 414, 350}),
    [](const testing::TestParamInfo<PhotoCase>& param) { return std::string(param.param.what); });

TEST(VyzelFaceDetail, NinePartsOfTheSeventyTwoPointLayout) {
  std::vector<Point> shape;
  for (int i = 0; i < 72; ++i) shape.push_back(platform::MakePoint(i, 1000 + i));
  const std::vector<Point> short71(shape.begin(), shape.end() - 1);
  EXPECT_FALSE(Vyzel::faceDetailFromFaceShapeArray(short71).has_value());
  const auto detail = Vyzel::faceDetailFromFaceShapeArray(shape);
  ASSERT_TRUE(detail.has_value());
  // Each part as the layout names it: a run of indices, then repeats.
  auto run = [](int from, int to, std::vector<int> then) {
    std::vector<int> ids;
    for (int i = from; i <= to; ++i) ids.push_back(i);
    ids.insert(ids.end(), then.begin(), then.end());
    return ids;
  };
  const std::map<std::string, std::vector<int>> want = {
      {"contour", run(0, 12, {})},
      {"lefteye:", run(13, 20, {13, 21})},
      {"lefteyebrow", run(22, 29, {22})},
      {"righteye", run(30, 37, {30, 38})},
      {"righteyebrow", run(39, 46, {39})},
      {"nose", run(47, 56, {47})},
      {"nosetip", {51, 57, 52}},
      {"lipsouter", run(58, 65, {58})},
      {"lipsinner", {58, 66, 67, 68, 62, 69, 70, 71, 58}},
  };
  ASSERT_EQ(detail->size(), want.size());
  for (const auto& [key, ids] : want) {
    ASSERT_EQ(detail->count(key), 1u) << key;
    const std::vector<Point>& got = detail->at(key);
    ASSERT_EQ(got.size(), ids.size()) << key;
    for (size_t k = 0; k < ids.size(); ++k) {
      EXPECT_EQ(got[k].x, ids[k]) << key << " " << k;
      EXPECT_EQ(got[k].y, 1000 + ids[k]) << key << " " << k;
    }
  }
  // More points than the layout: the first 72 are used.
  shape.push_back(platform::MakePoint(-5, -5));
  EXPECT_EQ(Vyzel::faceDetailFromFaceShapeArray(shape)->at("lipsinner").back().x, 58);
}

TEST(VyzelLandmarkNumber, CountsByAlignmentType) {
  const std::vector<std::pair<int, uint64_t>> rows = {{0, 72}, {1, 72}, {2, 7}, {3, 15},
                                                      {4, 0},  {-1, 0}};
  for (const auto& [type, n] : rows) EXPECT_EQ(Vyzel::landmarkNumberWithType(type), n) << type;
}

TEST_F(VyzelKit, AnEmptyImageWritesNothing) {
  const Image none;
  std::vector<Point> face = FacePoints();
  const std::vector<Point> before = face;
  std::vector<Rect> rects = {platform::MakeRect(1, 2, 3, 4)};
  int64_t count = -7, w = -7, h = -7;
  double score = -7;
  Image out = ImageOf(cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(9)));
  LivenessState state;
  state.setYawAngles(9);
  vyzel_->detectFaceInImage(none, 1, &rects, &count, 30);
  vyzel_->alignFaceInImage(none, 1, platform::MakeRect(200, 150, 30, 0), &face, &count, &score);
  vyzel_->fineAlignFaceInImage(none, 1, &face, 72);
  vyzel_->trackFaceInImage(none, 1, &face, 72, &score);
  vyzel_->livenessDetectInImage(none, &face, 72, 1, &state);
  vyzel_->removeTextureWith(none, &w, &h, &out);
  vyzel_->superResolutionWith(none, &w, &h, &out);
  EXPECT_EQ(vyzel_->parsingFaceInImage(none, 1, face, 72), nullptr);
  EXPECT_FALSE(vyzel_->headPostEstimationWithImage(none, face, 72).has_value());
  EXPECT_EQ(vyzel_->livenessSilentDetectInImage(none, &face), -1);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(score, -7);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  EXPECT_EQ(out.bitmap()->width(), 2);
  EXPECT_EQ(state.yawAngles(), 9);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(platform::Equal(rects[0], platform::MakeRect(1, 2, 3, 4)));
  ASSERT_EQ(face.size(), before.size());
  for (size_t i = 0; i < face.size(); ++i) EXPECT_TRUE(platform::Equal(face[i], before[i]));
  EXPECT_FALSE(vyzel_->trackAlignModelInited()) << "an empty image does nothing at all";
}

TEST_F(VyzelKit, AlignmentOfAnUnknownTypeOrWithoutOutPointersWritesNothing) {
  const Image frame = ImageOf(kit::SquareFrame({{200, 150}}));
  const Rect face = platform::MakeRect(200, 150, 30, 0);
  std::vector<Point> shape = {platform::MakePoint(1, 1)};
  int64_t n = -7;
  double score = -7;
  vyzel_->alignFaceInImage(frame, 4, face, &shape, &n, &score);
  vyzel_->alignFaceInImage(frame, 1, face, &shape, &n, nullptr);
  vyzel_->alignFaceInImage(frame, 1, face, nullptr, &n, &score);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(score, -7);
  EXPECT_EQ(shape.size(), 1u);
  std::vector<Rect> rects;
  vyzel_->detectFaceInImage(frame, 1, &rects, nullptr, 30);
  EXPECT_TRUE(rects.empty());
}

// The main bundle of an app without the model bundle: every model is
// missing.
class VyzelWithoutModels : public testing::Test {
 protected:
  void SetUp() override {
    platform::settings::SetMainBundleFolder(folder_.MakeFolder("Bare.app"));
  }
  void TearDown() override { platform::settings::SetMainBundleFolder(std::nullopt); }
  test::TempFolder folder_;
};

TEST_F(VyzelWithoutModels, MissingModelsGiveTheDocumentedNilAndFailureValues) {
  platform::ScopedLogCapture log;
  Vyzel vyzel;
  EXPECT_TRUE(log.saw("not exist livenessSilentPath")) << "looked for once at set-up";
  EXPECT_TRUE(vyzel.livenessSilentModelInited()) << "set even without the file";
  EXPECT_FALSE(vyzel.existPasringModel());
  EXPECT_FALSE(vyzel.existRemoveTextureModel());
  EXPECT_FALSE(vyzel.existSuperResolutionModel());

  const Image frame = ImageOf(TexturedFrame());
  std::vector<Point> face = FacePoints();
  log.clear();
  EXPECT_EQ(vyzel.livenessSilentDetectInImage(frame, &face), -1);
  EXPECT_TRUE(log.saw("not exist livenessSilentPath"));
  EXPECT_EQ(vyzel.parsingFaceInImage(frame, 1, face, 72), nullptr);
  EXPECT_TRUE(vyzel.initedParsingModels().empty()) << "no load without the file";

  std::vector<Rect> rects;
  int64_t count = -7, w = -7, h = -7;
  vyzel.detectFaceInImage(frame, 2, &rects, &count, 30);
  EXPECT_TRUE(log.saw("not exist nirDetectPath"));
  EXPECT_EQ(count, -7);
  EXPECT_FALSE(vyzel.detectNIRModelInited());

  Image out;
  vyzel.removeTextureWith(frame, &w, &h, &out);
  vyzel.superResolutionWith(frame, &w, &h, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  EXPECT_FALSE(vyzel.removeTextureModelInited());
  EXPECT_FALSE(vyzel.superResolutionModelInited());
}

// Model files that are present but hold no network: the enhancers fail and
// say so, silent liveness reports the failure as -1, not as a score.
TEST_F(VyzelWithoutModels, UnreadableModelsFailWithTheirMessages) {
  // The pools are process-wide and filled once: when an earlier test of
  // this process filled them from the kit, these files are never read.
  if (!gremove_texture_box.empty() || !gsuper_resolution_box.empty() ||
      !gcaffe_vis_model_box.empty()) {
    GTEST_SKIP() << "the process-wide pools were filled by an earlier test";
  }
  const std::string bundle = std::string("Bare.app/") + PathUtils::kModelBundleName + "/";
  for (const char* name : {"remove_texture.model_fix", "super_resolution.model_fix"}) {
    folder_.Write(bundle + name, "not a model");
  }
  folder_.Write(bundle + "liveness_vis_101.model", "not a model");
  platform::ScopedLogCapture log;
  Vyzel vyzel;
  const Image photo = ImageOf(Photo(220, 178));
  int64_t w = -7, h = -7;
  Image out;
  vyzel.removeTextureWith(photo, &w, &h, &out);
  EXPECT_TRUE(log.saw("去网纹处理失败"));
  vyzel.superResolutionWith(photo, &w, &h, &out);
  EXPECT_TRUE(log.saw("图片分辨率处理失败"));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  std::vector<Point> face = FacePoints();
  EXPECT_EQ(vyzel.livenessSilentDetectInImage(photo, &face), -1);
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
