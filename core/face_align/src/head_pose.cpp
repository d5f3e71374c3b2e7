#include "head_pose.hpp"

#include <Eigen/Dense>

#include <cmath>
#include <vector>

#include "utils/logging.hpp"

const float Model3D[27][3] = {
    {-0.072f, -0.346f, -0.333f},
    {-0.296f, -0.348f, -0.472f},
    {0.156f, -0.366f, -0.417f},
    {-0.361f, 0.309f, -0.521f},
    {-0.4796f, 0.3f, -0.604f},
    {-0.221f, 0.296f, -0.512f},
    {0.235f, 0.296f, -0.46f},
    {0.105f, 0.291f, -0.474f},
    {0.369f, 0.285f, -0.512f},
    {-0.225169f, -0.0925778f, -0.407935f},
    {-0.071f, -0.023f, -0.13f},
    {0.0945821f, -0.0943744f, -0.362066f},
    {-0.649f, -0.198f, -1.269f},
    {0.593f, -0.236f, -1.119f},
    {-0.44f, 0.502f, -0.469f},
    {0.283f, 0.486f, -0.376f},
    {-0.575f, 0.479f, -0.64f},
    {-0.207f, 0.444f, -0.388f},
    {0.11f, 0.445f, -0.358f},
    {0.46f, 0.472f, -0.51f},
    {-0.068f, -0.703f, -0.387f},
    {-0.0682077f, -0.284391f, -0.291888f},
    {-0.0662728f, -0.383458f, -0.318104f},
    {-0.142852f, -0.079903f, -0.269774f},
    {0.0108861f, -0.0784876f, -0.259027f},
    {-0.593385f, 0.303609f, -0.719594f},
    {0.497715f, 0.276949f, -0.613964f},
};

namespace {

// Landmark index of the input shape paired with a Model3D row, by the
// shape's value count 2N. The seven-point lists pair the four eye corners,
// the nose tip and the two mouth corners; the 72-point list adds the nose
// wings, two contour points, the eye centres and the chin.
struct Correspondence {
  int values;
  int count;
  int landmarks[14];
  int model[14];
};

const Correspondence kCorrespondences[] = {
    {14, 7, {0, 1, 2, 3, 4, 5, 6}, {4, 5, 7, 8, 10, 1, 2}},
    {30, 7, {0, 1, 4, 5, 10, 11, 13}, {4, 5, 7, 8, 10, 1, 2}},
    {48, 7, {3, 5, 10, 12, 17, 18, 20}, {4, 5, 7, 8, 10, 1, 2}},
    {144, 14, {13, 17, 30, 34, 50, 53, 58, 62, 57, 2, 10, 21, 38, 6},
     {4, 5, 7, 8, 9, 11, 1, 2, 10, 12, 13, 3, 6, 20}},
};

// The rounded factor from radians to degrees that the angles are given in.
constexpr double kRadToDeg = 57.2957795;

bool IsFloatMat(const mcv::Mat& m, int rows, int cols) {
  return m.type() == CV_32FC1 && m.dims == 2 && m.rows == rows && m.cols == cols;
}

// SVD least-squares inverse of the n x 4 matrix H, in double precision.
mcv::Mat_<float> PseudoInverse(const mcv::Mat_<float>& h) {
  Eigen::MatrixXd m(h.rows, h.cols);
  for (int i = 0; i < h.rows; ++i) {
    for (int j = 0; j < h.cols; ++j) m(i, j) = h(i, j);
  }
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Eigen::VectorXd& sv = svd.singularValues();
  const double tol = 1e-10 * (sv.size() > 0 ? sv(0) : 0.0) * std::max(h.rows, h.cols);
  Eigen::VectorXd inv_sv(sv.size());
  for (int k = 0; k < sv.size(); ++k) inv_sv(k) = sv(k) > tol ? 1.0 / sv(k) : 0.0;
  const Eigen::MatrixXd pinv = svd.matrixV() * inv_sv.asDiagonal() * svd.matrixU().transpose();
  mcv::Mat_<float> out(h.cols, h.rows);
  for (int i = 0; i < out.rows; ++i) {
    for (int j = 0; j < out.cols; ++j) out(i, j) = static_cast<float>(pinv(i, j));
  }
  return out;
}

}  // namespace

