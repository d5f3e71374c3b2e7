// The three-sensor checker driven end to end by constant liveness nets of
// the kit: near-infrared, depth and visible-light scores chosen per test,
// frames of a flat 640 x 480 scene with the kit's reference face.
//
// The models are process-wide: every test loads its own nets
// (liveness_model_init_3 replaces the classifiers) before it judges a
// frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "LivenessChecker3.hpp"
#include "face_live/checker/checker_fixtures.hpp"
#include "face_live/silent/silent_fixtures.hpp"
#include "liveness_debug_log.hpp"
#include "face_score_models.hpp"
#include "model_kit.hpp"
#include "utils/logging.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace {

using LIVENESS3::LivenessChecker;
using vyzel::test::CanEncipher;
using vyzel::test::FaceOfWidth;
using vyzel::test::LivenessFile;

using vyzel::test::kNoFile;  // that classifier's file is missing

// A host directory with the five models; the classifiers score as chosen.
class Models : public vyzel::test::CheckerModelDir {
 public:
  Models(float nir, float depth, float vis)
      : CheckerModelDir({{"assets/liveness_nir_106.model", nir, 1},
                         {"assets/liveness_nir_rgb_96-5.model", depth, 1},
                         {"assets/liveness_vis_101.model", vis, 3}},
                        liveness_model_init_3) {}
};

struct Frame {
  cv::Mat vis = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 120, 150));
  cv::Mat depth = cv::Mat(480, 640, CV_16UC1, cv::Scalar(500));
  cv::Mat nir = cv::Mat(480, 640, CV_8UC1, cv::Scalar(100));
  std::vector<int> face;
  explicit Frame(double width = 200, double deg = 0) : face(FaceOfWidth(width, deg)) {}
};

// The first face whose get_width is `width`.
std::vector<int> FaceOfGetWidth(int width) {
  for (double w = 20; w < 600; w += 0.125) {
    std::vector<int> face = FaceOfWidth(w, 0);
    if (LIVENESS3::get_width(face) == width) return face;
  }
  return {};
}

class Checker3Test : public vyzel::test::CheckerFixture<LIVENESS3::debug_log> {
 protected:
  void Judge(LivenessChecker& c, const Frame& f, int person, int times = 1) {
    for (int i = 0; i < times; ++i) c.vivo_check(f.vis, f.depth, f.nir, f.face, person);
  }
};

TEST_F(Checker3Test, SizeAndPoseRejectionsDoNotCount) {
  Models models(0.5f, 0.5f, 0.5f);
  struct Case {
    std::vector<int> face;
    int state;
  } cases[] = {{FaceOfGetWidth(69), LIVENESS3::kFaceTooSmall},
               {FaceOfGetWidth(70), LIVENESS3::kChecking},
               {FaceOfGetWidth(336), LIVENESS3::kChecking},
               {FaceOfGetWidth(337), LIVENESS3::kFaceTooLarge},
               {FaceOfWidth(200, 30), LIVENESS3::kHeadTurned},
               {FaceOfWidth(200, 0), LIVENESS3::kChecking}};
  LivenessChecker c;
  int judged = 0;
  for (const Case& k : cases) {
    ASSERT_EQ(k.face.size(), 144u);
    SCOPED_TRACE(LIVENESS3::get_width(k.face));
    Frame f;
    f.face = k.face;
    Judge(c, f, 7);
    EXPECT_EQ(c.get_state(7), k.state);
    if (k.state == LIVENESS3::kChecking) ++judged;
    EXPECT_EQ(c.tested_time(), judged);
  }
  EXPECT_EQ(c.live_detected_count(), 0);  // depth 0.5 neither passes nor spoofs
}

TEST_F(Checker3Test, NearInfraredGateStopsBeforeDepth) {
  // A depth score of 0.005 would take 5 off the counter, were it reached.
  struct Case {
    const char* what;
    float nir;
  } cases[] = {{"score 0", 0.f}, {"negative score", -0.25f}, {"no classifier", kNoFile}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Models models(k.nir, 0.005f, 0.96f);
    LivenessChecker c;
    Judge(c, Frame(), 2, 120);  // past the give-up limit: never reached
    EXPECT_EQ(c.get_state(2), LIVENESS3::kChecking);
    EXPECT_EQ(c.live_detected_count(), 0);
    EXPECT_EQ(c.tested_time(), 120);
  }
}

