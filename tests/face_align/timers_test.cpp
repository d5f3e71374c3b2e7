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

using geometry_test::CapturePerf;
using geometry_test::HasPerfPair;

// Each block collects the log of one operation and looks for its begin and end lines by name and
// label, so a timer with a wrong name or label fails even though the operation itself works.
TEST(Timers, EachOperationWritesItsOwnPair) {
  const std::string pose = CapturePerf([] {
    HeadPose p;
    EstimateHeadPose(cv::Mat_<float>(14, 1, 1.0f), p);
  });
  EXPECT_TRUE(HasPerfPair(pose, "EstimateHeadPose", "OLD")) << pose;

  const std::string compute = CapturePerf([] {
    const cv::Mat image = geometry_test::Texture(64, 64, 1, 1);
    const ShapeVec shape = geometry_test::ShapeOf({{20, 20}, {40, 40}});
    cv::Mat mask(1, 2, CV_16U, cv::Scalar(1)), out;
    descriptor::desc.Compute(image, shape, shape, mask, out);
  });
  for (const char* name : {"Compute", "sift", "initImg", "descr_hist"}) {
    // Compute runs the three inner steps, and their timers must all carry the same label as the
    // outer one.
    EXPECT_TRUE(HasPerfPair(compute, name, "descriptor OLD")) << name << "\n" << compute;
  }
  // Nested timers are indented under Compute.
  EXPECT_NE(compute.find("--perf--   sift { descriptor OLD"), std::string::npos);
  // Every nesting level adds two spaces: sift lies one level below Compute, and initImg lies one
  // below sift.
  EXPECT_NE(compute.find("--perf--     initImg { descriptor OLD"), std::string::npos);

  const std::string whole = CapturePerf([] {
    SIFT_Desc d;
    cv::Mat out;
    d.SIFT_descriptor(geometry_test::Texture(40, 40, 1, 2), geometry_test::ShapeOf({{20, 20}}),
                      geometry_test::ShapeOf({{0, 0}}), out);
    d.compute(geometry_test::Texture(40, 40, 1, 2));
  });
  // Called directly on a SIFT_Desc, the same initImg step is logged with the plain label.
  for (const char* name : {"SIFT_descriptor", "initImg", "compute"}) {
    EXPECT_TRUE(HasPerfPair(whole, name, "OLD")) << name << "\n" << whole;
  }

  const std::string score = CapturePerf([] {
    FaceScoreModel::scoring(geometry_test::Texture(128, 128, 3, 3), std::vector<cv::Point2f>(72, cv::Point2f(60, 60)));
  });
  EXPECT_TRUE(HasPerfPair(score, "scoring", "score OLD")) << score;
  // A depth of 0 shows that every timer started above has also been closed; otherwise later lines
  // would be indented too far.
  EXPECT_EQ(AutoTimerPrint::stackn(), 0);
}

}  // namespace
