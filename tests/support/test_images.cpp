/*
 * Fills 4-byte RGBA buffers pixel by pixel from formulas in x and y and hands them to
 * Bitmap::Adopt. Psnr compares two bitmaps row by row over the size of the first, so the second
 * must be at least as large; alpha is left out.
 */
#include "support/test_images.hpp"

#include <cmath>
#include <limits>

namespace vyzel {
namespace test {

std::vector<uint8_t> PatternPixels(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = static_cast<uint8_t>((7 * x + 3 * y) & 255);
      q[1] = static_cast<uint8_t>((5 * x + 11 * y) & 255);
      q[2] = static_cast<uint8_t>((x ^ y) & 255);
      q[3] = 255;
    }
  }
  return p;
}

std::shared_ptr<const platform::Bitmap> PatternBitmap(int width, int height) {
  return platform::Bitmap::Adopt(PatternPixels(width, height), width, height,
                                 platform::AlphaInfo::kPremultipliedLast);
}

std::shared_ptr<const platform::Bitmap> SmoothBitmap(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  const double cx = width * 0.5, cy = height * 0.45, r = std::min(width, height) * 0.3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - cx, y - cy) / r;
      // Logistic edge: about 0.9997 at the centre (d = 0), 0.5 at d = 1 and 0.0003 at d = 2, so
      // the disc fades out without a hard rim.
      const double disc = 1.0 / (1.0 + std::exp((d - 1.0) * 8.0));
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      // The sums fit a byte, so the casts do not wrap: red is at most 250, green at most 230, and
      // blue lies between 80 and 200.
      q[0] = static_cast<uint8_t>(std::lround(40 + 150.0 * x / width + 60 * disc));
      q[1] = static_cast<uint8_t>(std::lround(60 + 120.0 * y / height + 50 * disc));
      q[2] = static_cast<uint8_t>(std::lround(200 - 120.0 * disc));
      q[3] = 255;
    }
  }
  return platform::Bitmap::Adopt(std::move(p), width, height,
                                 platform::AlphaInfo::kPremultipliedLast);
}

double Psnr(const platform::Bitmap& a, const platform::Bitmap& b) {
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.row(y)[x * 4 + c]) - double(b.row(y)[x * 4 + c]);
        sum += d * d;
        ++n;
      }
    }
  }
  // Equal images end here, before the mean would become a zero divisor.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  // A difference of 1 in every sample gives 10 log10(65025), about 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

}  // namespace test
}  // namespace vyzel
