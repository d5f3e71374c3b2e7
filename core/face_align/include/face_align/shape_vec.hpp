// Landmark shapes and the similarity transforms behind every face crop.
//
// A ShapeVec holds N landmarks as one single-precision column of 2N values:
// x_0 .. x_(N-1), then y_0 .. y_(N-1). Copies share their data (the matrix
// header is reference-counted); clone() makes a deep copy.
//
// A SimilarityTrans holds a 2 x 3 forward matrix M, which maps frame (crop or
// reference-shape) coordinates to image coordinates, and its inverse invM.
// Coordinates are image pixels, x to the right and y downwards; angles given
// to a transform are radians, rectangle angles degrees.
#ifndef VYZEL_FACE_ALIGN_SHAPE_VEC_HPP_
#define VYZEL_FACE_ALIGN_SHAPE_VEC_HPP_

#include <vector>

#include "geometry_numeric.hpp"
#include "mcv.hpp"

class ShapeVec : public mcv::Mat_<float> {
 public:
  ShapeVec() = default;
  ShapeVec(int rows, int cols) : mcv::Mat_<float>(rows, cols) {}
  ShapeVec(int rows, int cols, float value) : mcv::Mat_<float>(rows, cols, value) {}
  ShapeVec(int rows, int cols, float* data) : mcv::Mat_<float>(rows, cols, data) {}
  ShapeVec(const mcv::Mat_<float>& m) : mcv::Mat_<float>(m) {}  // NOLINT: shares data
  // Shares the data of a single-precision matrix, converts any other type.
  ShapeVec(const mcv::Mat& m) : mcv::Mat_<float>(m) {}  // NOLINT
  ShapeVec(const mcv::MatExpr& e) : mcv::Mat_<float>(e) {}  // NOLINT
  ShapeVec(const ShapeVec&) = default;
  ShapeVec& operator=(const ShapeVec&) = default;
  using mcv::Mat_<float>::operator=;

  // Number of landmarks: rows / 2.
  int points() const { return rows / 2; }

  // Mean of the x values (rows 0 .. rows/2 - 1) and of the y values (the
  // remaining rows), summed in double precision; 0 for an empty part.
  float getXMean() const;
  float getYMean() const;
  // Adds dx to the x rows and dy to the remaining rows.
  void doTranslate(float dx, float dy);
  // Multiplies every value by s.
  void doScale(float s);
  // Moves the centroid to the origin.
  void zeroGravity();
  // Divides every value by the Euclidean norm of all values; a zero shape is
  // left unchanged.
  void scaleToOne();
  // Aligns this shape onto ref with a least-squares similarity, then divides
  // every value by the dot product of the aligned shape with ref. Returns
  // false (shape unchanged) when ref has another size or this shape is
  // all zero.
  bool alignTo(const ShapeVec& ref);
  // Rotated bounding rectangle of all points whose width runs along the line
  // from point indices[0] to point indices[1]; only for exactly two indices
  // inside the shape, otherwise rect is left unchanged.
  void getRotRect(const std::vector<int>& indices, mcv::RotatedRect& rect) const;

  // From a point list: 2N x 1, x_i at row i and y_i at row N + i.
  template <typename T>
  void fromPointList(const std::vector<mcv::Point_<T>>& points);
  // To a point list of rows/2 points; integer coordinates are truncated
  // toward zero (saturated to the int range, NaN as 0).
  template <typename T>
  void toPointList(std::vector<mcv::Point_<T>>& points) const;

  float& x(int i) { return (*this)(i, 0); }
  float& y(int i) { return (*this)(points() + i, 0); }
  float x(int i) const { return (*this)(i, 0); }
  float y(int i) const { return (*this)(points() + i, 0); }
};

class SimilarityTrans {
 public:
  SimilarityTrans();
  ~SimilarityTrans() = default;
  // Copies are deep: setting one transform never changes another.
  SimilarityTrans(const SimilarityTrans& other);
  SimilarityTrans& operator=(const SimilarityTrans& other);

