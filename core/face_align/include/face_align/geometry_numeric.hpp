// Conversions from computed coordinates to integers that stay defined for any
// input: landmarks come from networks and trackers and may be huge or NaN,
// and a plain cast of such a value is undefined behaviour.
#ifndef VYZEL_FACE_ALIGN_GEOMETRY_NUMERIC_HPP_
#define VYZEL_FACE_ALIGN_GEOMETRY_NUMERIC_HPP_

#include <climits>
#include <cstdint>
#include <cstring>

namespace face_geometry {

// Truncation toward zero, saturated to the int range; NaN gives 0.
inline int TruncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// The float whose bit pattern is 0x5F375A86 minus half the bit pattern of s,
// refined by one Newton step in single precision: about 1 / sqrt(s).
inline float FastInvSqrt(float s) {
  int32_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  bits = 0x5F375A86 - (bits >> 1);
  float y0;
  std::memcpy(&y0, &bits, sizeof y0);
  return y0 * (y0 * ((s * -0.5f) * y0) + 1.5f);
}

}  // namespace face_geometry

#endif  // VYZEL_FACE_ALIGN_GEOMETRY_NUMERIC_HPP_
