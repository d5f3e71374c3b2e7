#include "LivenessChecker.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <opencv2/imgproc.hpp>

#include "caffe/face/face_align_cascaded_cnn.hpp"
#include "caffe/face/face_score_cnn.hpp"
#include "face_liveness.hpp"
#include "face_measures.hpp"
#include "liveness_debug_log.hpp"

namespace LIVENESS {
namespace {

// The namespace's models. One mutex covers loading and every use: the
// runners keep per-call buffers in their networks, so two workers must not
// run one at the same time either.
struct Models {
  std::mutex mutex;
  std::unique_ptr<FaceLiveness> slots[3];  // near-infrared, visible, visible (checked)
  std::unique_ptr<FaceAlignCascadedCNN> align;
  std::unique_ptr<FaceScore> score;
};

Models& models() {
  static Models* m = new Models();  // outlives workers stopped at exit
  return *m;
}

std::vector<mcv::Point_<float>> ToPoints(const int* values, int n) {
  std::vector<mcv::Point_<float>> pts;
  pts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    pts.emplace_back(static_cast<float>(values[2 * i]), static_cast<float>(values[2 * i + 1]));
  }
  return pts;
}

bool IsFrameImage(const mcv::Mat& m) { return !m.empty() && m.type() == CV_8UC3 && m.dims == 2; }

// Landmarks through the namespace's network; caller holds the models' lock.
int TrackingLocked(const mcv::Mat& image, int method, int* landmarks, int n, float* score) {
  if (!IsFrameImage(image) || landmarks == nullptr || score == nullptr || n < 13 ||
      n > kLandmarkCount) {
    return -1;
  }
  if (method != 1) return 0;
  Models& m = models();
  if (!m.align) return 0;
  std::vector<mcv::Point_<float>> previous = ToPoints(landmarks, n);
  mcv::RotatedRect box;
  if (!previousLandmarkRect(previous, box)) return -1;
  std::vector<mcv::Point_<float>> pts;
  std::vector<float> pointScores;
  float value = 0.f;
  m.align->detect(image, box, pts, pointScores, value);
  if (pts.size() != static_cast<size_t>(n)) return 0;
  if (m.score) value = m.score->score(image, pts);
  for (int i = 0; i < n; ++i) {
    landmarks[2 * i] = static_cast<int>(pts[static_cast<size_t>(i)].x);
    landmarks[2 * i + 1] = static_cast<int>(pts[static_cast<size_t>(i)].y);
  }
  *score = value;
  return 0;
}

// First value of a classifier, or false (no classifier, no score).
bool FirstScore(FaceLiveness* net, const mcv::Mat& img, const std::vector<int>& landmarks,
                float& score) {
  if (net == nullptr) return false;
  std::vector<float> values(landmarks.begin(), landmarks.end());
  std::vector<float> scores;
  net->predict(img.data, img.rows, img.cols, img.type(), values, scores);
  if (scores.empty()) return false;
  score = scores[0];
  return true;
}

void NirLocked(const mcv::Mat& nir, int* landmarks, int n, float& nirScore, float& faceScore) {
  if (!IsFrameImage(nir) || landmarks == nullptr || n != kLandmarkCount) return;
  mcv::Mat grey;
  mcv::cvtColor(nir, grey, mcv::COLOR_BGR2GRAY);
  // Twice: the landmarks come from the visible-light image and move onto the
  // near-infrared face over two passes.
  TrackingLocked(nir, 1, landmarks, n, &faceScore);
  TrackingLocked(nir, 1, landmarks, n, &faceScore);
  std::vector<int> moved(landmarks, landmarks + 2 * n);
  FirstScore(models().slots[0].get(), grey, moved, nirScore);
}

}  // namespace

