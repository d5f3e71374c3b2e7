// FaceTracker over scripted frame sequences: the kit's bright-square
// detector, its fixed-shape landmark network and constant face score, fed
// on a scripted clock; and the tracker's helpers against hand computations.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "face_crop.hpp"
#include "face_detect_align.hpp"
#include "face_measures.hpp"
#include "face_models.hpp"
#include "face_score_models.hpp"
#include "face_tracking.hpp"
#include "kit_frames.hpp"
#include "landmark_models.hpp"
#include "model_kit.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"
#include "utils/img_digest.hpp"

namespace {

using vyzel::test::ScriptedClock;
using vyzel::test::TempFolder;

// The squares drawn by Frame and the boxes the duplicates test hands to add_face share this side,
// so hand-made landmarks and pixels describe the same face.
constexpr int kSide = vyzel::kit::kFaceSquareSide;

// A black 640 x 480 frame with white squares of kSide at the given centres.
cv::Mat Frame(const std::vector<cv::Point>& centres) { return vyzel::kit::SquareFrame(centres); }

// The ids come back in list order, so comparing the result checks which faces remain and also that
// the earlier ones stay in front.
std::vector<unsigned long> Ids(const FaceTracker& t) {
  std::vector<unsigned long> ids;
  for (const TrackedFaceInfo& f : t.trackedFaces) ids.push_back(f.face_id);
  return ids;
}

// The kit's fixed shape in the image for a square face (centre, side).
std::vector<int> ShapeAt(float cx, float cy, float side) {
  // The shape is given in the pixels of a 64 x 64 network input, whose middle is 32. That input
  // stands for a crop 1.75 times as wide as the face, hence k. For side 64, k is 1.75 and a shape
  // x of 48 lands 1.75 * 16 = 28 pixels right of cx.
  const std::vector<float> s = vyzel::kit::FixedLandmarkShape(64, 64);
  const float k = 1.75f * side / 64.f;
  std::vector<int> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    // The cast drops the fraction, because a face's landmarks are stored as ints, x and y
    // alternating.
    out.push_back(static_cast<int>(cx + k * (s[i] - 32.f)));
    out.push_back(static_cast<int>(cy + k * (s[i + 1] - 32.f)));
  }
  return out;
}

// The model files are written once for the suite, while the tracker and its clock are new for each
// test. Time moves only when a test advances clock_, so a limit can be hit to the millisecond.
class TrackerKit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    std::string error;
    // With no tables the && stops before WriteKit, and written_ stays false, which SetUp turns
    // into a skip.
    written_ = !vyzel::kit::DefaultEncryptTables().empty() &&
               vyzel::kit::WriteKit(folder_->path(), "", &error);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    // A skip returns from SetUp before the tracker is created. The test framework still calls
    // TearDown, so destroy_instance then receives the initial null pointer.
    if (!written_) GTEST_SKIP() << "no encrypt tables in this build";
    tracker_ = create_instance();
    ASSERT_NE(tracker_, nullptr);
    // The clock goes in before any frame is tracked. The two time stamps are then put on the
    // scripted time line, so intervals count from the start of the test: a first step of 999 ms is
    // too early for a detection and 1000 ms is enough.
    tracker_->set_clock(clock_.fn());
    tracker_->lastDetectTime = clock_.now();
    tracker_->lastRegImgTime = clock_.now();
    tracker_->trackerConf.min_face_size = 30;
    ASSERT_EQ(trackerDetectModelInit(tracker_, Kit("facedetect.binary").c_str(), 1), 0);
    ASSERT_EQ(trackerAlignModelInit(tracker_, Kit("align.binary_64").c_str(), nullptr, 1), 0);
  }
  void TearDown() override { destroy_instance(tracker_); }
  // Kept out of SetUp because two tests depend on having no score network: the one that sets
  // scores by hand and the one where the largest candidate is rejected.
  void WithScore() {
    ASSERT_EQ(trackerScoreModelInit(tracker_, Kit("score.binary").c_str(), nullptr, 0), 0);
  }
  // The clock advances first, so ms is the time that has passed when the frame is looked at.
  // Taking the Mat by value copies just its header; it lets callers pass a const frame although
  // track needs a non-const pointer.
  void Step(double ms, cv::Mat frame, int maxCount) {
    clock_.advance_ms(ms);
    tracker_->track(&frame, maxCount);
  }
  static std::string Kit(const std::string& file) { return folder_->At(file); }
  static TempFolder* folder_;
  static bool written_;
  // The tracker reads this clock through the function given in SetUp, so the clock has to outlive
  // it. TearDown destroys the tracker while the fixture's members still exist.
  ScriptedClock clock_;
  FaceTracker* tracker_ = nullptr;
};