TEST_F(Checker3Test, FirstGoodDepthFrameDecidesAndTheVerdictIsFinal) {
  Models models(0.5f, 0.95f, 0.96f);
  LivenessChecker c;
  Frame f;
  Judge(c, f, 1);
  EXPECT_EQ(c.get_state(1), LIVENESS3::kLive);
  EXPECT_EQ(c.live_detected_count(), 1);
  Judge(c, Frame(50), 1);  // the verdict stands: nothing is judged
  EXPECT_EQ(c.get_state(1), LIVENESS3::kLive);
  EXPECT_EQ(c.tested_time(), 1);
  Judge(c, f, 2);  // another person starts afresh
  EXPECT_EQ(c.tested_time(), 1);
  EXPECT_EQ(c.get_state(2), LIVENESS3::kLive);
}

TEST_F(Checker3Test, FailedVisibleTestsSetTheCounter) {
  // visScore 0.94 fails by a little: the counter restarts at 0, so every
  // good depth frame tests again. 0.005 fails clearly: -5, then five good
  // depth frames only count up and the sixth tests again.
  struct Case {
    float vis;
    std::vector<int> counters;
  } cases[] = {{0.94f, {0, 0, 0}}, {0.005f, {-5, -4, -3, -2, -1, 0, -5, -4}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.vis);
    Models models(0.5f, 0.95f, k.vis);
    LivenessChecker c;
    for (size_t i = 0; i < k.counters.size(); ++i) {
      Judge(c, Frame(), 3);
      EXPECT_EQ(c.live_detected_count(), k.counters[i]) << "frame " << i;
      EXPECT_EQ(c.get_state(3), LIVENESS3::kChecking);
    }
  }
}

TEST_F(Checker3Test, SpoofedDepthTakesFiveDownToFloor) {
  Models models(0.5f, 0.005f, 0.96f);
  LivenessChecker c;
  const int expected[] = {-5, -10, -15, -15};
  for (int e : expected) {
    Judge(c, Frame(), 4);
    EXPECT_EQ(c.live_detected_count(), e);
  }
}

TEST_F(Checker3Test, GivesUpAfterHundredGatedFrames) {
  struct Case {
    const char* what;
    float depth;
  } cases[] = {{"undecided depth", 0.5f}, {"no depth classifier", kNoFile}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Models models(0.5f, k.depth, 0.96f);
    LivenessChecker c;
    Judge(c, Frame(), 5, 100);
    EXPECT_EQ(c.get_state(5), LIVENESS3::kChecking);
    Judge(c, Frame(), 5);
    EXPECT_EQ(c.get_state(5), LIVENESS3::kGaveUp);
    EXPECT_EQ(c.tested_time(), 101);
  }
}

// Inner landmarks (13 on) far enough from every other landmark that a
// zero-depth disc of radius 3 around them touches no other one.
std::vector<int> IsolatedInnerPoints(const std::vector<int>& face) {
  std::vector<int> out;
  for (int i = 13; i < 72; ++i) {
    bool alone = true;
    for (int j = 0; j < 72 && alone; ++j) {
      const double dx = face[2 * i] - face[2 * j], dy = face[2 * i + 1] - face[2 * j + 1];
      alone = j == i || std::hypot(dx, dy) > 8;
    }
    if (alone) out.push_back(i);
  }
  return out;
}

TEST_F(Checker3Test, UnusableDepthLandmarks) {
  Models models(0.5f, 0.95f, 0.96f);
  Frame base;
  const std::vector<int> isolated = IsolatedInnerPoints(base.face);
  ASSERT_GE(isolated.size(), 11u);
  struct Case {
    size_t holes;
    int state;
  } cases[] = {{11, LIVENESS3::kDepthUnusable}, {10, LIVENESS3::kLive}, {0, LIVENESS3::kLive}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.holes);
    Frame f;
    for (size_t h = 0; h < k.holes; ++h) {
      const int i = isolated[h];
      cv::circle(f.depth, cv::Point(f.face[2 * i], f.face[2 * i + 1]), 3, cv::Scalar(0),
                 cv::FILLED);
    }
    LivenessChecker c;
    Judge(c, f, 6);
    EXPECT_EQ(c.get_state(6), k.state);
    EXPECT_EQ(c.live_detected_count(), k.state == LIVENESS3::kLive ? 1 : 0);
  }
}

