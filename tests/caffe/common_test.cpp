#include "caffe/common.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace caffe {
namespace {

TEST(LogMessage, NothingIsWrittenWhileDisabled) {
  vyzel::test::LogCapture capture(/*enable=*/false);
  int start = -1;
  CHECK_GE(start, 0);
  LOG(FATAL) << "still running";
  EXPECT_EQ(capture.text(), "");
}

TEST(LogMessage, FailedComparisonWritesConditionText) {
  vyzel::test::LogCapture capture;
  int start = -1;
  CHECK_GE(start, 0);
  EXPECT_EQ(capture.text(), "[ERROR]\t(start) >= (0)\n");
}

TEST(LogMessage, MessagePiecesFollowTheConditionWithoutSeparator) {
  vyzel::test::LogCapture capture;
  int n = 3;
  CHECK_EQ(n, 4) << "n is " << n;
  CHECK(n == 3) << "not written";
  EXPECT_EQ(capture.text(), "[ERROR]\t(n) == (4)n is 3\n");
}

TEST(LogMessage, SwitchIsReadWhenEachLineStarts) {
  vyzel::test::LogCapture capture(/*enable=*/false);
  LOG(INFO) << "dropped";
  LogMessage::enable = true;
  LOG(WARNING) << "kept";
  EXPECT_EQ(capture.text(), "[WARNING]\tkept\n");
}

TEST(LogMessage, EnsureReportsTheOutcome) {
  vyzel::test::LogCapture capture;
  size_t size = 0;
  int end = -1;
  // The language's own comparison: -1 converts to the largest size.
  EXPECT_FALSE(ENSURE_LT(end, size, ""));
  EXPECT_TRUE(ENSURE_GE(end, -1, "never"));
  EXPECT_EQ(capture.text(), "[ERROR]\t(end) < (size)\n");
}

TEST(Context, IsOneCpuObject) {
  Caffe& a = Caffe::Get();
  Caffe& b = Caffe::Get();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(Caffe::mode(), Caffe::CPU);
  EXPECT_TRUE(Caffe::root_solver());
}

TEST(Context, DeviceEntryPointsWriteTheFatalLine) {
  vyzel::test::LogCapture capture;
  EXPECT_FALSE(Caffe::CheckDevice(0));
  EXPECT_EQ(Caffe::FindDevice(0), -1);
  EXPECT_EQ(capture.text(),
            "[FATAL]\tCannot use GPU in CPU-only Caffe: check mode.\n"
            "[FATAL]\tCannot use GPU in CPU-only Caffe: check mode.\n");
}

TEST(Context, SeedRandomGenerator) {
  Caffe::set_random_seed(5489u);
  const unsigned first = (*Caffe::rng_stream().generator())();
  // The first output of mt19937 with its default seed.
  EXPECT_EQ(first, 3499211612u);
}

}  // namespace
}  // namespace caffe
