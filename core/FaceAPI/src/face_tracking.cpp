// Multi-face tracking: FaceTracker::track and the helpers it shares with
// the registration step (box distance, face matching, the landmark box,
// landmark smoothing, the eye/mouth/quality snapshot, the base-information
// record).
#include "face_tracking.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>

#include "face_detect_align.hpp"
#include "face_measures.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace {

using vyzel::facade::IsBGR;

// The largest landmark list the face-by-face path handles: its work buffer.
constexpr size_t kWorkBufferInts = 512;

// Truncation toward zero that saturates instead of overflowing (a stray
// coordinate from a network must not become undefined behaviour).
int TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

std::vector<int> ToInts(const std::vector<mcv::Point_<float>>& pts) {
  std::vector<int> out(2 * pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    out[2 * i] = TruncateToInt(pts[i].x);
    out[2 * i + 1] = TruncateToInt(pts[i].y);
  }
  return out;
}

// d / width, where a box without extent is only "near" a box at its centre.
double CentreRatio(double d, int width) {
  if (width > 0) return d / width;
  return d == 0 ? 0.0 : std::numeric_limits<double>::infinity();
}

int ClampToInt(int64_t v) {
  return static_cast<int>(std::max<int64_t>(std::numeric_limits<int>::min(),
                                            std::min<int64_t>(std::numeric_limits<int>::max(), v)));
}

// The nearest pair of corresponding points of two faces, over the point
// indices both hold; 10000 when they share none.
float NearestPointDistance(const std::vector<int>& a, const std::vector<int>& b) {
  float best = 10000.f;
  const size_t n = std::min(a.size(), b.size()) / 2;
  for (size_t k = 0; k < n; ++k) {
    const int64_t dx = static_cast<int64_t>(a[2 * k]) - b[2 * k];
    const int64_t dy = static_cast<int64_t>(a[2 * k + 1]) - b[2 * k + 1];
    best = std::min(best, std::sqrt(static_cast<float>(dx * dx + dy * dy)));
  }
  return best;
}

bool IsDuplicate(const TrackedFaceInfo& a, const TrackedFaceInfo& b) {
  if (a.landmarks.size() >= 2 && NearestPointDistance(a.landmarks, b.landmarks) < 20.f) return true;
  return box_dist(a.face_box, b.face_box) < 1.0;
}

}  // namespace

std::vector<mcv::Point_<float>> LandmarkPoints(const std::vector<int>& landmarks) {
  std::vector<mcv::Point_<float>> pts(landmarks.size() / 2);
  for (size_t i = 0; i < pts.size(); ++i) {
    pts[i] = mcv::Point_<float>(static_cast<float>(landmarks[2 * i]),
                                static_cast<float>(landmarks[2 * i + 1]));
  }
  return pts;
}

double box_dist(const FaceInfo& a, const FaceInfo& b) {
  const int64_t dx = static_cast<int64_t>(a.center_x) - b.center_x;
  const int64_t dy = static_cast<int64_t>(a.center_y) - b.center_y;
  const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  return std::max(CentreRatio(d, a.width), CentreRatio(d, b.width));
}

int findRect(const FaceInfo& box, const std::vector<TrackedFaceInfo>& faces) {
  double best = 1e11;
  int index = -1;
  for (size_t i = 0; i < faces.size(); ++i) {
    const double d = box_dist(box, faces[i].face_box);
    if (d < best) {
      best = d;
      index = static_cast<int>(i);
    }
  }
  return best <= 1.0 ? index : -1;
}

FaceInfo boundingBox(const std::vector<int>& landmarks) {
  int64_t minX = 1000000, maxX = -1000000, minY = 1000000, maxY = -1000000;
  for (size_t i = 0; i + 1 < landmarks.size(); i += 2) {
    minX = std::min<int64_t>(minX, landmarks[i]);
    maxX = std::max<int64_t>(maxX, landmarks[i]);
    minY = std::min<int64_t>(minY, landmarks[i + 1]);
    maxY = std::max<int64_t>(maxY, landmarks[i + 1]);
  }
  FaceInfo box;
  box.width = ClampToInt(((maxX - minX) + (maxY - minY)) / 2);
  box.center_y = ClampToInt((maxY + minY) / 2);
  box.center_x = ClampToInt((maxX + minX) / 2);
  box.angle = 0;
  box.score = 0;
  return box;
}