int get_width(const std::vector<int>& landmarks) {
  int maxX = -1000000, maxY = -1000000, minX = 1000000, minY = 1000000;
  for (size_t i = 0; i + 1 < landmarks.size(); i += 2) {
    maxX = std::max(maxX, landmarks[i]);
    minX = std::min(minX, landmarks[i]);
    maxY = std::max(maxY, landmarks[i + 1]);
    minY = std::min(minY, landmarks[i + 1]);
  }
  return ((maxX - minX) + (maxY - minY)) / 2;
}

int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score) {
  std::lock_guard<std::mutex> lock(models().mutex);
  return TrackingLocked(image, method, landmarks, n, score);
}

void livenessDetection_NIR(const mcv::Mat& nir, int* landmarks, int n, float& nirScore,
                           float& faceScore) {
  std::lock_guard<std::mutex> lock(models().mutex);
  NirLocked(nir, landmarks, n, nirScore, faceScore);
}

void livenessDetection_VIS_L(const mcv::Mat& vis, const std::vector<int>& landmarks,
                             float& score) {
  if (!IsFrameImage(vis)) return;
  std::lock_guard<std::mutex> lock(models().mutex);
  FirstScore(models().slots[2].get(), vis, landmarks, score);
}

LivenessChecker::LivenessChecker() {
  init(1, 1);
  start();
}

LivenessChecker::~LivenessChecker() { stop(); }

bool LivenessChecker::livenessCheck(const mcv::Mat& vis, const mcv::Mat& nir,
                                    const std::vector<int>& landmarks, int personId) {
  if (!IsFrameImage(vis) || !IsFrameImage(nir) || vis.size() != nir.size() ||
      landmarks.size() != static_cast<size_t>(2 * kLandmarkCount)) {
    return false;
  }
  if (!async_) {
    vivo_check(vis, nir, landmarks, personId);
    return true;
  }
  return tasks_.add_task_if_idle([&] {
    mcv::Mat visCopy = vis.clone();
    mcv::Mat nirCopy = nir.clone();
    std::vector<int> points = landmarks;
    return [this, visCopy, nirCopy, points, personId] {
      vivo_check(visCopy, nirCopy, points, personId);
    };
  });
}

void LivenessChecker::vivo_check(const mcv::Mat& vis, const mcv::Mat& nir,
                                 const std::vector<int>& landmarks, int personId) {
  if (!IsFrameImage(vis) || !IsFrameImage(nir) ||
      landmarks.size() != static_cast<size_t>(2 * kLandmarkCount)) {
    return;
  }
  std::vector<int> copy = landmarks;
  float nirScore = -1.f, faceScore = -1.f, visScore = -1.f;
  vyzel::live::DebugLog& log = debug_log();
  const bool newPerson = personId != person_id_.load();
  const bool gate = log.begin_frame(newPerson);
  if (!newPerson) {
    const int s = state_.load();
    if (s == kLive || s == kGaveUp) return;
  } else {
    live_detected_count_.store(0);
    tested_time_.store(0);
    person_id_.store(personId);
    state_.store(kChecking);
  }

  float angles[3] = {0.f, 0.f, 0.f};
  bool turned = false;
  if (headPoseEstimation(copy.data(), kLandmarkCount, angles) == 0) {
    for (float a : angles) turned = turned || !(std::abs(a) <= kMaxPoseDegrees);
  }
  const int width = get_width(landmarks);
  if (width < kMinFaceWidth) {
    state_.store(kFaceTooSmall);
    return;
  }
  if (width > kMaxFaceWidth) {
    state_.store(kFaceTooLarge);
    return;
  }
  if (turned) {
    state_.store(kHeadTurned);
    return;
  }
  state_.store(kChecking);
  tested_time_.fetch_add(1);

  {
    std::lock_guard<std::mutex> lock(models().mutex);
    if (models().slots[0]) NirLocked(nir, copy.data(), kLandmarkCount, nirScore, faceScore);
  }
  save_log(nir, copy, log, nirScore, true, gate);

  if (faceScore > kFaceScoreThreshold && nirScore > kNirPassThreshold) {
    const int old = live_detected_count_.fetch_add(1);
    if (old >= 2) {
      livenessDetection_VIS_L(vis, landmarks, visScore);
      if (visScore > kVisPassThreshold) {
        state_.store(kLive);
      } else {
        live_detected_count_.store(visScore < kVisClearFailThreshold ? -10 : 0);
      }
      save_log(vis, landmarks, log, visScore, false, true);
      live_detected_count_.store(std::min(live_detected_count_.load(), 3));
    }
  } else if (nirScore < kNirSpoofThreshold) {
    live_detected_count_.store(std::max(live_detected_count_.load() - 10, -15));
  }
  if (tested_time_.load() > kMaxTestedFrames) state_.store(kGaveUp);
}