TEST_F(Checker3Test, DepthStepCropsToTheFaceWidth) {
  Models models(0.5f, 0.95f, 0.96f);
  Frame f;
  // Exactly upright: the chin (6) straight below the midpoint of the nose
  // points 47 and 56, which the truncated ints of the face miss by a pixel.
  if ((f.face[2 * 47] + f.face[2 * 56]) % 2 != 0) ++f.face[2 * 56];
  f.face[2 * 6] = (f.face[2 * 47] + f.face[2 * 56]) / 2;
  std::vector<int> points = f.face;
  cv::Mat crop;
  float score = -1.f;
  int bad = -1;
  ASSERT_TRUE(LIVENESS3::livenessDetection_depth(f.depth, crop, points, 72, score, bad));
  EXPECT_NEAR(score, 0.95f, 1e-5);
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(crop.type(), CV_8UC1);
  ASSERT_EQ(crop.size(), cv::Size(400, 400));
  // Upright, so the crop is a scale about the box centre: the box's width
  // spans all 400 pixels. Window +-127 around a mean just below 500:
  // d = 372, f = 254, so a depth of 500 reads (int)(500 * 255 / 254 - 372)
  // = 129.
  int minX = 1 << 30, maxX = -(1 << 30), minY = 1 << 30, maxY = -(1 << 30);
  for (int i = 0; i < 72; ++i) {
    minX = std::min(minX, f.face[2 * i]);
    maxX = std::max(maxX, f.face[2 * i]);
    minY = std::min(minY, f.face[2 * i + 1]);
    maxY = std::max(maxY, f.face[2 * i + 1]);
  }
  const double s = (maxX - minX) / 400.0, cx = (minX + maxX) / 2.0, cy = (minY + maxY) / 2.0;
  for (int i = 0; i < 72; ++i) {
    EXPECT_NEAR(points[2 * i], (f.face[2 * i] - cx) / s + 200, 1.01) << i;
    EXPECT_NEAR(points[2 * i + 1], (f.face[2 * i + 1] - cy) / s + 200, 1.01) << i;
  }
  EXPECT_EQ(crop.at<uint8_t>(200, 200), 129);

  // Refused inputs leave everything as it was.
  std::vector<int> kept = f.face;
  float untouched = -1.f;
  int untouchedBad = -1;
  cv::Mat grey(480, 640, CV_8UC1, cv::Scalar(1)), out;
  EXPECT_FALSE(LIVENESS3::livenessDetection_depth(grey, out, kept, 72, untouched, untouchedBad));
  EXPECT_FALSE(LIVENESS3::livenessDetection_depth(f.depth, out, kept, 71, untouched, untouchedBad));
  EXPECT_EQ(kept, f.face);
  EXPECT_EQ(untouched, -1.f);
  EXPECT_EQ(untouchedBad, -1);
}

