/*
 * Provides the geometry under the aligners: landmark shapes stored as one column, x values first
 * and y values after them, and similarity transforms between image and frame. A transform holds
 * two independent forms. M (frame to image) and invM are set by the setTransMatrix overloads and
 * used by transShape and transImage; a, b, tx and ty are set by setTransformByAlign and used by
 * transform and backTransform. Setting one form does not update the other, so each mapping must
 * follow its own setter.
 */
#include "shape_vec.hpp"

#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "utils/logging.hpp"

namespace face_geometry {

bool IsAffine2x3(const mcv::Mat& m) {
  return m.rows == 2 && m.cols == 3 && m.type() == CV_32FC1;
}

// Inverts the 2 x 2 part, then derives the translation from it. For scale 2 and translation (10,
// 20), det is 4 and the inverse has scale 0.5 and translation (-5, -10). A zero determinant yields
// zeros instead of infinities, so callers that need a real inverse must test for it. inv must not
// share data with a, whose entries are still read after inv is first written.
void InvertAffine2x3(const mcv::Mat_<float>& a, mcv::Mat_<float>& inv) {
  const float det = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  const float f = det == 0.0f ? 0.0f : 1.0f / det;
  inv.create(2, 3);
  inv(0, 0) = f * a(1, 1);
  inv(0, 1) = -f * a(0, 1);
  inv(1, 0) = -f * a(1, 0);
  inv(1, 1) = f * a(0, 0);
  inv(0, 2) = -inv(0, 0) * a(0, 2) - inv(0, 1) * a(1, 2);
  inv(1, 2) = -inv(1, 0) * a(0, 2) - inv(1, 1) * a(1, 2);
}

}  // namespace face_geometry

namespace {

using face_geometry::Dot;
using face_geometry::IsAffine2x3;

}  // namespace

// ------------------------------------------------------------------ ShapeVec

float ShapeVec::getXMean() const {
  const int n = rows / 2;
  if (n == 0) return 0.0f;
  // Summed in double, so that adding many float coordinates loses little precision.
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (*this)(i, 0);
  return static_cast<float>(sum / n);
}

// With an odd number of rows the extra value counts as y: 5 rows give 2 x values and 3 y values.
// doTranslate splits the column the same way, so zeroGravity stays consistent.
float ShapeVec::getYMean() const {
  const int n = rows / 2;
  const int count = rows - n;
  if (count == 0) return 0.0f;
  double sum = 0.0;
  for (int i = n; i < rows; ++i) sum += (*this)(i, 0);
  return static_cast<float>(sum / count);
}

void ShapeVec::doTranslate(float dx, float dy) {
  const int n = rows / 2;
  for (int i = 0; i < n; ++i) (*this)(i, 0) += dx;
  for (int i = n; i < rows; ++i) (*this)(i, 0) += dy;
}

// Scales about the origin, not about the centroid, so a shape that is not centred also moves.
void ShapeVec::doScale(float s) {
  for (int r = 0; r < rows; ++r) {
    float* row = (*this)[r];
    for (int c = 0; c < cols; ++c) row[c] *= s;
  }
}

void ShapeVec::zeroGravity() { doTranslate(-getXMean(), -getYMean()); }

// Divides by the Euclidean length of the whole column: a single point (3, 4) becomes (0.6, 0.8).
// Written as a negated comparison, the test also catches NaN; an empty, zero or non-finite shape
// stays as it is.
void ShapeVec::scaleToOne() {
  if (empty()) return;
  const double norm = std::sqrt(Dot(*this, *this));
  if (!(norm > 0.0) || !std::isfinite(norm)) return;
  for (int r = 0; r < rows; ++r) {
    float* row = (*this)[r];
    for (int c = 0; c < cols; ++c) row[c] = static_cast<float>(row[c] / norm);
  }
}

// Fits this shape onto ref, then rescales it so that its dot product with ref is 1. If the product
// is 4 after the fit, the coordinates are multiplied by 0.25.
bool ShapeVec::alignTo(const ShapeVec& ref) {
  // A transform of this call's own: concurrent alignments share nothing.
  SimilarityTrans trans;
  if (!trans.setTransformByAlign(*this, ref)) return false;
  // Source and destination may be the same here because transform reads both coordinates of a
  // point before it writes either.
  trans.transform(*this, *this);
  const double d = Dot(*this, ref);
  if (d == 0.0 || !std::isfinite(d)) {
    VZ_DATA_LOG("alignTo: aligned shape is orthogonal to the reference, not rescaled\n");
    return false;
  }
  doScale(static_cast<float>(1.0 / d));
  return true;
}

