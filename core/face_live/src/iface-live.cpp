/*
 * Keeps one process-wide pool of liveness classifiers for near-infrared, depth and visible images,
 * and offers plain functions to fill the pools and score faces. Initialisation picks the pool by
 * type, creates classifiers from one model path and sets their box ratio. Prediction takes a
 * classifier by index and passes it to the LivenessHelp method for the same type. Pools should be
 * filled before prediction. A score is written only when the result is 0.
 */
#include "iface-live.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

#include "caffe/common.hpp"
#include "utils/logging.hpp"

// Created in this order at start-up, destroyed in the reverse one at exit.
LivenessModelBox gcaffe_depth_model_box;
LivenessModelBox gcaffe_ir_model_box;
LivenessModelBox gcaffe_vis_model_box;

namespace {

// The default branch serves the visible type: livenessSilentInitN has already turned unknown types
// away through the pool lookup.
float KindRatio(LivenessTypeId type) {
  switch (type) {
    case kLivenessNearInfrared:
      return kIrBoxEnlargeRatio;
    case kLivenessDepth:
      return kDepthBoxEnlargeRatio;
    default:
      return kVisBoxEnlargeRatio;
  }
}

}  // namespace

// The pointer refers to a global, so callers must not delete it. Null is how initialisation and
// prediction recognise an unknown type.
LivenessModelBox* livenessSilentPool(LivenessTypeId type) noexcept {
  switch (type) {
    case kLivenessNearInfrared:
      return &gcaffe_ir_model_box;
    case kLivenessDepth:
      return &gcaffe_depth_model_box;
    case kLivenessVisible:
      return &gcaffe_vis_model_box;
    default:
      return nullptr;
  }
}

// Returns -1 for an unknown type and 0 otherwise, even after a missing path or a caught exception.
// A 0 therefore does not prove that a model was loaded; the log tells.
int livenessSilentInitN(int type, int n, const char* path) {
  AutoTimerPrint timer("--perf--", "livenessSilentInitN", "", __LINE__);
  LivenessModelBox* pool = livenessSilentPool(type);
  if (pool == nullptr) {
    std::cerr << "invalid live id" << std::endl;
    return -1;
  }
  try {
    if (path == nullptr) {
      LOG(ERROR) << "livenessSilentInitN: no model path";
    } else {
      // A filled pool refuses and keeps its classifiers; a construction
      // that fails leaves the pool empty.
      pool->create(n, path);
    }
    // This also runs when the path was null or the pool was already filled, so classifiers held
    // from an earlier call get the ratio again.
    const float ratio = KindRatio(type);
    // Bounded by both numbers: n = 4 with 2 classifiers held touches 2, n = 1 with 3 held touches
    // the first, and a negative n touches none.
    const int held = std::min(n, pool->size());
    for (int i = 0; i < held; ++i) {
      FaceLiveness* classifier = pool->at(i);
      if (classifier != nullptr) classifier->set_box_enlarge_ratio(ratio);
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "livenessSilentInitN: " << e.what();
  } catch (...) {
    LOG(ERROR) << "livenessSilentInitN: an unknown failure";
  }
  return 0;
}

// Asks for one classifier, which sits at index 0, where livenessSilentPredict looks.
int livenessSilentInit(int type, const char* path) { return livenessSilentInitN(type, 1, path); }

namespace {

// The kind's classifier at `index` (or null), handed with a fresh helper to
// the kind's scoring function; -3 for a type outside 0 to 2.
template <class Score>
int ScoreWith(LivenessTypeId type, int index, const char* who, Score score) noexcept {
  // The try covers lookup, helper and scoring, because an exception leaving a noexcept function
  // ends the program.
  try {
    LivenessModelBox* pool = livenessSilentPool(type);
    // LivenessHelp also returns -3 for unusable landmarks, so the code alone does not separate the
    // two cases.
    if (pool == nullptr) return -3;
    LivenessHelp help;
    // The classifier may be null here; each scoring method tests for that first and returns -1.
    return score(help, pool->at(index));
  } catch (const std::exception& e) {
    LOG(ERROR) << who << ": " << e.what();
  } catch (...) {
    LOG(ERROR) << who << ": an unknown failure";
  }
  return -1;
}

}  // namespace

// dataLength counts bytes, landmarkValues counts ints and n counts points, so 72 points need at
// least 144 values. The helper compares these before it reads either buffer.
int livenessSilentPredictAt(LivenessTypeId type, int index, const unsigned char* data,
                            size_t dataLength, int rows, int cols, int imgType,
                            const int* landmarks, size_t landmarkValues, int n, float& score) {
  return ScoreWith(
      type, index, "livenessSilentPredictAt", [&](LivenessHelp& help, FaceLiveness* classifier) {
        switch (type) {
          case kLivenessNearInfrared:
            return help.liveness_detection_ir(classifier, data, dataLength, rows, cols, imgType,
                                              landmarks, landmarkValues, n, score);
          case kLivenessDepth:
            return help.liveness_detection_depth(classifier, data, dataLength, rows, cols, imgType,
                                                 landmarks, landmarkValues, n, score);
          // Only the visible type gets here, since ScoreWith returns before calling this for types
          // without a pool.
          default:
            return help.liveness_detection_vis(classifier, data, dataLength, rows, cols, imgType,
                                               landmarks, landmarkValues, n, score);
        }
      });
}

// Without lengths the helper derives them from rows, cols, type and n, so a short buffer goes
// unnoticed. The caller must guarantee full pixel data and 2 x n ints.
int livenessSilentPredictAt(LivenessTypeId type, int index, unsigned char* data, int rows, int cols,
                            int imgType, int* landmarks, int n, float& score) {
  return ScoreWith(type, index, "livenessSilentPredictAt",
                   [&](LivenessHelp& help, FaceLiveness* classifier) {
                     switch (type) {
                       case kLivenessNearInfrared:
                         return help.liveness_detection_ir(classifier, data, rows, cols, imgType,
                                                           landmarks, n, score);
                       case kLivenessDepth:
                         return help.liveness_detection_depth(classifier, data, rows, cols, imgType,
                                                              landmarks, n, score);
                       default:
                         return help.liveness_detection_vis(classifier, data, rows, cols, imgType,
                                                            landmarks, n, score);
                     }
                   });
}

int livenessSilentPredict(LivenessTypeId type, unsigned char* data, int rows, int cols, int imgType,
                          int* landmarks, int n, float* score) {
  // Tested here because the last line turns the pointer into a reference.
  if (score == nullptr) {
    // A failing log line must not turn the -1 result into an exception.
    try {
      LOG(ERROR) << "livenessSilentPredict: no place for the score";
    } catch (...) {
    }
    return -1;
  }
  return livenessSilentPredictAt(type, 0, data, rows, cols, imgType, landmarks, n, *score);
}
