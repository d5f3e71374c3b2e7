/*
 * Switches engine logging for the object's lifetime and collects standard error until the text is
 * first asked for. The line helpers go through text(), so they end the capture as well.
 */
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "caffe/common.hpp"

namespace vyzel {
namespace test {

LogCapture::LogCapture(bool enable) : was_enabled_(caffe::LogMessage::enable.load()) {
  caffe::LogMessage::enable = enable;
  testing::internal::CaptureStderr();
}

LogCapture::~LogCapture() {
  // Ends a capture that was never read, so that standard error is given back.
  text();
  caffe::LogMessage::enable = was_enabled_;
}

const std::string& LogCapture::text() {
  if (capturing_) {
    // The captured text can be fetched once only, so it is kept for later calls.
    text_ = testing::internal::GetCapturedStderr();
    capturing_ = false;
  }
  return text_;
}

std::vector<std::string> LogCapture::lines() {
  std::vector<std::string> out;
  std::istringstream in(text());
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<std::string> LogCapture::lines_of(const std::string& level) {
  std::vector<std::string> out;
  const std::string prefix = "[" + level + "]\t";
  for (const std::string& line : lines()) {
    // A line shorter than the prefix simply compares unequal.
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace test
}  // namespace vyzel