void landmark_smoothing(const std::vector<int>& previous, const int* current, size_t count,
                        std::vector<int>& out, float width) {
  AutoTimerPrint timer("--perf--", "landmark_smoothing", "", __LINE__);
  if (current == nullptr) return;
  if (out.empty() || count < out.size() || previous.size() < out.size()) {
    if (out.data() != current) out.assign(current, current + count);
    return;
  }
  const float spread = 0.5f * width;
  for (size_t i = 0; i < out.size(); ++i) {
    const int p = previous[i];
    const int n = current[i];
    if (n == p || !(spread > 0.f)) {
      out[i] = n;
      continue;
    }
    const double diff = static_cast<double>(n) - static_cast<double>(p);
    const double a = std::exp(-(diff * diff) / static_cast<double>(spread));
    out[i] = TruncateToInt(p * a + n * (1.0 - a));
  }
}

void landmark_smoothing(const std::vector<int>& previous, const std::vector<int>& current,
                        std::vector<int>& out, float width) {
  landmark_smoothing(previous, current.data(), current.size(), out, width);
}

void landmark_smoothing(const std::vector<int>& previous,
                        const std::vector<mcv::Point_<float>>& current, std::vector<int>& out,
                        float width) {
  const std::vector<int> ints = ToInts(current);
  landmark_smoothing(previous, ints.data(), ints.size(), out, width);
}

void get_sleepness_info(FacePool<liveness>& pool, int index, TrackedFaceInfo* face,
                        mcv::Mat& image, int* points, int count) {
  if (face == nullptr) return;
  double p[6] = {0, 0, 0, 0, 0, 0};
  checkEyeMouthStatus(pool, index, image, points, count, p);
  face->sleep_landmarks = face->landmarks;
  face->sleep_head_pose = face->head_pose;
  for (int k = 0; k < 6; ++k) face->eye_mouth_prob[k] = static_cast<float>(p[k]);
  std::vector<mcv::Point_<float>> pts = LandmarkPoints(face->landmarks);
  face->occlusion.clear();
  float blur = 0;
  int illumination = 0;
  std::vector<float> occlusion;
  imgQuality(gface_blur_box, gface_occlusion_box, 0, image, pts, blur, illumination, occlusion);
  face->occlusion.insert(face->occlusion.end(), occlusion.begin(), occlusion.end());
  face->bluriness = blur;
  face->illum = static_cast<float>(illumination);
}

void LogFaceBaseinfo::print() const {
  if (!LogConfigure::on(LogConfigure::kBaseInfo) || face == nullptr) return;
  auto pose = [this](size_t k) {
    return k < face->head_pose.size() ? static_cast<double>(face->head_pose[k]) : 0.0;
  };
  auto mark = [this](size_t k) { return k < face->landmarks.size() ? face->landmarks[k] : 0; };
  std::lock_guard<std::mutex> lock(mutex_for_log());
  std::printf("face id: %lu\n", face->face_id);
  std::printf("face center: (x:%d, y:%d) width: %d \n", face->face_box.center_x,
              face->face_box.center_y, face->face_box.width);
  std::printf("face score: %f \n", static_cast<double>(face->score));
  std::printf("face pitch: %f yaw: %f row: %f \n", pose(0), pose(1), pose(2));
  std::printf("face landmark: %d %d  %d %d  %d %d  %d %d  %d %d  %d %d  %d %d\n", mark(0),
              mark(1), mark(2), mark(3), mark(4), mark(5), mark(6), mark(7), mark(8), mark(9),
              mark(10), mark(11), mark(12), mark(13));
  std::fflush(stdout);
}

TrackerObjects& FaceTracker::Pools() {
  // Pools without instances stand in for a tracker that create_instance did
  // not make: every model step then finds nothing.
  static TrackerObjects empty;
  return trackerObjects != nullptr ? *trackerObjects : empty;
}

