#include "utils/logging.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <new>

std::atomic<bool> LogConfigure::logconf_[LogConfigure::kSwitchCount] = {};

std::mutex& LogLightMutex::m() {
  // Built on first use (thread-safe) and never destroyed, so that a line
  // written during static destruction still finds its lock.
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* const light_mutex = new (storage) std::mutex();
  return *light_mutex;
}

std::mutex& mutex_for_log() { return LogLightMutex::m(); }

void init_perf_log(int v) { LogConfigure::conf()[LogConfigure::kPerformance] = (v != 0); }
void init_value_log(int v) { LogConfigure::conf()[LogConfigure::kValue] = (v != 0); }
void init_baseinfo_log(int v) { LogConfigure::conf()[LogConfigure::kBaseInfo] = (v != 0); }
void init_quality_log(int v) { LogConfigure::conf()[LogConfigure::kQuality] = (v != 0); }
void init_liveness_log(int v) { LogConfigure::conf()[LogConfigure::kLiveness] = (v != 0); }

namespace vyzel {
namespace logclock {
namespace {

int64_t SystemMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SteadyNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<ClockFn> g_epoch_us{nullptr};
std::atomic<ClockFn> g_steady_ns{nullptr};

}  // namespace

int64_t EpochMs() {
  ClockFn fn = g_epoch_us.load(std::memory_order_acquire);
  return (fn ? fn() : SystemMicros()) / 1000;
}

int64_t SteadyNs() {
  ClockFn fn = g_steady_ns.load(std::memory_order_acquire);
  return fn ? fn() : SteadyNanos();
}

unsigned long ThreadHandle() {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(
      reinterpret_cast<void*>(pthread_self())));
}

void SetClocksForTesting(ClockFn epoch_us, ClockFn steady_ns) {
  g_epoch_us.store(epoch_us, std::memory_order_release);
  g_steady_ns.store(steady_ns, std::memory_order_release);
}

}  // namespace logclock
}  // namespace vyzel

int32_t& AutoTimerPrint::stackn() {
  static int32_t depth = 0;  // trivially destructible: fine after exit too
  return depth;
}

const char* AutoTimerPrint::spaces(unsigned depth) {
  static const char* const kIndent[9] = {
      "",         "  ",         "    ",           "      ",          "        ",
      "          ", "            ", "              ", "                "};
  return kIndent[depth < 8u ? depth : 8u];
}

namespace {

// The handle as a pointer value: hexadecimal with the "0x" prefix.
const void* HandleAsPointer() {
  return reinterpret_cast<const void*>(
      static_cast<uintptr_t>(vyzel::logclock::ThreadHandle()));
}

}  // namespace

void AutoTimerPrint::Open() {
  std::lock_guard<std::mutex> lock(LogLightMutex::m());
  start_ = vyzel::logclock::SteadyNs();
  int32_t& depth = stackn();
  const int32_t c = depth;
  // Unbalanced switch changes can drift the depth; wrap instead of overflowing.
  depth = static_cast<int32_t>(static_cast<uint32_t>(c) + 1u);
  std::cerr << vyzel::logclock::EpochMs() << " [" << HandleAsPointer() << "] " << tag_ << " "
            << spaces(static_cast<unsigned>(c)) << name_ << " { " << label_ << "\n";
  std::cerr.flush();
}

void AutoTimerPrint::Close() {
  std::lock_guard<std::mutex> lock(LogLightMutex::m());
  end_ = vyzel::logclock::SteadyNs();
  int32_t& depth = stackn();
  depth = static_cast<int32_t>(static_cast<uint32_t>(depth) - 1u);
  const int32_t c = depth;
  const double elapsed_ms = static_cast<double>(end_ - start_) / 1e9 * 1000;
  std::cerr << vyzel::logclock::EpochMs() << " [" << HandleAsPointer() << "] " << tag_ << " "
            << spaces(static_cast<unsigned>(c)) << name_ << " } " << elapsed_ms << " ms "
            << label_ << "\n";
  std::cerr.flush();
}

void vz_data_log(const char* format, ...) {
  if (format == nullptr) return;
  std::lock_guard<std::mutex> lock(LogLightMutex::m());
  std::printf("%lld [%lu] --data-- ", static_cast<long long>(vyzel::logclock::EpochMs()),
              vyzel::logclock::ThreadHandle());
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}