bool modernPosit(const mcv::Mat& imagePoints, const mcv::Mat& objectPoints, float focalLength,
                 mcv::Point2f center, mcv::Mat& rotation, mcv::Mat& translation) {
  const int n = imagePoints.rows;
  if (n < 1 || !IsFloatMat(imagePoints, n, 2) || !IsFloatMat(objectPoints, n, 3) ||
      !(focalLength != 0.0f) || !std::isfinite(focalLength)) {
    VZ_DATA_LOG("modernPosit: need n x 2 image and n x 3 object points, single precision\n");
    return false;
  }
  const mcv::Mat_<float> ip(imagePoints), op(objectPoints);
  const float f = focalLength;

  // Image points relative to the centre, scaled to unit norm and by 1 / f.
  std::vector<float> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  double norm2 = 0.0;
  for (int i = 0; i < n; ++i) {
    xs[static_cast<size_t>(i)] = ip(i, 0) - center.x;
    ys[static_cast<size_t>(i)] = ip(i, 1) - center.y;
    norm2 += static_cast<double>(xs[static_cast<size_t>(i)]) * xs[static_cast<size_t>(i)] +
             static_cast<double>(ys[static_cast<size_t>(i)]) * ys[static_cast<size_t>(i)];
  }
  const double norm = std::sqrt(norm2);
  if (!(norm > 0.0) || !std::isfinite(norm)) {
    VZ_DATA_LOG("modernPosit: all image points coincide with the centre\n");
    return false;
  }
  for (int i = 0; i < n; ++i) {
    xs[static_cast<size_t>(i)] = static_cast<float>(xs[static_cast<size_t>(i)] / norm) / f;
    ys[static_cast<size_t>(i)] = static_cast<float>(ys[static_cast<size_t>(i)] / norm) / f;
  }

  mcv::Mat_<float> h(n, 4);
  for (int i = 0; i < n; ++i) {
    h(i, 0) = op(i, 0);
    h(i, 1) = op(i, 1);
    h(i, 2) = op(i, 2);
    h(i, 3) = 1.0f;
  }
  const mcv::Mat_<float> hp = PseudoInverse(h);

  std::vector<float> u = xs, v = ys;
  float r1[3] = {0, 0, 0}, r2[3] = {0, 0, 0}, r3[3] = {0, 0, 0};
  float tx = 0, ty = 0, tz = 0;
  for (int pass = 0;; ++pass) {
    float r1t[4] = {0, 0, 0, 0}, r2t[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < n; ++i) {
        r1t[k] += hp(k, i) * u[static_cast<size_t>(i)];
        r2t[k] += hp(k, i) * v[static_cast<size_t>(i)];
      }
    }
    const float n1 = std::sqrt(r1t[0] * r1t[0] + r1t[1] * r1t[1] + r1t[2] * r1t[2]);
    const float n2 = std::sqrt(r2t[0] * r2t[0] + r2t[1] * r2t[1] + r2t[2] * r2t[2]);
    tz = std::sqrt((1.0f / n1) * (1.0f / n2));
    if (!(n1 > 0.0f) || !(n2 > 0.0f) || !std::isfinite(tz) || !(tz > 0.0f)) {
      VZ_DATA_LOG("modernPosit: degenerate point configuration, no pose\n");
      return false;
    }
    for (int k = 0; k < 3; ++k) {
      r1[k] = r1t[k] * tz;
      r2[k] = r2t[k] * tz;
    }
    tx = r1t[3] * tz;
    ty = r2t[3] * tz;
    r3[0] = r1[1] * r2[2] - r1[2] * r2[1];
    r3[1] = r1[2] * r2[0] - r1[0] * r2[2];
    r3[2] = r1[0] * r2[1] - r1[1] * r2[0];

    double du2 = 0.0, dv2 = 0.0;
    for (int i = 0; i < n; ++i) {
      const float w = (h(i, 0) * r3[0] + h(i, 1) * r3[1] + h(i, 2) * r3[2] + tz) / tz;
      const float nu = w * xs[static_cast<size_t>(i)];
      const float nv = w * ys[static_cast<size_t>(i)];
      const float du = nu - u[static_cast<size_t>(i)];
      const float dv = nv - v[static_cast<size_t>(i)];
      du2 += static_cast<double>(du) * du;
      dv2 += static_cast<double>(dv) * dv;
      u[static_cast<size_t>(i)] = nu;
      v[static_cast<size_t>(i)] = nv;
    }
    const float delta = static_cast<float>(static_cast<double>(f) * f * (du2 + dv2));
    const bool converged = pass > 0 && delta < 1.0f;
    if (converged || pass == 10) break;
  }

  const float values[] = {r1[0], r1[1], r1[2], r2[0], r2[1], r2[2], r3[0], r3[1], r3[2], tx, ty, tz};
  for (float value : values) {
    if (!std::isfinite(value)) {
      VZ_DATA_LOG("modernPosit: pose is not finite\n");
      return false;
    }
  }
  if (!IsFloatMat(rotation, 3, 3)) rotation.create(3, 3, CV_32FC1);
  if (!IsFloatMat(translation, 3, 1)) translation.create(3, 1, CV_32FC1);
  mcv::Mat_<float> rot(rotation), trans(translation);
  for (int k = 0; k < 3; ++k) {
    rot(0, k) = r1[k];
    rot(1, k) = r2[k];
    rot(2, k) = r3[k];
  }
  trans(0, 0) = tx;
  trans(1, 0) = ty;
  trans(2, 0) = tz;
  return true;
}

