// The wall clock of the bridge and the capture flows (seconds since
// 1970-01-01 00:00 UTC, with fraction), behind an interface so that tests
// script time instead of sleeping. Code reads the process-wide current clock
// through CurrentClock(); tests install a ManualClock with ScopedClock.
#ifndef VYZEL_PLATFORM_CLOCK_HPP_
#define VYZEL_PLATFORM_CLOCK_HPP_

#include <atomic>

namespace vyzel {
namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the Unix epoch.
  virtual double Now() const = 0;
};

// The system's real-time clock.
class SystemClock final : public Clock {
 public:
  double Now() const override;
};

// A clock that moves only when told to; safe to read from other threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0) : now_(start) {}
  double Now() const override { return now_.load(); }
  void Set(double seconds) { now_.store(seconds); }
  void Advance(double seconds);

 private:
  std::atomic<double> now_;
};

// The process-wide clock: the system clock unless a ScopedClock is alive.
const Clock& CurrentClock();
// Milliseconds since the epoch on the current clock, with fraction.
double NowMs();

class ScopedClock {
 public:
  explicit ScopedClock(const Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_CLOCK_HPP_
