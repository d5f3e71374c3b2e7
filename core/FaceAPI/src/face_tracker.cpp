#include "face_tracker.hpp"

#include <utility>

namespace {

FaceTracker::Clock SteadyClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

FaceInfo faceInfoFromDetection(const int detection[4]) {
  FaceInfo box;
  box.center_x = detection[0];
  box.center_y = detection[1];
  box.width = detection[2];
  box.angle = detection[3];
  box.score = 0;
  return box;
}

TrackedFaceInfo::TrackedFaceInfo(const FaceInfo& box, bool isDetect, unsigned long id)
    : face_box(box),
      face_id(id),
      head_pose(3, 0.0f),
      is_live(kLivenessRecordSize, 0),
      is_detect(isDetect) {}

void TrackedFaceInfo::clearRegImgs() {
  reg_imgs.clear();
  reg_landmarks.clear();
  img_digests.clear();
}

std::atomic<unsigned long> FaceTracker::obj_id{0};

FaceTracker::FaceTracker() : FaceTracker(Clock()) {}

FaceTracker::FaceTracker(Clock clock) : clock_(clock ? std::move(clock) : SteadyClock()) {
  lastRegImgTime = now();
  lastDetectTime = now();
}

unsigned long FaceTracker::next_face_id() {
  unsigned long id = obj_id.load(std::memory_order_relaxed);
  unsigned long next;
  do {
    next = (id == kLastFaceId ? 0 : id) + 1;
  } while (!obj_id.compare_exchange_weak(id, next, std::memory_order_relaxed));
  return id;
}

void FaceTracker::set_eulur_angle_thr(int pitch, int yaw, int roll) {
  trackerConf.eulur_angle_thr.clear();
  trackerConf.eulur_angle_thr.push_back(static_cast<float>(pitch));
  trackerConf.eulur_angle_thr.push_back(static_cast<float>(yaw));
  trackerConf.eulur_angle_thr.push_back(static_cast<float>(roll));
}

TrackedFaceInfo& FaceTracker::add_face(const FaceInfo& box, bool isDetect) {
  trackedFaces.emplace_back(box, isDetect, next_face_id());
  return trackedFaces.back();
}

void FaceTracker::clearTrackedFaces() {
  while (!trackedFaces.empty()) trackedFaces.pop_back();
}

void FaceTracker::re_collect_reg_imgs() {
  for (TrackedFaceInfo& face : trackedFaces) face.clearRegImgs();
}

void FaceTracker::set_clock(Clock clock) { clock_ = clock ? std::move(clock) : SteadyClock(); }