TEST_F(Checker3Test, ClassifierStepsAndTheirRawForms) {
  Models models(0.25f, 0.95f, 0.875f);
  Frame f;
  float score = -1.f;
  // The near-infrared gate takes grey, BGR and BGRA images alike.
  cv::Mat bgr, bgra;
  cv::cvtColor(f.nir, bgr, cv::COLOR_GRAY2BGR);
  cv::cvtColor(f.nir, bgra, cv::COLOR_GRAY2BGRA);
  for (const cv::Mat* nir : {&f.nir, &bgr, &bgra}) {
    score = -1.f;
    EXPECT_EQ(LIVENESS3::livenessDetection_NIR(*nir, f.face.data(), 72, score), 1);
    EXPECT_NEAR(score, 0.25f, 1e-5);
  }
  score = -1.f;
  EXPECT_EQ(LIVENESS3::livenessDetection_NIR(f.nir.data, 480, 640, CV_8UC1, f.face.data(), 72,
                                             &score), 1);
  EXPECT_NEAR(score, 0.25f, 1e-5);
  // Raw forms of another type, a null buffer or no size score nothing.
  score = -1.f;
  EXPECT_EQ(LIVENESS3::livenessDetection_NIR(bgr.data, 480, 640, CV_8UC3, f.face.data(), 72,
                                             &score), 0);
  EXPECT_EQ(LIVENESS3::livenessDetection_NIR(nullptr, 480, 640, CV_8UC1, f.face.data(), 72,
                                             &score), 0);
  EXPECT_EQ(LIVENESS3::livenessDetection_VIS(f.vis.data, 0, 640, CV_8UC3, f.face.data(), 72,
                                             &score), 0);
  EXPECT_EQ(score, -1.f);
  // The raw visible-light form reads the second value: 1 - 0.875.
  EXPECT_EQ(LIVENESS3::livenessDetection_VIS(f.vis.data, 480, 640, CV_8UC3, f.face.data(), 72,
                                             &score), 1);
  EXPECT_NEAR(score, 0.125f, 1e-5);
  score = -1.f;
  EXPECT_TRUE(LIVENESS3::livenessDetection_VIS_L(f.vis, f.face, score));
  EXPECT_NEAR(score, 0.875f, 1e-5);
  EXPECT_FALSE(LIVENESS3::livenessDetection_VIS_L(f.nir, f.face, score));
  // A near-infrared image that is not 8-bit reaches the raw form unchanged,
  // which refuses it with its line.
  score = -1.f;
  testing::internal::CaptureStdout();
  {
    silent_test::ValueLog on;
    EXPECT_EQ(LIVENESS3::livenessDetection_NIR(f.depth, f.face.data(), 72, score), 0);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("--data-- img type is not CV_8UC1\n"), std::string::npos) << out;
  EXPECT_EQ(score, -1.f);
}

TEST_F(Checker3Test, DataLinesOfAJudgedFrame) {
  Models models(0.5f, 0.95f, 0.96f);
  LivenessChecker c;
  silent_test::ValueLog on;
  testing::internal::CaptureStdout();
  Judge(c, Frame(), 8);
  const std::string out = testing::internal::GetCapturedStdout();
  const char* lines[] = {"--data-- liveness_score nir: 0.500000 \n\n",
                         "--data-- *******livenessDetection_depth liveness_score depth: 0.95",
                         "--data-- liveness_score_depth: 0.95",
                         "--data-- *******livenessDetection_VIS_L liveness_score vis: 0.96"};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << out;
    if (found != std::string::npos) at = found;
  }
  testing::internal::CaptureStdout();
  Frame small(50);
  Judge(c, small, 9);
  const std::string rejected = testing::internal::GetCapturedStdout();
  const std::string size = std::to_string(LIVENESS3::get_width(small.face));
  EXPECT_NE(rejected.find("--data-- face size: " + size + ", \n\n"), std::string::npos) << rejected;
}

TEST_F(Checker3Test, HandleQueuesFramesOnTheWorker) {
  Models models(0.5f, 0.95f, 0.96f);
  LIVENESS3::LivenessCheck* h = create_liveness_3();
  ASSERT_NE(h, nullptr);
  Frame f;
  cv::Mat bgra;
  cv::cvtColor(f.nir, bgra, cv::COLOR_GRAY2BGRA);
  h->livenessCheck(f.vis.data, f.depth.data, bgra.data, 480, 640, CV_8UC3, CV_16UC1, CV_8UC4,
                   f.face.data(), 72, 11);
  ASSERT_TRUE(h->checker()->wait_idle(std::chrono::seconds(30)));
  vyzel::test::ExpectLiveVerdictPolls(*h, 11);
  destory_liveness_3(h);
  destory_liveness_3(nullptr);
}

