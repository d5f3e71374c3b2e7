// A monotonic clock that a test moves by hand, so that time-dependent code
// is driven without sleeping. Copies share one reading; reads and moves may
// come from different threads.
#ifndef VYZEL_TESTS_SUPPORT_SCRIPTED_CLOCK_HPP_
#define VYZEL_TESTS_SUPPORT_SCRIPTED_CLOCK_HPP_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vyzel {
namespace test {

class ScriptedClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Starts at an arbitrary non-zero reading, one hour past the epoch of the
  // steady clock.
  ScriptedClock() : ns_(std::make_shared<std::atomic<int64_t>>(3600LL * 1000000000LL)) {}

  TimePoint now() const { return TimePoint(std::chrono::nanoseconds(ns_->load())); }
  // Moves the reading; a negative step turns the clock back.
  void advance_ms(double ms) { ns_->fetch_add(static_cast<int64_t>(ms * 1e6)); }
  void advance_ns(int64_t ns) { ns_->fetch_add(ns); }

  // A clock function reading this clock, for code that takes one.
  std::function<TimePoint()> fn() const {
    auto ns = ns_;
    return [ns] { return TimePoint(std::chrono::nanoseconds(ns->load())); };
  }

 private:
  std::shared_ptr<std::atomic<int64_t>> ns_;
};

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_SCRIPTED_CLOCK_HPP_
