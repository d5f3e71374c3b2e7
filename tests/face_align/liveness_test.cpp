// Action liveness: liblinear's probabilities in closed form, the state
// thresholds, scripted windows for each decision at and around its
// threshold, the window of 8, the grey conversion of colour input, trained
// tables from a file, and the network branch of one frame's probabilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "caffe/face/runner_fixtures.hpp"
#include "caffe/util/net_writer.hpp"
#include "geometry_fixtures.hpp"
#include "liveness.hpp"
#include "liveness_models.hpp"
#include "liveness_tables.hpp"

namespace {

using geometry_test::ShapeOf;

constexpr int kBias = LinearStateModel::kFeatures * LinearStateModel::kClasses;  // bias row

double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// A table with the given biases and optional feature weights, as the
// little-endian float32 bytes of a trained-table file.
std::string TableBytes(const float bias[3], const std::vector<float>& feature_weights = {}) {
  std::vector<float> w(LinearStateModel::kWeights, 0.f);
  for (size_t i = 0; i < feature_weights.size() && i < static_cast<size_t>(kBias); ++i) {
    w[i] = feature_weights[i];
  }
  for (int c = 0; c < 3; ++c) w[static_cast<size_t>(kBias + c)] = bias[c];
  std::string bytes(kStateTableBytes, '\0');
  std::memcpy(&bytes[0], w.data(), kStateTableBytes);  // x86-64 is little-endian
  return bytes;
}

void Load(liveness& live, liveness::StateModel which, const float bias[3],
          const std::vector<float>& feature_weights = {}) {
  const std::string bytes = TableBytes(bias, feature_weights);
  ASSERT_TRUE(live.loadStateModelFromMemory(which, bytes.data(), bytes.size()));
}

HeadPose Pose(float yaw, float pitch) {
  HeadPose p;
  p.yaw = yaw;
  p.pitch = pitch;
  return p;
}

// A 72-point face in a 240 x 320 frame, and a textured frame for it.
ShapeVec Face72() {
  return ShapeOf(runner_test::Moved(runner_test::UprightLandmarks(), 5, {160.f, 120.f}));
}

TEST(LinearStateModel, ProbabilitiesInClosedForm) {
  // Biases (2, -2, -2) with zero weights: sigma(2) / (sigma(2) + 2 sigma(-2)).
  std::vector<double> w(LinearStateModel::kWeights, 0.0);
  w[kBias + 0] = 2.0, w[kBias + 1] = -2.0, w[kBias + 2] = -2.0;
  LinearStateModel m;
  m.set_weights(w);
  std::vector<float> x(LinearStateModel::kFeatures, 0.5f);
  double p[3];
  ASSERT_TRUE(m.probabilities(x.data(), p));
  EXPECT_NEAR(p[0], 0.78699, 5e-6);
  EXPECT_NEAR(p[1], 0.10651, 5e-6);
  EXPECT_NEAR(p[2], 0.10651, 5e-6);

  // Feature-major layout: the weight of feature j for class c at j x 3 + c.
  w[5 * 3 + 1] = 0.75;  // feature 5 (index node 6), class 1
  m.set_weights(w);
  x[5] = 2.f;
  ASSERT_TRUE(m.probabilities(x.data(), p));
  const double s0 = Sigmoid(2.0), s1 = Sigmoid(-2.0 + 1.5), s2 = Sigmoid(-2.0);
  EXPECT_NEAR(p[0], s0 / (s0 + s1 + s2), 1e-12);
  EXPECT_NEAR(p[1], s1 / (s0 + s1 + s2), 1e-12);
  EXPECT_NEAR(p[2], s2 / (s0 + s1 + s2), 1e-12);
  EXPECT_FALSE(m.probabilities(nullptr, p));
}

TEST(LivenessStates, Thresholds) {
  struct Case {
    double p[3];
    int eye, mouth;
  };
  const Case cases[] = {
      {{0.53, 0.40, 0.07}, 0, 0},               // 0.53 is not above 0.53
      {{0.54, 0.40, 0.06}, 1, -1},              // eye class 1; mouth label 2 first
      {{0.40, 0.54, 0.06}, -1, 1},              // mouth's second probability is +1
      {{0.30, 0.30, 0.40}, 0, 0},
      {{0.10, 0.60, 0.51}, -1, 0},              // mouth class 3 above 0.5 wins
      {{0.10, 0.60, 0.50}, -1, 1},              // 0.5 is not above 0.5
      // Rounded to single precision, 0.530000001 is 0.52999997: the eye
      // rule sees it above 0.53, the mouth rule does not.
      {{0.530000001, 0.2, 0.2}, 1, 0},
      {{0.2, 0.530000001, 0.2}, -1, 0},
      {{0.2, 0.53000002, 0.2}, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
    EXPECT_EQ(liveness::eyeStateOf(c.p), c.eye);
    EXPECT_EQ(liveness::mouthStateOf(c.p), c.mouth);
  }
}

struct Frame {
  int left, right, mouth;
  float yaw, pitch;
};

liveness Scripted(const std::vector<Frame>& frames) {
  liveness live;
  for (const Frame& f : frames) live.addFrameStates(Pose(f.yaw, f.pitch), f.left, f.right, f.mouth);
  live.predict();
  return live;
}

TEST(LivenessWindow, BlinkNeedsBothEyesOpenAndClosedTogether) {
  EXPECT_TRUE(Scripted({{1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {-1, -1, 0, 0, 0}, {0, 0, 0, 0, 0}})
                  .blink());
  // The eyes never agree.
  EXPECT_FALSE(Scripted({{1, -1, 0, 0, 0}, {-1, 1, 0, 0, 0}, {1, -1, 0, 0, 0}, {-1, 1, 0, 0, 0}})
                   .blink());
  // Both open only.
  EXPECT_FALSE(Scripted({{1, 1, 0, 0, 0}, {1, -1, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 0, 0, 0, 0}})
                   .blink());
  // Three frames are too few, whatever they show.
  liveness three = Scripted({{1, 1, 0, 0, 0}, {-1, -1, 0, 0, 0}, {1, 1, 0, 0, 0}});
  EXPECT_FALSE(three.blink());
  EXPECT_EQ(three.predict(), 0);
}

TEST(LivenessWindow, MouthNeedsThreeOfEach) {
  EXPECT_FALSE(Scripted({{0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, -1, 0, 0},
                         {0, 0, -1, 0, 0}})
                   .mouth_open());
  EXPECT_TRUE(Scripted({{0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, -1, 0, 0},
                        {0, 0, -1, 0, 0}, {0, 0, -1, 0, 0}})
                  .mouth_open());
}

// Four frames with the angle running evenly from `from` to `to`.
std::vector<Frame> Sweep(float from, float to, bool yaw) {
  std::vector<Frame> frames;
  for (int i = 0; i < 4; ++i) {
    const float a = from + (to - from) * static_cast<float>(i) / 3.f;
    frames.push_back({0, 0, 0, yaw ? a : 0.f, yaw ? 0.f : a});
  }
  return frames;
}

TEST(LivenessWindow, HeadMovementsAtAndAroundTheirThresholds) {
  struct Case {
    float from, to;
    bool yaw;
    bool left_or_up, right_or_down;
  };
  // For yaw: (yaw_left, yaw_right); for pitch: (pitch_up, pitch_down).
  const Case cases[] = {
      {0, 12, true, true, false},       // dy 12
      {-9, 12, true, false, false},     // dy 3
      {-12, 0, true, false, true},
      {0, 10, true, false, false},      // 10 is not above 10
      {0, 10.5f, true, true, false},
      {-10, 0, true, false, false},
      {-10.5f, 0, true, false, true},
      {-12, 12, true, false, false},    // both sides: neither
      {-9.5f, 20, true, true, false},   // dy 10.5
      {0, 6, false, false, true},       // pitch down
      {0, 5, false, false, false},      // 5 is not above 5
      {-4.9f, 6, false, false, false},  // dp 1.1
      {0, -7, false, false, false},     // -7 is not below -8
      {0, -8, false, false, false},
      {0, -8.5f, false, true, false},   // pitch up
      {7.9f, -17, false, true, false},  // dp 9.1
      {8, -17, false, false, false},    // 8 is not below 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.yaw ? "yaw " : "pitch ") << c.from << " to " << c.to);
    const liveness live = Scripted(Sweep(c.from, c.to, c.yaw));
    if (c.yaw) {
      EXPECT_EQ(live.yaw_left(), c.left_or_up);
      EXPECT_EQ(live.yaw_right(), c.right_or_down);
      EXPECT_FALSE(live.pitch_up() || live.pitch_down());
    } else {
      EXPECT_EQ(live.pitch_up(), c.left_or_up);
      EXPECT_EQ(live.pitch_down(), c.right_or_down);
      EXPECT_FALSE(live.yaw_left() || live.yaw_right());
    }
  }
}

TEST(LivenessWindow, TheNinthFramePopsTheOldestAndDecisionsFollowTheWindow) {
  liveness live;
  live.addFrameStates(Pose(0, 0), 1, 1, 0);  // the only open-eyes frame
  for (int i = 0; i < 7; ++i) live.addFrameStates(Pose(0, 0), -1, -1, 0);
  EXPECT_EQ(live.frames(), 8u);
  EXPECT_EQ(live.predict(), 1);
  live.addFrameStates(Pose(0, 0), -1, -1, 0);
  EXPECT_EQ(live.frames(), 8u);
  EXPECT_EQ(live.left_eye_states().front(), -1);
  EXPECT_EQ(live.predict(), 0);
  EXPECT_FALSE(live.blink());

  // With 3 frames or fewer the decisions keep their last values.
  liveness kept = Scripted({{0, 0, 0, 0, 0}, {0, 0, 0, 4, 0}, {0, 0, 0, 8, 0}, {0, 0, 0, 12, 0}});
  ASSERT_TRUE(kept.yaw_left());
  kept.popOneFrame();
  kept.predict();
  EXPECT_TRUE(kept.yaw_left());
  kept.reSet();
  EXPECT_EQ(kept.frames(), 0u);
  EXPECT_FALSE(kept.yaw_left());
  EXPECT_EQ(kept.predict(), 0);
  kept.popOneFrame();  // an empty window stays empty
  EXPECT_EQ(kept.frames(), 0u);
}

// The window keeps its own copy of each pose: a caller that estimates the
// next pose into the same matrices does not change the stored ones.
TEST(LivenessWindow, PosesAreKeptByValue) {
  liveness live;
  HeadPose pose = Pose(3, 4);
  pose.rotation = cv::Mat_<float>::eye(3, 3);
  live.addFrameStates(pose, 0, 0, 0);
  pose.rotation(0, 1) = 0.5f;
  pose.yaw = 9;
  EXPECT_EQ(live.head_poses().back().rotation(0, 1), 0.f);
  EXPECT_EQ(live.head_poses().back().yaw, 3.f);
}

TEST(LivenessFrames, KeyPointsByPointCount) {
  std::vector<cv::Point2f> keys;
  for (int n : {72, 15, 7}) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < n; ++i) pts.emplace_back(static_cast<float>(i), static_cast<float>(100 + i));
    ASSERT_TRUE(liveness::keyPoints(ShapeOf(pts), keys)) << n;
    ASSERT_EQ(keys.size(), 7u);
    const std::vector<int> want = n == 72   ? std::vector<int>{13, 17, 30, 34, 57, 58, 62}
                                  : n == 15 ? std::vector<int>{0, 1, 4, 5, 10, 11, 13}
                                            : std::vector<int>{0, 1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(keys[k], pts[want[k]]) << n << " " << k;
  }
  for (int n : {0, 6, 24, 71, 76}) {
    std::vector<cv::Point2f> pts(static_cast<size_t>(n), cv::Point2f(3.f, 4.f));
    EXPECT_FALSE(liveness::keyPoints(ShapeOf(pts), keys)) << n;
  }
}

TEST(LivenessFrames, PlaceholderTablesGiveOnlyUnsureStates) {
  EXPECT_FALSE(liveeye::kTrained);
  EXPECT_FALSE(livemouth::kTrained);
  EXPECT_EQ(liveeye::label_eye, (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(livemouth::label_mouth, (std::array<int, 3>{2, 1, 3}));
  liveness live;
  const cv::Mat grey = geometry_test::Texture(240, 320, 1, 7);
  ASSERT_TRUE(live.addOneFrame(Face72(), grey, Pose(1, 2)));
  EXPECT_EQ(live.left_eye_states().back(), 0);
  EXPECT_EQ(live.right_eye_states().back(), 0);
  EXPECT_EQ(live.mouth_states().back(), 0);
  EXPECT_EQ(live.head_poses().back().yaw, 1.f);
  double out[6];
  ASSERT_TRUE(live.checkOneFrame(Face72(), grey, Pose(0, 0), out));
  for (double p : out) EXPECT_NEAR(p, 1.0 / 3, 1e-12);
}

TEST(LivenessFrames, StatesFollowTheLoadedTablesAndTheWindowHoldsEight) {
  liveness live;
  const float open[3] = {3.f, -3.f, -3.f};   // class 1: state +1
  const float shut[3] = {-3.f, 3.f, -3.f};   // class 2: state -1
  Load(live, liveness::kLeftEye, open);
  Load(live, liveness::kRightEye, shut);
  Load(live, liveness::kMouth, open);        // label 2 first: state -1
  const cv::Mat grey = geometry_test::Texture(240, 320, 1, 3);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(live.addOneFrame(Face72(), grey, Pose(0, 0)));
  EXPECT_EQ(live.frames(), 8u);
  EXPECT_EQ(live.left_eye_states().back(), 1);
  EXPECT_EQ(live.right_eye_states().back(), -1);
  EXPECT_EQ(live.mouth_states().back(), -1);

  // Shapes of other counts, and images that are not 8-bit, add nothing.
  std::vector<cv::Point2f> pts(24, cv::Point2f(50.f, 50.f));
  EXPECT_FALSE(live.addOneFrame(ShapeOf(pts), grey, Pose(0, 0)));
  cv::Mat wide;
  grey.convertTo(wide, CV_16U);
  EXPECT_FALSE(live.addOneFrame(Face72(), wide, Pose(0, 0)));
  EXPECT_FALSE(live.addOneFrame(Face72(), cv::Mat(), Pose(0, 0)));
  std::vector<cv::Point2f> same(72, cv::Point2f(50.f, 50.f));
  EXPECT_FALSE(live.addOneFrame(ShapeOf(same), grey, Pose(0, 0)));
  EXPECT_EQ(live.frames(), 8u);
  double out[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_FALSE(live.checkOneFrame(ShapeOf(pts), grey, Pose(0, 0), out));
  EXPECT_EQ(out[0], -1.0);
}

// The descriptors read a grey image: colour input is converted first, so
// BGR and BGRA frames give what their grey conversion gives.
TEST(LivenessFrames, ColourInputIsConvertedToGrey) {
  liveness live;
  std::vector<float> weights(static_cast<size_t>(kBias));
  for (size_t i = 0; i < weights.size(); ++i) {
    weights[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i))) * 4.f;
  }
  const float bias[3] = {0.f, 0.f, 0.f};
  Load(live, liveness::kLeftEye, bias, weights);
  Load(live, liveness::kRightEye, bias, weights);
  Load(live, liveness::kMouth, bias, weights);
  const cv::Mat bgr = geometry_test::Texture(240, 320, 3, 11);
  cv::Mat grey, bgra;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  double from_grey[6], from_bgr[6], from_bgra[6];
  ASSERT_TRUE(live.checkOneFrame(Face72(), grey, Pose(0, 0), from_grey));
  ASSERT_TRUE(live.checkOneFrame(Face72(), bgr, Pose(0, 0), from_bgr));
  ASSERT_TRUE(live.checkOneFrame(Face72(), bgra, Pose(0, 0), from_bgra));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(from_bgr[i], from_grey[i]) << i;
    EXPECT_EQ(from_bgra[i], from_grey[i]) << i;
  }
  // The weights make the descriptors count.
  EXPECT_GT(std::fabs(from_grey[0] - 1.0 / 3), 1e-3);
}

TEST(LivenessTables, TrainedTablesFromAFile) {
  liveness live;
  const float bias[3] = {2.f, -2.f, -2.f};
  const std::string bytes = TableBytes(bias);
  const std::string path = testing::TempDir() + "liveness_test_left_eye.table";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  StateTableStatus status = StateTableStatus::kCannotOpen;
  ASSERT_TRUE(live.loadStateModel(liveness::kLeftEye, path, &status));
  EXPECT_EQ(status, StateTableStatus::kLoaded);
  EXPECT_EQ(live.left_eye_model().weights()[kBias], 2.0);
  EXPECT_EQ(live.left_eye_model().weights()[kBias + 1], -2.0);
  EXPECT_EQ(live.right_eye_model().weights()[kBias], 0.0);

  struct Bad {
    std::string bytes;
    StateTableStatus status;
  };
  std::string nan_table = TableBytes(bias);
  const float nan = std::nanf("");
  std::memcpy(&nan_table[400], &nan, 4);
  const Bad bad[] = {{bytes.substr(0, bytes.size() - 1), StateTableStatus::kSizeMismatch},
                     {bytes + "x", StateTableStatus::kSizeMismatch},
                     {"", StateTableStatus::kSizeMismatch},
                     {nan_table, StateTableStatus::kBadWeight}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.bytes.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(b.bytes.data(), static_cast<std::streamsize>(b.bytes.size()));
    EXPECT_FALSE(live.loadStateModel(liveness::kLeftEye, path, &status));
    EXPECT_EQ(status, b.status);
    EXPECT_EQ(live.left_eye_model().weights()[kBias], 2.0);  // unchanged
  }
  std::remove(path.c_str());
  EXPECT_FALSE(live.loadStateModel(liveness::kMouth, path, &status));
  EXPECT_EQ(status, StateTableStatus::kCannotOpen);
  EXPECT_FALSE(live.loadStateModel(liveness::kMouth, testing::TempDir(), &status));
  EXPECT_EQ(status, StateTableStatus::kCannotOpen);
  EXPECT_FALSE(live.loadStateModelFromMemory(liveness::kMouth, nullptr, kStateTableBytes, &status));
  EXPECT_EQ(status, StateTableStatus::kSizeMismatch);
  EXPECT_FALSE(live.loadStateModelFromMemory(static_cast<liveness::StateModel>(7), bytes.data(),
                                             bytes.size(), &status));
  EXPECT_EQ(status, StateTableStatus::kUnknownModel);
}

// A network record for the buffer initialisers: input 1 x 3 x 8 x 8, the
// mean of each plane, an inner product with zero weights and the biases.
std::string ScoreNetRecord(const std::vector<float>& biases) {
  caffe::LayerParameter pool = caffe::MakeLayer("pool", "Pooling", {"data"}, {"pool"});
  pool.pooling_param_.pool_ = 1;
  pool.pooling_param_.whole_plane_ = true;
  pool.pooling_param_.stride_h_ = pool.pooling_param_.stride_w_ = 1;
  caffe::LayerParameter ip = caffe::MakeLayer("ip", "InnerProduct", {"pool"}, {"scores"});
  const int n = static_cast<int>(biases.size());
  ip.inner_product_param_.num_output_ = n;
  ip.inner_product_param_.bias_term_ = true;
  ip.inner_product_param_.axis_ = 1;
  ip.blobs_ = {caffe::MakeBlob({n, 3}, std::vector<float>(static_cast<size_t>(3 * n), 0.f)),
               caffe::MakeBlob({n}, biases)};
  return caffe::WriteNetRecord(
      caffe::MakeNet("scores", {caffe::MakeInputLayer("data", "data", {1, 3, 8, 8}), pool, ip}),
      caffe::BlobEncoding{});
}

TEST(LivenessNetworks, OneFrameUsesTheNetworksWhenTheMouthNetworkIsLoaded) {
  liveness live;
  const cv::Mat bgr = geometry_test::Texture(240, 320, 3, 5);
  const std::string mouth = ScoreNetRecord({0.75f, 0.25f});
  ASSERT_TRUE(live.init_mouth_caffe_model(mouth.data(), static_cast<int>(mouth.size())));
  EXPECT_TRUE(live.cnn_loaded());
  EXPECT_EQ(live.mouth_cnn()->box_enlarge_ratio(), 2.0f);
  double out[6];
  ASSERT_TRUE(live.checkOneFrame(Face72(), bgr, Pose(0, 0), out));
  // The eyes from the (placeholder) linear models on the image as given.
  const double want[6] = {1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3, 0.75, 0.25};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], want[i], 1e-7) << i;