TempFolder* TrackerKit::folder_ = nullptr;
bool TrackerKit::written_ = false;

// Pins the 1000 ms interval of an empty tracker from both sides, 999 and then 999 + 1, and
// afterwards that repeated detections of the same square do not create new faces.
TEST_F(TrackerKit, DetectsOnceTheEmptyTrackersIntervalHasPassedAndKeepsTheId) {
  WithScore();
  const cv::Mat one = Frame({{200, 150}});
  Step(999, one, 2);
  EXPECT_TRUE(tracker_->trackedFaces.empty()) << "999 ms: no detection yet";
  Step(1, one, 2);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const TrackedFaceInfo& face = tracker_->trackedFaces[0];
  // The id is copied because later track calls may change the list that the reference points into.
  const unsigned long id = face.face_id;
  EXPECT_FALSE(face.is_detect) << "cleared at the end of the frame that added it";
  EXPECT_FLOAT_EQ(face.score, vyzel::kit::kFaceScoreValue);
  // 72 landmark points with two coordinates each.
  ASSERT_EQ(face.landmarks.size(), 144u);
  EXPECT_NEAR(face.face_box.center_x, 200, 4);
  EXPECT_NEAR(face.face_box.center_y, 150, 4);
  // 30 steps of 100 ms make 3000 ms, and with a face tracked the interval is 500 ms, which gives
  // the six detections.
  for (int k = 0; k < 30; ++k) Step(100, one, 2);  // six detections on the way
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  EXPECT_EQ(tracker_->trackedFaces[0].face_id, id) << "the re-detected face is the tracked one";
}

// With a face tracked the detection interval shrinks to 500 ms, so the second square is picked up
// at 499 + 1 ms. The new face is appended behind the old one and takes the next id.
TEST_F(TrackerKit, NewFacesAppearUpToTheMaximumCountWithNewIds) {
  WithScore();
  Step(1000, Frame({{150, 150}}), 2);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const unsigned long first = tracker_->trackedFaces[0].face_id;
  const cv::Mat two = Frame({{150, 150}, {450, 300}});
  Step(499, two, 2);
  EXPECT_EQ(tracker_->trackedFaces.size(), 1u) << "499 ms: no detection with a face tracked";
  Step(1, two, 2);
  ASSERT_EQ(tracker_->trackedFaces.size(), 2u);
  EXPECT_EQ(Ids(*tracker_), (std::vector<unsigned long>{first, first + 1}));
  EXPECT_NEAR(tracker_->trackedFaces[1].face_box.center_x, 450, 4);

  // With maxCount 1 a second person in view is never added, and with 0 no
  // detection runs at all.
  tracker_->clearTrackedFaces();
  // After clearing, the tracker is empty again and the longer interval applies, so 500 ms would
  // not be enough here.
  Step(1000, Frame({{150, 150}}), 1);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  // Each step reaches the interval with both squares in view, so the count stays at one because of
  // maxCount and not for lack of detections.
  for (int k = 0; k < 10; ++k) Step(500, two, 1);
  EXPECT_EQ(tracker_->trackedFaces.size(), 1u);
  for (int k = 0; k < 4; ++k) Step(500, two, 0);
  EXPECT_EQ(tracker_->trackedFaces.size(), 1u);
}

