#include "platform/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vyzel {
namespace platform {
namespace {

bool GeometryOk(const void* data, int width, int height, size_t bytes_per_row) {
  return data != nullptr && width >= 1 && height >= 1 && width <= kMaxBitmapSide &&
         height <= kMaxBitmapSide && bytes_per_row >= static_cast<size_t>(width) * 4;
}

// Premultiplied source-over of one pixel: d = s + d (255 - a) / 255.
inline void Over(const uint8_t s[4], uint8_t* d) {
  const unsigned a = s[3];
  if (a == 255) {
    std::memcpy(d, s, 4);
    return;
  }
  const unsigned keep = 255 - a;
  for (int c = 0; c < 4; ++c) {
    const unsigned v = s[c] + (d[c] * keep + 127) / 255;
    d[c] = static_cast<uint8_t>(std::min(v, 255u));
  }
}

// One source pixel as premultiplied RGBA.
inline void Fetch(const Bitmap& b, int x, int y, uint8_t out[4]) {
  std::memcpy(out, b.row(y) + static_cast<size_t>(x) * 4, 4);
  if (b.alpha() == AlphaInfo::kNoneSkipLast) out[3] = 255;
}

}  // namespace

Bitmap::Bitmap(const uint8_t* data, int width, int height, size_t bytes_per_row,
               AlphaInfo alpha, std::vector<uint8_t> owned)
    : owned_(std::move(owned)), data_(owned_.empty() ? data : owned_.data()), width_(width),
      height_(height), bytes_per_row_(bytes_per_row), alpha_(alpha) {}

std::shared_ptr<const Bitmap> Bitmap::Copy(const void* data, int width, int height,
                                           size_t bytes_per_row, AlphaInfo alpha) {
  if (!GeometryOk(data, width, height, bytes_per_row)) return nullptr;
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(row * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return nullptr;  // no memory is no image, never an exception
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + static_cast<size_t>(y) * row,
                src + static_cast<size_t>(y) * bytes_per_row, row);
  }
  return Adopt(std::move(pixels), width, height, alpha);
}

std::shared_ptr<const Bitmap> Bitmap::Wrap(const void* data, int width, int height,
                                           size_t bytes_per_row, AlphaInfo alpha) {
  if (!GeometryOk(data, width, height, bytes_per_row)) return nullptr;
  return std::make_shared<const Bitmap>(static_cast<const uint8_t*>(data), width, height,
                                        bytes_per_row, alpha, std::vector<uint8_t>());
}

std::shared_ptr<const Bitmap> Bitmap::Adopt(std::vector<uint8_t> pixels, int width, int height,
                                            AlphaInfo alpha) {
  if (!GeometryOk(pixels.data(), width, height, static_cast<size_t>(width) * 4) ||
      pixels.size() != static_cast<size_t>(width) * 4 * static_cast<size_t>(height)) {
    return nullptr;
  }
  return std::make_shared<const Bitmap>(nullptr, width, height, static_cast<size_t>(width) * 4,
                                        alpha, std::move(pixels));
}

Image Image::WithBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                        Orientation orientation) {
  Image image;
  if (!bitmap) return image;
  image.bitmap_ = std::move(bitmap);
  image.scale_ = (std::isfinite(scale) && scale > 0) ? scale : 1.0;
  image.orientation_ = orientation;
  return image;
}

Size Image::size() const {
  if (!bitmap_) return Size{};
  const double w = bitmap_->width() / scale_;
  const double h = bitmap_->height() / scale_;
  switch (orientation_) {
    case Orientation::kLeft:
    case Orientation::kRight:
    case Orientation::kLeftMirrored:
    case Orientation::kRightMirrored: return Size{h, w};
    default: return Size{w, h};
  }
}

std::unique_ptr<BitmapContext> BitmapContext::Create(void* data, int width, int height,
                                                     int bits_per_component,
                                                     size_t bytes_per_row, AlphaInfo alpha) {
  if (bits_per_component != 8 || !GeometryOk(data, width, height, bytes_per_row)) {
    return nullptr;
  }
  return std::unique_ptr<BitmapContext>(
      new BitmapContext(data, width, height, bytes_per_row, alpha));
}

