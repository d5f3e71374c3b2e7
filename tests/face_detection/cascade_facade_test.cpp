/*
 * Checks the layer that turns cascade detector faces into cv::RotatedRect and the faceDetect call
 * built on it. One test feeds hand-made corner lists straight to the conversion; the others run
 * whole images through detection with either a small test model or the built-in tables. Together
 * they fix which edge becomes the width, how an old result list is treated, and how the image
 * memory is read.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "cascade_facade.hpp"
#include "cascade_fixtures.hpp"
#include "utils/logging.hpp"

namespace {

using cascade_test::BlockImage;
using cascade_test::TableOf;
using vyzel::test::BrightSquareModel;

TEST(CascadeFacade, CornersBecomeCentreLeftEdgeAndBottomEdge) {
  // The corners are x, y pairs in the order top left, bottom left, bottom right, top right,
  // followed by view, angle and score. The sides are plain coordinate differences, 50 - 10 = 40,
  // without the extra pixel of an inclusive box.
  FDFace face = {{10, 10, 10, 50, 50, 50, 50, 10}, 1, 30, 99};
  const cv::RotatedRect r = cascadeFaceToRect(face);
  EXPECT_FLOAT_EQ(r.center.x, 30.0f);
  EXPECT_FLOAT_EQ(r.center.y, 30.0f);
  EXPECT_FLOAT_EQ(r.size.width, 40.0f);
  EXPECT_FLOAT_EQ(r.size.height, 40.0f);
  EXPECT_FLOAT_EQ(r.angle, 30.0f);
  // The width follows the left edge (corner 0 to 1), the height the bottom
  // edge (1 to 2): a 41 x 21 box is 20 wide and 40 high.
  FDFace wide = {{0, 0, 0, 20, 40, 20, 40, 0}, 1, 0, 0};
  const cv::RotatedRect w = cascadeFaceToRect(wide);
  EXPECT_FLOAT_EQ(w.size.width, 20.0f);
  EXPECT_FLOAT_EQ(w.size.height, 40.0f);
  EXPECT_FLOAT_EQ(w.center.x, 20.0f);
  EXPECT_FLOAT_EQ(w.center.y, 10.0f);
  // Quarter sums need not be whole; roots are truncated integers.
  FDFace odd = {{1, 2, 4, 6, 9, 9, 7, 4}, 1, -30, 0};
  // Both coordinate sums are 21, so the centre is 21 / 4 = 5.25 each way.
  const cv::RotatedRect o = cascadeFaceToRect(odd);
  EXPECT_FLOAT_EQ(o.center.x, 5.25f);
  EXPECT_FLOAT_EQ(o.center.y, 5.25f);
  EXPECT_FLOAT_EQ(o.size.width, 5.0f);   // sqrt(9 + 16)
  EXPECT_FLOAT_EQ(o.size.height, 5.0f);  // sqrt(25 + 9) = 5.83
  // 50000 squared is 2.5e9, more than a 32-bit int can hold, so the edge length has to be computed
  // in a wider type.
  FDFace far = {{0, 0, 0, 50000, 50000, 50000, 50000, 0}, 1, 0, 0};
  EXPECT_FLOAT_EQ(cascadeFaceToRect(far).size.width, 50000.0f);
}

TEST(CascadeFacade, DetectsThroughTheAdapter) {
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat image = BlockImage(128, 128, {cv::Rect(40, 36, 42, 44)});
  // The list starts with three entries to show that detection replaces its content instead of
  // appending.
  std::vector<cv::RotatedRect> faces(3);
  faceDetect(image, faces, 40, table.get());
  // The cascade face (40, 38) .. (78, 76).
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_FLOAT_EQ(faces[0].center.x, 59.0f);
  EXPECT_FLOAT_EQ(faces[0].center.y, 57.0f);
  EXPECT_FLOAT_EQ(faces[0].size.width, 38.0f);
  EXPECT_FLOAT_EQ(faces[0].size.height, 38.0f);
  EXPECT_FLOAT_EQ(faces[0].angle, 0.0f);
}

TEST(CascadeFacade, EmptyImageLeavesTheListOthersClearIt) {
  const std::vector<cv::RotatedRect> before = {cv::RotatedRect(cv::Point2f(1, 2), cv::Size2f(3, 4), 5)};
  std::vector<cv::RotatedRect> faces = before;
  // An image without pixels returns before the list is cleared, so the caller's earlier faces
  // survive.
  faceDetect(cv::Mat(), faces, 30);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_FLOAT_EQ(faces[0].center.x, 1.0f);
  // Pixels but no face, refused kinds and sizes: an empty list.
  const cv::Mat cases[] = {cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(9)), cv::Mat(64, 64, CV_8UC1, cv::Scalar(9)),
                           cv::Mat(64, 64, CV_8UC4, cv::Scalar::all(9)), cv::Mat(20, 64, CV_8UC3, cv::Scalar::all(9)),
                           cv::Mat(64, 64, CV_16UC3, cv::Scalar::all(9))};
  for (const cv::Mat& image : cases) {
    faces = before;
    faceDetect(image, faces, 30);
    EXPECT_TRUE(faces.empty()) << image.rows << "x" << image.cols << " type " << image.type();
  }
}

TEST(CascadeFacade, ReadsARegionOfInterestThroughItsRowStep) {
  auto table = TableOf({BrightSquareModel()});
  const cv::Mat big = BlockImage(100, 140, {cv::Rect(50, 38, 21, 22)});
  const cv::Mat roi = big(cv::Rect(30, 20, 64, 64));  // row step 420 bytes, not 192
  std::vector<cv::RotatedRect> faces;
  // Taking 64 x 3 = 192 bytes as the row length would shift each row against the one above and
  // destroy the block.
  faceDetect(roi, faces, 20, table.get());
  ASSERT_EQ(faces.size(), 1u);
  // Block at (20, 18) of the region: face corners (20, 19) .. (39, 38).
  EXPECT_FLOAT_EQ(faces[0].center.x, 29.5f);
  // Centre of the corner pairs: (20 + 39) / 2 = 29.5 and (19 + 38) / 2 = 28.5.
  EXPECT_FLOAT_EQ(faces[0].center.y, 28.5f);
}

TEST(CascadeFacade, StockModelsRunWithTheTimerOn) {
  // The switch is global to the process, so it is turned off again below to keep timer lines out
  // of the tests that follow.
  LogConfigure::conf()[LogConfigure::kPerformance] = true;
  cv::Mat image(96, 128, CV_8UC3);
  cv::randu(image, 0, 256);
  std::vector<cv::RotatedRect> faces(2);
  testing::internal::CaptureStderr();
  faceDetect(image, faces, 30);
  const std::string err = testing::internal::GetCapturedStderr();
  LogConfigure::conf()[LogConfigure::kPerformance] = false;
  EXPECT_TRUE(faces.empty());  // the placeholder tables reject every window
  EXPECT_NE(err.find("--perf--"), std::string::npos);
  EXPECT_NE(err.find("faceDetect"), std::string::npos);
  EXPECT_NE(err.find("BOOST"), std::string::npos);
}

}  // namespace
