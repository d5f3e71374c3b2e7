/*
 * Wraps an OpenCV matrix in the detector's source record without copying its pixels, runs the
 * cascade with fixed options and turns each returned face into a rotated rectangle. The shorter
 * faceDetect overload forwards to the longer one with a null model table. The longer one holds the
 * detector's result only until its faces are converted, then frees it.
 */
#include "cascade_facade.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "fd_detect.hpp"
#include "utils/logging.hpp"

namespace {

// The double root can be off by rounding for large sums, so the two loops settle it on the exact
// integer part. Corners are inclusive pixels: a left edge from row 20 to row 59 gives 39, not 40.
float ifdEdgeLength(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int64_t dx = static_cast<int64_t>(x0) - x1;
  const int64_t dy = static_cast<int64_t>(y0) - y1;
  const int64_t squares = dx * dx + dy * dy;
  int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(squares)));
  while (root * root > squares) --root;  // the integer part, exactly
  while ((root + 1) * (root + 1) <= squares) ++root;
  return static_cast<float>(root);
}

}  // namespace

mcv::RotatedRect cascadeFaceToRect(const FDFace& face) {
  const int32_t* p = face.points;
  const int64_t sx = static_cast<int64_t>(p[0]) + p[2] + p[4] + p[6];
  const int64_t sy = static_cast<int64_t>(p[1]) + p[3] + p[5] + p[7];
  const mcv::Point2f centre(static_cast<float>(sx) * 0.25f, static_cast<float>(sy) * 0.25f);
  const mcv::Size2f size(ifdEdgeLength(p[0], p[1], p[2], p[3]), ifdEdgeLength(p[2], p[3], p[4], p[5]));
  return mcv::RotatedRect(centre, size, static_cast<float>(face.angle));
}

void faceDetect(const mcv::Mat& image, std::vector<mcv::RotatedRect>& faces, int minFace) {
  faceDetect(image, faces, minFace, nullptr);
}

void faceDetect(const mcv::Mat& image, std::vector<mcv::RotatedRect>& faces, int minFace,
                const FDModelTable* models) {
  AutoTimerPrint timer("--perf--", "faceDetect", "BOOST", __LINE__);
  if (image.data == nullptr || image.rows == 0 || image.cols == 0) return;
  faces.clear();
  // The record holds 32-bit sizes; an image beyond them is refused as any
  // other image outside the detector's limits.
  if (image.depth() != CV_8U || image.dims != 2 ||
      image.step[0] > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return;

  SRCIMG src = {};
  src.width = image.cols;
  src.height = image.rows;
  src.step = static_cast<int32_t>(image.step[0]);
  src.reserved0 = 0;
  src.reserved1 = 0;
  src.flip = 0;
  src.channels = static_cast<uint8_t>(image.channels());
  src.pixels = const_cast<uint8_t*>(image.data);  // read only
  src.reserved3 = 2;
  src.reserved4 = 1;
  src.rgb = 0;
  // Five pyramid levels per octave, a scan step of one column, all views and the whole second
  // layer; only the minimum size comes from the caller.
  const FDOption option = {0, 0, minFace, 31, 10};

  FDResult* result = nullptr;
  // A failed call leaves result null, so this return has nothing to free and faces stays empty.
  if (FaceDetectWithModels(&src, &option, models, &result) != 0 || result == nullptr) return;
  for (int32_t k = 0; k < result->count; ++k) faces.push_back(cascadeFaceToRect(result->faces[k]));
  FreeDetectResult(&result);
}
