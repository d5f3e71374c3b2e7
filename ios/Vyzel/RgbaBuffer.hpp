// An image's RGBA pixel buffer for one core call of the bridge classes,
// freed once when the call ends, whatever path it leaves by.
#ifndef VYZEL_IOS_VYZEL_RGBABUFFER_HPP_
#define VYZEL_IOS_VYZEL_RGBABUFFER_HPP_

#include <cstddef>
#include <cstdlib>

#include "Utils/OXAImageHelper.hpp"
#include "platform/image.hpp"

namespace vyzel {
namespace ios {

class RgbaBuffer {
 public:
  // A buffer without rows or columns counts as none.
  explicit RgbaBuffer(const platform::Image& image) {
    data_ = OXAImageHelper::convertUIImageToBitmapRGBA8(image, &rows_, &cols_);
    if (data_ != nullptr && (rows_ <= 0 || cols_ <= 0)) Release();
  }
  ~RgbaBuffer() { Release(); }
  RgbaBuffer(const RgbaBuffer&) = delete;
  RgbaBuffer& operator=(const RgbaBuffer&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  unsigned char* data() const { return reinterpret_cast<unsigned char*>(data_); }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  size_t pixels() const { return static_cast<size_t>(rows_) * static_cast<size_t>(cols_); }
  size_t length() const { return pixels() * 4; }

 private:
  void Release() {
    std::free(data_);
    data_ = nullptr;
  }
  char* data_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
};

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_VYZEL_RGBABUFFER_HPP_