// Computes the box around the points whose sides run along the line from point i to point j. The
// points are turned until that line is level, bounded with plain minima and maxima, and the
// corners are turned back. rect is not written when the index pair is rejected.
void ShapeVec::getRotRect(const std::vector<int>& indices, mcv::RotatedRect& rect) const {
  if (indices.size() != 2) return;
  const int n = rows / 2;
  const int i = indices[0];
  const int j = indices[1];
  if (i < 0 || j < 0 || i >= n || j >= n) {
    VZ_DATA_LOG("getRotRect: index pair (%d, %d) outside %d points\n", i, j, n);
    return;
  }
  const mcv::Point2f centre((x(i) + x(j)) / 2, (y(i) + y(j)) / 2);
  const float t = std::atan2(y(j) - y(i), x(j) - x(i));
  SimilarityTrans trans;
  // Scale 1 preserves distances, so the extents are already in image units. The target (200, 200)
  // is arbitrary: the corners return through invM, which cancels it.
  trans.setTransMatrix(centre, mcv::Point2f(200, 200), t, 1.0f);
  const mcv::Mat_<float>& m = trans.M;
  // Starting values far outside any usual coordinate, so that the first point replaces them.
  float minx = 1e11f, miny = 1e11f, maxx = -1e11f, maxy = -1e11f;
  for (int k = 0; k < n; ++k) {
    const float px = m(0, 0) * x(k) + m(0, 1) * y(k) + m(0, 2);
    const float py = m(1, 0) * x(k) + m(1, 1) * y(k) + m(1, 2);
    if (px < minx) minx = px;
    if (px > maxx) maxx = px;
    if (py < miny) miny = py;
    if (py > maxy) maxy = py;
  }
  const mcv::Mat_<float>& inv = trans.invM;
  auto back = [&inv](float u, float v) {
    return mcv::Point2f(inv(0, 0) * u + inv(0, 1) * v + inv(0, 2),
                        inv(1, 0) * u + inv(1, 1) * v + inv(1, 2));
  };
  const mcv::Point2f c0 = back(minx, miny);
  const mcv::Point2f c1 = back(maxx, miny);
  const mcv::Point2f c2 = back(maxx, maxy);
  rect.center = mcv::Point2f((c0.x + c2.x) / 2, (c0.y + c2.y) / 2);
  // The sizes lose their fraction: a width of 41.9 becomes 41.
  rect.size.width = std::trunc(static_cast<float>(mcv::norm(c1 - c0)));
  rect.size.height = std::trunc(static_cast<float>(mcv::norm(c1 - c2)));
  // The angle is measured on the top edge after mapping back, in image coordinates, and is stored
  // in degrees.
  const float degrees180 = std::atan2(c1.y - c0.y, c1.x - c0.x) * 180.0f;
  rect.angle = static_cast<float>(degrees180 / CV_PI);
}

// ----------------------------------------------------------- SimilarityTrans

SimilarityTrans::SimilarityTrans()
    : M(2, 3, 0.0f), invM(2, 3, 0.0f), tx(0), ty(0), a(1), b(0) {}

// Clones the matrices because a plain matrix copy shares its data: setTransMatrix writes into M in
// place and would otherwise change the copy as well.
SimilarityTrans::SimilarityTrans(const SimilarityTrans& other)
    : M(other.M.clone()), invM(other.invM.clone()), tx(other.tx), ty(other.ty),
      a(other.a), b(other.b) {}

SimilarityTrans& SimilarityTrans::operator=(const SimilarityTrans& other) {
  if (this != &other) {
    M = other.M.clone();
    invM = other.invM.clone();
    tx = other.tx;
    ty = other.ty;
    a = other.a;
    b = other.b;
  }
  return *this;
}

// Builds M so that framePoint lands exactly on imagePoint, with scale in image pixels per frame
// pixel and the angle in radians. For scale 2, angle 0, image point (100, 50) and frame point (64,
// 64), the translation is (100 - 128, 50 - 128) = (-28, -78), and frame point (64, 64) maps back
// to (100, 50).
template <typename T>
void SimilarityTrans::setTransMatrix(const mcv::Point_<T>& imagePoint,
                                     const mcv::Point_<T>& framePoint, float angle,
                                     float scale) {
  const float c = std::cos(angle);
  const float n = std::sin(angle);
  const float px = static_cast<float>(imagePoint.x), py = static_cast<float>(imagePoint.y);
  const float qx = static_cast<float>(framePoint.x), qy = static_cast<float>(framePoint.y);
  M.create(2, 3);
  M(0, 0) = scale * c;
  M(0, 1) = scale * n;
  M(1, 0) = -scale * n;
  M(1, 1) = scale * c;
  M(0, 2) = px - M(0, 0) * qx - M(0, 1) * qy;
  M(1, 2) = py - M(1, 0) * qx - M(1, 1) * qy;
  setInvM();
}