void FaceTracker::track(void* image, int maxCount) {
  AutoTimerPrint timer("--perf--", "track", "", __LINE__);
  if (image == nullptr) return;
  mcv::Mat frame = *static_cast<mcv::Mat*>(image);
  TrackFrame(frame, maxCount);
}

void FaceTracker::track(unsigned char* rgba, int rows, int cols, int imageType, int maxCount) {
  AutoTimerPrint timer("--perf--", "track", "", __LINE__);
  mcv::Mat frame = getBGRImg(rgba, rows, cols, imageType);
  TrackFrame(frame, maxCount);
}

bool FaceTracker::AcceptFrame(const mcv::Mat& image) {
  if (!IsBGR(image)) return false;
  if (!frameSize_.empty() && image.size() != frameSize_) {
    // The faces' landmarks and boxes belong to the previous geometry.
    clearTrackedFaces();
  }
  frameSize_ = image.size();
  return true;
}

bool FaceTracker::DetectionDue(TimePoint t, bool withFaces, int maxCount) {
  const double elapsed = elapsed_ms(lastDetectTime, t);
  if (elapsed < 0) {
    lastDetectTime = t;
    return false;
  }
  const bool due = withFaces ? maxCount >= 1 && elapsed >= trackerConf.track_by_detection_interval
                             : elapsed >= trackerConf.detect_in_video_interval;
  if (due) {
    VZ_DATA_LOG("DETECT: time elpased %.1lf ms\n", elapsed);
    lastDetectTime = t;
  }
  return due;
}

std::vector<int> FaceTracker::Detect(mcv::Mat& image) {
  TrackerObjects& pools = Pools();
  std::vector<int> found;
  if (trackerConf.detect_method == 2) {
    detect2(pools.detect_nir, 0, image, 2, trackerConf.min_face_size, found, -1, 0.02f);
  } else if (trackerConf.detect_method == 1) {
    detect2(pools.detect, 0, image, 1, trackerConf.min_face_size, found, -1, 0.02f);
  }
  return found;
}

bool FaceTracker::TrackFrame(mcv::Mat& image, int maxCount) {
  if (!AcceptFrame(image)) return false;
  const TimePoint t = now();
  VZ_DATA_LOG("face track current count: %u, elapsed: %.2lf\n",
              static_cast<unsigned>(trackedFaces.size()), elapsed_ms(lastDetectTime, t));
  if (DetectionDue(t, !trackedFaces.empty(), maxCount)) DetectNewFaces(image, maxCount);
  if (trackedFaces.empty()) {
    VZ_DATA_LOG("face detect nothing and return\n");
    return true;
  }
  if (!AlignFaces(image)) {
    VZ_DATA_LOG("no face due to landmark nothing and return\n");
    return true;
  }
  for (TrackedFaceInfo& face : trackedFaces) face.face_box = boundingBox(face.landmarks);
  MergeDuplicates();
  MeasureFaces(image, maxCount);
  VZ_DATA_LOG("face track count: %u\n", static_cast<unsigned>(trackedFaces.size()));
  return true;
}

void FaceTracker::DetectNewFaces(mcv::Mat& image, int maxCount) {
  const std::vector<int> found = Detect(image);
  const size_t limit = maxCount < 0 ? static_cast<size_t>(kMaxTrackedFaces)
                                    : std::min<size_t>(static_cast<size_t>(maxCount),
                                                       static_cast<size_t>(kMaxTrackedFaces));
  for (size_t i = 0; i + 4 <= found.size() && trackedFaces.size() < limit; i += 4) {
    const FaceInfo box = faceInfoFromDetection(&found[i]);
    if (findRect(box, trackedFaces) < 0) add_face(box, true);
  }
}

