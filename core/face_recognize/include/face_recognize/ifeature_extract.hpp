// Recognition features for the host: one process-wide pool of FeatureExtract
// instances per RecognizeType, its initialiser, and the extraction on raw
// RGBA buffers and on BGR images. Instance 0 serves the forms without an
// index.
//
// A feature leaves here scrambled (see feature_calc.hpp: an obfuscation,
// not protection) in the output buffer of the pool entry that made it:
// n x 4 bytes, n the network's output length, at most
// kMaxFeatureFloats. The pointer stays valid until the next extraction on
// the same entry or the end of the process; a caller that keeps a feature
// copies it. No lock is taken: one entry serves one thread at a time, and
// pools are filled at set-up.
#ifndef VYZEL_FACE_RECOGNIZE_IFEATURE_EXTRACT_HPP_
#define VYZEL_FACE_RECOGNIZE_IFEATURE_EXTRACT_HPP_

#include <opencv2/core.hpp>

#include "FeatureExtract.hpp"
#include "utils/object_box.hpp"
#include "recognize_type.hpp"

// The longest feature an entry holds: 2048 bytes of floats.
constexpr int kMaxFeatureFloats = 512;

// A pool entry: the extractor and the buffer of its last scrambled feature.
// Made zero-filled, so a buffer that was never written holds zeros.
struct FaceFeatureProxyExt : FaceObjectProxy<FeatureExtract> {
  alignas(float) unsigned char buffer[kMaxFeatureFloats * sizeof(float)] = {};
};

using FaceRecognizeBox = conc::ObjectBox<FaceFeatureProxyExt>;

extern FaceRecognizeBox gface_recognize_id_photo_box;
extern FaceRecognizeBox gface_recognize_live_box;
extern FaceRecognizeBox gface_recognize_nir_box;

// The pool of `type`; for a value outside 0..2 the lines
// "************************** " and "unknow recognize_type: <type>" on
// standard error, and null.
FaceRecognizeBox* select_face_recognize_box(RecognizeType type);

// Fills the pool of `type`, when it holds no entry, with n instances that
// each decipher and load the model file at `path` (a file that cannot be
// read leaves entries without a network; n <= 0 adds none). A pool that
// holds entries is left as it is. 0, or -1 for a type outside 0..2.
int recognizeModelInitN(int n, const char* path, RecognizeType type);
// recognizeModelInitN(1, path, type).
int recognizeModelInit(const char* path, RecognizeType type);

// The feature of the face in the 8-bit BGR image `image` (a cv::Mat) from
// instance `index` of the pool of `type`: its length in floats, with
// `feature` pointing at the entry's scrambled buffer. With alignFlag 1 the
// face is aligned by its 72 landmarks (x and y interleaved), otherwise the
// whole image is used. 0 on every failure: with `feature` untouched when
// the type, the pool or the index gives no entry; with `feature` pointing at
// the entry's buffer (not a feature) when the entry cannot make one (no
// network, a refused image or point count, a network whose output does not
// fit the buffer).
int extractFeatureAt_bymat(int index, void* image, const float*& feature, int* landmarks,
                           int pointCount, int alignFlag, RecognizeType type);
// extractFeatureAt_bymat on instance 0.
int extractFeature_bymat(void* image, const float*& feature, int* landmarks, int pointCount,
                         int alignFlag, RecognizeType type);

extern "C" {

// extractFeatureAt_bymat on the rows x cols RGBA buffer `rgba` (`format`:
// the type getBGRImg takes). A null, unreadable or oversized buffer gives 0
// with `feature` untouched.
int extractFeatureAt(int index, unsigned char* rgba, int rows, int cols, int format,
                     const float*& feature, int* landmarks, int pointCount, int alignFlag,
                     RecognizeType type);
// extractFeatureAt on instance 0.
int extractFeature(unsigned char* rgba, int rows, int cols, int format, const float*& feature,
                   int* landmarks, int pointCount, int alignFlag, RecognizeType type);

}  // extern "C"

#endif  // VYZEL_FACE_RECOGNIZE_IFEATURE_EXTRACT_HPP_
