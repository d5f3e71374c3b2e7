// Head pose from landmarks: selected landmarks are paired with points of a
// built-in generic 3-D face model and POSIT (pose from orthography and
// scaling with iterations) finds the rotation, which is then split into
// pitch, yaw and roll in degrees.
//
// Sign convention (image x to the right, y downwards): a nose turned toward
// the image's right gives negative yaw, looking down gives positive pitch,
// a clockwise tilt on screen gives positive roll; a frontal face gives
// about 0, 0, 0.
#ifndef VYZEL_FACE_ALIGN_HEAD_POSE_HPP_
#define VYZEL_FACE_ALIGN_HEAD_POSE_HPP_

#include "mcv.hpp"

struct HeadPose {
  mcv::Mat_<float> rotation;  // 3 x 3, rows r1, r2, r3
  mcv::Mat_<float> reserved;  // not filled by the estimator
  float pitch = 0.0f;         // degrees
  float yaw = 0.0f;
  float roll = 0.0f;
};

// The 27 points (X, Y, Z) of the generic face model, in model units: Y
// upwards (eyes near 0.3, chin at -0.703), X toward the image's right, the
// nose tip (row 10) with the largest Z.
extern const float Model3D[27][3];

// From a shape of 7, 15, 24 or 72 points (2N x 1, x values then y values)
// fills pose.rotation, pitch, yaw and roll. Returns false and leaves the
// pose unchanged for any other point count or when the landmarks are too
// degenerate for a pose (for example all at one place).
bool EstimateHeadPose(const mcv::Mat_<float>& shape, HeadPose& pose);

// POSIT. imagePoints n x 2 and objectPoints n x 3 (single precision) are
// paired by row; writes rotation (3 x 3) and translation (3 x 1, for image
// coordinates scaled to unit norm), reusing them when they already have
// that size and type. Returns false (outputs unchanged) for mismatched or
// empty inputs and for a degenerate configuration.
bool modernPosit(const mcv::Mat& imagePoints, const mcv::Mat& objectPoints, float focalLength,
                 mcv::Point2f center, mcv::Mat& rotation, mcv::Mat& translation);

// Euler angles (radians) of a 3 x 3 single-precision rotation R = Rz Ry Rx.
// Returns false (outputs unchanged) for any other matrix.
bool RotationMatrixToEulerAngle(const mcv::Mat& R, float& angleZ, float& angleX, float& angleY);

// R = Rz Ry Rx from the three angles; an empty R is created 3 x 3 single
// precision. Returns false for a non-empty R of any other size or type.
bool RotationMatrixFromEulerAngle(mcv::Mat& R, float angleZ, float angleX, float angleY);

#endif  // VYZEL_FACE_ALIGN_HEAD_POSE_HPP_
