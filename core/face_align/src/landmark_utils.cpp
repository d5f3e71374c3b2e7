#include "landmark_utils.hpp"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "geometry_numeric.hpp"
#include "utils/logging.hpp"

using face_geometry::Dot;
using face_geometry::IsAffine2x3;
using face_geometry::TruncToInt;

const int HFlipsample::idx[72] = {
    12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  34, 33, 32, 31, 30,
    37, 36, 35, 38, 43, 42, 41, 40, 39, 46, 45, 44, 17, 16, 15, 14, 13, 20,
    19, 18, 21, 26, 25, 24, 23, 22, 29, 28, 27, 56, 55, 54, 53, 52, 51, 50,
    49, 48, 47, 57, 62, 61, 60, 59, 58, 65, 64, 63, 68, 67, 66, 71, 70, 69};

namespace {

// True when the two matrices' pixel memories overlap.
bool SharesMemory(const mcv::Mat& a, const mcv::Mat& b) {
  if (a.empty() || b.empty()) return false;
  return a.datastart < b.dataend && b.datastart < a.dataend;
}

}  // namespace

HFlipsample::HFlipsample(const mcv::Mat& src, const std::vector<mcv::Point_<float>>& srcPoints,
                         mcv::Mat& dst, std::vector<mcv::Point_<float>>& dstPoints) {
  // The mirror is x' = W - x with W the width in pixels (not W - 1 - x).
  const float width = static_cast<float>(src.cols);
  std::vector<mcv::Point_<float>> mirrored;
  if (srcPoints.size() == 72) {
    mirrored.reserve(72);
    for (int i = 0; i < 72; ++i) {
      const mcv::Point_<float>& p = srcPoints[static_cast<size_t>(idx[i])];
      mirrored.emplace_back(width - p.x, p.y);
    }
  }
  if (src.empty() || src.dims > 2) {
    dst.release();
  } else if (SharesMemory(src, dst)) {
    const mcv::Mat copy = src.clone();
    mcv::flip(copy, dst, 1);
  } else {
    mcv::flip(src, dst, 1);
  }
  dstPoints.swap(mirrored);
}

mcv::Mat_<float> invertAffine2x3(const mcv::Mat_<float>& A) {
  mcv::Mat_<float> inv(2, 3, 0.0f);
  if (!IsAffine2x3(A)) return inv;
  face_geometry::InvertAffine2x3(A, inv);
  return inv;
}

mcv::Mat_<float> getWarpingMap(const ShapeVec& shape, const ShapeVec& ref) {
  std::vector<mcv::Point_<int>> refPoints;
  ref.toPointList(refPoints);

  float fa = 1.0f, fb = 0.0f;
  bool fitted = false;
  if (shape.rows == ref.rows && shape.cols == ref.cols && shape.rows >= 2) {
    const int n = shape.rows / 2;
    ShapeVec c = shape.clone();
    c.zeroGravity();
    const double cc = Dot(c, c);
    if (cc > 0.0 && std::isfinite(cc)) {
      float cross = 0.0f;
      for (int k = 0; k < n; ++k) cross += c(k, 0) * ref(n + k, 0) - c(n + k, 0) * ref(k, 0);
      const float qa = static_cast<float>(Dot(ref, c) / cc);
      const float qb = static_cast<float>(cross / cc);
      if (std::isfinite(qa) && std::isfinite(qb) && std::isfinite(std::sqrt(qa * qa + qb * qb))) {
        fa = qa;
        fb = qb;
        fitted = true;
      }
    }
  }
  if (!fitted) {
    VZ_DATA_LOG("getWarpingMap: no similarity between shapes of %d and %d values, unit scale used\n",
                shape.rows, ref.rows);
  }
  const float t = std::atan2(fb, fa);
  const float s = std::sqrt(fa * fa + fb * fb);

  mcv::Point_<int> tl, br;
  getBoundingBox(refPoints, tl, br);
  const float rx = static_cast<float>((static_cast<int64_t>(tl.x) + br.x) / 2);
  const float ry = static_cast<float>((static_cast<int64_t>(tl.y) + br.y) / 2);

  const float ct = std::cos(t), st = std::sin(t);
  mcv::Mat_<float> q(2, 3);
  q(0, 0) = ct;
  q(0, 1) = -st;
  q(0, 2) = 0.0f;
  q(1, 0) = st;
  q(1, 1) = ct;
  q(1, 2) = 0.0f;
  ShapeVec rotated = shape.clone();
  Affine_Shape(q, rotated, rotated);
  std::vector<mcv::Point_<int>> rotatedPoints;
  rotated.toPointList(rotatedPoints);
  mcv::Point_<int> tl2, br2;
  getBoundingBox(rotatedPoints, tl2, br2);
  const float cx = static_cast<float>((static_cast<int64_t>(tl2.x) + br2.x) / 2);
  const float cy = static_cast<float>((static_cast<int64_t>(tl2.y) + br2.y) / 2);

  const mcv::Mat_<float> qi = invertAffine2x3(q);
  const float ox = qi(0, 0) * cx + qi(0, 1) * cy + qi(0, 2);
  const float oy = qi(1, 0) * cx + qi(1, 1) * cy + qi(1, 2);

  mcv::Mat_<float> w(2, 3);
  w(0, 0) = s * ct;
  w(0, 1) = -s * st;
  w(1, 0) = s * st;
  w(1, 1) = s * ct;
  w(0, 2) = rx - ox * w(0, 0) - oy * w(0, 1);
  w(1, 2) = ry - ox * w(1, 0) - oy * w(1, 1);
  return w;
}

