// The library's own diagnostic output, apart from the engine's check lines:
// five process-wide switches (all off at start), one process-wide log mutex,
// the scope timer AutoTimerPrint ("--perf--" lines on standard error) and the
// common form of the "--data--" lines on standard output.
//
// Every line is written whole under the log mutex, so lines of different
// threads never interleave. The switches are read without the lock; with the
// performance switch off a timer costs two switch tests and nothing else.
#ifndef VYZEL_UTILS_LOGGING_HPP_
#define VYZEL_UTILS_LOGGING_HPP_

#include <atomic>
#include <cstdint>
#include <mutex>

// Holder of the five log switches.
class LogConfigure {
 public:
  enum Switch {
    kPerformance = 0,  // every AutoTimerPrint line
    kValue = 1,        // the "--data--" lines
    kBaseInfo = 2,     // the tracked-face base-information record lines
    kQuality = 3,      // the quality record lines
    kLiveness = 4,     // the liveness record lines
    kSwitchCount = 5
  };

  // The five switches, indexed by Switch.
  static std::atomic<bool>* conf() { return logconf_; }
  static bool on(int which) {
    return which >= 0 && which < kSwitchCount &&
           logconf_[which].load(std::memory_order_relaxed);
  }

 private:
  // Constant-initialised and trivially destructible: usable at any time,
  // static initialisation and destruction included.
  static std::atomic<bool> logconf_[kSwitchCount];
};

// Holder of the process-wide log mutex. The mutex lives in storage that is
// never destroyed, so lines written from static destructors stay safe.
class LogLightMutex {
 public:
  static std::mutex& m();
};

// Exported switches: each sets its switch to (v != 0).
void init_perf_log(int v);
void init_value_log(int v);
void init_baseinfo_log(int v);
void init_quality_log(int v);
void init_liveness_log(int v);

// The log mutex, for code that writes its own lines under the same lock.
std::mutex& mutex_for_log();

// A scoped timer: an opening line when constructed and a closing line with
// the elapsed milliseconds when destroyed, each only while the performance
// switch is on at that moment. The strings are the caller's compile-time
// strings and are not copied; a null pointer stands for the empty string.
class AutoTimerPrint {
 public:
  AutoTimerPrint(const char* tag, const char* name, const char* label, int line)
      : tag_(tag ? tag : ""), name_(name ? name : ""), label_(label ? label : ""),
        line_(line) {
    if (LogConfigure::on(LogConfigure::kPerformance)) Open();
  }
  ~AutoTimerPrint() {
    if (LogConfigure::on(LogConfigure::kPerformance)) Close();
  }
  AutoTimerPrint(const AutoTimerPrint&) = delete;
  AutoTimerPrint& operator=(const AutoTimerPrint&) = delete;

  // The process-wide nesting depth, shared by all threads; changed only
  // under the log mutex.
  static int32_t& stackn();
  // 2 * depth spaces, capped at 16 (a depth of 8 or more, or a negative one
  // seen as unsigned, gives 16).
  static const char* spaces(unsigned depth);

  int line() const { return line_; }

 private:
  void Open();
  void Close();

  int64_t start_ = 0;  // steady clock, ns; 0 unless the opening line was written
  int64_t end_ = 0;    // steady clock, ns; 0 before the closing line
  const char* tag_;
  const char* name_;
  const char* label_;
  int line_;
};

// Writes one "--data--" line to standard output under the log mutex:
// "<epoch ms> [<thread handle, unsigned decimal>] --data-- " and then the
// caller's printf text (which ends with its own newline). Not gated: the
// caller tests its switch first (VZ_DATA_LOG does that for switch 1).
void vz_data_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A "--data--" line gated by the value switch; the arguments are not
// evaluated while it is off.
#define VZ_DATA_LOG(...)                                     \
  do {                                                       \
    if (::LogConfigure::on(::LogConfigure::kValue)) {        \
      ::vz_data_log(__VA_ARGS__);                            \
    }                                                        \
  } while (0)

namespace vyzel {
namespace logclock {

// Milliseconds since the Unix epoch: the system clock's microseconds / 1000.
int64_t EpochMs();
// The steady clock in nanoseconds.
int64_t SteadyNs();
// The calling thread's handle as a number (pthread_self on POSIX).
unsigned long ThreadHandle();

// Test hook: replaces the two clocks (microseconds since the epoch and
// steady nanoseconds); a null pointer restores the real clock.
using ClockFn = int64_t (*)();
void SetClocksForTesting(ClockFn epoch_us, ClockFn steady_ns);

}  // namespace logclock
}  // namespace vyzel

#endif  // VYZEL_UTILS_LOGGING_HPP_
