// Small images for the platform and bridge tests, with pixel values a test
// can compute by hand.
#ifndef VYZEL_TESTS_SUPPORT_TEST_IMAGES_HPP_
#define VYZEL_TESTS_SUPPORT_TEST_IMAGES_HPP_

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image.hpp"

namespace vyzel {
namespace test {

// Opaque pixel (x, y): R = (7x + 3y) mod 256, G = (5x + 11y) mod 256,
// B = (x xor y) mod 256, A = 255; distinct enough to show any misplaced row
// or column.
std::vector<uint8_t> PatternPixels(int width, int height);
std::shared_ptr<const platform::Bitmap> PatternBitmap(int width, int height);

// A smooth opaque scene (gradients and a soft disc), the kind of content a
// JPEG keeps well.
std::shared_ptr<const platform::Bitmap> SmoothBitmap(int width, int height);

// Peak signal-to-noise ratio over R, G, B of two bitmaps of one size, in dB
// (infinity when equal).
double Psnr(const platform::Bitmap& a, const platform::Bitmap& b);

}  // namespace test
}  // namespace vyzel

#endif  // VYZEL_TESTS_SUPPORT_TEST_IMAGES_HPP_
