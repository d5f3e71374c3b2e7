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

// Three good near-infrared frames before the first visible-light test; a
// clearly failed test starts again from -10; a clearly spoofed frame takes
// 10 off.
constexpr vyzel::live::CounterRule kCounter = {2,  kVisPassThreshold, kVisClearFailThreshold,
                                               -10, 3, 10, -15, kMaxTestedFrames, kLive, kGaveUp};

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

}  // namespace

int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score) {
  return models().tracking(image, method, landmarks, n, score);
}

int tracking(unsigned char* data, int rows, int cols, int type, int method, int* landmarks, int n,
             float* score) {
  return models().tracking(data, rows, cols, type, method, landmarks, n, score);
}

void livenessDetection_NIR(const mcv::Mat& nir, int* landmarks, int n, float& nirScore,
                           float& faceScore) {
  std::lock_guard<std::mutex> lock(models().mutex());
  NirLocked(nir, landmarks, n, nirScore, faceScore);
}

int livenessDetection_NIR(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score) {
  return models().raw_score(kNirSlot, CV_8UC1, 0, data, rows, cols, type, landmarks, n, score);
}

int livenessDetection_VIS(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score) {
  return models().raw_score(kVisSlot, CV_8UC3, 1, data, rows, cols, type, landmarks, n, score);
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
  if (!begin_judged_frame(log, personId, landmarks, kLimits, kCounter, gate)) return;

  {
    std::lock_guard<std::mutex> lock(models().mutex());
    if (models().has_classifier_locked(kNirSlot)) {
      NirLocked(nir, copy.data(), kLandmarkCount, nirScore, faceScore);
    }
  }
  save_log(nir, copy, log, nirScore, true, gate);
  VZ_DATA_LOG("liveness_score nir: %f \n\n", static_cast<double>(nirScore));
  VZ_DATA_LOG("face_score: %f \n\n", static_cast<double>(faceScore));

  count_frame(faceScore > kFaceScoreThreshold && nirScore > kNirPassThreshold,
              nirScore < kNirSpoofThreshold, kCounter, [&] {
                livenessDetection_VIS_L(vis, landmarks, visScore);
                VZ_DATA_LOG("*******livenessDetection_VIS_L liveness_score vis: %f \n\n",
                            static_cast<double>(visScore));
                save_log(vis, landmarks, log, visScore, false, true);
                return visScore;
              });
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
