// Points, sizes and rectangles in the platform's floating-point coordinates,
// with the rectangle rules the bridge and the capture flows rely on:
//
// - The null rectangle (origin at +infinity, zero size) stands for "no
//   rectangle", e.g. the intersection of two rectangles that do not meet. It
//   is empty, contains nothing and stays null under standardising and
//   rounding.
// - A rectangle is empty when it is null or has a zero width or height.
// - A negative width or height describes the same area as its standardised
//   form, whose origin is moved to the smaller corner. Every rule below works
//   on standardised rectangles; MinX/MaxX and friends read through it.
#ifndef VYZEL_PLATFORM_GEOMETRY_HPP_
#define VYZEL_PLATFORM_GEOMETRY_HPP_

#include <string>

namespace vyzel {
namespace platform {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  Point origin;
  Size size;
};

inline Point MakePoint(double x, double y) { return Point{x, y}; }
inline Size MakeSize(double width, double height) { return Size{width, height}; }
inline Rect MakeRect(double x, double y, double width, double height) {
  return Rect{Point{x, y}, Size{width, height}};
}

Rect NullRect();
inline Rect ZeroRect() { return Rect{}; }

bool IsNull(const Rect& r);
bool IsEmpty(const Rect& r);
// Exact comparison of the stored values; two null rectangles are equal
// whatever their stored sizes.
bool Equal(const Rect& a, const Rect& b);
inline bool Equal(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
inline bool Equal(const Size& a, const Size& b) {
  return a.width == b.width && a.height == b.height;
}

Rect Standardize(const Rect& r);
double MinX(const Rect& r);
double MaxX(const Rect& r);
double MidX(const Rect& r);
double MinY(const Rect& r);
double MaxY(const Rect& r);
double MidY(const Rect& r);
// The standardised width and height (never negative).
double Width(const Rect& r);
double Height(const Rect& r);

// The point lies in [MinX, MaxX) x [MinY, MaxY); a null rectangle contains
// no point.
bool Contains(const Rect& r, const Point& p);
// Every point of inner lies in outer, edges included: the union of the two
// is outer. A null outer contains only the null rectangle; a null inner lies
// in every rectangle.
bool Contains(const Rect& outer, const Rect& inner);

// The smallest rectangle holding both; a null operand is ignored.
Rect Union(const Rect& a, const Rect& b);
// The common part, or the null rectangle when the two do not meet.
// Rectangles that only touch meet in a rectangle of zero width or height.
Rect Intersection(const Rect& a, const Rect& b);
// True when the intersection has an area: touching
// rectangles do not intersect.
bool Intersects(const Rect& a, const Rect& b);
// Origin rounded down and far corner rounded up to whole numbers, so that
// the result holds the whole source.
Rect Integral(const Rect& r);
// Moved inwards by dx on the left and right and by dy at the top and bottom
// (outwards for negative values); null when nothing is left.
Rect Inset(const Rect& r, double dx, double dy);
Rect Offset(const Rect& r, double dx, double dy);

// The platform's text forms: "{x, y}", "{w, h}" and "{{x, y}, {w, h}}",
// each number with up to 17 significant digits, so a value reads back
// exactly ("1.5", "-3", "0.10000000000000001", "inf").
std::string ToString(const Point& p);
std::string ToString(const Size& s);
std::string ToString(const Rect& r);

}  // namespace platform
}  // namespace vyzel

#endif  // VYZEL_PLATFORM_GEOMETRY_HPP_