int LivenessChecker::get_state(int personId) const {
  return personId == person_id_.load() ? state_.load() : kChecking;
}

void LivenessCheck::livenessCheck(unsigned char* vis, unsigned char* nir, int rows, int cols,
                                  int type, int* landmarks, int n, int personId) {
  if (checker_ == nullptr || vis == nullptr || nir == nullptr || landmarks == nullptr ||
      rows <= 0 || cols <= 0 || type != CV_8UC3 || n != kLandmarkCount) {
    return;
  }
  try {
    mcv::Mat visImg(rows, cols, type, vis);
    mcv::Mat nirImg(rows, cols, type, nir);
    std::vector<int> points(landmarks, landmarks + 2 * n);
    checker_->livenessCheck(visImg, nirImg, points, personId);
  } catch (...) {
  }
}

void LivenessCheck::get_state(int& state, int personId) const {
  state = checker_ ? checker_->get_state(personId) : kChecking;
}

void LivenessCheck::clear_state(int) {
  if (checker_) checker_->clear_state();
}

}  // namespace LIVENESS

extern "C" {

LIVENESS::LivenessCheck* create_liveness() {
  LIVENESS::LivenessChecker* checker = new (std::nothrow) LIVENESS::LivenessChecker();
  if (checker == nullptr) return nullptr;
  LIVENESS::LivenessCheck* handle = new (std::nothrow) LIVENESS::LivenessCheck(checker);
  if (handle == nullptr) delete checker;
  return handle;
}

void destory_liveness(LIVENESS::LivenessCheck* handle) { delete handle; }

void livenessModelInit(const char* path, int slot) {
  if (path == nullptr || slot < 0 || slot > 2) return;
  try {
    auto net = std::make_unique<FaceLiveness>(std::string(path));
    net->set_box_enlarge_ratio(slot == 0 ? 1.1f : 3.0f);
    std::lock_guard<std::mutex> lock(LIVENESS::models().mutex);
    LIVENESS::models().slots[slot] = std::move(net);
  } catch (const std::exception&) {
  }
}

int alignModelInit(const char* path, const char*, int method) {
  if (path == nullptr || method != 1) return 0;
  try {
    std::lock_guard<std::mutex> lock(LIVENESS::models().mutex);
    if (!LIVENESS::models().align) {
      LIVENESS::models().align = std::make_unique<FaceAlignCascadedCNN>(std::string(path));
    }
  } catch (const std::exception&) {
  }
  return 0;
}

int scoreModelInit(const char* path, const char*, int) {
  if (path == nullptr) return 0;
  try {
    std::lock_guard<std::mutex> lock(LIVENESS::models().mutex);
    if (!LIVENESS::models().score) {
      LIVENESS::models().score = std::make_unique<FaceScore>(std::string(path));
    }
  } catch (const std::exception&) {
  }
  return 0;
}

int liveness_model_init(const char* dir) {
  if (dir == nullptr) return 0;
  const std::string base(dir);
  livenessModelInit((base + "assets/liveness_nir_82-11.model").c_str(), 0);
  livenessModelInit((base + "assets/liveness_vis_101.model").c_str(), 2);
  alignModelInit((base + "assets/align.binary_72").c_str(), "", 1);
  scoreModelInit((base + "assets/score.binary").c_str(), "", 0);
  return 0;
}

}  // extern "C"
