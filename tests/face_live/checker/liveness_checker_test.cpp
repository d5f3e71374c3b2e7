// The two-sensor checker driven end to end by the kit's fixture nets: the
// landmark network and face score of the kit (face score 0.875) and
// constant liveness nets whose first score each test chooses.
//
// The models are process-wide: every test loads its own liveness nets
// (liveness_model_init replaces them) before it judges a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "LivenessChecker.hpp"
#include "face_live/checker/checker_fixtures.hpp"
#include "face_live/silent/silent_fixtures.hpp"
#include "face_measures.hpp"
#include "face_score_models.hpp"
#include "landmark_models.hpp"
#include "liveness_debug_log.hpp"
#include "liveness_models.hpp"
#include "model_kit.hpp"
#include "support/aligner_model_writer.hpp"
#include "support/temp_folder.hpp"
#include "utils/pixel_format.hpp"

namespace {

using LIVENESS::LivenessChecker;

using vyzel::test::CanEncipher;
using vyzel::test::FaceOfWidth;
using vyzel::test::LivenessFile;

// A host directory with the four models; the liveness nets score nir and vis.
class Models : public vyzel::test::CheckerModelDir {
 public:
  Models(float nir, float vis)
      : CheckerModelDir({{"assets/liveness_nir_82-11.model", nir, 1},
                         {"assets/liveness_vis_101.model", vis, 3}},
                        liveness_model_init) {}
};

struct Frame {
  cv::Mat vis = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 120, 150));
  cv::Mat nir = cv::Mat(480, 640, CV_8UC3, cv::Scalar(100, 100, 100));
  std::vector<int> face;
  explicit Frame(int width = 200, double deg = 0) : face(FaceOfWidth(width, deg)) {}
};

TEST(LivenessFixture, TheUprightFaceIsFrontal) {
  std::vector<int> face = FaceOfWidth(200, 0);
  float angles[3] = {99.f, 99.f, 99.f};
  ASSERT_EQ(headPoseEstimation(face.data(), 72, angles), 0);
  for (float a : angles) EXPECT_LE(std::fabs(a), LIVENESS::kMaxPoseDegrees) << a;
}

class CheckerTest : public vyzel::test::CheckerFixture<LIVENESS::debug_log> {
 protected:
  void Judge(LivenessChecker& c, const Frame& f, int person, int times = 1) {
    for (int i = 0; i < times; ++i) c.vivo_check(f.vis, f.nir, f.face, person);
  }
};

TEST(LivenessWidth, ExtremesAndEmptyList) {
  EXPECT_EQ(LIVENESS::get_width({}), -2000000);
  // x from 10 to 110, y from 20 to 61: (100 + 41) / 2 truncated.
  EXPECT_EQ(LIVENESS::get_width({10, 20, 110, 61, 50, 40}), 70);
}

TEST_F(CheckerTest, SizeAndPoseRejectionsDoNotCount) {
  Models models(0.95f, 0.995f);
  LivenessChecker c;
  struct Case {
    int width;
    double deg;
    int state;
  } cases[] = {{90, 0, LIVENESS::kFaceTooSmall},
               {380, 0, LIVENESS::kFaceTooLarge},
               {200, 30, LIVENESS::kHeadTurned},
               {200, 0, LIVENESS::kChecking}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    Frame f(k.width, k.deg);
    const int w = LIVENESS::get_width(f.face);
    if (k.state == LIVENESS::kFaceTooSmall) {
      ASSERT_LT(w, LIVENESS::kMinFaceWidth);
    }
    if (k.state == LIVENESS::kFaceTooLarge) {
      ASSERT_GT(w, LIVENESS::kMaxFaceWidth);
    }
    Judge(c, f, 7);
    EXPECT_EQ(c.get_state(7), k.state);
  }
  EXPECT_EQ(c.tested_time(), 1);  // only the last, upright frame of fitting size
  EXPECT_EQ(c.live_detected_count(), 1);
}