  const std::string eye = ScoreNetRecord({0.875f, 0.125f, 0.f});
  ASSERT_TRUE(live.init_eye_caffe_model(eye.data(), static_cast<int>(eye.size())));
  ASSERT_TRUE(live.checkOneFrame(Face72(), bgr, Pose(0, 0), out));
  const double with_eyes[6] = {0.875, 0.125, 0.875, 0.125, 0.75, 0.25};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], with_eyes[i]) << i;

  // A second network for a filled slot is not taken.
  const std::string other = ScoreNetRecord({0.5f, 0.5f});
  FaceLiveness* first = live.eye_cnn();
  EXPECT_TRUE(live.init_eye_caffe_model(other.data(), static_cast<int>(other.size())));
  EXPECT_EQ(live.eye_cnn(), first);

  // The window never uses the networks.
  const cv::Mat grey = geometry_test::Texture(240, 320, 1, 5);
  ASSERT_TRUE(live.addOneFrame(Face72(), grey, Pose(0, 0)));
  EXPECT_EQ(live.left_eye_states().back(), 0);
}

TEST(LivenessNetworks, NetworkScoresAreBoundedToThreeAndMissingOnesAreZero) {
  liveness live;
  const std::string five = ScoreNetRecord({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  ASSERT_TRUE(live.init_eye_caffe_model(five.data(), static_cast<int>(five.size())));
  const cv::Mat bgr = geometry_test::Texture(120, 160, 3, 9);
  const std::vector<cv::Point2f> corners = {{60.f, 60.f}, {90.f, 62.f}};
  double p[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(live.blinkDetection(live.left_eye_model(), bgr, corners, p));
  EXPECT_NEAR(p[0], 0.1, 1e-7);
  EXPECT_NEAR(p[2], 0.3, 1e-7);
  EXPECT_EQ(p[3], -1.0);  // never written past three
  // A grey image does not fit the colour network: no scores, all three 0.
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  ASSERT_TRUE(live.blinkDetection(live.left_eye_model(), grey, corners, p));
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], 0.0);
  EXPECT_EQ(p[2], 0.0);
}

TEST(LivenessNetworks, ANetworkThatDoesNotLoadIsNotKept) {
  liveness live;
  const std::string missing = testing::TempDir() + "liveness_test_missing_eye.model";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(live.init_eye_caffe_model(missing.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "modefile [" + missing + "] decrypted failed\n");
  EXPECT_EQ(live.eye_cnn(), nullptr);
  EXPECT_FALSE(live.cnn_loaded());
  EXPECT_FALSE(live.init_mouth_caffe_model(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(live.init_mouth_caffe_model(nullptr, 100));
  EXPECT_FALSE(live.cnn_loaded());
  // Without a mouth network the frame's probabilities come from the
  // linear models on the normalised face.
  double out[6];
  EXPECT_TRUE(live.checkOneFrame(Face72(), geometry_test::Texture(240, 320, 1, 2), Pose(0, 0), out));
  EXPECT_FALSE(live.checkOneFrame(Face72(), geometry_test::Texture(240, 320, 1, 2), Pose(0, 0),
                                  nullptr));
}

}  // namespace