// A detection close enough to a tracked face keeps that face's id; one that matches nothing
// becomes a new face. The first move is (15, 5), a distance of about 15.8 pixels.
TEST_F(TrackerKit, AnOverlappingDetectionMatchesTheTrackedFace) {
  WithScore();
  Step(1000, Frame({{200, 200}}), 3);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const unsigned long id = tracker_->trackedFaces[0].face_id;
  // The square moves by less than its width: the detection matches.
  Step(500, Frame({{215, 205}}), 3);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  EXPECT_EQ(tracker_->trackedFaces[0].face_id, id);
  // Far away: a new face with the next id appears.
  Step(500, Frame({{500, 380}}), 3);
  // The old face is still listed although its square is gone: the fixed-shape network finds
  // landmarks on black pixels too, and the constant score keeps it above the default threshold.
  ASSERT_EQ(tracker_->trackedFaces.size(), 2u);
  EXPECT_GT(tracker_->trackedFaces[1].face_id, id);
}

// The first two faces lie 19 pixels apart and count as one, the third is far from both. The
// earlier entry survives with its own id and position in the list but takes over the better score.
TEST_F(TrackerKit, DuplicatesMergeIntoTheEarlierFaceWithTheHigherScore) {
  // No face-score network: the scores stay as set.
  cv::Mat frame = Frame({{300, 200}});
  tracker_->trackedFaces.clear();
  const struct {
    int x, y;
    float score;
  } faces[] = {{300, 200, 0.6f}, {319, 200, 0.9f}, {500, 400, 0.7f}};
  for (const auto& f : faces) {
    // FaceInfo takes the centre's y before its x, hence f.y first. The returned reference is used
    // up within this pass, before the next add_face can move the list's storage.
    TrackedFaceInfo& face = tracker_->add_face(FaceInfo{kSide, 0, f.y, f.x, 0}, false);
    // No detection has run for these faces, so the landmarks that track follows them by are
    // supplied here.
    face.landmarks = ShapeAt(static_cast<float>(f.x), static_cast<float>(f.y), kSide);
    face.score = f.score;
  }
  const std::vector<unsigned long> ids = Ids(*tracker_);
  // 10 ms is far below the detection interval, so the change in the list comes from the merge
  // alone.
  Step(10, frame, 3);
  ASSERT_EQ(tracker_->trackedFaces.size(), 2u);
  // ids[1], the face at x 319, is the one that goes.
  EXPECT_EQ(Ids(*tracker_), (std::vector<unsigned long>{ids[0], ids[2]}));
  // This face was set to 0.6; the 0.9 comes from the duplicate merged into it.
  EXPECT_FLOAT_EQ(tracker_->trackedFaces[0].score, 0.9f);
  EXPECT_FLOAT_EQ(tracker_->trackedFaces[1].score, 0.7f);
}

// The threshold is inclusive: a score equal to not_face_thr passes, and raising the threshold by
// the smallest float step removes the face.
TEST_F(TrackerKit, AFaceScoringAtTheThresholdStaysAndBelowItGoes) {
  WithScore();
  const cv::Mat one = Frame({{200, 150}});
  tracker_->trackerConf.not_face_thr = vyzel::kit::kFaceScoreValue;
  Step(1000, one, 1);
  EXPECT_EQ(tracker_->trackedFaces.size(), 1u);
  tracker_->trackerConf.not_face_thr = std::nextafter(vyzel::kit::kFaceScoreValue, 1.f);
  // After 10 ms no detection is due, so an already tracked face is scored again here and cannot be
  // added back in the same frame.
  Step(10, one, 1);
  EXPECT_TRUE(tracker_->trackedFaces.empty());
}

// When the clock falls behind the last detection time, that time is set to the new now. Without
// the reset the next detection would have to wait 5000 + 1000 ms; with it, 999 + 1 ms is enough.
TEST_F(TrackerKit, AClockStepBackSkipsDetectionAndRestartsTheInterval) {
  WithScore();
  const cv::Mat one = Frame({{200, 150}});
  Step(-5000, one, 1);
  EXPECT_TRUE(tracker_->trackedFaces.empty());
  Step(999, one, 1);
  EXPECT_TRUE(tracker_->trackedFaces.empty()) << "the interval runs from the reset";
  Step(1, one, 1);
  EXPECT_EQ(tracker_->trackedFaces.size(), 1u);
}

