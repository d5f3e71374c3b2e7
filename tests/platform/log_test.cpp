/*
 * Checks that a scoped capture receives messages unchanged and that, without one, each message
 * goes to standard error as a line with time, program, process and thread.
 */
#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vyzel {
namespace platform {
namespace {

TEST(Log, CaptureTakesMessagesVerbatim) {
  ScopedLogCapture capture;
  Log("not exist recognizeModel type:%d", 2);
  LogText("请设置识别模型类型");
  Log("Error getting bitmap pixel data\n");
  LogText("100%d");  // no formatting
  // A null format adds no message, so five calls leave four entries.
  Log(nullptr);
  const std::vector<std::string> expected = {"not exist recognizeModel type:2",
                                             "请设置识别模型类型",
                                             "Error getting bitmap pixel data\n", "100%d"};
  EXPECT_EQ(capture.messages(), expected);
  EXPECT_TRUE(capture.saw("请设置识别模型类型"));
  // The text is only the beginning of a captured message; saw() wants the whole of it.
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
  // The inner capture took its message alone, and its end put the outer one back in charge.
  EXPECT_EQ(outer.messages(), std::vector<std::string>{"outer"});
}

// "YYYY-MM-DD hh:mm:ss.mmm <program>[<pid>:<tid>] <message>"
bool IsStampedLine(const std::string& line, const std::string& message) {
  const std::string digits = "0123456789";
  // A d stands for any digit and other characters must match as they are; the stamp is 24
  // characters with its final space.
  const char* shape = "dddd-dd-dd dd:dd:dd.ddd ";
  if (line.size() < 24) return false;
  for (size_t i = 0; i < 24; ++i) {
    const bool digit = digits.find(line[i]) != std::string::npos;
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  // A find that starts from npos returns npos again, so the three searches can be checked together
  // afterwards. An open bracket at 24 would mean an empty program name.
  const size_t open = line.find('[', 24);
  const size_t colon = line.find(':', open);
  const size_t close = line.find("] ", colon);
  if (open == std::string::npos || open == 24 || colon == std::string::npos ||
      close == std::string::npos) {
    return false;
  }
  const std::string pid = line.substr(open + 1, colon - open - 1);
  const std::string tid = line.substr(colon + 1, close - colon - 1);
  if (pid.empty() || tid.empty() || pid.find_first_not_of(digits) != std::string::npos ||
      tid.find_first_not_of(digits) != std::string::npos) {
    return false;
  }
  // Compares all the rest of the line, so extra text or a leftover newline fails.
  return line.substr(close + 2) == message;
}

TEST(Log, WritesOneStampedLinePerMessageToStandardError) {
  // Standard error is held back from here until GetCapturedStderr returns it.
  testing::internal::CaptureStderr();
  LogText("特征数据为空");
  Log("detect no face\n");
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t first_end = err.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_TRUE(IsStampedLine(err.substr(0, first_end), "特征数据为空")) << err;
  ASSERT_EQ(err.back(), '\n');
  // The message's own newline ends the line; none is added.
  EXPECT_TRUE(IsStampedLine(err.substr(first_end + 1, err.size() - first_end - 2),
                            "detect no face"))
      << err;
  EXPECT_EQ(err.find("\n\n"), std::string::npos);
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
