#include "platform/random.hpp"

#include <sys/random.h>

#include <random>

namespace vyzel {
namespace platform {
namespace {

SystemRandom g_system_random;
std::atomic<RandomSource*> g_random{nullptr};

}  // namespace

uint32_t SystemRandom::Next32() {
  uint32_t v = 0;
  if (getrandom(&v, sizeof(v), 0) == static_cast<ssize_t>(sizeof(v))) return v;
  // getrandom only fails before the kernel's pool is ready or on a kernel
  // without it; the library's device then stands in.
  static thread_local std::random_device device;
  return static_cast<uint32_t>(device());
}

uint32_t SequenceRandom::Next32() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++draws_;
  if (values_.empty()) return 0;
  const uint32_t v = values_[next_];
  next_ = (next_ + 1) % values_.size();
  return v;
}

size_t SequenceRandom::draws() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return draws_;
}

RandomSource& CurrentRandom() {
  RandomSource* r = g_random.load();
  return r ? *r : g_system_random;
}

ScopedRandom::ScopedRandom(RandomSource& source) : previous_(g_random.exchange(&source)) {}
ScopedRandom::~ScopedRandom() { g_random.store(previous_); }

}  // namespace platform
}  // namespace vyzel
