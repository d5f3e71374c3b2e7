#include "LivenessChecker3.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "liveness_debug_log.hpp"
#include "utils/logging.hpp"

namespace LIVENESS3 {
namespace {

constexpr vyzel::live::FrameLimits kLimits = {kMinFaceWidth,  kMaxFaceWidth, kMaxPoseDegrees,
                                              kFaceTooSmall,  kFaceTooLarge, kHeadTurned};

// The visible-light test on the first good depth frame; a clearly failed
// test starts again from -5; a clearly spoofed depth frame takes 5 off.
constexpr vyzel::live::CounterRule kCounter = {0,  kVisPassThreshold, kVisClearFailThreshold,
                                               -5, 1, 5, -15, kMaxTestedFrames, kLive, kGaveUp};

bool Is2d(const mcv::Mat& m, int type) { return !m.empty() && m.dims == 2 && m.type() == type; }

bool IsNirType(int type) { return type == CV_8UC1 || type == CV_8UC3 || type == CV_8UC4; }

bool IsFrame(const mcv::Mat& vis, const mcv::Mat& depth, const mcv::Mat& nir,
             const std::vector<int>& landmarks) {
  return Is2d(vis, CV_8UC3) && Is2d(depth, CV_16UC1) && Is2d(nir, nir.type()) &&
         IsNirType(nir.type()) && depth.size() == vis.size() && nir.size() == vis.size() &&
         landmarks.size() == static_cast<size_t>(2 * kLandmarkCount);
}

}  // namespace

bool LivenessChecker::livenessCheck(const mcv::Mat& vis, const mcv::Mat& depth,
                                    const mcv::Mat& nir, const std::vector<int>& landmarks,
                                    int personId) {
  if (!IsFrame(vis, depth, nir, landmarks)) return false;
  return offer([&] {
    mcv::Mat visCopy = vis.clone();
    mcv::Mat depthCopy = depth.clone();
    mcv::Mat nirCopy = nir.clone();
    std::vector<int> points = landmarks;
    return [this, visCopy, depthCopy, nirCopy, points, personId] {
      vivo_check(visCopy, depthCopy, nirCopy, points, personId);
    };
  });
}

void LivenessChecker::vivo_check(const mcv::Mat& vis, const mcv::Mat& depth, const mcv::Mat& nir,
                                 const std::vector<int>& landmarks, int personId) {
  AutoTimerPrint timer("--perf--", "vivo_check", "", __LINE__);
  if (!IsFrame(vis, depth, nir, landmarks)) return;
  float nirScore = -1.f, visScore = -1.f, depthScore = -1.f;
  vyzel::live::DebugLog& log = debug_log();
  bool gate = false;
  if (!begin_judged_frame(log, personId, landmarks, kLimits, kCounter, gate)) return;
  int bad = 0;
  // The depth step moves this copy into its crop.
  std::vector<int> points = landmarks;

  livenessDetection_NIR(nir, landmarks.data(), kLandmarkCount, nirScore);
  save_log(nir, points, log, nirScore, false, "_nir", true);
  VZ_DATA_LOG("liveness_score nir: %f \n\n", static_cast<double>(nirScore));
  // The gate: a frame the near-infrared classifier does not pass counts as
  // judged, but the counter stays and the give-up test waits for a frame
  // that passes.
  if (!(nirScore > 0.f)) return;

  mcv::Mat crop;
  livenessDetection_depth(depth, crop, points, kLandmarkCount, depthScore, bad);
  VZ_DATA_LOG("*******livenessDetection_depth liveness_score depth: %f \n\n",
              static_cast<double>(depthScore));
  save_log(crop, points, log, depthScore, true, "_dep", true);
  VZ_DATA_LOG("liveness_score_depth: %f \n\n", static_cast<double>(depthScore));
  if (bad > kMaxBadDepthPoints) {
    VZ_DATA_LOG("bad count: %d, \n\n", bad);
    state_.store(kDepthUnusable);
    return;
  }

  count_frame(depthScore > kDepthPassThreshold, depthScore < kDepthSpoofThreshold, kCounter, [&] {
    livenessDetection_VIS_L(vis, landmarks, visScore);
    VZ_DATA_LOG("*******livenessDetection_VIS_L liveness_score vis: %f \n\n",
                static_cast<double>(visScore));
    save_log(vis, landmarks, log, visScore, false, "_vis", true);
    return visScore;
  });
}

void LivenessCheck::livenessCheck(unsigned char* vis, unsigned char* depth, unsigned char* nir,
                                  int rows, int cols, int visType, int depthType, int nirType,
                                  int* landmarks, int n, int personId) {
  AutoTimerPrint timer("--perf--", "livenessCheck", "", __LINE__);
  if (checker_ == nullptr || visType != CV_8UC3 || depthType != CV_16UC1 ||
      !IsNirType(nirType) || !vyzel::live::WrappableRaw(vis, rows, cols, visType) ||
      !vyzel::live::WrappableRaw(depth, rows, cols, depthType) ||
      !vyzel::live::WrappableRaw(nir, rows, cols, nirType) || landmarks == nullptr ||
      n != kLandmarkCount) {
    return;
  }
  try {
    const mcv::Mat visImg(rows, cols, visType, vis);
    const mcv::Mat depthImg(rows, cols, depthType, depth);
    const mcv::Mat nirImg(rows, cols, nirType, nir);
    const std::vector<int> points(landmarks, landmarks + 2 * n);
    checker_->livenessCheck(visImg, depthImg, nirImg, points, personId);
  } catch (...) {
  }
}

}  // namespace LIVENESS3

extern "C" {

LIVENESS3::LivenessCheck* create_liveness_3() {
  AutoTimerPrint timer("--perf--", "create_liveness_3", "", __LINE__);
  return vyzel::live::MakeCheckHandle<LIVENESS3::LivenessCheck, LIVENESS3::LivenessChecker>();
}

void destory_liveness_3(LIVENESS3::LivenessCheck* handle) { delete handle; }

int liveness_model_init_3(const char* dir) {
  AutoTimerPrint timer("--perf--", "liveness_model_init_3", "", __LINE__);
  if (dir == nullptr) return 0;
  try {
    const std::string base(dir);
    LIVENESS3::livenessModelInit((base + "assets/liveness_nir_rgb_96-5.model").c_str(),
                                 LIVENESS3::kDepthSlot);
    LIVENESS3::livenessModelInit((base + "assets/liveness_nir_106.model").c_str(),
                                 LIVENESS3::kNirSlot);
    LIVENESS3::livenessModelInit((base + "assets/liveness_vis_101.model").c_str(),
                                 LIVENESS3::kVisSlot);
    LIVENESS3::alignModelInit((base + "assets/align.binary_72").c_str(), "", 1);
    LIVENESS3::scoreModelInit((base + "assets/score.binary").c_str(), "", 0);
  } catch (const std::exception&) {
  }
  return 0;
}

}  // extern "C"
