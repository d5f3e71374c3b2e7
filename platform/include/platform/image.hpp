// Images as the bridge sees them: a Bitmap (the pixels: 8-bit R, G, B, A in
// memory order, rows top to bottom), an Image (a bitmap with its scale and
// orientation, the platform's image object; an empty Image is "no image"),
// and a BitmapContext that draws bitmaps into memory the caller owns.
//
// Colours are in one device RGB space. The fourth byte is either alpha with
// the colours premultiplied by it, or ignored (the pixel is opaque).
#ifndef VYZEL_PLATFORM_IMAGE_HPP_
#define VYZEL_PLATFORM_IMAGE_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/geometry.hpp"

namespace vyzel {
namespace platform {

enum class AlphaInfo {
  kPremultipliedLast,  // R, G, B premultiplied by A, then A
  kNoneSkipLast,       // R, G, B, then a byte that is ignored
};

// Bitmaps wider or taller than this are refused, which keeps every size
// product far inside 64 bits and every row offset inside ptrdiff_t.
constexpr int kMaxBitmapSide = 32768;

// Immutable pixels. A bitmap either owns its bytes or borrows the caller's
// memory, which must then outlive it.
class Bitmap {
 public:
  // A copy of width x height pixels read with the given row stride; null for
  // a null pointer, a side outside 1..kMaxBitmapSide or a stride below
  // 4 x width.
  static std::shared_ptr<const Bitmap> Copy(const void* data, int width, int height,
                                            size_t bytes_per_row, AlphaInfo alpha);
  // The same over the caller's memory without a copy.
  static std::shared_ptr<const Bitmap> Wrap(const void* data, int width, int height,
                                            size_t bytes_per_row, AlphaInfo alpha);
  // Takes over tightly packed pixels (size 4 x width x height, else null).
  static std::shared_ptr<const Bitmap> Adopt(std::vector<uint8_t> pixels, int width, int height,
                                             AlphaInfo alpha);

  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytes_per_row() const { return bytes_per_row_; }
  AlphaInfo alpha() const { return alpha_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* row(int y) const { return data_ + static_cast<size_t>(y) * bytes_per_row_; }

  Bitmap(const uint8_t* data, int width, int height, size_t bytes_per_row, AlphaInfo alpha,
         std::vector<uint8_t> owned);

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_;
  int width_;
  int height_;
  size_t bytes_per_row_;
  AlphaInfo alpha_;
};

enum class Orientation {
  kUp,
  kDown,
  kLeft,
  kRight,
  kUpMirrored,
  kDownMirrored,
  kLeftMirrored,
  kRightMirrored,
};

// The platform's image object: shared, immutable pixels with a scale
// (pixels per point) and the orientation in which they are shown.
class Image {
 public:
  Image() = default;
  // An empty Image for a null bitmap; a scale that is not a positive finite
  // number becomes 1.
  static Image WithBitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1.0,
                          Orientation orientation = Orientation::kUp);

  bool empty() const { return bitmap_ == nullptr; }
  explicit operator bool() const { return !empty(); }
  const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }
  double scale() const { return scale_; }
  Orientation orientation() const { return orientation_; }
  // The size in points as shown: pixels / scale, width and height swapped
  // for the four sideways orientations; zero for an empty image.
  Size size() const;

 private:
  std::shared_ptr<const Bitmap> bitmap_;
  double scale_ = 1.0;
  Orientation orientation_ = Orientation::kUp;
};

// A drawing target over caller-owned memory of 8 bits per component and 4
// bytes per pixel. The context never allocates or frees that memory.
class BitmapContext {
 public:
  // Null for a null pointer, bits other than 8, a side outside
  // 1..kMaxBitmapSide or a stride below 4 x width. data must hold
  // bytes_per_row x height bytes.
  static std::unique_ptr<BitmapContext> Create(void* data, int width, int height,
                                               int bits_per_component, size_t bytes_per_row,
                                               AlphaInfo alpha);

  void* data() const { return data_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytes_per_row() const { return bytes_per_row_; }
  AlphaInfo alpha() const { return alpha_; }

  // Draws the bitmap scaled into rect, in the platform's context space:
  // origin at the bottom-left corner, y upwards, one unit per pixel, so the
  // rect (0, 0, width, height) covers the whole memory with the bitmap's
  // top row in the memory's first row. Bilinear sampling; the source goes
  // over what is there (premultiplied source-over). Drawing into a context
  // that ignores alpha leaves its pixels opaque.
  void DrawImage(const Rect& rect, const Bitmap& bitmap);

  // A copy of the current pixels.
  std::shared_ptr<const Bitmap> MakeImage() const;

 private:
  BitmapContext(void* data, int width, int height, size_t bytes_per_row, AlphaInfo alpha)
      : data_(static_cast<uint8_t*>(data)), width_(width), height_(height),
        bytes_per_row_(bytes_per_row), alpha_(alpha) {}
  uint8_t* data_;
  int width_;
  int height_;
  size_t bytes_per_row_;
  AlphaInfo alpha_;
};

// The image's pixels turned as it is shown (its orientation applied: the
// four turns, each optionally mirrored, as EXIF orientations 1 to 8 state
// them), so that the result has the image's size in pixels. The bitmap
// itself for kUp; null for an empty image.
std::shared_ptr<const Bitmap> UprightBitmap(const Image& image);

// The part of the bitmap inside rect (image space: origin at the top-left
// pixel, y downwards), as the platform cuts it: the rect is first made
// integral and then intersected with the bitmap's bounds; null when nothing
// is left. The result owns a copy of its pixels.
std::shared_ptr<const Bitmap> CropBitmap(const Bitmap& bitmap, const Rect& rect);

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_IMAGE_HPP_