bool RotationMatrixToEulerAngle(const mcv::Mat& R, float& angleZ, float& angleX, float& angleY) {
  if (!IsFloatMat(R, 3, 3)) {
    VZ_DATA_LOG("RotationMatrixToEulerAngle: not a 3 x 3 single-precision matrix\n");
    return false;
  }
  const mcv::Mat_<float> r(R);
  const double tolerance = static_cast<double>(1e-5f);
  const float r20 = r(2, 0);
  if (std::fabs(1.0 - r20) <= tolerance) {
    // R20 = -sin(y) = 1: y = -pi/2, where R01 = -sin(x + z) and
    // R02 = -cos(x + z); with z = 0 the angle is atan2(-R01, -R02).
    angleX = static_cast<float>(std::atan2(-static_cast<double>(r(0, 1)), -static_cast<double>(r(0, 2))));
    angleY = -static_cast<float>(CV_PI / 2);
    angleZ = 0.0f;
  } else if (std::fabs(-1.0 - r20) <= tolerance) {
    angleX = static_cast<float>(std::atan2(static_cast<double>(r(0, 1)), static_cast<double>(r(0, 2))));
    angleY = static_cast<float>(CV_PI / 2);
    angleZ = 0.0f;
  } else {
    // POSIT's rows are not exactly unit length, so -R20 may leave [-1, 1]
    // slightly; clamped, asin stays defined.
    double s = -static_cast<double>(r20);
    if (s > 1.0) s = 1.0;
    if (s < -1.0) s = -1.0;
    const double y = std::asin(s);
    const float c = static_cast<float>(std::cos(y));
    angleY = static_cast<float>(y);
    angleX = static_cast<float>(std::atan2(static_cast<double>(r(2, 1) / c), static_cast<double>(r(2, 2) / c)));
    angleZ = static_cast<float>(std::atan2(static_cast<double>(r(1, 0) / c), static_cast<double>(r(0, 0) / c)));
  }
  return true;
}

bool RotationMatrixFromEulerAngle(mcv::Mat& R, float angleZ, float angleX, float angleY) {
  if (R.empty()) R.create(3, 3, CV_32FC1);
  if (!IsFloatMat(R, 3, 3)) {
    VZ_DATA_LOG("RotationMatrixFromEulerAngle: not a 3 x 3 single-precision matrix\n");
    return false;
  }
  const double sx = std::sin(static_cast<double>(angleX)), cx = std::cos(static_cast<double>(angleX));
  const double sy = std::sin(static_cast<double>(angleY)), cy = std::cos(static_cast<double>(angleY));
  const double sz = std::sin(static_cast<double>(angleZ)), cz = std::cos(static_cast<double>(angleZ));
  const double m[3][3] = {{cz * cy, cz * sx * sy - sz * cx, sz * sx + cz * cx * sy},
                          {sz * cy, cz * cx + sz * sx * sy, sz * cx * sy - cz * sx},
                          {-sy, sx * cy, cx * cy}};
  mcv::Mat_<float> r(R);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r(i, j) = static_cast<float>(m[i][j]);
  }
  return true;
}

bool EstimateHeadPose(const mcv::Mat_<float>& shape, HeadPose& pose) {
  AutoTimerPrint timer("--perf--", "EstimateHeadPose", "OLD", __LINE__);
  const Correspondence* list = nullptr;
  for (const Correspondence& c : kCorrespondences) {
    if (c.values == shape.rows) list = &c;
  }
  if (list == nullptr) {
    VZ_DATA_LOG("EstimateHeadPose: no model for a shape of %d values, pose left unchanged\n",
                shape.rows);
    return false;
  }
  const int half = shape.rows / 2;
  const int n = list->count;
  mcv::Mat_<float> image(n, 2), object(n, 3);
  const int l0 = list->landmarks[0], k0 = list->model[0];
  for (int k = 0; k < n; ++k) {
    const int l = list->landmarks[k], m = list->model[k];
    image(k, 0) = shape(l, 0) - shape(l0, 0);
    image(k, 1) = shape(half + l, 0) - shape(half + l0, 0);
    for (int d = 0; d < 3; ++d) object(k, d) = Model3D[m][d] - Model3D[k0][d];
  }
  mcv::Mat rotation, translation;
  if (!modernPosit(image, object, 1000.0f, mcv::Point2f(0, 0), rotation, translation)) {
    VZ_DATA_LOG("EstimateHeadPose: landmarks give no pose, pose left unchanged\n");
    return false;
  }
  float angleZ = 0, angleX = 0, angleY = 0;
  RotationMatrixToEulerAngle(rotation, angleZ, angleX, angleY);
  // A frontal face has angleX = pi (image y grows downwards, model Y
  // upwards), so pitch is measured from there.
  const float pitchRad =
      static_cast<float>(angleX <= 0 ? angleX + CV_PI : angleX - CV_PI);
  const float pitch = static_cast<float>(pitchRad * kRadToDeg);
  const float yaw = static_cast<float>(angleY * kRadToDeg);
  const float roll = static_cast<float>(angleZ * kRadToDeg);
  if (!std::isfinite(pitch) || !std::isfinite(yaw) || !std::isfinite(roll)) {
    VZ_DATA_LOG("EstimateHeadPose: angles are not finite, pose left unchanged\n");
    return false;
  }
  pose.rotation = mcv::Mat_<float>(rotation).clone();
  pose.pitch = pitch;
  pose.yaw = yaw;
  pose.roll = roll;
  return true;
}