TEST_F(TrackerKit, RefusedFramesChangeNothingAndANewSizeStartsOver) {
  WithScore();
  Step(1000, Frame({{200, 150}}), 1);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const unsigned long id = tracker_->trackedFaces[0].face_id;
  // None of these refused calls may touch the tracked face: a null frame, a one-channel image and
  // null raw pixels. The clock stands still, so detection plays no part.
  tracker_->track(static_cast<void*>(nullptr), 1);
  cv::Mat grey(480, 640, CV_8UC1, cv::Scalar::all(0));
  tracker_->track(&grey, 1);
  tracker_->track(static_cast<unsigned char*>(nullptr), 480, 640, 1, 1);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  EXPECT_EQ(tracker_->trackedFaces[0].face_id, id);
  EXPECT_EQ(tracker_->prepare_data(static_cast<void*>(nullptr), 0), FaceTracker::kFrameInvalid);
  EXPECT_EQ(tracker_->prepare_data(&grey, 0), FaceTracker::kFrameInvalid);

  // Only the size matters here. The frame comes 10 ms after the last one, so no detection is due
  // and the face is dropped because of the changed dimensions.
  cv::Mat small(240, 320, CV_8UC3, cv::Scalar::all(0));
  Step(10, small, 1);
  EXPECT_TRUE(tracker_->trackedFaces.empty()) << "the old face's points lie in another frame";
}

// Traced by time: at 1000 ms the face is found and the first crop taken (8), at 1200 it is too
// soon (7), at 1600 comes the second crop (8), and at 2000 the third completes the set (9). The
// later calls return 0 and store nothing more.
TEST_F(TrackerKit, RegistrationCollectsCropsEvery400Ms) {
  WithScore();
  cv::Mat one = Frame({{320, 240}});
  clock_.advance_ms(1000);
  std::vector<int> codes;
  codes.push_back(tracker_->prepare_data(&one, 0));
  clock_.advance_ms(200);
  codes.push_back(tracker_->prepare_data(&one, 0));
  for (int k = 0; k < 5; ++k) {
    clock_.advance_ms(400);
    codes.push_back(tracker_->prepare_data(&one, 0));
  }
  EXPECT_EQ(codes, (std::vector<int>{8, 7, 8, 9, 0, 0, 0}));
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const TrackedFaceInfo& face = tracker_->trackedFaces[0];
  // The three lists run in parallel: entry i of each belongs to the same crop.
  ASSERT_EQ(face.reg_imgs.size(), 3u);
  ASSERT_EQ(face.reg_landmarks.size(), 3u);
  ASSERT_EQ(face.img_digests.size(), 3u);

  // The last crop against cropFace of the same landmarks, unpacked from the
  // stored ints (bytes R, G, B, A), and its digest.
  std::vector<cv::Point2f> pts;
  const std::vector<int>& marks = face.reg_landmarks[2];
  for (size_t i = 0; i + 1 < marks.size(); i += 2) pts.emplace_back(marks[i], marks[i + 1]);
  cv::Mat crop;
  std::vector<cv::Point2f> cropPts;
  // The size and scale arguments have to equal those the tracker crops with, since the result is
  // compared byte for byte.
  ASSERT_TRUE(cropFace(one, pts, 256, 256, 3.0f, crop, cropPts));
  ASSERT_EQ(face.reg_imgs[2].size(), 256u * 256u);
  // The Mat is a view of the stored ints, four bytes to a pixel, without a copy. The const_cast is
  // harmless because cvtColor only reads from it.
  cv::Mat rgba(256, 256, CV_8UC4, const_cast<int*>(face.reg_imgs[2].data()));
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  // The infinity norm is the largest single difference, so 0 means that every byte agrees, alpha
  // included.
  EXPECT_EQ(cv::norm(bgra, crop, cv::NORM_INF), 0.0);
  std::string digest;
  imgDigest(crop, digest);
  EXPECT_EQ(face.img_digests[2], digest);
  EXPECT_EQ(digest.size(), 32u);

  // Raw forms: action 0 and an invalid action leave the tracker alone.
  std::vector<unsigned char> raw(640 * 480 * 4, 0);
  EXPECT_EQ(tracker_->prepare_data(raw.data(), 480, 640, 1, 0), 0);
  EXPECT_EQ(tracker_->prepare_data(raw.data(), 480, 640, 1, 4), 19);
  EXPECT_EQ(tracker_->trackedFaces.size(), 1u);
  clock_.advance_ms(400);
  // The raw frame is black, yet the face is followed from its landmarks and its three crops are
  // kept, so the answer is 0 as before.
  EXPECT_EQ(tracker_->prepare_data(raw.data(), 480, 640, 1, 1), 0)
      << "tracked from its landmarks, the face is still complete";
}