bool Affine_Shape(const mcv::Mat& A, const ShapeVec& src, ShapeVec& dst) {
  if (!IsAffine2x3(A)) {
    VZ_DATA_LOG("Affine_Shape: matrix is not 2 x 3 single precision\n");
    return false;
  }
  const mcv::Mat_<float> m(A);
  const int n = src.rows / 2;
  ShapeVec out = (dst.rows == src.rows && dst.cols == src.cols) ? dst
                                                              : ShapeVec(src.rows, src.cols, 0.0f);
  for (int k = 0; k < n; ++k) {
    const float x = src(k, 0), y = src(n + k, 0);
    out(k, 0) = m(0, 0) * x + m(0, 1) * y + m(0, 2);
    out(n + k, 0) = m(1, 0) * x + m(1, 1) * y + m(1, 2);
  }
  dst = out;
  return true;
}

namespace {

// floor(v) clamped to lo .. hi; NaN gives lo.
int ClampedFloor(float v, int lo, int hi) {
  const float f = std::floor(v);
  if (!(f >= static_cast<float>(lo))) return lo;
  if (f >= static_cast<float>(hi)) return hi;
  return static_cast<int>(f);
}

// v - floor(v), 0 where that is not a fraction (infinite or NaN v).
float Fraction(float v) {
  const float f = v - std::floor(v);
  return (f >= 0.0f && f < 1.0f) ? f : 0.0f;
}

}  // namespace

bool mAffineWarp(const mcv::Mat& A, const mcv::Mat& src, mcv::Mat& dst, int mode) {
  if (!IsAffine2x3(A)) {
    VZ_DATA_LOG("mAffineWarp: matrix is not 2 x 3 single precision\n");
    return false;
  }
  if (src.empty() || src.dims != 2 || src.depth() != CV_8U) {
    VZ_DATA_LOG("mAffineWarp: source is not a non-empty 8-bit image\n");
    return false;
  }
  if (!dst.empty() && (dst.type() != src.type() || dst.dims != 2)) {
    VZ_DATA_LOG("mAffineWarp: destination type %d differs from source type %d\n", dst.type(),
                src.type());
    return false;
  }
  if (mode != 0 && mode != 1) {
    VZ_DATA_LOG("mAffineWarp: unknown mode %d\n", mode);
    return false;
  }
  if (mode == 1 && (src.rows < 3 || src.cols < 3)) {
    VZ_DATA_LOG("mAffineWarp: bilinear mode needs a source of at least 3 x 3, got %d x %d\n",
                src.cols, src.rows);
    return false;
  }
  if (dst.empty()) dst = mcv::Mat::zeros(src.size(), src.type());
  // Warping in place would read pixels already written.
  const mcv::Mat source = SharesMemory(src, dst) ? src.clone() : src;

  const mcv::Mat_<float> m(A);
  const float a00 = m(0, 0), a01 = m(0, 1), a02 = m(0, 2);
  const float a10 = m(1, 0), a11 = m(1, 1), a12 = m(1, 2);
  const int channels = source.channels();
  const int cols = source.cols, rows = source.rows;

  for (int y = 0; y < dst.rows; ++y) {
    uchar* out = dst.ptr<uchar>(y);
    const float fy0 = static_cast<float>(y);
    for (int x = 0; x < dst.cols; ++x, out += channels) {
      const float fx0 = static_cast<float>(x);
      const float u = a00 * fx0 + a01 * fy0 + a02;
      const float v = a10 * fx0 + a11 * fy0 + a12;
      if (mode == 0) {
        // floor(u) in 1 .. cols - 2, tested before any conversion.
        if (!(u >= 1.0f && u < static_cast<float>(cols - 1) && v >= 1.0f &&
              v < static_cast<float>(rows - 1))) {
          continue;
        }
        const int c = static_cast<int>(std::floor(u));
        const int r = static_cast<int>(std::floor(v));
        const uchar* in = source.ptr<uchar>(r) + static_cast<size_t>(c) * channels;
        for (int k = 0; k < channels; ++k) out[k] = in[k];
      } else {
        const int c = ClampedFloor(u, 1, cols - 2);
        const int r = ClampedFloor(v, 1, rows - 2);
        const float fx = Fraction(u);
        const float fy = Fraction(v);
        const uchar* p0 = source.ptr<uchar>(r) + static_cast<size_t>(c) * channels;
        const uchar* p1 = source.ptr<uchar>(r + 1) + static_cast<size_t>(c) * channels;
        for (int k = 0; k < channels; ++k) {
          const float value = (1 - fy) * (1 - fx) * p0[k] + fy * (1 - fx) * p1[k] +
                              (1 - fy) * fx * p0[k + channels] + fy * fx * p1[k + channels];
          int iv = static_cast<int>(value);
          iv = iv < 0 ? 0 : (iv > 255 ? 255 : iv);
          out[k] = static_cast<uchar>(iv);
        }
      }
    }
  }
  return true;
}

