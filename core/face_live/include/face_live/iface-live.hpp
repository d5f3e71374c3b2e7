// Silent liveness for the host: one process-wide pool of liveness
// classifiers per sensor kind, their initialisers and the scoring calls.
// The scoring itself, its results and its inputs are described in live.hpp.
//
// The pools are created empty at start-up (depth, near-infrared, visible
// light, in that order) and filled by the first initialiser call of their
// kind; every classifier deciphers and loads the model file itself, and a
// file that cannot be read leaves classifiers without a network, whose
// scoring then gives -1. A pool that is filled keeps its classifiers.
//
// No lock: fill the pools once at set-up; concurrent callers use different
// indexes. Nothing here lets an exception out.
#ifndef VYZEL_FACE_LIVE_IFACE_LIVE_HPP_
#define VYZEL_FACE_LIVE_IFACE_LIVE_HPP_

#include <cstddef>

#include "face_liveness.hpp"
#include "live.hpp"
#include "utils/object_box.hpp"

// The sensor kind of a silent-liveness call.
typedef int LivenessTypeId;
constexpr LivenessTypeId kLivenessNearInfrared = 0;
constexpr LivenessTypeId kLivenessDepth = 1;
constexpr LivenessTypeId kLivenessVisible = 2;

using LivenessModelBox = conc::ObjectBox<FaceObjectProxy<FaceLiveness>>;

extern LivenessModelBox gcaffe_depth_model_box;
extern LivenessModelBox gcaffe_ir_model_box;
extern LivenessModelBox gcaffe_vis_model_box;

// The box enlarge ratio of each kind's classifiers.
constexpr float kIrBoxEnlargeRatio = 1.1f;
constexpr float kDepthBoxEnlargeRatio = 1.1f;
constexpr float kVisBoxEnlargeRatio = 3.0f;

// The pool of a kind, or null for a type outside 0 to 2.
LivenessModelBox* livenessSilentPool(LivenessTypeId type) noexcept;

extern "C" {

// Fills the pool of `type` with n classifiers from the model file at `path`
// (nothing when it is filled already, when n <= 0 or when the path is
// null), then gives each classifier it holds at 0 .. n-1 the kind's ratio.
// 0 for types 0 to 2; -1 for any other type, with "invalid live id" on
// standard error.
int livenessSilentInitN(int type, int n, const char* path);
// livenessSilentInitN(type, 1, path).
int livenessSilentInit(int type, const char* path);

// livenessSilentPredictAt with index 0. A null `score` is refused with -1.
int livenessSilentPredict(LivenessTypeId type, unsigned char* data, int rows, int cols, int imgType,
                          int* landmarks, int n, float* score);

}  // extern "C"

// Scores the face with the classifier at `index` of the kind's pool: 0 with
// `score` set, -1 / -2 / -3 as live.hpp says (and -1 for an index that
// holds no classifier), -3 for a type outside 0 to 2. The pixel buffer is
// taken to hold exactly what rows x cols of `imgType` need, and the
// landmark list 2n ints.
int livenessSilentPredictAt(LivenessTypeId type, int index, unsigned char* data, int rows, int cols,
                            int imgType, int* landmarks, int n, float& score);

// The same, checked against the buffers' lengths: `dataLength` bytes of
// pixels and `landmarkValues` ints of landmarks. A pixel buffer shorter
// than the image needs is refused as an image (-1 visible light, -2 the
// others), a landmark list shorter than 2n ints with -3.
int livenessSilentPredictAt(LivenessTypeId type, int index, const unsigned char* data,
                            size_t dataLength, int rows, int cols, int imgType,
                            const int* landmarks, size_t landmarkValues, int n, float& score);

#endif  // VYZEL_FACE_LIVE_IFACE_LIVE_HPP_
