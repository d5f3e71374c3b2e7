// A camera frame buffer as the capture hardware hands it over: a block of
// bytes with its geometry, read between Lock and Unlock.
#ifndef VYZEL_PLATFORM_PIXEL_BUFFER_HPP_
#define VYZEL_PLATFORM_PIXEL_BUFFER_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyzel {
namespace platform {

class PixelBuffer {
 public:
  PixelBuffer(int width, int height, size_t bytes_per_row, std::vector<uint8_t> bytes)
      : width_(width), height_(height), bytes_per_row_(bytes_per_row), bytes_(std::move(bytes)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytes_per_row() const { return bytes_per_row_; }
  // The whole block's size in bytes.
  size_t data_size() const { return bytes_.size(); }

  // Locking pins the base address for reading; it nests.
  void Lock() { ++locks_; }
  void Unlock() {
    if (locks_ > 0) --locks_;
  }
  bool locked() const { return locks_ > 0; }
  // The first byte while locked, else null.
  const uint8_t* base_address() const { return locks_ > 0 ? bytes_.data() : nullptr; }

 private:
  int width_;
  int height_;
  size_t bytes_per_row_;
  std::vector<uint8_t> bytes_;
  int locks_ = 0;
};

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_PIXEL_BUFFER_HPP_