// The refusal leaves the face tracked and stores no crop, but it still starts the 400 ms wait,
// which is why a call 100 ms later is too soon.
TEST_F(TrackerKit, RegistrationRefusesACropTooSmallForItsDigest) {
  WithScore();
  cv::Mat one = Frame({{320, 240}});
  tracker_->trackerConf.crop_face_size = 3;
  clock_.advance_ms(1000);
  EXPECT_EQ(tracker_->prepare_data(&one, 0), FaceTracker::kFrameInvalid);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  EXPECT_TRUE(tracker_->trackedFaces[0].reg_imgs.empty());
  clock_.advance_ms(100);
  EXPECT_EQ(tracker_->prepare_data(&one, 0), FaceTracker::kTooSoon) << "it counted as an attempt";
}

// Each result is previous * a + current * (1 - a), cut to an int. Small moves are held back almost
// entirely and large ones pass nearly unchanged, which removes jitter without lagging behind real
// motion.
TEST(TrackerHelpers, LandmarkSmoothingByHand) {
  // a = exp(-(n - p)^2 / 50) for width 100.
  struct Case {
    int previous, current, want;
  } cases[] = {
      {100, 101, 100},  // a = 0.980: 100.0198
      {100, 110, 108},  // a = 0.135: 108.65
      {100, 130, 129},  // a = 1.5e-8: 129.99999955
      {100, 100, 100},
      {110, 100, 101},  // 110 a + 100 (1 - a) = 101.35
      {-50, -60, -58},  // -58.65 truncated toward zero
  };
  for (const Case& c : cases) {
    std::vector<int> out{c.previous};
    // The move from 100 to 130 needs double arithmetic: 129.99999955 does not fit a float, which
    // would round it to 130 and miss the wanted 129.
    landmark_smoothing(std::vector<int>{c.previous}, std::vector<int>{c.current}, out, 100.f);
    EXPECT_EQ(out[0], c.want) << c.previous << " -> " << c.current;
  }
  std::vector<int> empty;
  // With no previous points there is nothing to smooth against, so the current ones are taken as
  // they are.
  landmark_smoothing({}, std::vector<int>{1, 2, 3, 4}, empty, 100.f);
  EXPECT_EQ(empty, (std::vector<int>{1, 2, 3, 4}));
  std::vector<int> fromPoints{100, 100};
  // Float points are cut to ints before smoothing: 110.9 and 130.7 become 110 and 130, giving 108
  // and 129. Smoothing first would give 109 and 130. Previous and output are the same vector here,
  // so the function has to work in place.
  landmark_smoothing(fromPoints, std::vector<cv::Point2f>{{110.9f, 130.7f}}, fromPoints, 100.f);
  EXPECT_EQ(fromPoints, (std::vector<int>{108, 129}));
  std::vector<int> shorter{1, 2, 3, 4};
  landmark_smoothing(shorter, std::vector<int>{5, 6}, shorter, 100.f);
  EXPECT_EQ(shorter, (std::vector<int>{5, 6})) << "a changed point count takes the new points";
}

