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
// checkers never disturb each other's count.
//
// Person ids and get_state: a poll with an id that is not the checker's
// current person reports 0 (no verdict for that person) and changes
// nothing. The current person's verdict is cleared only by clear_state or
// by a frame of another person; so a host polling with a stale id can never
// wipe a verdict that the worker has just reached.
#ifndef VYZEL_FACE_LIVE_LIVENESS_CHECKER_HPP_
#define VYZEL_FACE_LIVE_LIVENESS_CHECKER_HPP_

#include <atomic>
#include <vector>

#include "mcv.hpp"
#include "thread_pool.hpp"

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

class LivenessChecker : public conc::ThreadPool {
 public:
  // One worker thread on one queue, started.
  LivenessChecker();
  // Stops and joins the worker before the members go.
  ~LivenessChecker() override;

  // Queues a deep copy of the frame unless a frame waits already. Frames
  // that are not two non-empty 8-bit BGR images of one size with 144
  // landmark ints are refused here, on the host's thread. True when the
  // frame was queued.
  bool livenessCheck(const mcv::Mat& vis, const mcv::Mat& nir, const std::vector<int>& landmarks,
                     int personId);

  // The frame check (the worker runs it; tests may call it directly).
  void vivo_check(const mcv::Mat& vis, const mcv::Mat& nir, const std::vector<int>& landmarks,
                  int personId);

  // The state for `personId`: the checker's state for its current person,
  // 0 for any other id (nothing changes then).
  int get_state(int personId) const;
  void clear_state() { state_.store(kChecking); }
  int person_id() const { return person_id_.load(); }
  int live_detected_count() const { return live_detected_count_.load(); }
  int tested_time() const { return tested_time_.load(); }

 private:
  std::atomic<int> state_{kChecking};
  bool async_ = true;
  std::atomic<int> person_id_{-1};
  std::atomic<int> live_detected_count_{0};
  std::atomic<int> tested_time_{0};
  conc::CaseAsyncTasks tasks_{this};
};

// The host's handle.
class LivenessCheck {
 public:
  LivenessCheck() = default;
  explicit LivenessCheck(LivenessChecker* checker) : checker_(checker) {}
  ~LivenessCheck() { delete checker_; }
  LivenessCheck(const LivenessCheck&) = delete;
  LivenessCheck& operator=(const LivenessCheck&) = delete;

  // Wraps the two rows x cols buffers of `type` (8-bit BGR only) and n
  // landmarks (72 only); anything else, or a handle without checker, is
  // ignored.
  void livenessCheck(unsigned char* vis, unsigned char* nir, int rows, int cols, int type,
                     int* landmarks, int n, int personId);
  void get_state(int& state, int personId) const;
  void clear_state(int personId);
  LivenessChecker* checker() const { return checker_; }

 private:
  LivenessChecker* checker_ = nullptr;
};

// ((max x - min x) + (max y - min y)) / 2 over the x, y pairs; the extremes
// start at -1000000 and 1000000, so an empty list gives -2000000.
int get_width(const std::vector<int>& landmarks);

// Re-aligns n landmarks in place with the namespace's landmark network
// (method 1; other methods change nothing) and writes the face score (the
// shape score without a face-score network). 0 done, -1 refused.
int tracking(const mcv::Mat& image, int method, int* landmarks, int n, float* score);

// The near-infrared step: landmarks moved onto the near-infrared face,
// then its score. Scores stay as they were when a step gives none.
void livenessDetection_NIR(const mcv::Mat& nir, int* landmarks, int n, float& nirScore,
                           float& faceScore);
// The visible-light classifier of slot 2: its first value; score unchanged
// when it gives none.
void livenessDetection_VIS_L(const mcv::Mat& vis, const std::vector<int>& landmarks,
                             float& score);

}  // namespace LIVENESS

extern "C" {
LIVENESS::LivenessCheck* create_liveness();
void destory_liveness(LIVENESS::LivenessCheck* handle);
// dir + "assets/..." for the four models; always 0.
int liveness_model_init(const char* dir);
// Slots 0 (near-infrared, ratio 1.1), 1 and 2 (visible light, 3.0).
void livenessModelInit(const char* path, int slot);
int alignModelInit(const char* path, const char* ignored, int method);
int scoreModelInit(const char* path, const char* ignored, int ignored2);
}

#endif  // VYZEL_FACE_LIVE_LIVENESS_CHECKER_HPP_