TEST_F(Checker3Test, BadFramesAreRefusedWhenHandedIn) {
  Models models(0.5f, 0.95f, 0.96f);
  LIVENESS3::LivenessCheck* h = create_liveness_3();
  ASSERT_NE(h, nullptr);
  Frame f;
  unsigned char* v = f.vis.data;
  unsigned char* d = f.depth.data;
  unsigned char* n = f.nir.data;
  int* p = f.face.data();
  struct Case {
    const char* what;
    unsigned char *vis, *depth, *nir;
    int rows, visType, depthType, nirType;
    int* landmarks;
    int count;
  } cases[] = {
      {"null visible", nullptr, d, n, 480, CV_8UC3, CV_16UC1, CV_8UC1, p, 72},
      {"null depth", v, nullptr, n, 480, CV_8UC3, CV_16UC1, CV_8UC1, p, 72},
      {"null near-infrared", v, d, nullptr, 480, CV_8UC3, CV_16UC1, CV_8UC1, p, 72},
      {"null landmarks", v, d, n, 480, CV_8UC3, CV_16UC1, CV_8UC1, nullptr, 72},
      {"68 points", v, d, n, 480, CV_8UC3, CV_16UC1, CV_8UC1, p, 68},
      {"no rows", v, d, n, 0, CV_8UC3, CV_16UC1, CV_8UC1, p, 72},
      {"visible BGRA", v, d, n, 480, CV_8UC4, CV_16UC1, CV_8UC1, p, 72},
      {"8-bit depth", v, d, n, 480, CV_8UC3, CV_8UC1, CV_8UC1, p, 72},
      {"BGR depth", v, d, n, 480, CV_8UC3, CV_8UC3, CV_8UC1, p, 72},
      {"16-bit near-infrared", v, d, n, 480, CV_8UC3, CV_16UC1, CV_16UC1, p, 72},
  };
  for (const Case& k : cases) {
    h->livenessCheck(k.vis, k.depth, k.nir, k.rows, 640, k.visType, k.depthType, k.nirType,
                     k.landmarks, k.count, 1);
  }
  LivenessChecker& c = *h->checker();
  EXPECT_FALSE(c.livenessCheck(f.vis, f.depth(cv::Rect(0, 0, 10, 10)).clone(), f.nir, f.face, 1));
  EXPECT_FALSE(c.livenessCheck(f.vis, f.depth, f.nir(cv::Rect(0, 0, 10, 10)).clone(), f.face, 1));
  EXPECT_FALSE(c.livenessCheck(f.vis, f.depth, f.nir, std::vector<int>(142, 1), 1));
  ASSERT_TRUE(c.wait_idle(std::chrono::seconds(30)));
  EXPECT_EQ(c.person_id(), -1);
  EXPECT_EQ(c.tested_time(), 0);
  destory_liveness_3(h);
  LIVENESS3::LivenessCheck empty;  // no checker: every method is harmless
  int state = -1;
  empty.get_state(state, 1);
  EXPECT_EQ(state, 0);
  empty.livenessCheck(v, d, n, 480, 640, CV_8UC3, CV_16UC1, CV_8UC1, p, 72, 1);
}

TEST_F(Checker3Test, ConcurrentProducersAPollerAndTeardownInFlight) {
  Models models(0.5f, 0.95f, 0.94f);  // never decides: every frame is judged in full
  LIVENESS3::LivenessCheck* h = create_liveness_3();
  ASSERT_NE(h, nullptr);
  Frame f;
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    int state = 0;
    while (!stop.load()) h->get_state(state, 99);
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < 2; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        h->livenessCheck(f.vis.data, f.depth.data, f.nir.data, 480, 640, CV_8UC3, CV_16UC1,
                         CV_8UC1, f.face.data(), 72, 21);
      }
    });
  }
  for (std::thread& p : producers) p.join();
  stop.store(true);
  poller.join();
  // At most one frame waits behind the one being judged; the rest were
  // dropped.
  EXPECT_LE(h->checker()->queuebythno(0)->size(), 1u);
  // Destroyed with a frame possibly still in flight: the worker is stopped
  // and joined first.
  destory_liveness_3(h);
}

