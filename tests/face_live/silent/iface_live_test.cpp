// The host's silent-liveness calls on the process-wide pools: ids, filling
// once, the kinds' ratios, the index, the C forms, and the dispatch to each
// kind's scoring.
//
// The pools live as long as the process and cannot be emptied for good, so
// each pool belongs to one test here: the visible-light pool to
// VisiblePoolFillsOnce, the near-infrared and depth pools to
// NearInfraredAndDepthPools. Nothing else in this program fills them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "iface-live.hpp"
#include "liveness_models.hpp"
#include "model_kit.hpp"
#include "silent_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace {

using silent_test::FaceInts;

// An enciphered kit liveness net in `folder`, as the bundle holds it.
std::string SealedNet(const vyzel::test::TempFolder& folder, const std::string& kit_file) {
  std::string sealed, error;
  EXPECT_TRUE(
      vyzel::kit::Encipher(vyzel::kit::TheKit().Find(kit_file)->plain(), "", &sealed, &error))
      << error;
  return folder.Write("liveness.model", sealed);
}

bool CanEncipher() { return !vyzel::kit::DefaultEncryptTables().empty(); }

TEST(SilentLivenessIds, OtherTypesAreRefused) {
  for (int type : {-1, 3, 100}) {
    SCOPED_TRACE(type);
    testing::internal::CaptureStderr();
    EXPECT_EQ(livenessSilentInit(type, "unused"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid live id\n");
    EXPECT_EQ(livenessSilentPool(type), nullptr);
    cv::Mat img(100, 100, CV_8UC3, cv::Scalar::all(9));
    std::vector<int> face = FaceInts({50.f, 50.f});
    float score = -9.f;
    EXPECT_EQ(livenessSilentPredict(type, img.data, 100, 100, CV_8UC3, face.data(), 72, &score),
              -3);
    EXPECT_EQ(livenessSilentPredictAt(type, 0, img.data, img.total() * 3, 100, 100, CV_8UC3,
                                      face.data(), face.size(), 72, score),
              -3);
    EXPECT_EQ(score, -9.f);
  }
  EXPECT_EQ(livenessSilentPool(kLivenessNearInfrared), &gcaffe_ir_model_box);
  EXPECT_EQ(livenessSilentPool(kLivenessDepth), &gcaffe_depth_model_box);
  EXPECT_EQ(livenessSilentPool(kLivenessVisible), &gcaffe_vis_model_box);
}

TEST(SilentLivenessIds, NullScoreIsRefused) {
  cv::Mat img(100, 100, CV_8UC3, cv::Scalar::all(9));
  std::vector<int> face = FaceInts({50.f, 50.f});
  vyzel::test::LogCapture quiet;
  EXPECT_EQ(livenessSilentPredict(kLivenessVisible, img.data, 100, 100, CV_8UC3, face.data(), 72,
                                  nullptr),
            -1);
}

TEST(SilentLivenessPools, VisiblePoolFillsOnce) {
  if (!CanEncipher()) GTEST_SKIP() << "no encrypt tables in this build";
  vyzel::test::TempFolder folder;
  const std::string path = SealedNet(folder, "assets/liveness_vis_101.model");
  cv::Mat bgr(300, 300, CV_8UC3, cv::Scalar(40, 90, 200));
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  std::vector<int> face = FaceInts({150.f, 150.f});
  float score = -9.f;

  // No classifiers: a count of 0 fills nothing.
  ASSERT_TRUE(gcaffe_vis_model_box.empty());
  EXPECT_EQ(livenessSilentInitN(kLivenessVisible, 0, path.c_str()), 0);
  EXPECT_TRUE(gcaffe_vis_model_box.empty());
  EXPECT_EQ(
      livenessSilentPredict(kLivenessVisible, bgr.data, 300, 300, CV_8UC3, face.data(), 72, &score),
      -1);
  // Nor does a null path.
  {
    vyzel::test::LogCapture quiet;
    EXPECT_EQ(livenessSilentInitN(kLivenessVisible, 2, nullptr), 0);
  }
  EXPECT_TRUE(gcaffe_vis_model_box.empty());
  EXPECT_EQ(score, -9.f);

  EXPECT_EQ(livenessSilentInit(kLivenessVisible, path.c_str()), 0);
  ASSERT_EQ(gcaffe_vis_model_box.size(), 1);
  ASSERT_NE(gcaffe_vis_model_box.at(0), nullptr);
  EXPECT_TRUE(gcaffe_vis_model_box.at(0)->has_net());
  EXPECT_EQ(gcaffe_vis_model_box.at(0)->box_enlarge_ratio(), kVisBoxEnlargeRatio);

  // A filled pool keeps its one classifier.
  FaceLiveness* first = gcaffe_vis_model_box.at(0);
  EXPECT_EQ(livenessSilentInitN(kLivenessVisible, 3, path.c_str()), 0);
  EXPECT_EQ(gcaffe_vis_model_box.size(), 1);
  EXPECT_EQ(gcaffe_vis_model_box.at(0), first);

  EXPECT_EQ(
      livenessSilentPredict(kLivenessVisible, bgr.data, 300, 300, CV_8UC3, face.data(), 72, &score),
      0);
  EXPECT_EQ(score, vyzel::kit::kLivenessScore);
  score = -9.f;
  EXPECT_EQ(livenessSilentPredictAt(kLivenessVisible, 0, bgra.data, 300, 300, CV_8UC4, face.data(),
                                    72, score),
            0);
  EXPECT_EQ(score, vyzel::kit::kLivenessScore);
  score = -9.f;
  for (int index : {1, -1}) {
    EXPECT_EQ(livenessSilentPredictAt(kLivenessVisible, index, bgr.data, 300, 300, CV_8UC3,
                                      face.data(), 72, score),
              -1);
  }
  cv::Mat grey(300, 300, CV_8UC1, cv::Scalar::all(9));
  EXPECT_EQ(livenessSilentPredict(kLivenessVisible, grey.data, 300, 300, CV_8UC1, face.data(), 72,
                                  &score),
            -1);
  EXPECT_EQ(score, -9.f);
}

// The near-infrared pool from the kit's net; the depth pool from a file
// that is not there, which leaves it a classifier without a network. Each
// kind's calls reach its own scoring (its own refusal lines).
TEST(SilentLivenessPools, NearInfraredAndDepthPools) {
  if (!CanEncipher()) GTEST_SKIP() << "no encrypt tables in this build";
  vyzel::test::TempFolder folder;
  const std::string path = SealedNet(folder, "assets/liveness_nir_82-11.model");
  EXPECT_EQ(livenessSilentInitN(kLivenessNearInfrared, 2, path.c_str()), 0);
  const std::string missing = folder.At("missing.model");
  testing::internal::CaptureStdout();
  EXPECT_EQ(livenessSilentInit(kLivenessDepth, missing.c_str()), 0);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("modefile [" + missing + "] decrypted failed\n"),
      std::string::npos);
  ASSERT_EQ(gcaffe_ir_model_box.size(), 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(gcaffe_ir_model_box.at(i), nullptr);
    EXPECT_EQ(gcaffe_ir_model_box.at(i)->box_enlarge_ratio(), kIrBoxEnlargeRatio);
  }
  ASSERT_EQ(gcaffe_depth_model_box.size(), 1);
  ASSERT_NE(gcaffe_depth_model_box.at(0), nullptr);
  EXPECT_FALSE(gcaffe_depth_model_box.at(0)->has_net());
  EXPECT_EQ(gcaffe_depth_model_box.at(0)->box_enlarge_ratio(), kDepthBoxEnlargeRatio);

  std::vector<int> face = FaceInts({200.f, 200.f});
  cv::Mat grey(400, 400, CV_8UC1, cv::Scalar::all(100));
  cv::Mat depth(400, 400, CV_16UC1, cv::Scalar::all(500));
  float score = -9.f;
  for (int index : {0, 1}) {
    score = -9.f;
    EXPECT_EQ(livenessSilentPredictAt(kLivenessNearInfrared, index, grey.data, 400, 400, CV_8UC1,
                                      face.data(), 72, score),
              0);
    EXPECT_EQ(score, vyzel::kit::kLivenessScore);
  }
  score = -9.f;
  {
    silent_test::ValueLog on;
    vyzel::test::LogCapture quiet;
    testing::internal::CaptureStdout();
    EXPECT_EQ(livenessSilentPredict(kLivenessNearInfrared, depth.data, 400, 400, CV_16UC1,
                                    face.data(), 72, &score),
              -2);
    EXPECT_EQ(livenessSilentPredict(kLivenessDepth, grey.data, 400, 400, CV_8UC1, face.data(), 72,
                                    &score),
              -2);
    // A classifier without a network gives no score.
    EXPECT_EQ(livenessSilentPredict(kLivenessDepth, depth.data, 400, 400, CV_16UC1, face.data(), 72,
                                    &score),
              -1);
    EXPECT_EQ(livenessSilentPredictAt(kLivenessDepth, 1, depth.data, 400, 400, CV_16UC1,
                                      face.data(), 72, score),
              -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("--data-- img type is not CV_8UC1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("--data-- depth src format is not 16UC1 = 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("--data-- caffe_depth_model has not been initialized\n"), std::string::npos)
        << out;
  }
  EXPECT_EQ(score, -9.f);
  // The checked form against the buffer's length.
  {
    vyzel::test::LogCapture quiet;
    EXPECT_EQ(livenessSilentPredictAt(kLivenessNearInfrared, 0, grey.data, grey.total() - 1, 400,
                                      400, CV_8UC1, face.data(), face.size(), 72, score),
              -2);
  }
  EXPECT_EQ(livenessSilentPredictAt(kLivenessNearInfrared, 0, grey.data, grey.total(), 400, 400,
                                    CV_8UC1, face.data(), face.size(), 72, score),
            0);
  EXPECT_EQ(score, vyzel::kit::kLivenessScore);
}

}  // namespace