TEST_F(CheckerTest, ThreeGoodFramesThenLiveAndFinal) {
  Models models(0.95f, 0.995f);
  LivenessChecker c;
  Frame f;
  Judge(c, f, 1, 2);
  EXPECT_EQ(c.get_state(1), LIVENESS::kChecking);
  EXPECT_EQ(c.live_detected_count(), 2);
  Judge(c, f, 1);
  EXPECT_EQ(c.get_state(1), LIVENESS::kLive);
  EXPECT_EQ(c.live_detected_count(), 3);  // capped at 3
  Judge(c, Frame(90), 1);                // the verdict stands: nothing is judged
  EXPECT_EQ(c.get_state(1), LIVENESS::kLive);
  EXPECT_EQ(c.tested_time(), 3);
  c.clear_state();  // counters kept: the next good frame decides at once
  Judge(c, f, 1);
  EXPECT_EQ(c.get_state(1), LIVENESS::kLive);
  Judge(c, f, 2);  // another person starts afresh
  EXPECT_EQ(c.get_state(2), LIVENESS::kChecking);
  EXPECT_EQ(c.tested_time(), 1);
  EXPECT_EQ(c.live_detected_count(), 1);
}

TEST_F(CheckerTest, FailedVisibleTestsResetTheCounter) {
  struct Case {
    float vis;
    int counter;
  } cases[] = {{0.5f, 0}, {0.005f, -10}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.vis);
    Models models(0.95f, k.vis);
    LivenessChecker c;
    Judge(c, Frame(), 3, 3);
    EXPECT_EQ(c.get_state(3), LIVENESS::kChecking);
    EXPECT_EQ(c.live_detected_count(), k.counter);
  }
}

TEST_F(CheckerTest, SpoofedNearInfraredTakesTenDownToFloor) {
  Models models(0.005f, 0.995f);
  LivenessChecker c;
  Judge(c, Frame(), 4);
  EXPECT_EQ(c.live_detected_count(), -10);
  Judge(c, Frame(), 4);
  EXPECT_EQ(c.live_detected_count(), -15);
  Judge(c, Frame(), 4);
  EXPECT_EQ(c.live_detected_count(), -15);
}

TEST_F(CheckerTest, GivesUpAfterThousandJudgedFrames) {
  Models models(0.5f, 0.995f);  // neither passes nor counts as spoofed
  LivenessChecker c;
  Judge(c, Frame(), 5, 1000);
  EXPECT_EQ(c.get_state(5), LIVENESS::kChecking);
  Judge(c, Frame(), 5);
  EXPECT_EQ(c.get_state(5), LIVENESS::kGaveUp);
  EXPECT_EQ(c.tested_time(), 1001);
}

TEST_F(CheckerTest, HandleQueuesFramesOnTheWorker) {
  Models models(0.95f, 0.995f);
  LIVENESS::LivenessCheck* h = create_liveness();
  ASSERT_NE(h, nullptr);
  Frame f;
  for (int i = 0; i < 3; ++i) {
    h->livenessCheck(f.vis.data, f.nir.data, f.vis.rows, f.vis.cols, CV_8UC3, f.face.data(),
                     72, 11);
    ASSERT_TRUE(h->checker()->wait_idle(std::chrono::seconds(30)));
  }
  vyzel::test::ExpectLiveVerdictPolls(*h, 11);
  destory_liveness(h);
  destory_liveness(nullptr);
}

