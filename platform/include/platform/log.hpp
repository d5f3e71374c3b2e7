// The platform's system log: one line per message on standard error, in the
// form "<local date and time with ms> <program>[<pid>:<thread>] <message>",
// a newline added unless the message ends with one. Messages are UTF-8 and
// written verbatim (the bridge's texts include Chinese). Lines are written
// whole under the process-wide log mutex, so they never interleave with the
// engine's lines.
//
// Tests capture messages with ScopedLogCapture instead of reading standard
// error: while one is alive, every message goes to it (exactly as formatted,
// trailing newline included) and nothing is written.
#ifndef VYZEL_PLATFORM_LOG_HPP_
#define VYZEL_PLATFORM_LOG_HPP_

#include <mutex>
#include <string>
#include <vector>

namespace vyzel {
namespace platform {

// printf-style formatting; a null format writes nothing.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The message as it stands (no format directives are read).
void LogText(const std::string& message);

class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  // The messages so far, in order.
  std::vector<std::string> messages() const;
  // True when some message equals text exactly.
  bool saw(const std::string& text) const;
  void clear();

  // Called by the log while this capture is installed.
  void Add(const std::string& message);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  ScopedLogCapture* previous_;
};

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_LOG_HPP_
