#include "LivenessChecker.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include <opencv2/imgproc.hpp>

#include "liveness_debug_log.hpp"
#include "utils/logging.hpp"
#include "utils/pixel_format.hpp"

namespace LIVENESS {
namespace {

// Classifier slots.
constexpr int kNirSlot = 0;
constexpr int kVisSlot = 1;
constexpr int kCheckedVisSlot = 2;

vyzel::live::CheckerModels& models() {
  static auto* m = new vyzel::live::CheckerModels(false);  // outlives workers stopped at exit
  return *m;
}

constexpr vyzel::live::FrameLimits kLimits = {kMinFaceWidth,  kMaxFaceWidth, kMaxPoseDegrees,
                                              kFaceTooSmall,  kFaceTooLarge, kHeadTurned};

bool IsFrameImage(const mcv::Mat& m) { return !m.empty() && m.type() == CV_8UC3 && m.dims == 2; }

long long SteadyMs() { return static_cast<long long>(vyzel::logclock::SteadyNs() / 1000000); }

// Caller holds the models' lock.
void NirLocked(const mcv::Mat& nir, int* landmarks, int n, float& nirScore, float& faceScore) {
  if (!IsFrameImage(nir) || landmarks == nullptr || n != kLandmarkCount) return;
  const long long start = SteadyMs();
  mcv::Mat grey;
  mcv::cvtColor(nir, grey, mcv::COLOR_BGR2GRAY);
  // Twice: the landmarks come from the visible-light image and move onto the
  // near-infrared face over two passes.
  models().tracking_locked(nir, 1, landmarks, n, &faceScore);
  models().tracking_locked(nir, 1, landmarks, n, &faceScore);
  const long long tracked = SteadyMs();
  VZ_DATA_LOG("tracking in livenessDetection_NIR time : %lld ms \n\n", tracked - start);
  models().score_locked(kNirSlot, grey, std::vector<int>(landmarks, landmarks + 2 * n), 0,
                        nirScore);
  VZ_DATA_LOG("livenessDetection_NIR time : %lld ms \n\n", SteadyMs() - tracked);
}

// A raw classifier form: the slot's value at `index` on rows x cols pixels
// of the required type. 1 scored, 0 not.
int RawScore(int slot, int requiredType, size_t index, unsigned char* data, int rows, int cols,
             int type, int* landmarks, int n, float* score) {
  if (type != requiredType || !vyzel::live::WrappableRaw(data, rows, cols, type) ||
      landmarks == nullptr || score == nullptr || n <= 0 || n > vyzel::live::kMaxTrackedPoints) {
    return 0;
  }
  const mcv::Mat image(rows, cols, type, data);
  return models().score(slot, image, std::vector<int>(landmarks, landmarks + 2 * n), index, *score)
             ? 1
             : 0;
}

}  // namespace

int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score) {
  return models().tracking(image, method, landmarks, n, score);
}

int tracking(unsigned char* data, int rows, int cols, int type, int method, int* landmarks, int n,
             float* score) {
  const mcv::Mat image = getBGRImg(data, rows, cols, type);
  if (image.empty()) return -1;
  return tracking(image, method, landmarks, n, score);
}

void livenessDetection_NIR(const mcv::Mat& nir, int* landmarks, int n, float& nirScore,
                           float& faceScore) {
  std::lock_guard<std::mutex> lock(models().mutex());
  NirLocked(nir, landmarks, n, nirScore, faceScore);
}

int livenessDetection_NIR(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score) {
  return RawScore(kNirSlot, CV_8UC1, 0, data, rows, cols, type, landmarks, n, score);
}

int livenessDetection_VIS(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score) {
  return RawScore(kVisSlot, CV_8UC3, 1, data, rows, cols, type, landmarks, n, score);
}

void livenessDetection_VIS_L(const mcv::Mat& vis, const std::vector<int>& landmarks,
                             float& score) {
  if (!IsFrameImage(vis)) return;
  const long long start = SteadyMs();
  if (!models().has_classifier(kCheckedVisSlot)) {
    VZ_DATA_LOG("caffe_vis_model has not been initialized\n");
  } else {
    models().score(kCheckedVisSlot, vis, landmarks, 0, score);
  }
  std::lock_guard<std::mutex> lock(mutex_for_log());
  std::printf("livenessDetection_VIS_L time : %lld ms \n", SteadyMs() - start);
  std::fflush(stdout);
}

