// The reader the raw-buffer fuzz targets draw their sizes, values and
// buffer lengths from. Past the end of the data every draw is zero and no
// draw reads beyond `size`, so a short input is still a complete case.
#ifndef VYZEL_TESTS_FUZZ_FUZZ_INPUT_HPP_
#define VYZEL_TESTS_FUZZ_FUZZ_INPUT_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vyzel {
namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int32_t int32() {
    std::int32_t v = 0;
    if (at_ + sizeof v <= size_) {
      std::memcpy(&v, data_ + at_, sizeof v);
      at_ += sizeof v;
    }
    return v;
  }
  // Mostly a small side from -2 to span - 3 (zero and negative ones among
  // them); a byte from `any_from` up gives any int instead.
  int side(int span, std::uint8_t any_from) {
    const std::uint8_t b = byte();
    if (b < any_from) return static_cast<int>(b % span) - 2;
    return int32();
  }
  // The bytes not yet taken, as an exact-size heap buffer.
  std::vector<unsigned char> rest() {
    std::vector<unsigned char> out(data_ + at_, data_ + size_);
    at_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A length near `need` (a few short or over); a negative need (a size that
// cannot be) and huge needs get small buffers.
inline std::size_t Near(long long need, std::uint8_t jitter) {
  if (need < 0 || need > (1LL << 22)) return jitter;
  const long long n = need + static_cast<long long>(jitter % 7) - 3;
  return static_cast<std::size_t>(n < 0 ? 0 : n);
}

}  // namespace fuzz
}  // namespace vyzel

#endif  // VYZEL_TESTS_FUZZ_FUZZ_INPUT_HPP_