void getBoundingBox(const std::vector<mcv::Point_<float>>& points, mcv::Point_<float>& topLeft,
                    mcv::Point_<float>& bottomRight) {
  // The maxima start at the lowest float, so that shapes lying entirely at
  // negative coordinates (a face rolled past 90 degrees after a rotation)
  // get their true box.
  float minx = 1e11f, miny = 1e11f;
  float maxx = std::numeric_limits<float>::lowest();
  float maxy = std::numeric_limits<float>::lowest();
  for (const mcv::Point_<float>& p : points) {
    if (p.x < minx) minx = p.x;
    if (p.y < miny) miny = p.y;
    if (p.x > maxx) maxx = p.x;
    if (p.y > maxy) maxy = p.y;
  }
  topLeft = mcv::Point_<float>(minx - 1, miny - 1);
  bottomRight = mcv::Point_<float>(maxx + 1, maxy + 1);
}

void getBoundingBox(const std::vector<mcv::Point_<int>>& points, mcv::Point_<int>& topLeft,
                    mcv::Point_<int>& bottomRight) {
  float minx = 1e11f, miny = 1e11f;
  float maxx = std::numeric_limits<float>::lowest();
  float maxy = std::numeric_limits<float>::lowest();
  for (const mcv::Point_<int>& p : points) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    if (x < minx) minx = x;
    if (y < miny) miny = y;
    if (x > maxx) maxx = x;
    if (y > maxy) maxy = y;
  }
  topLeft = mcv::Point_<int>(TruncToInt(minx - 1), TruncToInt(miny - 1));
  bottomRight = mcv::Point_<int>(TruncToInt(maxx + 1), TruncToInt(maxy + 1));
}

void getPointSetCenterScale(const mcv::Mat_<float>& points, mcv::Point_<float>& centre,
                            float& scale) {
  if (points.empty()) {
    std::cerr << "the imput shape is empty!" << std::endl;
    return;
  }
  if (points.cols < 2) {
    centre = mcv::Point_<float>(5000, 5000);
    scale = 10000;
    return;
  }
  float minx = 10000, miny = 10000, maxx = 0, maxy = 0;
  const float* row = points[0];
  const int n = points.cols / 2;
  for (int k = 0; k < n; ++k) {
    const float x = row[2 * k], y = row[2 * k + 1];
    if (x < minx) minx = x;
    if (y < miny) miny = y;
    if (x > maxx) maxx = x;
    if (y > maxy) maxy = y;
  }
  centre = mcv::Point_<float>((minx + maxx) / 2, (miny + maxy) / 2);
  scale = (std::fabs(maxx - minx) + std::fabs(maxy - miny)) / 2;
}

void getPointSetCenterScaleOri(const mcv::Mat_<float>& points, int i, int j,
                               mcv::Point_<float>& centre, float& scale, float& angle) {
  const int n = points.empty() ? 0 : points.cols / 2;
  if (i >= 0 && j >= 0 && i < n && j < n) {
    const float* row = points[0];
    angle = std::atan2(row[2 * j + 1] - row[2 * i + 1], row[2 * j] - row[2 * i]);
  } else {
    VZ_DATA_LOG("getPointSetCenterScaleOri: point pair (%d, %d) outside %d points\n", i, j, n);
  }
  getPointSetCenterScale(points, centre, scale);
}
