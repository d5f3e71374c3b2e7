// The two-sensor liveness checker: a host hands in frame pairs (a
// visible-light and a near-infrared BGR image of one person, the 72
// landmarks found in the visible-light one, and a person id it chooses) and
// polls the verdict, while the checker's own worker thread judges frames.
// A frame offered while another still waits is dropped.
//
// States (get_state): 0 checking, 1 live, 2 gave up (more than 1000 judged
// frames of one person), 3 face narrower than 100 pixels, 4 wider than 336,
// 5 head turned (pitch, yaw or roll beyond 15 degrees). 1 and 2 are final
// for the person; 3 to 5 hold until the next judged frame.
//
// The models are process-wide (liveness_model_init loads them once for
// every checker) and guarded by one mutex, so a reload never races a check.
// The counters of the current person belong to each checker, so two
// checkers never disturb each other's count. get_state with another
// person's id reads 0 and wipes nothing (see checker_core.hpp).
#ifndef VYZEL_FACE_LIVE_LIVENESS_CHECKER_HPP_
#define VYZEL_FACE_LIVE_LIVENESS_CHECKER_HPP_

#include <vector>

#include "checker_core.hpp"
#include "mcv.hpp"

namespace LIVENESS {

enum CheckerState {
  kChecking = 0,
  kLive = 1,
  kGaveUp = 2,
  kFaceTooSmall = 3,
  kFaceTooLarge = 4,
  kHeadTurned = 5,
};

constexpr int kLandmarkCount = 72;
constexpr int kMinFaceWidth = 100;
constexpr int kMaxFaceWidth = 336;
constexpr float kMaxPoseDegrees = 15.f;
constexpr int kMaxTestedFrames = 1000;
constexpr float kFaceScoreThreshold = 0.5f;
constexpr float kNirPassThreshold = 0.9f;
constexpr float kNirSpoofThreshold = 0.01f;
constexpr float kVisPassThreshold = 0.99f;
constexpr float kVisClearFailThreshold = 0.00735262f;

class LivenessChecker : public vyzel::live::PersonChecker {
 public:
  LivenessChecker() = default;
  ~LivenessChecker() override { stop(); }

  // Queues a deep copy of the frame unless a frame waits already. Frames
  // that are not two non-empty 8-bit BGR images of one size with 144
  // landmark ints are refused here, on the host's thread. True when the
  // frame was queued.
  bool livenessCheck(const mcv::Mat& vis, const mcv::Mat& nir, const std::vector<int>& landmarks,
                     int personId);

  // The frame check (the worker runs it; tests may call it directly).
  void vivo_check(const mcv::Mat& vis, const mcv::Mat& nir, const std::vector<int>& landmarks,
                  int personId);
};

// The host's handle.
class LivenessCheck : public vyzel::live::CheckHandle<LivenessChecker> {
 public:
  using CheckHandle::CheckHandle;

  // Wraps the two rows x cols buffers of `type` (8-bit BGR only) and n
  // landmarks (72 only); anything else, or a handle without checker, is
  // ignored.
  void livenessCheck(unsigned char* vis, unsigned char* nir, int rows, int cols, int type,
                     int* landmarks, int n, int personId);
};

using vyzel::live::drawShape2;
using vyzel::live::get_width;

// Re-aligns n landmarks in place with the namespace's models (method 1 the
// landmark network, 0 the 72-point regression aligner, 2 and 3 the N-point
// one; see vyzel::live::CheckerModels::tracking) and writes the score.
// 0 done, -1 refused. The raw form takes the host's RGBA buffer (image type
// as getBGRImg takes it).
int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score);
int tracking(unsigned char* data, int rows, int cols, int type, int method, int* landmarks, int n,
             float* score);

// The near-infrared step: landmarks moved onto the near-infrared face
// (8-bit BGR) by two tracking passes, then its score. Scores stay as they
// were when a step gives none.
void livenessDetection_NIR(const mcv::Mat& nir, int* landmarks, int n, float& nirScore,
                           float& faceScore);
// The raw classifier forms on rows x cols pixels with n landmarks: the
// near-infrared classifier's first value on a grey image (type 0), the
// visible-light classifier of slot 1's second value on a BGR image (type
// 16). 1 scored, 0 not (no classifier, another type, a null or empty
// buffer, no score); the score is written only when scored.
int livenessDetection_NIR(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score);
int livenessDetection_VIS(unsigned char* data, int rows, int cols, int type, int* landmarks, int n,
                          float* score);
// The visible-light classifier of slot 2 (the one the check uses): its first
// value on a BGR image; score unchanged when it gives none. Then, always,
// "livenessDetection_VIS_L time : <ms> ms" on standard output.
void livenessDetection_VIS_L(const mcv::Mat& vis, const std::vector<int>& landmarks,
                             float& score);
// The same with the classifier of slot 1, timed by a data line instead.
void livenessDetection_VIS_S(const mcv::Mat& vis, const std::vector<int>& landmarks,
                             float& score);

}  // namespace LIVENESS

extern "C" {
LIVENESS::LivenessCheck* create_liveness();
void destory_liveness(LIVENESS::LivenessCheck* handle);
// dir + "assets/..." for the four models; always 0.
int liveness_model_init(const char* dir);
// Slots 0 (near-infrared, ratio 1.1), 1 and 2 (visible light, 3.0); a new
// classifier replaces the slot's.
void livenessModelInit(const char* path, int slot);
// Method 1 the landmark network (kept once loaded), 0 the 72-point
// regression aligner, 2 and 3 the N-point one. Always 0.
int alignModelInit(const char* path, const char* ignored, int method);
// The face-score network (kept once loaded). Always 0.
int scoreModelInit(const char* path, const char* ignored, int ignored2);
}

#endif  // VYZEL_FACE_LIVE_LIVENESS_CHECKER_HPP_
