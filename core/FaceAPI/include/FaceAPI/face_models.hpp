// The facade's model initialisers: they fill the model pools of
// face_pools.hpp (the global ones, n instances at a time, or one tracker's)
// from enciphered model files, and load the two global regression aligners
// from their plain files.
//
// Results: 0 when the pool holds its instances afterwards (a pool that was
// already filled is left alone and the file is not read) and for a type
// that loads nothing; -1 for a null path, and for a network file that is
// missing, cannot be deciphered or does not hold two whole net records (the
// pool stays empty); -2 for detector type 0, the cascade detector, whose
// models are built in. An aligner file that does not load keeps the model
// that was there and gives -1.
//
// Type codes:
//   detector        0 cascade (-2), 1 visible light, 2 near infrared
//   landmarks       0 72-point aligner file, 1 landmark network,
//                   2 and 3 the 7- or 15-point aligner file
//   parsing         1 three classes, 2 seven classes
//   quality         1 blur, 2 occlusion
//   action liveness 0 eye-state network, 1 mouth-state network
//
// The aligners are shared by every tracker and single-image call. A reload
// reads the new model aside and swaps it in under global_aligner_mutex(),
// which every user holds shared while it aligns, so a reload never races an
// alignment. No other lock: pools are filled at set-up, before they are used.
#ifndef VYZEL_FACEAPI_FACE_MODELS_HPP_
#define VYZEL_FACEAPI_FACE_MODELS_HPP_

#include <shared_mutex>

#include "face_pools.hpp"

namespace vyzel {
namespace facade {

// The largest landmark count any alignment function writes: the callers'
// point buffers carry no capacity, so they are sized for this many points
// (2 x kMaxLandmarks ints), and models with more points are refused at load.
constexpr int kMaxLandmarks = 72;

// Held shared while sdm_model or sdm_Npts_model is read, exclusively while
// one is replaced.
std::shared_mutex& global_aligner_mutex();

// True when the `length` bytes at `data` start with two whole net records
// (structure and weights) of the quantised form every facade runner reads.
bool HoldsTwoNetRecords(const char* data, long length);

// The landmark count a landmark network gives, read from its output blobs;
// 0 when the network has none it could be read from.
int LandmarkNetPoints(const caffe::Net<float>& net);

}  // namespace facade
}  // namespace vyzel

// Detector family (type 2 reaches the near-infrared pools, every other type
// the visible-light ones).
int detectModelInit(FacePool<FaceDetectCNN>& pool, int n, const char* path, int type);
int detectModelInitN(int n, const char* path, int type);
int detectModelInit(const char* path, int type);
int trackerDetectModelInit(FaceTracker* tracker, const char* path, int type);

// Landmark family. `secondPath` (a parameter file of the bridges) is not
// read. Types 0, 2 and 3 load the global aligners whichever pool is given.
int alignModelInit(FacePool<FaceAlignCascadedCNN>& pool, int n, const char* path,
                   const char* secondPath, int type);
int alignModelInitN(int n, const char* path, const char* secondPath, int type);
int alignModelInit(const char* path, const char* secondPath, int type);
int trackerAlignModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                          int type);

// Parsing family: type 1 the three-class pool, type 2 the seven-class one.
int parsingModelInit(FacePool<FaceParsing_caffe>& parsing7, FacePool<FaceParsing_caffe>& parsing3,
                     int n, const char* path, const char* secondPath, int type);
int parsingModelInit(int n, const char* path, const char* secondPath, int type);
int parsingModelInit(const char* path, const char* secondPath, int type);
int trackerParsingModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                            int type);

// Quality family: type 1 the blur pool, type 2 the occlusion pool.
int imgQualityModelInit(FacePool<Faceblur>& blur, FacePool<FaceOcclusion>& occlusion, int n,
                        const char* path, const char* secondPath, int type);
int imgQualityModelInit(int n, const char* path, const char* secondPath, int type);
int imgQualityModelInit(const char* path, const char* secondPath, int type);
int trackerImgQualityModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                               int type);

// Face-score family (only n and the path are read).
int scoreModelInit(FacePool<FaceScore>& pool, int n, const char* path, const char* secondPath,
                   int type);
int scoreModelInitN(int n, const char* path);
int scoreModelInit(const char* path, const char* secondPath);
int trackerScoreModelInit(FaceTracker* tracker, const char* path, const char* secondPath,
                          int type);

// Action liveness: the pool gets n instances if it has none (each works
// with its built-in linear state models), then every instance gets its eye
// (type 0) or mouth (type 1) network from the enciphered file; an instance
// that has that network already keeps it. Another type does nothing (0).
// -1 for a null path with type 0 or 1, or when no instance took the network.
int actionLivenessModelInitN(FacePool<liveness>& pool, int n, const char* path, int type);
int trackerActionLivenessModelInit(FaceTracker* tracker, const char* path, int type);
// The global action-liveness pool, which the exported livenessDetection
// uses: n instances with their built-in state models and, for type 0 or 1
// and a path, the eye or mouth network. A null path or another type only
// fills the pool. -1 for n <= 0, or when no instance took the network.
int actionLivenessModelInit(int n, const char* path, int type);

#endif  // VYZEL_FACEAPI_FACE_MODELS_HPP_