// The template body lives in this source file, so other files can link only against the point
// types instantiated here.
template void SimilarityTrans::setTransMatrix<float>(const mcv::Point_<float>&,
                                                     const mcv::Point_<float>&, float, float);
template void SimilarityTrans::setTransMatrix<int>(const mcv::Point_<int>&,
                                                   const mcv::Point_<int>&, float, float);
template void SimilarityTrans::setTransMatrix<double>(const mcv::Point_<double>&,
                                                      const mcv::Point_<double>&, float, float);

// Has to follow each change of M, since nothing else keeps the pair in step. If M has the wrong
// format, invM keeps its earlier value.
void SimilarityTrans::setInvM() {
  if (!IsAffine2x3(M)) {
    VZ_DATA_LOG("setInvM: forward matrix is not 2 x 3 single precision\n");
    return;
  }
  face_geometry::InvertAffine2x3(M, invM);
}

// Least-squares similarity from src onto ref. For src points (0, 0), (2, 0) and ref points (5, 5),
// (9, 5), the centred x values are -1 and 1, cc is 2, the dot product is 4, and so fa = 2, fb = 0
// and the translation is (5, 5). M and invM are replaced only once the fit has passed its checks.
bool SimilarityTrans::setTransMatrix(const ShapeVec& src, const ShapeVec& ref) {
  if (src.rows != ref.rows || src.cols != ref.cols || src.rows < 2) {
    VZ_DATA_LOG("setTransMatrix: shapes of %d and %d values, transform left unchanged\n",
                src.rows, ref.rows);
    return false;
  }
  const int n = src.rows / 2;
  const float mx = src.getXMean();
  const float my = src.getYMean();
  ShapeVec c = src.clone();
  // Only src is centred. Its centred coordinates sum to zero in x and in y, so a constant offset
  // in ref drops out of both sums below.
  c.zeroGravity();
  const double cc = Dot(c, c);
  if (!(cc > 0.0) || !std::isfinite(cc)) {
    VZ_DATA_LOG("setTransMatrix: all points of the shape coincide, transform left unchanged\n");
    return false;
  }
  const float fa = static_cast<float>(Dot(ref, c) / cc);
  float cross = 0.0f;
  for (int k = 0; k < n; ++k) cross += c(k, 0) * ref(n + k, 0) - c(n + k, 0) * ref(k, 0);
  const float fb = static_cast<float>(cross / cc);
  if (!std::isfinite(fa) || !std::isfinite(fb)) {
    VZ_DATA_LOG("setTransMatrix: fit is not finite, transform left unchanged\n");
    return false;
  }
  // Chosen so that the centroid of src maps onto the centroid of ref.
  const float txp = ref.getXMean() - mx * fa + my * fb;
  const float typ = ref.getYMean() - mx * fb - my * fa;
  mcv::Mat_<float> fitted(2, 3);
  fitted(0, 0) = fa;
  fitted(0, 1) = -fb;
  fitted(0, 2) = txp;
  fitted(1, 0) = fb;
  fitted(1, 1) = fa;
  fitted(1, 2) = typ;
  SimilarityTrans fit;
  fit.M = fitted;
  fit.setInvM();
  // Tests for finite entries only. A fit with scale 0 has an all-zero inverse and passes, so a
  // caller that needs an invertible transform must test M itself, as SDM::track does.
  if (!mcv::checkRange(fit.M) || !mcv::checkRange(fit.invM)) {
    VZ_DATA_LOG("setTransMatrix: fit is not finite, transform left unchanged\n");
    return false;
  }
  // The fit maps src onto ref; the stored M must map ref (frame) to src
  // (image) like the box form, so the two are exchanged.
  M = fit.invM;
  invM = fit.M;
  return true;
}

// Flag 0 maps frame to image through M, another value image to frame through invM. The result is
// built in a new matrix, so dst may be src, and dst stays untouched when the matrix is unusable.
void SimilarityTrans::transShape(const ShapeVec& src, ShapeVec& dst, int flag) const {
  const mcv::Mat_<float>& A = flag == 0 ? M : invM;
  if (!IsAffine2x3(A)) {
    VZ_DATA_LOG("transShape: matrix is not 2 x 3 single precision\n");
    return;
  }
  const int n = src.rows / 2;
  ShapeVec out(src.rows, src.cols, 0.0f);
  for (int i = 0; i < n; ++i) {
    const float x = src(i, 0), y = src(n + i, 0);
    out(i, 0) = A(0, 0) * x + A(0, 1) * y + A(0, 2);
    out(n + i, 0) = A(1, 0) * x + A(1, 1) * y + A(1, 2);
  }
  dst = out;
}