void livenessDetection_VIS_S(const mcv::Mat& vis, const std::vector<int>& landmarks,
                             float& score) {
  if (!IsFrameImage(vis)) return;
  const long long start = SteadyMs();
  models().score(kVisSlot, vis, landmarks, 0, score);
  VZ_DATA_LOG("livenessDetection_VIS_S time : %lld ms \n\n", SteadyMs() - start);
}

bool LivenessChecker::livenessCheck(const mcv::Mat& vis, const mcv::Mat& nir,
                                    const std::vector<int>& landmarks, int personId) {
  if (!IsFrameImage(vis) || !IsFrameImage(nir) || vis.size() != nir.size() ||
      landmarks.size() != static_cast<size_t>(2 * kLandmarkCount)) {
    return false;
  }
  return offer([&] {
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
  AutoTimerPrint timer("--perf--", "vivo_check", "", __LINE__);
  if (!IsFrameImage(vis) || !IsFrameImage(nir) ||
      landmarks.size() != static_cast<size_t>(2 * kLandmarkCount)) {
    return;
  }
  std::vector<int> copy = landmarks;
  float nirScore = -1.f, faceScore = -1.f, visScore = -1.f;
  vyzel::live::DebugLog& log = debug_log();
  bool gate = false;
  if (!begin_person_frame(log, personId, kLive, kGaveUp, gate)) return;
  if (reject_by_size_and_pose(landmarks, kLimits)) return;
  state_.store(kChecking);
  tested_time_.fetch_add(1);

  {
    std::lock_guard<std::mutex> lock(models().mutex());
    if (models().has_classifier_locked(kNirSlot)) {
      NirLocked(nir, copy.data(), kLandmarkCount, nirScore, faceScore);
    }
  }
  save_log(nir, copy, log, nirScore, true, gate);
  VZ_DATA_LOG("liveness_score nir: %f \n\n", static_cast<double>(nirScore));
  VZ_DATA_LOG("face_score: %f \n\n", static_cast<double>(faceScore));

  if (faceScore > kFaceScoreThreshold && nirScore > kNirPassThreshold) {
    const int old = live_detected_count_.fetch_add(1);
    if (old >= 2) {
      livenessDetection_VIS_L(vis, landmarks, visScore);
      VZ_DATA_LOG("*******livenessDetection_VIS_L liveness_score vis: %f \n\n",
                  static_cast<double>(visScore));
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

void LivenessCheck::livenessCheck(unsigned char* vis, unsigned char* nir, int rows, int cols,
                                  int type, int* landmarks, int n, int personId) {
  if (checker_ == nullptr || type != CV_8UC3 || !vyzel::live::WrappableRaw(vis, rows, cols, type) ||
      !vyzel::live::WrappableRaw(nir, rows, cols, type) || landmarks == nullptr ||
      n != kLandmarkCount) {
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

}  // namespace LIVENESS

extern "C" {

LIVENESS::LivenessCheck* create_liveness() {
  return vyzel::live::MakeCheckHandle<LIVENESS::LivenessCheck, LIVENESS::LivenessChecker>();
}

void destory_liveness(LIVENESS::LivenessCheck* handle) { delete handle; }

void livenessModelInit(const char* path, int slot) {
  if (slot < 0 || slot > 2) return;
  LIVENESS::models().load_classifier(path, slot, slot == LIVENESS::kNirSlot ? 1.1f : 3.0f);
}

int alignModelInit(const char* path, const char*, int method) {
  LIVENESS::models().load_aligner(path, method);
  return 0;
}

int scoreModelInit(const char* path, const char*, int) {
  LIVENESS::models().load_score(path);
  return 0;
}

int liveness_model_init(const char* dir) {
  AutoTimerPrint timer("--perf--", "liveness_model_init", "", __LINE__);
  if (dir == nullptr) return 0;
  try {
    const std::string base(dir);
    livenessModelInit((base + "assets/liveness_nir_82-11.model").c_str(), 0);
    livenessModelInit((base + "assets/liveness_vis_101.model").c_str(), 2);
    alignModelInit((base + "assets/align.binary_72").c_str(), "", 1);
    scoreModelInit((base + "assets/score.binary").c_str(), "", 0);
  } catch (const std::exception&) {
  }
  return 0;
}

}  // extern "C"
