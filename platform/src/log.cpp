/*
 * Formats messages and hands each one either to the installed capture object or, when there is
 * none, to stderr behind a prefix with time, program, process and thread. Log and LogText both end
 * in Write, which makes that choice from one atomic pointer. A capture installs itself when
 * constructed and puts back the pointer it replaced when destroyed, so nested captures have to end
 * in reverse order of their creation.
 */
#include "platform/log.hpp"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/time.h>

#include "utils/logging.hpp"

namespace vyzel {
namespace platform {
namespace {

// The installed capture; changed only by ScopedLogCapture, read by Log.
std::atomic<ScopedLogCapture*> g_capture{nullptr};

const char* ProgramName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "vyzel";
}

void Write(const std::string& message) {
  // A captured message is stored as passed, without prefix or added newline, which is what lets
  // saw compare whole strings.
  if (ScopedLogCapture* capture = g_capture.load()) {
    capture->Add(message);
    return;
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  localtime_r(&tv.tv_sec, &local);
  char when[40];
  std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
  const long tid = static_cast<long>(syscall(SYS_gettid));
  std::string line;
  line.reserve(message.size() + 64);
  char head[128];
  std::snprintf(head, sizeof(head), "%s.%03d %s[%d:%ld] ", when,
                static_cast<int>(tv.tv_usec / 1000), ProgramName(),
                static_cast<int>(getpid()), tid);
  line += head;
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  // The line is complete before the lock is taken, so the mutex is held just for the write and the
  // flush.
  std::lock_guard<std::mutex> lock(mutex_for_log());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void Log(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list again;
  // vsnprintf uses up the list it is given, so the second pass needs a copy made before the first.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string message;
  if (n > 0) {
    // The extra byte takes the terminating null: "abc" gives n = 3, a buffer of 4 and a final size
    // of 3.
    message.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&message[0], message.size(), format, again);
    message.resize(static_cast<size_t>(n));
  }
  va_end(again);
  // A formatting error (negative n) drops the message, while an empty result is still written.
  if (n >= 0) Write(message);
}

void LogText(const std::string& message) { Write(message); }

ScopedLogCapture::ScopedLogCapture() : previous_(g_capture.exchange(this)) {}

ScopedLogCapture::~ScopedLogCapture() { g_capture.store(previous_); }

std::vector<std::string> ScopedLogCapture::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool ScopedLogCapture::saw(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& m : messages_) {
    if (m == text) return true;
  }
  return false;
}

void ScopedLogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

void ScopedLogCapture::Add(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(message);
}

}  // namespace platform
}  // namespace vyzel