TEST(TrackerHelpers, BoundingBoxAndMatching) {
  // The points are (10, 20) and (30, 60), an extent of 20 by 40. The width of 30 is the mean of
  // the two, and the centre is the middle of each range.
  const FaceInfo box = boundingBox({10, 20, 30, 60});
  EXPECT_EQ(box.width, 30);
  EXPECT_EQ(box.center_x, 20);
  EXPECT_EQ(box.center_y, 40);
  const FaceInfo none = boundingBox({});
  // Without points the width is negative, so an empty result can be told from a real box.
  EXPECT_EQ(none.width, -2000000);
  EXPECT_EQ(none.center_x, 0);

  std::vector<TrackedFaceInfo> faces;
  EXPECT_EQ(findRect(FaceInfo{30, 0, 100, 100, 0}, faces), -1);
  faces.emplace_back(FaceInfo{30, 0, 100, 100, 0}, false, 1);
  faces.emplace_back(FaceInfo{40, 0, 100, 160, 0}, false, 2);
  // The query at x 130 is 30 pixels from both faces; the limit of 1 is inclusive and the lower
  // index is returned.
  EXPECT_EQ(findRect(FaceInfo{30, 0, 100, 130, 0}, faces), 0) << "distance 30 / 30 = 1: a match";
  // At x 135 the first face is 35 / 30 = 1.17 away and no longer matches, while the second is 25
  // pixels away and does.
  EXPECT_EQ(findRect(FaceInfo{30, 0, 100, 135, 0}, faces), 1);
  EXPECT_EQ(findRect(FaceInfo{20, 0, 300, 300, 0}, faces), -1);
  // The centres differ by 40 and 30, so they are 50 apart, divided by 30, the narrower box's
  // width.
  EXPECT_DOUBLE_EQ(box_dist(FaceInfo{30, 0, 0, 0, 0}, FaceInfo{60, 0, 40, 30, 0}), 50.0 / 30.0);
}

}  // namespace

namespace {

cv::Mat SizedFrame(const std::vector<cv::Vec3i>& squares) {  // x, y, side
  return vyzel::kit::SizedSquareFrame(squares);
}

TEST_F(TrackerKit, TheLargestFaceIsTrackedAndASmallerOneNeverReplacesIt) {
  WithScore();
  cv::Mat both = SizedFrame({{150, 150, 30}, {400, 280, 120}});
  clock_.advance_ms(1000);
  EXPECT_EQ(tracker_->prepare_data_for_max_face(&both, 0), FaceTracker::kCropTaken);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const TrackedFaceInfo& face = tracker_->trackedFaces[0];
  const unsigned long id = face.face_id;
  EXPECT_NEAR(face.face_box.center_x, 400, 12) << "a 20-pixel detector cell at this scale";
  EXPECT_NEAR(face.face_box.width, 120, 12);
  EXPECT_FALSE(face.is_detect);

  // The big square leaves: the small candidate is not looked at and the face
  // lives on from its landmarks (the kit's network always finds its shape).
  cv::Mat small = SizedFrame({{150, 150, 30}});
  // Each pass reaches the 500 ms detection interval, so the small square gets four chances to
  // replace the tracked face.
  for (int k = 0; k < 4; ++k) {
    clock_.advance_ms(500);
    tracker_->track_max_face(&small);
  }
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  EXPECT_EQ(tracker_->trackedFaces[0].face_id, id);
  EXPECT_NEAR(tracker_->trackedFaces[0].face_box.center_x, 400, 12);

  // A tracker holding more than one face keeps the first.
  tracker_->add_face(FaceInfo{30, 0, 100, 100, 0}, false);
  clock_.advance_ms(10);
  tracker_->track_max_face(&small);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  EXPECT_EQ(tracker_->trackedFaces[0].face_id, id);
}

// A missing score network works differently here than for faces already tracked, whose scores stay
// as set: a new largest candidate is turned down, so no face is registered.
TEST_F(TrackerKit, WithoutAFaceScoreEveryLargestFaceCandidateIsRejected) {
  cv::Mat one = SizedFrame({{320, 240, 120}});
  clock_.advance_ms(1000);
  EXPECT_EQ(tracker_->prepare_data_for_max_face(&one, 0), FaceTracker::kNoFace);
  EXPECT_TRUE(tracker_->trackedFaces.empty());
}

}  // namespace