TEST_F(CheckerTest, BadFramesAreRefusedWhenHandedIn) {
  Models models(0.95f, 0.995f);
  LIVENESS::LivenessCheck* h = create_liveness();
  ASSERT_NE(h, nullptr);
  Frame f;
  cv::Mat grey(480, 640, CV_8UC1, cv::Scalar(1));
  h->livenessCheck(nullptr, f.nir.data, 480, 640, CV_8UC3, f.face.data(), 72, 1);
  h->livenessCheck(f.vis.data, nullptr, 480, 640, CV_8UC3, f.face.data(), 72, 1);
  h->livenessCheck(f.vis.data, f.nir.data, 480, 640, CV_8UC3, nullptr, 72, 1);
  h->livenessCheck(f.vis.data, f.nir.data, 480, 640, CV_8UC3, f.face.data(), 68, 1);
  h->livenessCheck(grey.data, grey.data, 480, 640, CV_8UC1, f.face.data(), 72, 1);
  h->livenessCheck(f.vis.data, f.nir.data, 0, 640, CV_8UC3, f.face.data(), 72, 1);
  LivenessChecker& c = *h->checker();
  EXPECT_FALSE(c.livenessCheck(f.vis, grey, f.face, 1));
  EXPECT_FALSE(c.livenessCheck(f.vis, f.nir(cv::Rect(0, 0, 10, 10)).clone(), f.face, 1));
  EXPECT_FALSE(c.livenessCheck(f.vis, f.nir, std::vector<int>(142, 1), 1));
  ASSERT_TRUE(c.wait_idle(std::chrono::seconds(30)));
  EXPECT_EQ(c.person_id(), -1);
  EXPECT_EQ(c.tested_time(), 0);
  destory_liveness(h);
  LIVENESS::LivenessCheck empty;  // no checker: every method is harmless
  int state = -1;
  empty.get_state(state, 1);
  EXPECT_EQ(state, 0);
  empty.livenessCheck(f.vis.data, f.nir.data, 480, 640, CV_8UC3, f.face.data(), 72, 1);
}

TEST_F(CheckerTest, ConcurrentProducersAndPollersReachTheVerdict) {
  Models models(0.95f, 0.995f);
  LIVENESS::LivenessCheck* h = create_liveness();
  ASSERT_NE(h, nullptr);
  Frame f;
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    int state = 0;
    while (!stop.load()) h->get_state(state, 99);  // a stale id never wipes the verdict
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < 2; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        h->livenessCheck(f.vis.data, f.nir.data, 480, 640, CV_8UC3, f.face.data(), 72, 21);
      }
    });
  }
  for (std::thread& p : producers) p.join();
  ASSERT_TRUE(h->checker()->wait_idle(std::chrono::seconds(30)));
  // Frames were dropped while one waited, but the bounded poll below sees the
  // verdict once enough got through.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int state = 0;
  for (h->get_state(state, 21); state != LIVENESS::kLive && std::chrono::steady_clock::now() < deadline;
       h->get_state(state, 21)) {
    h->livenessCheck(f.vis.data, f.nir.data, 480, 640, CV_8UC3, f.face.data(), 72, 21);
    ASSERT_TRUE(h->checker()->wait_idle(std::chrono::seconds(30)));
  }
  stop.store(true);
  poller.join();
  EXPECT_EQ(state, LIVENESS::kLive);
  destory_liveness(h);
}

TEST_F(CheckerTest, ClassifierFormsOfTheTwoSensorNamespace) {
  Models models(0.25f, 0.875f);
  // Slot 1 (the second visible-light classifier, which only the raw and the
  // _S forms read) gets a net of its own.
  vyzel::test::TempFolder folder;
  livenessModelInit(folder.Write("vis_s.model", LivenessFile(0.625f, 3)).c_str(), 1);
  Frame f;
  cv::Mat grey;
  cv::cvtColor(f.nir, grey, cv::COLOR_BGR2GRAY);
  float score = -1.f;
  EXPECT_EQ(LIVENESS::livenessDetection_NIR(grey.data, 480, 640, CV_8UC1, f.face.data(), 72,
                                            &score), 1);
  EXPECT_NEAR(score, 0.25f, 1e-5);
  // The raw visible-light form reads slot 1's second value: 1 - 0.625.
  EXPECT_EQ(LIVENESS::livenessDetection_VIS(f.vis.data, 480, 640, CV_8UC3, f.face.data(), 72,
                                            &score), 1);
  EXPECT_NEAR(score, 0.375f, 1e-5);
  score = -1.f;
  LIVENESS::livenessDetection_VIS_S(f.vis, f.face, score);
  EXPECT_NEAR(score, 0.625f, 1e-5);
  score = -1.f;
  LIVENESS::livenessDetection_VIS_L(f.vis, f.face, score);
  EXPECT_NEAR(score, 0.875f, 1e-5);
  // Another type, a null buffer or landmarks score nothing.
  score = -1.f;
  EXPECT_EQ(LIVENESS::livenessDetection_NIR(f.nir.data, 480, 640, CV_8UC3, f.face.data(), 72,
                                            &score), 0);
  EXPECT_EQ(LIVENESS::livenessDetection_VIS(grey.data, 480, 640, CV_8UC1, f.face.data(), 72,
                                            &score), 0);
  EXPECT_EQ(LIVENESS::livenessDetection_VIS(nullptr, 480, 640, CV_8UC3, f.face.data(), 72,
                                            &score), 0);
  EXPECT_EQ(LIVENESS::livenessDetection_NIR(grey.data, 480, 640, CV_8UC1, nullptr, 72, &score), 0);
  LIVENESS::livenessDetection_VIS_S(grey, f.face, score);
  EXPECT_EQ(score, -1.f);
}

