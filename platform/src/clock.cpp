#include "platform/clock.hpp"

#include <chrono>

namespace vyzel {
namespace platform {
namespace {

const SystemClock g_system_clock;
std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

double SystemClock::Now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void ManualClock::Advance(double seconds) {
  double old = now_.load();
  while (!now_.compare_exchange_weak(old, old + seconds)) {
  }
}

const Clock& CurrentClock() {
  const Clock* c = g_clock.load();
  return c ? *c : g_system_clock;
}

double NowMs() { return CurrentClock().Now() * 1000.0; }

ScopedClock::ScopedClock(const Clock& clock) : previous_(g_clock.exchange(&clock)) {}
ScopedClock::~ScopedClock() { g_clock.store(previous_); }

}  // namespace platform
}  // namespace vyzel
