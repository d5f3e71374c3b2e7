#include "platform/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vyzel {
namespace platform {
namespace {

std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%.17g", v);
  return buf;
}

}  // namespace

Rect NullRect() {
  const double inf = std::numeric_limits<double>::infinity();
  return MakeRect(inf, inf, 0, 0);
}

bool IsNull(const Rect& r) {
  return std::isinf(r.origin.x) && r.origin.x > 0 && std::isinf(r.origin.y) &&
         r.origin.y > 0;
}

bool IsEmpty(const Rect& r) {
  return IsNull(r) || r.size.width == 0 || r.size.height == 0;
}

bool Equal(const Rect& a, const Rect& b) {
  if (IsNull(a) || IsNull(b)) return IsNull(a) && IsNull(b);
  return Equal(a.origin, b.origin) && Equal(a.size, b.size);
}

Rect Standardize(const Rect& r) {
  if (IsNull(r)) return NullRect();
  Rect s = r;
  if (s.size.width < 0) {
    s.origin.x += s.size.width;
    s.size.width = -s.size.width;
  }
  if (s.size.height < 0) {
    s.origin.y += s.size.height;
    s.size.height = -s.size.height;
  }
  return s;
}

double MinX(const Rect& r) { return Standardize(r).origin.x; }
double MinY(const Rect& r) { return Standardize(r).origin.y; }
double MaxX(const Rect& r) {
  const Rect s = Standardize(r);
  return s.origin.x + s.size.width;
}
double MaxY(const Rect& r) {
  const Rect s = Standardize(r);
  return s.origin.y + s.size.height;
}
double MidX(const Rect& r) {
  const Rect s = Standardize(r);
  return s.origin.x + s.size.width / 2;
}
double MidY(const Rect& r) {
  const Rect s = Standardize(r);
  return s.origin.y + s.size.height / 2;
}
double Width(const Rect& r) { return std::fabs(r.size.width); }
double Height(const Rect& r) { return std::fabs(r.size.height); }

bool Contains(const Rect& r, const Point& p) {
  if (IsNull(r)) return false;
  return p.x >= MinX(r) && p.x < MaxX(r) && p.y >= MinY(r) && p.y < MaxY(r);
}

bool Contains(const Rect& outer, const Rect& inner) {
  return Equal(Union(outer, inner), Standardize(outer));
}

Rect Union(const Rect& a, const Rect& b) {
  if (IsNull(a)) return Standardize(b);
  if (IsNull(b)) return Standardize(a);
  const double x0 = std::min(MinX(a), MinX(b));
  const double y0 = std::min(MinY(a), MinY(b));
  const double x1 = std::max(MaxX(a), MaxX(b));
  const double y1 = std::max(MaxY(a), MaxY(b));
  return MakeRect(x0, y0, x1 - x0, y1 - y0);
}

Rect Intersection(const Rect& a, const Rect& b) {
  if (IsNull(a) || IsNull(b)) return NullRect();
  const double x0 = std::max(MinX(a), MinX(b));
  const double y0 = std::max(MinY(a), MinY(b));
  const double x1 = std::min(MaxX(a), MaxX(b));
  const double y1 = std::min(MaxY(a), MaxY(b));
  if (x0 > x1 || y0 > y1) return NullRect();
  return MakeRect(x0, y0, x1 - x0, y1 - y0);
}

bool Intersects(const Rect& a, const Rect& b) { return !IsEmpty(Intersection(a, b)); }

Rect Integral(const Rect& r) {
  if (IsNull(r)) return NullRect();
  const Rect s = Standardize(r);
  const double x0 = std::floor(s.origin.x);
  const double y0 = std::floor(s.origin.y);
  const double x1 = std::ceil(s.origin.x + s.size.width);
  const double y1 = std::ceil(s.origin.y + s.size.height);
  return MakeRect(x0, y0, x1 - x0, y1 - y0);
}

Rect Inset(const Rect& r, double dx, double dy) {
  if (IsNull(r)) return NullRect();
  Rect s = Standardize(r);
  s.origin.x += dx;
  s.origin.y += dy;
  s.size.width -= 2 * dx;
  s.size.height -= 2 * dy;
  if (s.size.width < 0 || s.size.height < 0) return NullRect();
  return s;
}

Rect Offset(const Rect& r, double dx, double dy) {
  if (IsNull(r)) return NullRect();
  Rect s = r;
  s.origin.x += dx;
  s.origin.y += dy;
  return s;
}

std::string ToString(const Point& p) { return "{" + Number(p.x) + ", " + Number(p.y) + "}"; }
std::string ToString(const Size& s) {
  return "{" + Number(s.width) + ", " + Number(s.height) + "}";
}
std::string ToString(const Rect& r) {
  return "{" + ToString(r.origin) + ", " + ToString(r.size) + "}";
}

}  // namespace platform
}  // namespace vyzel