TEST_F(Checker3Test, ScoresAreLoggedPerSensor) {
  Models models(0.5f, 0.95f, 0.96f);
  vyzel::test::ScriptedClock clock;
  const std::string root = log_root_.MakeFolder("data") + "/";
  LIVENESS3::debug_log().set_root(root);
  LIVENESS3::debug_log().set_clock(clock.fn());
  clock.advance_ms(301);  // the gate opens on the first frame
  LivenessChecker c;
  Frame f;
  testing::internal::CaptureStdout();
  Judge(c, f, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(c.get_state(1), LIVENESS3::kLive);

  // The depth line holds the landmarks in the depth crop, as the depth step
  // gives them.
  std::vector<int> inCrop = f.face;
  cv::Mat crop;
  float depthScore = 0.f;
  int bad = 0;
  ASSERT_TRUE(LIVENESS3::livenessDetection_depth(f.depth, crop, inCrop, 72, depthScore, bad));
  std::ifstream file(root + "00000/liveness.txt");
  ASSERT_TRUE(file.is_open());
  const char* names[] = {"00000/0_nir.jpg", "00000/0_dep.png", "00000/0_vis.jpg"};
  const float scores[] = {0.5f, 0.95f, 0.96f};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(names[k]);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    std::istringstream fields(line);
    std::string name;
    float score = 0.f;
    fields >> name >> score;
    EXPECT_EQ(name, root + names[k]);
    EXPECT_NEAR(score, scores[k], 1e-5);
    std::vector<int> values;
    for (int v; fields >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 144u);
    if (k == 1) {
      EXPECT_EQ(values, inCrop);
    }
    // Each name is also written alone on a line of standard output.
    EXPECT_NE(out.find(root + names[k] + "\n"), std::string::npos) << out;
  }
  std::string extra;
  EXPECT_FALSE(std::getline(file, extra)) << extra;
}

TEST_F(Checker3Test, TrackingSaysWhichAlignerRuns) {
  Models models(0.5f, 0.95f, 0.96f);
  Frame f;
  silent_test::ValueLog on;
  struct Case {
    int method;
    const char* line;
  } cases[] = {{0, "--data-- SDM: tracking\n"}, {1, "--data-- CDNN: tracking\n"},
               {3, "--data-- CDNN: tracking\n"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method);
    std::vector<int> pts = f.face;
    float score = -1.f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LIVENESS3::tracking(f.vis, k.method, pts.data(), 72, &score), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(k.line), std::string::npos) << out;
    // Only the landmark network is loaded: it scores with the face score.
    if (k.method == 1) {
      EXPECT_NEAR(score, vyzel::kit::kFaceScoreValue, 1e-5);
    } else {
      EXPECT_EQ(score, -1.f);
    }
  }
}

TEST_F(Checker3Test, SetUpAndFrameStepsAreTimed) {
  init_perf_log(1);
  testing::internal::CaptureStderr();
  {
    Models models(0.5f, 0.95f, 0.96f);
    LIVENESS3::LivenessCheck* h = create_liveness_3();
    ASSERT_NE(h, nullptr);
    Frame f;
    h->livenessCheck(f.vis.data, f.depth.data, f.nir.data, 480, 640, CV_8UC3, CV_16UC1, CV_8UC1,
                     f.face.data(), 72, 1);
    ASSERT_TRUE(h->checker()->wait_idle(std::chrono::seconds(30)));
    destory_liveness_3(h);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  init_perf_log(0);
  for (const char* name :
       {"create_liveness_3", "liveness_model_init_3", "livenessModelInit", "alignModelInit",
        "scoreModelInit", "livenessCheck", "vivo_check", "livenessDetection_NIR",
        "livenessDetection_depth", "livenessDetection_VIS_L"}) {
    // Nested timers indent their name after the tag.
    bool found = false;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line) && !found;) {
      const size_t tag = line.find(" --perf-- ");
      const size_t at = line.find(std::string(" ") + name + " { ");
      found = tag != std::string::npos && at != std::string::npos && at >= tag + 9 &&
              line.find_first_not_of(' ', tag + 9) == at + 1;
    }
    EXPECT_TRUE(found) << name << "\nin:\n" << err;
  }
}

}  // namespace
