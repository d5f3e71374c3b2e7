// The raw-buffer form of the face crop on arbitrary image and crop sizes,
// image types, landmark counts and values, enlarge ratios and buffer
// lengths. Every length handed in is the true length of its buffer; the
// crop must refuse what does not fit, never read or write outside a buffer,
// write nothing when it refuses, and on success hand back opaque pixels.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz_input.hpp"
#include "face_crop.hpp"
#include "utils/pixel_format.hpp"

namespace {

using vyzel::fuzz::Input;
using vyzel::fuzz::Near;

// The bytes of rows x cols 4-byte pixels: 0 for a side below 1, -1 (more
// than any buffer here) for sides too large to multiply safely.
long long Need(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return 0;
  if (rows > (1 << 22) || cols > (1 << 22)) return -1;
  return static_cast<long long>(rows) * cols * 4;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int imageRows = in.side(48, 232);
  const int imageCols = in.side(48, 232);
  const int rows = in.side(48, 232);
  const int cols = in.side(48, 232);
  const std::uint8_t pick = in.byte();
  const int types[] = {kImageTypeRGBA, CV_8UC4, CV_8UC3, 0, -1};
  const int type = pick < 200 ? types[pick % 5] : static_cast<int>(pick) - 128;
  const int counts[] = {72, 15, 7, 0, 6, 71, -1};
  const std::uint8_t countPick = in.byte();
  const int count = countPick < 240 ? counts[countPick % 7] : static_cast<int>(in.int32());
  const float ratios[] = {3.0f, 1.0f, 0.25f, 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 1e-30f, 1e30f};
  const float ratio = ratios[in.byte() % 9];
  const std::uint8_t j1 = in.byte(), j2 = in.byte(), j3 = in.byte();

  // Landmarks: small ints around the image, sometimes any int.
  const int points = count > 0 && count <= 72 ? count : 8;
  std::vector<int> pts(2 * static_cast<std::size_t>(points));
  for (int& v : pts) {
    const std::uint8_t b = in.byte();
    v = b < 240 ? static_cast<int>(b % 64) - 8 : in.int32();
  }

  const long long rgbaNeed = Need(imageRows, imageCols);
  std::vector<unsigned char> rgba(Near(rgbaNeed, j1));
  for (std::size_t k = 0; k < rgba.size(); ++k) rgba[k] = static_cast<unsigned char>(k * 37 + j1);
  const long long outNeed = Need(rows, cols);
  std::vector<unsigned char> out(Near(outNeed, j2), 0x5A);
  std::vector<int> outPts(Near(2LL * points, j3), -77);

  const int rc = CropFaceImg(rgba.empty() ? nullptr : rgba.data(), rgba.size(), imageRows,
                             imageCols, type, pts.data(), count, rows, cols, ratio,
                             out.empty() ? nullptr : out.data(), out.size(),
                             outPts.empty() ? nullptr : outPts.data(), outPts.size());
  Check(rc == 0 || rc == -1);
  if (rc == 0) {
    Check(rgbaNeed > 0 && static_cast<long long>(rgba.size()) >= rgbaNeed);
    Check(outNeed > 0 && static_cast<long long>(out.size()) >= outNeed);
    Check(outPts.size() >= 2 * static_cast<std::size_t>(count));
    for (long long k = 3; k < outNeed; k += 4) Check(out[static_cast<std::size_t>(k)] == 255);
    for (std::size_t k = static_cast<std::size_t>(outNeed); k < out.size(); ++k)
      Check(out[k] == 0x5A);
  } else {
    for (unsigned char b : out) Check(b == 0x5A);
    for (int v : outPts) Check(v == -77);
  }
  return 0;
}
