// The tracker's per-face snapshot of eye, mouth and quality data, which
// needs the pool types (the rest of tracking is in face_tracker.hpp).
#ifndef VYZEL_FACEAPI_FACE_TRACKING_HPP_
#define VYZEL_FACEAPI_FACE_TRACKING_HPP_

#include "face_pools.hpp"
#include "utils/mcv.hpp"

// A landmark list (ints x0, y0, x1, y1 ...) as float points; a last odd
// value is ignored.
std::vector<mcv::Point_<float>> LandmarkPoints(const std::vector<int>& landmarks);

// Fills the face's eye_mouth_prob, bluriness, illum, sleep_landmarks,
// sleep_head_pose and occlusion: eye and mouth states from instance `index`
// of the action-liveness pool, quality from instance 0 of the global blur
// and occlusion pools (with those empty: blur 0 and no occlusion values;
// the illumination is always measured). `points` holds `count` points.
void get_sleepness_info(FacePool<liveness>& pool, int index, TrackedFaceInfo* face,
                        mcv::Mat& image, int* points, int count);

#endif  // VYZEL_FACEAPI_FACE_TRACKING_HPP_
