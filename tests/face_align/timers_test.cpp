// The timed operations write their "--perf--" lines under their own names
// and labels while the performance log is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptor.hpp"
#include "face_score.hpp"
#include "geometry_fixtures.hpp"
#include "head_pose.hpp"

namespace {

std::string RunTimed(void (*work)()) {
  init_perf_log(1);
  testing::internal::CaptureStderr();
  work();
  const std::string text = testing::internal::GetCapturedStderr();
  init_perf_log(0);
  return text;
}

bool HasPair(const std::string& text, const std::string& name, const std::string& label) {
  return text.find("--perf-- ") != std::string::npos &&
         text.find(name + " { " + label + "\n") != std::string::npos &&
         text.find(name + " } ") != std::string::npos &&
         text.find(" ms " + label + "\n") != std::string::npos;
}

TEST(Timers, EachOperationWritesItsOwnPair) {
  const std::string pose = RunTimed([] {
    HeadPose p;
    EstimateHeadPose(cv::Mat_<float>(14, 1, 1.0f), p);
  });
  EXPECT_TRUE(HasPair(pose, "EstimateHeadPose", "OLD")) << pose;

  const std::string compute = RunTimed([] {
    const cv::Mat image = geometry_test::Texture(64, 64, 1, 1);
    const ShapeVec shape = geometry_test::ShapeOf({{20, 20}, {40, 40}});
    cv::Mat mask(1, 2, CV_16U, cv::Scalar(1)), out;
    descriptor::desc.Compute(image, shape, shape, mask, out);
  });
  for (const char* name : {"Compute", "sift", "initImg", "descr_hist"}) {
    EXPECT_TRUE(HasPair(compute, name, "descriptor OLD")) << name << "\n" << compute;
  }
  // Nested timers are indented under Compute.
  EXPECT_NE(compute.find("--perf--   sift { descriptor OLD"), std::string::npos);
  EXPECT_NE(compute.find("--perf--     initImg { descriptor OLD"), std::string::npos);

  const std::string whole = RunTimed([] {
    SIFT_Desc d;
    cv::Mat out;
    d.SIFT_descriptor(geometry_test::Texture(40, 40, 1, 2), geometry_test::ShapeOf({{20, 20}}),
                      geometry_test::ShapeOf({{0, 0}}), out);
    d.compute(geometry_test::Texture(40, 40, 1, 2));
  });
  for (const char* name : {"SIFT_descriptor", "initImg", "compute"}) {
    EXPECT_TRUE(HasPair(whole, name, "OLD")) << name << "\n" << whole;
  }

  const std::string score = RunTimed([] {
    FaceScoreModel::scoring(geometry_test::Texture(128, 128, 3, 3), std::vector<cv::Point2f>(72, cv::Point2f(60, 60)));
  });
  EXPECT_TRUE(HasPair(score, "scoring", "score OLD")) << score;
  EXPECT_EQ(AutoTimerPrint::stackn(), 0);
}

}  // namespace