namespace {

// The next float toward minus infinity for the values used here. A limit lowered this way is
// missed by the smallest possible amount, so a test can tell "at the limit" from "just above it".
float Below(float v) { return std::nextafter(v, -1e9f); }

// The values of one frame are measured first and made the thresholds, so the unchanged
// configuration just passes. Each case then pushes one or more limits past the measured value and
// names the code expected from both registration calls.
TEST_F(TrackerKit, FrameCodesAtAndAroundTheirThresholds) {
  WithScore();
  ASSERT_EQ(trackerImgQualityModelInit(tracker_, Kit("blur.binary").c_str(), nullptr, 1), 0);
  ASSERT_EQ(trackerImgQualityModelInit(tracker_, Kit("occlu.binary").c_str(), nullptr, 2), 0);
  cv::Mat one = Frame({{320, 240}});
  clock_.advance_ms(1000);
  tracker_->track(&one, 1);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  const std::vector<int>& marks = tracker_->trackedFaces[0].landmarks;
  const std::vector<float> pose = tracker_->trackedFaces[0].head_pose;

  // The oracle: the single-image quality function on the same landmarks.
  std::vector<cv::Point2f> pts;
  for (size_t i = 0; i + 1 < marks.size(); i += 2) pts.emplace_back(marks[i], marks[i + 1]);
  float blur = 0;
  int illum = 0;
  std::vector<float> occ;
  // The tracker's own blur and occlusion pools are used, so the expected values come from the
  // networks that prepare_data consults.
  ASSERT_EQ(imgQuality(tracker_object(tracker_)->blur, tracker_object(tracker_)->occlusion, 0, one,
                       pts, blur, illum, occ),
            0);
  ASSERT_EQ(occ.size(), 7u);
  const auto worst = std::max_element(occ.begin(), occ.end());
  // The occlusion code is 11 plus the index of the worst of the seven regions, so index 2 would
  // give 13.
  const int region = static_cast<int>(worst - occ.begin());

  TrackerConf passing = tracker_->trackerConf;
  passing.check_quality = true;
  // With the usual three crops the face would be complete after a few passing calls and answer 9
  // or 0; a limit of 100 is out of reach for this test.
  passing.max_reg_img_num = 100;
  passing.illum_thr = static_cast<float>(illum);
  // Blur moves by about 1e-3 as the truncated landmarks wander by a pixel;
  // pose, light and occlusion stay exact.
  passing.blur_thr = blur + 0.01f;
  passing.occlu_thr = *worst;
  // The limits apply to the size of an angle, hence fabs; its sign decides which code is returned.
  passing.eulur_angle_thr = {std::fabs(pose[0]), std::fabs(pose[1]), 0.f};

  struct Case {
    const char* what;
    std::function<void(TrackerConf&)> change;
    int code;        // prepare_data
    int maxFaceCode; // prepare_data_for_max_face
  };
  // Pitch and yaw have two codes each, one for zero or positive angles and one for negative ones.
  const int pitchCode = pose[0] >= 0 ? 1 : 2;
  const int yawCode = pose[1] >= 0 ? 3 : 4;
  const Case cases[] = {
      {"every value at its limit", [](TrackerConf&) {}, 8, 8},
      {"pitch above", [&](TrackerConf& c) { c.eulur_angle_thr[0] = Below(c.eulur_angle_thr[0]); },
       pitchCode, pitchCode},
      {"pitch before yaw and light",
       [&](TrackerConf& c) {
         // Three limits are broken at once, and the pitch code shows that pitch is checked before
         // yaw and light.
         c.eulur_angle_thr[0] = Below(c.eulur_angle_thr[0]);
         c.eulur_angle_thr[1] = Below(c.eulur_angle_thr[1]);
         c.illum_thr += 1;
       },
       pitchCode, pitchCode},
      {"yaw above", [&](TrackerConf& c) { c.eulur_angle_thr[1] = Below(c.eulur_angle_thr[1]); },
       yawCode, yawCode},
      {"too dark", [](TrackerConf& c) { c.illum_thr += 1; }, 5, 5},
      {"blurred", [&](TrackerConf& c) { c.blur_thr = blur - 0.01f; }, 10, 10},
      {"occluded", [&](TrackerConf& c) { c.occlu_thr = Below(*worst); }, 11 + region, 11 + region},
      {"blurred and occluded",
       [&](TrackerConf& c) {
         // The one case where the two calls differ: prepare_data reports the occluded region
         // first, prepare_data_for_max_face the blur.
         c.blur_thr = blur - 0.01f;
         c.occlu_thr = Below(*worst);
       },
       11 + region, 10},
  };
  for (const Case& c : cases) {
    if (c.code == 11 + region && *worst <= 0.f) continue;  // nothing occluded to find
    for (int maxFace = 0; maxFace < 2; ++maxFace) {
      // Starting from the passing values again keeps one case's change out of the next.
      tracker_->trackerConf = passing;
      c.change(tracker_->trackerConf);
      // An earlier crop or failed quality check starts the 400 ms wait, so without this step the
      // call could answer "too soon" instead of the code under test.
      clock_.advance_ms(400);
      const int code = maxFace ? tracker_->prepare_data_for_max_face(&one, 0)
                               : tracker_->prepare_data(&one, 0);
      EXPECT_EQ(code, maxFace ? c.maxFaceCode : c.code) << c.what << (maxFace ? " (max face)" : "");
      ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
    }
  }
  // A failed quality check counted as an attempt; a pose failure did not.
  tracker_->trackerConf = passing;
  tracker_->trackerConf.illum_thr += 1;
  clock_.advance_ms(400);
  EXPECT_EQ(tracker_->prepare_data(&one, 0), 5);
  clock_.advance_ms(100);
  EXPECT_EQ(tracker_->prepare_data(&one, 0), 7);
  const TrackedFaceInfo& face = tracker_->trackedFaces[0];
  // Failed attempts must not leave a crop without its digest or landmarks, so the three lists
  // still have equal lengths after the mix of passes and failures.
  EXPECT_EQ(face.reg_imgs.size(), face.img_digests.size());
  EXPECT_EQ(face.reg_imgs.size(), face.reg_landmarks.size());
}

}  // namespace