TEST_F(CheckerTest, DataLinesOfJudgedFrames) {
  Models models(0.95f, 0.5f);
  LivenessChecker c;
  silent_test::ValueLog on;
  testing::internal::CaptureStdout();
  Judge(c, Frame(), 1, 3);  // the third runs the visible-light classifier
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* line :
       {"--data-- liveness_score nir: 0.950000 \n\n", "--data-- face_score: 0.875000 \n\n",
        "--data-- *******livenessDetection_VIS_L liveness_score vis: 0.500000 \n\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  }
  EXPECT_EQ(c.live_detected_count(), 0);
  testing::internal::CaptureStdout();
  Judge(c, Frame(200, 30), 1);
  const std::string turned = testing::internal::GetCapturedStdout();
  EXPECT_NE(turned.find("--data-- pose: "), std::string::npos) << turned;
  EXPECT_EQ(c.get_state(1), LIVENESS::kHeadTurned);
}

TEST_F(CheckerTest, VisibleLightStepsWriteTheirTimeLines) {
  Models models(0.25f, 0.875f);
  Frame f;
  float score = -1.f;
  testing::internal::CaptureStdout();
  LIVENESS::livenessDetection_VIS_L(f.vis, f.face, score);  // whatever the switches
  const std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_NE(quiet.find("livenessDetection_VIS_L time : "), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("--data--"), std::string::npos) << quiet;
  silent_test::ValueLog on;
  testing::internal::CaptureStdout();
  LIVENESS::livenessDetection_VIS_S(f.vis, f.face, score);
  float nir = -1.f, face = -1.f;
  std::vector<int> moved = f.face;
  LIVENESS::livenessDetection_NIR(f.nir, moved.data(), 72, nir, face);
  const std::string data = testing::internal::GetCapturedStdout();
  for (const char* line : {"--data-- livenessDetection_VIS_S time : ",
                           "--data-- tracking in livenessDetection_NIR time : ",
                           "--data-- livenessDetection_NIR time : "}) {
    EXPECT_NE(data.find(line), std::string::npos) << line << "\nin:\n" << data;
  }
  EXPECT_NEAR(face, vyzel::kit::kFaceScoreValue, 1e-5);
  EXPECT_NEAR(nir, 0.25f, 1e-5);
}

// The kit's reference face in the 128 x 128 frame of the regression
// aligners, as their mean shape (all x, then all y).
std::vector<float> FrameMeanShape() {
  const std::vector<float> shape = vyzel::kit::FixedLandmarkShape(128, 128);
  std::vector<float> mean(shape.size());
  for (size_t i = 0; i < 72; ++i) {
    mean[i] = shape[2 * i];
    mean[72 + i] = shape[2 * i + 1];
  }
  return mean;
}

TEST_F(CheckerTest, TrackingRunsEachAligner) {
  // Zero-weight regression models leave the mean shape where the similarity
  // to the previous landmarks puts it: on them, as they are the mean shape
  // moved and scaled. The landmark network of the kit answers its fixed
  // shape in the face box.
  const vyzel::test::AlignerModelData zero =
      vyzel::test::ZeroModel(2, FrameMeanShape(), 4);
  vyzel::test::ScopedModelFile interleaved(vyzel::test::WriteInterleavedModel(zero));
  vyzel::test::ScopedModelFile sdm(vyzel::test::WriteSdmModel(zero));
  ASSERT_TRUE(interleaved.ok() && sdm.ok());
  Frame f;
  cv::Mat rgba;
  cv::cvtColor(f.vis, rgba, cv::COLOR_BGR2RGBA);
  for (int method : {0, 2, 3}) {
    SCOPED_TRACE(method);
    std::vector<int> pts = f.face;
    float score = -7.f;
    // Not loaded yet: nothing changes.
    ASSERT_EQ(LIVENESS::tracking(f.vis, method, pts.data(), 72, &score), 0);
    EXPECT_EQ(score, -7.f);
    EXPECT_EQ(pts, f.face);
  }
  EXPECT_EQ(alignModelInit(interleaved.path().c_str(), "", 0), 0);
  EXPECT_EQ(alignModelInit(sdm.path().c_str(), "", 2), 0);
  for (int method : {0, 2, 3}) {
    SCOPED_TRACE(method);
    std::vector<int> pts = f.face;
    float score = -7.f;
    ASSERT_EQ(LIVENESS::tracking(rgba.data, 480, 640, kImageTypeRGBA, method, pts.data(), 72,
                                 &score), 0);
    EXPECT_NE(score, -7.f);
    for (size_t i = 0; i < pts.size(); ++i) EXPECT_NEAR(pts[i], f.face[i], 2) << i;
  }
  // Refused: a buffer getBGRImg does not take, too many points, no score.
  std::vector<int> pts = f.face;
  float score = -7.f;
  EXPECT_EQ(LIVENESS::tracking(nullptr, 480, 640, kImageTypeRGBA, 0, pts.data(), 72, &score), -1);
  EXPECT_EQ(LIVENESS::tracking(f.vis, 0, pts.data(), 77, &score), -1);
  EXPECT_EQ(LIVENESS::tracking(f.vis, 0, pts.data(), 72, nullptr), -1);
  EXPECT_EQ(score, -7.f);
}

TEST(LivenessDrawShape, CirclesAndTheOutline) {
  // Points spread over a large image so that every drawn feature stands
  // apart; the outline joins consecutive points of each group.
  std::vector<int> pts;
  for (int i = 0; i < 72; ++i) {
    pts.push_back(20 + (i % 12) * 40);
    pts.push_back(20 + (i / 12) * 40);
  }
  const cv::Scalar green(0, 255, 0);
  cv::Mat image(260, 480, CV_8UC3, cv::Scalar::all(0));
  LIVENESS::drawShape2(pts, image, green);
  // The circle of point 0 (its centre lies on the outline, drawn after it).
  EXPECT_EQ(image.at<cv::Vec3b>(22, 20), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(image.at<cv::Vec3b>(20, 40), cv::Vec3b(255, 0, 0));    // 0 to 1, contour
  EXPECT_EQ(image.at<cv::Vec3b>(60, 80), cv::Vec3b(255, 0, 0));    // 13 to 14, left eye
  // 12 (20, 60) ends the contour and 13 (60, 60) starts the eye: no line.
  EXPECT_EQ(image.at<cv::Vec3b>(60, 40), cv::Vec3b(0, 0, 0));
  cv::Mat fewer(260, 480, CV_8UC3, cv::Scalar::all(0));
  LIVENESS::drawShape2(std::vector<int>(pts.begin(), pts.end() - 2), fewer, green);
  EXPECT_EQ(fewer.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(fewer.at<cv::Vec3b>(20, 40), cv::Vec3b(0, 0, 0));  // 71 points: circles only
  cv::Mat circles(260, 480, CV_8UC3, cv::Scalar::all(0));
  std::vector<cv::Point> ints;
  for (size_t i = 0; i + 1 < pts.size(); i += 2) ints.emplace_back(pts[i], pts[i + 1]);
  LIVENESS::drawShape2(ints, circles, green);
  EXPECT_EQ(circles.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(circles.at<cv::Vec3b>(20, 40), cv::Vec3b(0, 0, 0));
  // Points off the image are clipped.
  cv::Mat small(10, 10, CV_8UC3, cv::Scalar::all(0));
  LIVENESS::drawShape2(pts, small, green);
  cv::Mat none;
  LIVENESS::drawShape2(pts, none, green);
  EXPECT_TRUE(none.empty());
}

}  // namespace