void BitmapContext::DrawImage(const Rect& rect, const Bitmap& bitmap) {
  const Rect r = Standardize(rect);
  if (IsEmpty(r) || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) ||
      !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) {
    return;
  }
  const bool opaque_target = alpha_ == AlphaInfo::kNoneSkipLast;
  // Memory row m holds the context's y range [height - m - 1, height - m).
  const double top = height_ - MaxY(r);  // rect's top edge as a memory row
  const double left = r.origin.x;
  const bool one_to_one = r.size.width == bitmap.width() && r.size.height == bitmap.height() &&
                          left == std::floor(left) && top == std::floor(top);
  // Clamped before the casts: a rectangle far off the memory is legal.
  const auto span = [](double v, int limit) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const int x0 = span(std::floor(left), width_);
  const int x1 = span(std::ceil(left + r.size.width), width_);
  const int y0 = span(std::floor(top), height_);
  const int y1 = span(std::ceil(top + r.size.height), height_);
  if (one_to_one) {
    // Pixel for pixel: whole rows, no sampling.
    const int ox = static_cast<int>(left), oy = static_cast<int>(top);
    const bool opaque_source = bitmap.alpha() == AlphaInfo::kNoneSkipLast;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* in = bitmap.row(y - oy) + static_cast<size_t>(x0 - ox) * 4;
      uint8_t* d = data_ + static_cast<size_t>(y) * bytes_per_row_ + static_cast<size_t>(x0) * 4;
      const size_t n = static_cast<size_t>(x1 - x0);
      if (opaque_source) {
        std::memcpy(d, in, n * 4);
        for (size_t i = 0; i < n; ++i) d[i * 4 + 3] = 255;
        continue;
      }
      for (size_t i = 0; i < n; ++i) {
        Over(in + i * 4, d + i * 4);
        if (opaque_target) d[i * 4 + 3] = 255;
      }
    }
    return;
  }
  const double sx = bitmap.width() / r.size.width;
  const double sy = bitmap.height() / r.size.height;
  uint8_t s[4];
  for (int y = y0; y < y1; ++y) {
    uint8_t* out = data_ + static_cast<size_t>(y) * bytes_per_row_;
    const double cy = y + 0.5;
    if (cy < top || cy >= top + r.size.height) continue;
    for (int x = x0; x < x1; ++x) {
      const double cx = x + 0.5;
      if (cx < left || cx >= left + r.size.width) continue;
      {
        // Bilinear over premultiplied values, edges clamped.
        const double u = std::clamp((cx - left) * sx - 0.5, 0.0, bitmap.width() - 1.0);
        const double v = std::clamp((cy - top) * sy - 0.5, 0.0, bitmap.height() - 1.0);
        const int u0 = static_cast<int>(u);
        const int v0 = static_cast<int>(v);
        const int u1 = std::min(u0 + 1, bitmap.width() - 1);
        const int v1 = std::min(v0 + 1, bitmap.height() - 1);
        const double fu = u - u0;
        const double fv = v - v0;
        uint8_t p00[4], p01[4], p10[4], p11[4];
        Fetch(bitmap, u0, v0, p00);
        Fetch(bitmap, u1, v0, p01);
        Fetch(bitmap, u0, v1, p10);
        Fetch(bitmap, u1, v1, p11);
        for (int c = 0; c < 4; ++c) {
          const double t = p00[c] + (p01[c] - p00[c]) * fu;
          const double b = p10[c] + (p11[c] - p10[c]) * fu;
          s[c] = static_cast<uint8_t>(std::lround(t + (b - t) * fv));
        }
      }
      uint8_t* d = out + static_cast<size_t>(x) * 4;
      Over(s, d);
      if (opaque_target) d[3] = 255;
    }
  }
}

std::shared_ptr<const Bitmap> BitmapContext::MakeImage() const {
  return Bitmap::Copy(data_, width_, height_, bytes_per_row_, alpha_);
}

std::shared_ptr<const Bitmap> UprightBitmap(const Image& image) {
  const std::shared_ptr<const Bitmap>& b = image.bitmap();
  if (!b || image.orientation() == Orientation::kUp) return b;
  const int w = b->width(), h = b->height();
  const bool sideways = image.orientation() == Orientation::kLeft ||
                        image.orientation() == Orientation::kRight ||
                        image.orientation() == Orientation::kLeftMirrored ||
                        image.orientation() == Orientation::kRightMirrored;
  const int dw = sideways ? h : w, dh = sideways ? w : h;
  std::vector<uint8_t> out;
  try {
    out.resize(static_cast<size_t>(dw) * 4 * static_cast<size_t>(dh));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  for (int v = 0; v < dh; ++v) {
    for (int u = 0; u < dw; ++u) {
      int x = u, y = v;  // the stored pixel shown at (u, v)
      switch (image.orientation()) {
        case Orientation::kUp: break;
        case Orientation::kDown: x = w - 1 - u; y = h - 1 - v; break;
        case Orientation::kLeft: x = w - 1 - v; y = u; break;  // turned a quarter anticlockwise
        case Orientation::kRight: x = v; y = h - 1 - u; break;  // a quarter clockwise
        case Orientation::kUpMirrored: x = w - 1 - u; break;
        case Orientation::kDownMirrored: y = h - 1 - v; break;
        case Orientation::kLeftMirrored: x = v; y = u; break;  // transposed
        case Orientation::kRightMirrored: x = w - 1 - v; y = h - 1 - u; break;
      }
      std::memcpy(&out[(static_cast<size_t>(v) * dw + u) * 4], b->row(y) + static_cast<size_t>(x) * 4,
                  4);
    }
  }
  return Bitmap::Adopt(std::move(out), dw, dh, b->alpha());
}

std::shared_ptr<const Bitmap> CropBitmap(const Bitmap& bitmap, const Rect& rect) {
  const Rect bounds = MakeRect(0, 0, bitmap.width(), bitmap.height());
  const Rect r = Intersection(Integral(rect), bounds);
  // NaN passes every comparison above unnoticed; it must not reach a cast.
  if (IsEmpty(r) || !(r.size.width >= 1 && r.size.height >= 1 && r.origin.x >= 0 &&
                      r.origin.y >= 0)) {
    return nullptr;
  }
  const int x = static_cast<int>(r.origin.x);
  const int y = static_cast<int>(r.origin.y);
  const int w = static_cast<int>(r.size.width);
  const int h = static_cast<int>(r.size.height);
  return Bitmap::Copy(bitmap.row(y) + static_cast<size_t>(x) * 4, w, h, bitmap.bytes_per_row(),
                      bitmap.alpha());
}

}  // namespace platform
}  // namespace vyzel