namespace {

// verify_live alone is not enough: the liveness entries stay zero until track is called with a
// maxCount of 1. The snapshot fields are filled with maxCount 2 as well, since skip_sleepness_info
// is 0.
TEST_F(TrackerKit, LivenessIsFedOnlyWithOneFaceAllowedAndTheSnapshotOnRequest) {
  WithScore();
  cv::Mat one = Frame({{200, 150}});
  tracker_->trackerConf.verify_live = true;
  tracker_->trackerConf.skip_sleepness_info = 0;
  Step(1000, one, 2);
  ASSERT_EQ(tracker_->trackedFaces.size(), 1u);
  Step(40, one, 2);
  const TrackedFaceInfo& face = tracker_->trackedFaces[0];
  EXPECT_EQ(face.is_live, std::vector<int>(11, 0)) << "maxCount 2 feeds no window";
  // The snapshot: landmarks and pose of this frame, and the quality of the
  // global pools (which other suites may have filled), not the tracker's.
  EXPECT_EQ(face.sleep_landmarks, face.landmarks);
  EXPECT_EQ(face.sleep_head_pose, face.head_pose);
  std::vector<cv::Point2f> pts;
  for (size_t i = 0; i + 1 < face.landmarks.size(); i += 2) {
    pts.emplace_back(face.landmarks[i], face.landmarks[i + 1]);
  }
  float blur = 0;
  int illum = 0;
  std::vector<float> occ;
  // The return code is left unchecked because the global pools may be empty or filled. The
  // tracker's snapshot goes through the same pools, so the outputs have to agree in either case.
  imgQuality(gface_blur_box, gface_occlusion_box, 0, one, pts, blur, illum, occ);
  EXPECT_EQ(face.occlusion, occ);
  EXPECT_EQ(face.bluriness, blur);
  EXPECT_EQ(face.illum, static_cast<float>(getIllumination(one, pts)));
  EXPECT_EQ(face.illum, static_cast<float>(illum));

  Step(40, one, 1);
  Step(40, one, 1);
  // Fetched again after the two steps instead of going through the earlier reference, since track
  // may have changed the list.
  const std::vector<int>& live = tracker_->trackedFaces[0].is_live;
  ASSERT_EQ(live.size(), 11u);
  // The yaw angle entry (index 7) is the head pose's yaw in whole degrees.
  EXPECT_EQ(live[7], static_cast<int>(tracker_->trackedFaces[0].head_pose[1]));
}

}  // namespace
