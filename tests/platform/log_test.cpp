#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vyzel {
namespace platform {
namespace {

TEST(Log, CaptureTakesMessagesVerbatim) {
  ScopedLogCapture capture;
  Log("not exist recognizeModel type:%d", 2);
  LogText("请设置识别模型类型");
  Log("Error getting bitmap pixel data\n");
  LogText("100%d");  // no formatting
  Log(nullptr);
  const std::vector<std::string> expected = {"not exist recognizeModel type:2",
                                             "请设置识别模型类型",
                                             "Error getting bitmap pixel data\n", "100%d"};
  EXPECT_EQ(capture.messages(), expected);
  EXPECT_TRUE(capture.saw("请设置识别模型类型"));
  EXPECT_FALSE(capture.saw("请设置识别模型"));
  capture.clear();
  EXPECT_TRUE(capture.messages().empty());
}

TEST(Log, CapturesNest) {
  ScopedLogCapture outer;
  {
    ScopedLogCapture inner;
    LogText("inner");
    EXPECT_EQ(inner.messages().size(), 1u);
  }
  LogText("outer");
  EXPECT_EQ(outer.messages(), std::vector<std::string>{"outer"});
}

TEST(Log, WritesOneStampedLinePerMessageToStandardError) {
  testing::internal::CaptureStderr();
  LogText("特征数据为空");
  Log("detect no face\n");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ \[]+\[\d+:\d+\] 特征数据为空\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ \[]+\[\d+:\d+\] detect no face\n)");
  EXPECT_TRUE(std::regex_match(err, line)) << err;
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
