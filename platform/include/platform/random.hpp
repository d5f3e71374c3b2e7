// The random source of the capture flows (32-bit draws, as the platform's
// arc4random gives), behind an interface so that tests script the draws.
// Code reads the process-wide current source through CurrentRandom(); tests
// install a SequenceRandom with ScopedRandom.
#ifndef VYZEL_PLATFORM_RANDOM_HPP_
#define VYZEL_PLATFORM_RANDOM_HPP_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vyzel {
namespace platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniformly distributed 32-bit value.
  virtual uint32_t Next32() = 0;
};

// The operating system's entropy source (getrandom).
class SystemRandom final : public RandomSource {
 public:
  uint32_t Next32() override;
};

// Hands out the given values in turn, starting again after the last; a
// source made with no values gives 0 every time.
class SequenceRandom final : public RandomSource {
 public:
  explicit SequenceRandom(std::vector<uint32_t> values) : values_(std::move(values)) {}
  uint32_t Next32() override;
  // How many values were drawn.
  size_t draws() const;

 private:
  mutable std::mutex mutex_;
  std::vector<uint32_t> values_;
  size_t next_ = 0;
  size_t draws_ = 0;
};

RandomSource& CurrentRandom();

class ScopedRandom {
 public:
  explicit ScopedRandom(RandomSource& source);
  ~ScopedRandom();
  ScopedRandom(const ScopedRandom&) = delete;
  ScopedRandom& operator=(const ScopedRandom&) = delete;

 private:
  RandomSource* previous_;
};

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_RANDOM_HPP_
