// The three-sensor liveness checker: a host hands in frame triples (a
// visible-light BGR image, a 16-bit depth image and a near-infrared image of
// one person, all of one size, with the 72 landmarks found in the
// visible-light image, used on all three, and a person id it chooses) and
// polls the verdict, while the checker's own worker thread judges frames.
// A frame offered while another still waits is dropped.
//
// A judged frame goes through three classifiers: the near-infrared score
// must be positive (else the frame only counts as judged), the depth score
// on the upright depth crop moves the counter, and the visible-light score
// decides: on the first good depth frame (above 0.9) and whenever the
// counter is back at 0 or above, above 0.95 is live, below 0.00735262 puts
// the counter at -5 (five more good depth frames before the next test),
// else at 0; the counter is capped at 1. A clearly spoofed depth frame
// (below 0.01) takes 5 off, down to -15.
//
// States (get_state): 0 checking, 1 live, 2 gave up (more than 100 frames
// of this person passed the near-infrared gate undecided), 3 face narrower
// than 70 pixels, 4 wider than 336, 5 depth unusable (more than 10 of the
// landmarks 13 to 71 off the depth crop or on depth 0), 6 head turned
// (pitch, yaw or roll beyond 15 degrees). 1 and 2 are final for the person;
// 3 to 6 hold until the next judged frame.
//
// The models are the namespace's own (live3.hpp), process-wide and behind
// one mutex; the counters belong to each checker. get_state with another
// person's id reads 0 and wipes nothing (see checker_core.hpp).
#ifndef VYZEL_FACE_LIVE_LIVENESS_CHECKER3_HPP_
#define VYZEL_FACE_LIVE_LIVENESS_CHECKER3_HPP_

#include <vector>

#include "checker_core.hpp"
#include "live3.hpp"
#include "mcv.hpp"

namespace LIVENESS3 {

enum CheckerState {
  kChecking = 0,
  kLive = 1,
  kGaveUp = 2,
  kFaceTooSmall = 3,
  kFaceTooLarge = 4,
  kDepthUnusable = 5,
  kHeadTurned = 6,
};

constexpr int kLandmarkCount = 72;
constexpr int kMinFaceWidth = 70;
constexpr int kMaxFaceWidth = 336;
constexpr float kMaxPoseDegrees = 15.f;
constexpr int kMaxTestedFrames = 100;
constexpr int kMaxBadDepthPoints = 10;
constexpr float kDepthPassThreshold = 0.9f;
constexpr float kDepthSpoofThreshold = 0.01f;
constexpr float kVisPassThreshold = 0.95f;
constexpr float kVisClearFailThreshold = 0.00735262f;

class LivenessChecker : public vyzel::live::PersonChecker {
 public:
  LivenessChecker() = default;
  ~LivenessChecker() override { stop(); }

  // Queues deep copies of the frame unless a frame waits already. Refused
  // here, on the host's thread: a visible-light image that is not 8-bit
  // BGR, a depth image that is not 16-bit single-channel, a near-infrared
  // image that is not 8-bit grey, BGR or BGRA, images of different sizes,
  // or other than 144 landmark ints. True when the frame was queued.
  bool livenessCheck(const mcv::Mat& vis, const mcv::Mat& depth, const mcv::Mat& nir,
                     const std::vector<int>& landmarks, int personId);

  // The frame check (the worker runs it; tests may call it directly).
  void vivo_check(const mcv::Mat& vis, const mcv::Mat& depth, const mcv::Mat& nir,
                  const std::vector<int>& landmarks, int personId);
};

// The host's handle.
class LivenessCheck : public vyzel::live::CheckHandle<LivenessChecker> {
 public:
  using CheckHandle::CheckHandle;

  // Wraps the three rows x cols buffers of their types (visible light 16,
  // depth 2, near-infrared 0, 16 or 24) and n landmarks (72 only); anything
  // else, or a handle without checker, is ignored.
  void livenessCheck(unsigned char* vis, unsigned char* depth, unsigned char* nir, int rows,
                     int cols, int visType, int depthType, int nirType, int* landmarks, int n,
                     int personId);
};

}  // namespace LIVENESS3

extern "C" {
LIVENESS3::LivenessCheck* create_liveness_3();
void destory_liveness_3(LIVENESS3::LivenessCheck* handle);
// dir + "assets/liveness_nir_rgb_96-5.model" (depth classifier),
// "assets/liveness_nir_106.model" (near-infrared), "assets/liveness_vis_101.model"
// (visible light), "assets/align.binary_72" and "assets/score.binary"; always 0.
int liveness_model_init_3(const char* dir);
}

#endif  // VYZEL_FACE_LIVE_LIVENESS_CHECKER3_HPP_
