#include "head_pose.hpp"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <vector>

#include "geometry_fixtures.hpp"

namespace {

using geometry_test::DataLogCapture;

// Landmark -> model row pairs of the four supported layouts.
struct Layout {
  int points;
  std::vector<int> landmarks;
  std::vector<int> model;
};

const Layout kLayouts[] = {
    {7, {0, 1, 2, 3, 4, 5, 6}, {4, 5, 7, 8, 10, 1, 2}},
    {15, {0, 1, 4, 5, 10, 11, 13}, {4, 5, 7, 8, 10, 1, 2}},
    {24, {3, 5, 10, 12, 17, 18, 20}, {4, 5, 7, 8, 10, 1, 2}},
    {72, {13, 17, 30, 34, 50, 53, 58, 62, 57, 2, 10, 21, 38, 6},
     {4, 5, 7, 8, 9, 11, 1, 2, 10, 12, 13, 3, 6, 20}},
};

cv::Matx33d Rx(double a) {
  return {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
}
cv::Matx33d Ry(double a) {
  return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
}
cv::Matx33d Rz(double a) {
  return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
}
// Model (Y up, Z toward the camera) to camera (y down, z away).
const cv::Matx33d kFrontal(1, 0, 0, 0, -1, 0, 0, 0, -1);

constexpr double kDeg = CV_PI / 180;
constexpr double kFocal = 800;
const cv::Point2d kCentre(320, 240);

// The camera rotation of a head that looks down by `pitch`, turns its nose
// toward the image's right by `turn` and tilts clockwise on screen by
// `tilt` (degrees).
cv::Matx33d HeadRotation(double pitch, double turn, double tilt) {
  return Rz(tilt * kDeg) * kFrontal * Ry(turn * kDeg) * Rx(pitch * kDeg);
}

cv::Point2f Project(const cv::Matx33d& r, const cv::Vec3d& t, const float* p) {
  const cv::Vec3d c = r * cv::Vec3d(p[0], p[1], p[2]) + t;
  return cv::Point2f(static_cast<float>(kFocal * c[0] / c[2] + kCentre.x),
                     static_cast<float>(kFocal * c[1] / c[2] + kCentre.y));
}

// A shape of the layout whose landmarks are the projections of their
// model rows, the others left at the image centre.
cv::Mat_<float> ProjectedShape(const Layout& layout, const cv::Matx33d& r, double distance,
                               std::vector<cv::Point3f>* object = nullptr,
                               std::vector<cv::Point2f>* image = nullptr) {
  cv::Mat_<float> shape(2 * layout.points, 1);
  for (int i = 0; i < layout.points; ++i) {
    shape(i, 0) = static_cast<float>(kCentre.x);
    shape(layout.points + i, 0) = static_cast<float>(kCentre.y);
  }
  const cv::Vec3d t(0.1, -0.05, distance);
  for (size_t k = 0; k < layout.landmarks.size(); ++k) {
    const float* p = Model3D[layout.model[k]];
    const cv::Point2f q = Project(r, t, p);
    shape(layout.landmarks[k], 0) = q.x;
    shape(layout.points + layout.landmarks[k], 0) = q.y;
    if (object) object->emplace_back(p[0], p[1], p[2]);
    if (image) image->push_back(q);
  }
  return shape;
}

// pitch, yaw, roll of a rotation by the estimator's own conversion.
cv::Vec3f Angles(const cv::Mat& rotation) {
  float z = 0, x = 0, y = 0;
  EXPECT_TRUE(RotationMatrixToEulerAngle(rotation, z, x, y));
  const float pitch = static_cast<float>(x <= 0 ? x + CV_PI : x - CV_PI);
  return cv::Vec3f(static_cast<float>(pitch * 57.2957795), static_cast<float>(y * 57.2957795),
                   static_cast<float>(z * 57.2957795));
}

TEST(HeadPose, SignConventionOnSyntheticFaces) {
  // Nose toward the image's right: negative yaw; looking down: positive
  // pitch; clockwise on screen: positive roll.
  struct Case {
    double pitch, turn, tilt;
    float expectPitch, expectYaw, expectRoll;
  };
  const Case cases[] = {{0, 0, 0, 0, 0, 0},     {0, 25, 0, 0, -25, 0},  {0, -25, 0, 0, 25, 0},
                        {15, 0, 0, 15, 0, 0},   {-15, 0, 0, -15, 0, 0}, {0, 0, 20, 0, 0, 20},
                        {0, 0, -20, 0, 0, -20}, {10, -20, 15, 10, 20, 15}};
  for (const Case& c : cases) {
    const cv::Mat_<float> shape = ProjectedShape(kLayouts[3], HeadRotation(c.pitch, c.turn, c.tilt), 12);
    HeadPose pose;
    ASSERT_TRUE(EstimateHeadPose(shape, pose));
    EXPECT_NEAR(pose.pitch, c.expectPitch, 2.0) << c.pitch << " " << c.turn << " " << c.tilt;
    EXPECT_NEAR(pose.yaw, c.expectYaw, 2.0) << c.pitch << " " << c.turn << " " << c.tilt;
    EXPECT_NEAR(pose.roll, c.expectRoll, 2.0) << c.pitch << " " << c.turn << " " << c.tilt;
    ASSERT_EQ(pose.rotation.size(), cv::Size(3, 3));
  }
}

TEST(HeadPose, AgreesWithSolvePnPForEveryLayout) {
  const cv::Vec3d views[] = {{5, 10, -8}, {-12, -20, 5}, {0, 30, 0}, {20, 0, 10}};
  for (const Layout& layout : kLayouts) {
    for (const cv::Vec3d& v : views) {
      std::vector<cv::Point3f> object;
      std::vector<cv::Point2f> image;
      const cv::Mat_<float> shape = ProjectedShape(layout, HeadRotation(v[0], v[1], v[2]), 12, &object, &image);
      HeadPose pose;
      ASSERT_TRUE(EstimateHeadPose(shape, pose));
      const cv::Matx33d camera(kFocal, 0, kCentre.x, 0, kFocal, kCentre.y, 0, 0, 1);
      cv::Mat rvec, tvec;
      ASSERT_TRUE(cv::solvePnP(object, image, camera, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_EPNP));
      cv::solvePnP(object, image, camera, cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE);
      cv::Mat r64, r32;
      cv::Rodrigues(rvec, r64);
      r64.convertTo(r32, CV_32F);
      const cv::Vec3f oracle = Angles(r32);
      const double tolerance = layout.points == 72 ? 2.0 : 3.0;
      EXPECT_NEAR(pose.pitch, oracle[0], tolerance) << layout.points << " " << v;
      EXPECT_NEAR(pose.yaw, oracle[1], tolerance) << layout.points << " " << v;
      EXPECT_NEAR(pose.roll, oracle[2], tolerance) << layout.points << " " << v;
    }
  }
}

TEST(HeadPose, ScalingTheImagePointsChangesNothing) {
  const cv::Mat_<float> shape = ProjectedShape(kLayouts[3], HeadRotation(8, -14, 6), 12);
  HeadPose a, b;
  ASSERT_TRUE(EstimateHeadPose(shape, a));
  ASSERT_TRUE(EstimateHeadPose(cv::Mat_<float>(shape * 3.5f), b));
  EXPECT_LE(cv::norm(a.rotation, b.rotation, cv::NORM_INF), 1e-4);
  EXPECT_NEAR(a.yaw, b.yaw, 1e-3);
  EXPECT_NEAR(a.pitch, b.pitch, 1e-3);
  EXPECT_NEAR(a.roll, b.roll, 1e-3);
}

TEST(HeadPose, UnsupportedCountsAndCoincidentLandmarksLeaveThePose) {
  HeadPose pose;
  pose.pitch = 1;
  pose.yaw = 2;
  pose.roll = 3;
  pose.rotation = cv::Mat_<float>::eye(3, 3);
  DataLogCapture log;
  EXPECT_FALSE(EstimateHeadPose(cv::Mat_<float>(20, 1, 5.0f), pose));
  EXPECT_FALSE(EstimateHeadPose(cv::Mat_<float>(), pose));
  EXPECT_FALSE(EstimateHeadPose(cv::Mat_<float>(144, 1, 7.0f), pose));
  EXPECT_EQ(pose.pitch, 1.f);
  EXPECT_EQ(pose.yaw, 2.f);
  EXPECT_EQ(pose.roll, 3.f);
  EXPECT_EQ(cv::norm(pose.rotation, cv::Mat_<float>::eye(3, 3), cv::NORM_INF), 0.0);
  EXPECT_TRUE(log.has("EstimateHeadPose: no model for a shape of 20 values, pose left unchanged"));
  EXPECT_TRUE(log.has("EstimateHeadPose: landmarks give no pose, pose left unchanged"));
}

TEST(HeadPose, CopiesShareTheirMatrices) {
  HeadPose a;
  a.rotation = cv::Mat_<float>::eye(3, 3);
  HeadPose b = a;
  a.rotation(0, 0) = 5;
  EXPECT_EQ(b.rotation(0, 0), 5.f);
}

TEST(EulerAngles, FrontalAndIdentityRotations) {
  const cv::Mat_<float> frontal = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, -1, 0, 0, 0, -1);
  float z = 9, x = 9, y = 9;
  ASSERT_TRUE(RotationMatrixToEulerAngle(frontal, z, x, y));
  EXPECT_FLOAT_EQ(x, static_cast<float>(CV_PI));
  EXPECT_EQ(y, 0.f);
  EXPECT_EQ(z, 0.f);
  const cv::Vec3f angles = Angles(frontal);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(angles[k], 0.0, 1e-5);
  // The identity gives angleX = 0, which counts as not positive: pitch 180.
  const cv::Vec3f identity = Angles(cv::Mat_<float>::eye(3, 3));
  EXPECT_FLOAT_EQ(identity[0], static_cast<float>(static_cast<float>(CV_PI) * 57.2957795));
  EXPECT_NEAR(identity[0], 180.0, 1e-4);
}

TEST(EulerAngles, RoundTripAwayFromAndAtTheGimbalCases) {
  struct Case {
    float z, x, y, expectZ, expectX, expectY;
  };
  const float h = static_cast<float>(CV_PI / 2);
  const Case cases[] = {
      {0.3f, -0.5f, 0.2f, 0.3f, -0.5f, 0.2f},
      {-1.2f, 2.5f, -0.9f, -1.2f, 2.5f, -0.9f},
      {0.0f, 0.4f, -h, 0.0f, 0.4f, -h},   // R20 = +1
      {0.0f, -0.7f, -h, 0.0f, -0.7f, -h},
      {0.0f, 0.4f, h, 0.0f, 0.4f, h},     // R20 = -1
      {0.5f, 0.4f, h, 0.0f, -0.1f, h},    // only x - z is defined there
      {0.5f, 0.4f, -h, 0.0f, 0.9f, -h},   // and x + z here
  };
  for (const Case& c : cases) {
    cv::Mat r;
    ASSERT_TRUE(RotationMatrixFromEulerAngle(r, c.z, c.x, c.y));
    float z = 0, x = 0, y = 0;
    ASSERT_TRUE(RotationMatrixToEulerAngle(r, z, x, y));
    EXPECT_NEAR(z, c.expectZ, 1e-3) << c.z << " " << c.x << " " << c.y;
    EXPECT_NEAR(x, c.expectX, 1e-3) << c.z << " " << c.x << " " << c.y;
    EXPECT_NEAR(y, c.expectY, 1e-3) << c.z << " " << c.x << " " << c.y;
    // Against Rz Ry Rx composed independently.
    const cv::Matx33d expected = Rz(c.z) * Ry(c.y) * Rx(c.x);
    EXPECT_LE(cv::norm(cv::Mat(r), cv::Mat(cv::Matx33f(expected)), cv::NORM_INF), 1e-6);
  }
}

TEST(EulerAngles, SlightlyOverUnitEntriesStayFinite) {
  const cv::Mat_<float> r = (cv::Mat_<float>(3, 3) << 0, 0, 1, 0, 1, 0, -1.02f, 0, 0);
  float z = 0, x = 0, y = 0;
  ASSERT_TRUE(RotationMatrixToEulerAngle(r, z, x, y));
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
  EXPECT_NEAR(y, CV_PI / 2, 1e-6);

  DataLogCapture log;
  EXPECT_FALSE(RotationMatrixToEulerAngle(cv::Mat::eye(3, 3, CV_64F), z, x, y));
  cv::Mat wrong(2, 2, CV_32F);
  EXPECT_FALSE(RotationMatrixFromEulerAngle(wrong, 0, 0, 0));
}

TEST(ModernPosit, ReusesItsOutputsAndRejectsBadInput) {
  std::vector<cv::Point3f> object;
  std::vector<cv::Point2f> image;
  ProjectedShape(kLayouts[3], HeadRotation(5, 5, 5), 12, &object, &image);
  cv::Mat_<float> ip(static_cast<int>(image.size()), 2), op(static_cast<int>(object.size()), 3);
  for (int i = 0; i < ip.rows; ++i) {
    ip(i, 0) = image[static_cast<size_t>(i)].x - image[0].x;
    ip(i, 1) = image[static_cast<size_t>(i)].y - image[0].y;
    op(i, 0) = object[static_cast<size_t>(i)].x - object[0].x;
    op(i, 1) = object[static_cast<size_t>(i)].y - object[0].y;
    op(i, 2) = object[static_cast<size_t>(i)].z - object[0].z;
  }
  cv::Mat rotation(3, 3, CV_32F), translation(3, 1, CV_32F);
  const uchar* rdata = rotation.data;
  const uchar* tdata = translation.data;
  ASSERT_TRUE(modernPosit(ip, op, 1000, cv::Point2f(0, 0), rotation, translation));
  EXPECT_EQ(rotation.data, rdata);
  EXPECT_EQ(translation.data, tdata);
  // The rows of the rotation are close to orthonormal.
  const cv::Mat_<float> r(rotation);
  EXPECT_NEAR(r.row(0).dot(r.row(1)), 0.0, 0.05);
  EXPECT_NEAR(cv::norm(r.row(2)), 1.0, 0.1);

  DataLogCapture log;
  cv::Mat before = rotation.clone();
  EXPECT_FALSE(modernPosit(ip.rowRange(0, 5), op, 1000, cv::Point2f(0, 0), rotation, translation));
  EXPECT_FALSE(modernPosit(cv::Mat(), cv::Mat(), 1000, cv::Point2f(0, 0), rotation, translation));
  EXPECT_FALSE(modernPosit(cv::Mat_<float>(14, 2, 0.0f), op, 1000, cv::Point2f(0, 0), rotation, translation));
  EXPECT_EQ(cv::norm(rotation, before, cv::NORM_INF), 0.0);
  EXPECT_TRUE(log.has("modernPosit: all image points coincide with the centre"));
}

}  // namespace