// The flag works the other way round from transShape: 0 warps the image into the frame with invM,
// another value warps the frame into the image with M.
bool SimilarityTrans::transImage(const mcv::Mat& src, mcv::Mat& dst, int interpolation,
                                 int flag) const {
  const mcv::Mat_<float>& A = flag != 0 ? M : invM;
  if (src.empty() || src.dims > 2 || !IsAffine2x3(A)) {
    VZ_DATA_LOG("transImage: empty source or bad matrix, nothing warped\n");
    return false;
  }
  // The size of dst chooses the output size. An empty dst gets the size and type of src.
  mcv::Mat out = dst;
  if (out.empty()) out = mcv::Mat::zeros(src.size(), src.type());
  try {
    mcv::warpAffine(src, out, A, out.size(), interpolation, mcv::BORDER_CONSTANT, mcv::Scalar(0));
  } catch (const mcv::Exception& e) {
    VZ_DATA_LOG("transImage: warp rejected its arguments: %s\n", e.what());
    return false;
  }
  dst = out;
  return true;
}

// Stores the fit in this object as well as returning its angle in radians. M(0, 1) and M(0, 0) are
// the sine and cosine times the same scale, so the scale cancels in atan2.
float SimilarityTrans::calculateOri(const ShapeVec& src, const ShapeVec& ref) {
  setTransMatrix(src, ref);
  if (!IsAffine2x3(M)) return 0.0f;
  return std::atan2(M(0, 1), M(0, 0));
}

// Sets a, b, tx and ty and leaves M and invM alone. x is used as given; the values are the
// least-squares fit when x is centred on the origin. For x points (-1, 0), (1, 0) and y points (0,
// -3), (0, 3), xx is 2, the dot product 0 and the cross sum 6, so a = 0 and b = 3: a quarter turn
// with scale 3.
bool SimilarityTrans::setTransformByAlign(const ShapeVec& x, const ShapeVec& y) {
  if (x.rows != y.rows || x.cols != y.cols || x.rows < 2) {
    VZ_DATA_LOG("setTransformByAlign: shapes of %d and %d values, left unchanged\n", x.rows,
                y.rows);
    return false;
  }
  const int n = x.rows / 2;
  const double xx = Dot(x, x);
  if (!(xx > 0.0) || !std::isfinite(xx)) {
    VZ_DATA_LOG("setTransformByAlign: all-zero shape, left unchanged\n");
    return false;
  }
  const float fa = static_cast<float>(Dot(x, y) / xx);
  float cross = 0.0f;
  for (int k = 0; k < n; ++k) cross += x(k, 0) * y(n + k, 0) - x(n + k, 0) * y(k, 0);
  const float fb = static_cast<float>(cross / xx);
  const float xmx = x.getXMean(), xmy = x.getYMean();
  a = fa;
  b = fb;
  // Whatever a and b are, this translation carries the mean of x onto the mean of y.
  tx = y.getXMean() - (fa * xmx - fb * xmy);
  ty = y.getYMean() - (fb * xmx + fa * xmy);
  return true;
}

// Applies a, b, tx and ty, so setTransformByAlign must have run first; a freshly constructed
// object has a = 1 and the others 0, which maps a shape onto itself.
void SimilarityTrans::transform(const ShapeVec& src, ShapeVec& dst) const {
  const int n = src.rows / 2;
  // A fresh matrix when dst must change size, so that dst may be src.
  ShapeVec out = (dst.rows == src.rows && dst.cols == 1) ? dst : ShapeVec(src.rows, 1, 0.0f);
  for (int i = 0; i < n; ++i) {
    const float x = src(i, 0), y = src(n + i, 0);
    out(i, 0) = a * x - b * y + tx;
    out(n + i, 0) = b * x + a * y + ty;
  }
  dst = out;
}

// Undoes transform by removing the translation and dividing by a * a + b * b. With a = 0, b = 2,
// tx = 1 and ty = 0, transform takes (1, 0) to (1, 2); here d = 4 and bd = 0.5, and (1, 2) returns
// to (1, 0).
bool SimilarityTrans::backTransform(const ShapeVec& src, ShapeVec& dst) const {
  const float d = a * a + b * b;
  // Rejects NaN as well as zero, and dst is not written in either case.
  if (!(d > 0.0f)) {
    VZ_DATA_LOG("backTransform: singular similarity, nothing mapped\n");
    return false;
  }
  const int n = src.rows / 2;
  ShapeVec out = (dst.rows == src.rows && dst.cols == 1) ? dst : ShapeVec(src.rows, 1, 0.0f);
  const float ad = a / d, bd = b / d;
  for (int i = 0; i < n; ++i) {
    const float X = src(i, 0) - tx, Y = src(n + i, 0) - ty;
    out(i, 0) = ad * X + bd * Y;
    out(n + i, 0) = -bd * X + ad * Y;
  }
  dst = out;
  return true;
}
