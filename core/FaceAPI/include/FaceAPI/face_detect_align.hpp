// The facade's single-image detection and alignment: detect (six forms) with
// the face array it hands out and releaseface, detect2 for the tracker,
// align / alignAt, the eye-and-mouth refinement fineAlign, and tracking
// from the previous frame's landmarks.
//
// Face array: 4 ints per face, in the detector's order: centre x, centre y,
// width, angle in degrees, each truncated toward zero. `detect` allocates it
// (also when no face is found); the caller frees it with releaseface.
//
// Landmarks travel as ints, x and y of each point interleaved, truncated
// toward zero. The point buffers carry no capacity: every buffer an
// alignment function writes must hold vyzel::facade::kMaxLandmarks (72)
// points, 144 ints; no model with more points is ever loaded.
//
// Detector types: 0 the cascade detector, 1 the visible-light network,
// 2 the near-infrared network. Alignment methods: 0 the 72-point regression
// aligner, 1 the landmark network (scored by the face-score network when
// the face-score pool has an instance at the same index), 2 and 3 the
// 7- or 15-point regression aligner.
//
// Every function returns 0 when it ran and -1 when it refused its input
// (null pointers, an image that is not 8-bit BGR, a raw buffer whose size
// or image type is refused, an unknown type or method, a point count the
// function does not take); a refusal writes nothing. A pool without an
// instance at the index is not a refusal: it gives no faces (count 0 and
// an empty array) or no points (count 0), as the detector or aligner would
// that found nothing.
//
// Raw forms take the host's buffer of rows x cols pixels of an image type
// that pixel_format.hpp accepts (kImageTypeRGBA or CV_8UC4); the buffer
// must hold rows x cols x 4 bytes. The checked forms take its length and
// refuse a shorter one.
#ifndef VYZEL_FACEAPI_FACE_DETECT_ALIGN_HPP_
#define VYZEL_FACEAPI_FACE_DETECT_ALIGN_HPP_

#include <cstddef>
#include <vector>

#include "face_pools.hpp"
#include "utils/mcv.hpp"

namespace vyzel {
namespace facade {

// The minimum face size used for a minFace of 0 or less.
constexpr int kDefaultMinFace = 30;

// The BGR image of a raw buffer of `length` bytes; empty when refused.
mcv::Mat RawToBGR(const unsigned char* rgba, size_t length, int rows, int cols, int imageType);
// The byte count a raw buffer of that size and type must hold; 0 when the
// size or type is refused.
size_t RawBytes(int rows, int cols, int imageType);
// True for a non-empty 8-bit 3-channel image.
bool IsBGR(const mcv::Mat& image);

}  // namespace facade
}  // namespace vyzel

// Detection. `*count` is read on entry as the largest number of faces the
// network detectors return (outside 1 .. 99: up to 100) and receives the
// number found; `*faces` receives a new array of 4 x count ints.
int detect(FacePool<FaceDetectCNN>& pool, int index, mcv::Mat& image, int type, int minFace,
           int** faces, int* count, int maxFace, float minRatio);
int detect(int index, mcv::Mat& image, int type, int minFace, int** faces, int* count,
           int maxFace, float minRatio);
int detect(mcv::Mat& image, int type, int minFace, int** faces, int* count, int maxFace,
           float minRatio);
int detect(FacePool<FaceDetectCNN>& pool, int index, const unsigned char* rgba, size_t length,
           int rows, int cols, int imageType, int type, int minFace, int** faces, int* count,
           int maxFace, float minRatio);
int detect(FacePool<FaceDetectCNN>& pool, int index, unsigned char* rgba, int rows, int cols,
           int imageType, int type, int minFace, int** faces, int* count, int maxFace,
           float minRatio);
int detectAt(int index, unsigned char* rgba, int rows, int cols, int imageType, int type,
             int minFace, int** faces, int* count, int maxFace, float minRatio);
int detect(unsigned char* rgba, int rows, int cols, int imageType, int type, int minFace,
           int** faces, int* count, int maxFace, float minRatio);

// Frees the array detect stored at *faces (both pointers may be null); the
// pointer is not reset.
void releaseface(int** faces);

// The detection of detect with no face limit, appending 4 ints per face to
// `out` (not cleared first).
int detect2(FacePool<FaceDetectCNN>& pool, int index, mcv::Mat& image, int type, int minFace,
            std::vector<int>& out, int maxFace, float minRatio);

// Alignment of the face in `rect` (4 ints of the face array: a square of
// side rect[2] about (rect[0], rect[1]) turned by rect[3] degrees). Writes
// the points, their count and the score.
int align(FacePool<FaceAlignCascadedCNN>& pool, int index, mcv::Mat& image, int method,
          int* rect, int* points, int* count, float* score);
int align(int index, mcv::Mat& image, int method, int* rect, int* points, int* count,
          float* score);
int align(mcv::Mat& image, int method, int* rect, int* points, int* count, float* score);
int align(FacePool<FaceAlignCascadedCNN>& pool, int index, const unsigned char* rgba,
          size_t length, int rows, int cols, int imageType, int method, int* rect, int* points,
          int* count, float* score);
int align(FacePool<FaceAlignCascadedCNN>& pool, int index, unsigned char* rgba, int rows, int cols,
          int imageType, int method, int* rect, int* points, int* count, float* score);
int alignAt(int index, unsigned char* rgba, int rows, int cols, int imageType, int method,
            int* rect, int* points, int* count, float* score);
int align(unsigned char* rgba, int rows, int cols, int imageType, int method, int* rect,
          int* points, int* count, float* score);

// Refines the eyes and the mouth of a 72-point list in place (`method` is
// not read): the left eye (13-20) and the mouth (58-71) directly, the right
// eye on the mirrored image; then point 21 becomes the mean of points 14,
// 15, 16, 18, 19, 20 and point 38 that of 31, 32, 33, 35, 36, 37. Another
// count is refused.
int fineAlign(mcv::Mat& image, int method, int* points, int count);
int fineAlign(unsigned char* rgba, int rows, int cols, int imageType, int method, int* points,
              int count);

// Re-aligns a face from its `count` previous points, in place, with the
// tracker's landmark and face-score pools (method 1) or the global
// aligners; writes the score. The buffer holds kMaxLandmarks points.
int tracking(FaceTracker* tracker, mcv::Mat& image, int method, int* points, int count,
             float* score);
int tracking(FaceTracker* tracker, unsigned char* rgba, int rows, int cols, int imageType,
             int method, int* points, int count, float* score);

#endif  // VYZEL_FACEAPI_FACE_DETECT_ALIGN_HPP_