bool FaceTracker::AlignFaces(mcv::Mat& image) {
  TrackerObjects& pools = Pools();
  FaceScore* scorer = pools.score.at(0);
  if (trackerConf.align_method == 1) {
    std::vector<mcv::RotatedRect> rects;
    std::vector<std::vector<mcv::Point_<float>>> pts;
    for (const TrackedFaceInfo& face : trackedFaces) {
      if (face.is_detect) {
        const float w = static_cast<float>(face.face_box.width);
        rects.emplace_back(mcv::Point2f(static_cast<float>(face.face_box.center_x),
                                        static_cast<float>(face.face_box.center_y)),
                           mcv::Size2f(w, w), static_cast<float>(face.face_box.angle));
        pts.emplace_back();
      } else {
        rects.emplace_back();
        pts.push_back(LandmarkPoints(face.landmarks));
      }
    }
    FaceAlignCascadedCNN* aligner = pools.align.at(0);
    bool aligned = false;
    if (aligner != nullptr && aligner->has_net()) {
      try {
        std::vector<std::vector<float>> pointScores;
        std::vector<float> faceScores;
        aligner->detect(image, rects, pts, pointScores, faceScores);
        aligned = pts.size() >= trackedFaces.size();
      } catch (...) {
        aligned = false;
      }
    }
    // Without landmarks no face can be followed: an aligner that gave none
    // ends every face.
    if (!aligned) {
      clearTrackedFaces();
      return false;
    }
    for (size_t i = 0; i < trackedFaces.size(); ++i) {
      TrackedFaceInfo& face = trackedFaces[i];
      if (pts[i].empty()) {
        face.landmarks.clear();
        continue;
      }
      if (scorer != nullptr) {
        try {
          face.score = scorer->score(image, pts[i]);
        } catch (...) {
        }
      }
      if (face.is_detect) {
        face.landmarks = ToInts(pts[i]);
      } else {
        landmark_smoothing(face.landmarks, pts[i], face.landmarks,
                           static_cast<float>(face.face_box.width));
      }
    }
  } else {
    std::vector<int> buffer(kWorkBufferInts, 0);
    for (TrackedFaceInfo& face : trackedFaces) {
      int count = 0;
      if (face.is_detect) {
        int rect[4] = {face.face_box.center_x, face.face_box.center_y, face.face_box.width,
                       face.face_box.angle};
        align(pools.align, 0, image, trackerConf.align_method, rect, buffer.data(), &count,
              &face.score);
      } else {
        const size_t n = std::min(face.landmarks.size() & ~static_cast<size_t>(1), buffer.size());
        std::copy(face.landmarks.begin(), face.landmarks.begin() + static_cast<long>(n),
                  buffer.begin());
        count = static_cast<int>(n / 2);
        tracking(this, image, trackerConf.align_method, buffer.data(), count, &face.score);
      }
      if (trackerConf.need_fine_align && count == 72) fineAlign(image, 0, buffer.data(), 72);
      const size_t values = 2 * static_cast<size_t>(std::max(count, 0));
      if (face.landmarks.empty()) {
        face.landmarks.assign(buffer.begin(), buffer.begin() + static_cast<long>(values));
      } else {
        landmark_smoothing(face.landmarks, buffer.data(), values, face.landmarks,
                           static_cast<float>(face.face_box.width));
      }
    }
  }
  // A face the aligner found no points for cannot be followed or measured.
  trackedFaces.erase(std::remove_if(trackedFaces.begin(), trackedFaces.end(),
                                    [](const TrackedFaceInfo& f) { return f.landmarks.size() < 2; }),
                     trackedFaces.end());
  return !trackedFaces.empty();
}

void FaceTracker::MergeDuplicates() {
  for (size_t a = 0; a < trackedFaces.size(); ++a) {
    size_t b = a + 1;
    while (b < trackedFaces.size()) {
      if (IsDuplicate(trackedFaces[a], trackedFaces[b])) {
        trackedFaces[a].score = std::max(trackedFaces[a].score, trackedFaces[b].score);
        trackedFaces.erase(trackedFaces.begin() + static_cast<long>(b));
      } else {
        ++b;
      }
    }
  }
}

