// Captures what the engine writes to standard error while a test runs, with
// caffe::LogMessage::enable switched on (or off) for the duration.
#ifndef VYZEL_TESTS_SUPPORT_LOG_CAPTURE_HPP_
#define VYZEL_TESTS_SUPPORT_LOG_CAPTURE_HPP_

#include <string>
#include <vector>

namespace vyzel {
namespace test {

class LogCapture {
 public:
  explicit LogCapture(bool enable = true);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far; ends the capture on first call.
  const std::string& text();
  // The lines of text(), without their newlines.
  std::vector<std::string> lines();
  // Lines that start with "[" + level + "]\t".
  std::vector<std::string> lines_of(const std::string& level);

 private:
  bool was_enabled_;
  bool capturing_ = true;
  std::string text_;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_LOG_CAPTURE_HPP_