  // Builds M from an angle (radians) and a scale (image pixels per frame
  // pixel) so that the frame point maps onto the image point, then invM.
  template <typename T>
  void setTransMatrix(const mcv::Point_<T>& imagePoint, const mcv::Point_<T>& framePoint,
                      float angle, float scale);
  // invM from M; a singular M gives an all-zero invM.
  void setInvM();
  // Least-squares similarity between two shapes of equal point count:
  // afterwards M maps ref coordinates to src coordinates and invM maps src
  // to ref. Returns false and leaves both matrices unchanged when the point
  // counts differ or src has all its points at one place.
  bool setTransMatrix(const ShapeVec& src, const ShapeVec& ref);
  // Maps every point of src with M (flag 0) or invM (flag non-zero); src
  // and dst may be the same shape.
  void transShape(const ShapeVec& src, ShapeVec& dst, int flag) const;
  // Affine warp of src into dst with invM (flag 0: each dst pixel q takes
  // the src value at M q) or M (flag non-zero), constant border 0. An empty
  // dst is created with the size and type of src and zeroed. Returns false
  // (dst unchanged) for an empty source or arguments the warp rejects.
  bool transImage(const mcv::Mat& src, mcv::Mat& dst, int interpolation, int flag) const;
  // setTransMatrix(src, ref), then atan2(M01, M00): the rotation from src
  // to ref in radians.
  float calculateOri(const ShapeVec& src, const ShapeVec& ref);

  // The parametric form (x, y) -> (a x - b y + tx, b x + a y + ty), apart
  // from M and invM. setTransformByAlign fits it from shape x onto shape y
  // (least squares when x is centred); false (unchanged) for unequal sizes
  // or an all-zero x.
  bool setTransformByAlign(const ShapeVec& x, const ShapeVec& y);
  void transform(const ShapeVec& src, ShapeVec& dst) const;
  // The inverse of the parametric form; false (dst unchanged) when it is
  // singular.
  bool backTransform(const ShapeVec& src, ShapeVec& dst) const;

  mcv::Mat_<float> M;     // frame -> image
  mcv::Mat_<float> invM;  // image -> frame
  float tx;
  float ty;
  float a;
  float b;
};

// ---------------------------------------------------------------------------

template <typename T>
void ShapeVec::fromPointList(const std::vector<mcv::Point_<T>>& points) {
  const int n = static_cast<int>(points.size());
  create(2 * n, 1);
  for (int i = 0; i < n; ++i) {
    (*this)(i, 0) = static_cast<float>(points[static_cast<size_t>(i)].x);
    (*this)(n + i, 0) = static_cast<float>(points[static_cast<size_t>(i)].y);
  }
}

namespace face_geometry {

// The dot product over all values in row-major order, each product and the
// sum in double precision; the caller makes the sizes match.
inline double Dot(const mcv::Mat_<float>& a, const mcv::Mat_<float>& b) {
  double sum = 0.0;
  for (int r = 0; r < a.rows; ++r) {
    const float* pa = a[r];
    const float* pb = b[r];
    for (int c = 0; c < a.cols; ++c) sum += static_cast<double>(pa[c]) * pb[c];
  }
  return sum;
}

// True for a 2 x 3 single-precision matrix.
bool IsAffine2x3(const mcv::Mat& m);

// inv (made 2 x 3) = the inverse of the 2 x 3 single-precision matrix a,
// with a zero factor when the linear part is singular.
void InvertAffine2x3(const mcv::Mat_<float>& a, mcv::Mat_<float>& inv);

template <typename T>
inline T FromFloat(float v) {
  return static_cast<T>(v);
}
template <>
inline int FromFloat<int>(float v) {
  return TruncToInt(v);
}
}  // namespace face_geometry

template <typename T>
void ShapeVec::toPointList(std::vector<mcv::Point_<T>>& points) const {
  const int n = rows / 2;
  points.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    points[static_cast<size_t>(i)] =
        mcv::Point_<T>(face_geometry::FromFloat<T>((*this)(i, 0)),
                       face_geometry::FromFloat<T>((*this)(n + i, 0)));
  }
}

#endif  // VYZEL_FACE_ALIGN_SHAPE_VEC_HPP_