void FaceTracker::MeasureFace(TrackedFaceInfo& face, mcv::Mat& image, bool feedLiveness) {
  TrackerObjects& pools = Pools();
  std::vector<int> points(face.landmarks.begin(),
                          face.landmarks.begin() +
                              static_cast<long>(face.landmarks.size() & ~static_cast<size_t>(1)));
  const int count = static_cast<int>(points.size() / 2);
  face.head_pose.resize(3, 0.0f);
  float angles[3] = {face.head_pose[0], face.head_pose[1], face.head_pose[2]};
  if (headPoseEstimation(points.data(), count, angles) == 0) {
    std::copy(angles, angles + 3, face.head_pose.begin());
  }
  if (trackerConf.skip_sleepness_info == 0) {
    get_sleepness_info(pools.action_liveness, 0, &face, image, points.data(), count);
  }
  if (face.is_detect) {
    face.is_detect = false;
    if (feedLiveness) livenessDetection(pools.action_liveness, 0, image, nullptr, 0, 0, nullptr);
  } else if (feedLiveness) {
    face.is_live.resize(TrackedFaceInfo::kLivenessRecordSize, 0);
    int record[TrackedFaceInfo::kLivenessRecordSize];
    std::copy(face.is_live.begin(), face.is_live.end(), record);
    livenessDetection(pools.action_liveness, 0, image, points.data(), count, 1, record);
    std::copy(record, record + TrackedFaceInfo::kLivenessRecordSize, face.is_live.begin());
  }
}

void FaceTracker::MeasureFaces(mcv::Mat& image, int maxCount) {
  const bool feedLiveness = maxCount == 1 && trackerConf.verify_live;
  size_t i = 0;
  while (i < trackedFaces.size()) {
    TrackedFaceInfo& face = trackedFaces[i];
    if (face.score < trackerConf.not_face_thr) {
      trackedFaces.erase(trackedFaces.begin() + static_cast<long>(i));
      continue;
    }
    MeasureFace(face, image, feedLiveness);
    LogFaceBaseinfo{&face}.print();
    ++i;
  }
}

void FaceTracker::track_max_face(void* image) {
  AutoTimerPrint timer("--perf--", "track_max_face", "", __LINE__);
  if (image == nullptr) return;
  mcv::Mat frame = *static_cast<mcv::Mat*>(image);
  TrackMaxFaceFrame(frame);
}

void FaceTracker::track_max_face(unsigned char* rgba, int rows, int cols, int imageType) {
  AutoTimerPrint timer("--perf--", "track_max_face", "", __LINE__);
  mcv::Mat frame = getBGRImg(rgba, rows, cols, imageType);
  TrackMaxFaceFrame(frame);
}

bool FaceTracker::AlignCandidate(mcv::Mat& image, const FaceInfo& box,
                                 std::vector<int>& landmarks, float& score) {
  TrackerObjects& pools = Pools();
  landmarks.clear();
  score = 0;
  if (trackerConf.align_method == 1) {
    FaceAlignCascadedCNN* aligner = pools.align.at(0);
    if (aligner == nullptr || !aligner->has_net()) return false;
    const float w = static_cast<float>(box.width);
    const mcv::RotatedRect rect(
        mcv::Point2f(static_cast<float>(box.center_x), static_cast<float>(box.center_y)),
        mcv::Size2f(w, w), static_cast<float>(box.angle));
    std::vector<mcv::Point_<float>> pts;
    std::vector<float> pointScores;
    float shapeScore = 0;
    aligner->detect(image, rect, pts, pointScores, shapeScore);
    if (pts.empty()) return false;
    landmarks = ToInts(pts);
    if (FaceScore* scorer = pools.score.at(0)) score = scorer->score(image, pts);
    return true;
  }
  std::vector<int> buffer(kWorkBufferInts, 0);
  int rect[4] = {box.center_x, box.center_y, box.width, box.angle};
  int count = 0;
  align(pools.align, 0, image, trackerConf.align_method, rect, buffer.data(), &count, &score);
  if (trackerConf.need_fine_align && count == 72) fineAlign(image, 0, buffer.data(), 72);
  if (count <= 0) return false;
  landmarks.assign(buffer.begin(), buffer.begin() + 2 * count);
  return true;
}

void FaceTracker::FollowMaxFace(mcv::Mat& image) {
  TrackerObjects& pools = Pools();
  TrackedFaceInfo& face = trackedFaces.front();
  const float width = static_cast<float>(face.face_box.width);
  if (trackerConf.align_method == 1) {
    FaceAlignCascadedCNN* aligner = pools.align.at(0);
    std::vector<mcv::Point_<float>> pts = LandmarkPoints(face.landmarks);
    if (aligner == nullptr || !aligner->has_net() || pts.empty()) {
      // Nothing can follow the face without landmarks.
      clearTrackedFaces();
      return;
    }
    std::vector<float> pointScores;
    float shapeScore = 0;
    aligner->detect(image, mcv::RotatedRect(), pts, pointScores, shapeScore);
    if (FaceScore* scorer = pools.score.at(0)) face.score = scorer->score(image, pts);
    landmark_smoothing(face.landmarks, pts, face.landmarks, width);
    face.face_box = boundingBox(face.landmarks);
  } else {
    std::vector<int> buffer(kWorkBufferInts, 0);
    const size_t n = std::min(face.landmarks.size() & ~static_cast<size_t>(1), buffer.size());
    std::copy(face.landmarks.begin(), face.landmarks.begin() + static_cast<long>(n),
              buffer.begin());
    const int count = static_cast<int>(n / 2);
    tracking(this, image, trackerConf.align_method, buffer.data(), count, &face.score);
    if (trackerConf.need_fine_align && count == 72) fineAlign(image, 0, buffer.data(), 72);
    landmark_smoothing(face.landmarks, buffer.data(), n, face.landmarks, width);
  }
  if (face.score < trackerConf.not_face_thr) clearTrackedFaces();
}

bool FaceTracker::TrackMaxFaceFrame(mcv::Mat& image) {
  if (!AcceptFrame(image)) return false;
  if (trackedFaces.size() > 1) trackedFaces.erase(trackedFaces.begin() + 1, trackedFaces.end());
  VZ_DATA_LOG("face track current count: %u\n", static_cast<unsigned>(trackedFaces.size()));
  const TimePoint t = now();
  std::vector<FaceInfo> candidates;
  if (DetectionDue(t, !trackedFaces.empty(), 1)) {
    const std::vector<int> found = Detect(image);
    for (size_t i = 0; i + 4 <= found.size(); i += 4) {
      candidates.push_back(faceInfoFromDetection(&found[i]));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FaceInfo& a, const FaceInfo& b) { return a.width > b.width; });
  }
  bool accepted = false;
  for (const FaceInfo& candidate : candidates) {
    if (!trackedFaces.empty() &&
        trackedFaces.front().face_box.width >
            static_cast<int>(static_cast<float>(candidate.width) * 1.1f)) {
      break;
    }
    std::vector<int> landmarks;
    float score = 0;
    if (!AlignCandidate(image, candidate, landmarks, score)) continue;
    if (score < trackerConf.not_face_thr) continue;
    const FaceInfo box = boundingBox(landmarks);
    const int match = findRect(box, trackedFaces);
    if (match >= 0) {
      trackedFaces[static_cast<size_t>(match)].face_box = box;
      trackedFaces[static_cast<size_t>(match)].is_detect = false;
    } else {
      clearTrackedFaces();
      add_face(box, true);
    }
    TrackedFaceInfo& face = trackedFaces[match >= 0 ? static_cast<size_t>(match) : 0];
    landmark_smoothing(face.landmarks, landmarks, face.landmarks,
                       static_cast<float>(face.face_box.width));
    face.score = score;
    accepted = true;
    break;
  }
  if (!accepted && trackedFaces.size() == 1) FollowMaxFace(image);
  if (!trackedFaces.empty()) MeasureFace(trackedFaces.front(), image, trackerConf.verify_live);
  VZ_DATA_LOG("face track count: %d\n", static_cast<int>(trackedFaces.size()));
  return true;
}
