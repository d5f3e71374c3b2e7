// The boosted multi-view cascade face detector: entry points and the
// records that cross them. All arithmetic is integer, in 1/4096 fixed point
// for scales; the module keeps no writable global state, so calls on
// different threads do not interfere.
//
//   SRCIMG src = {...};            // 8-bit, three channels
//   FDOption opt = {0, 0, 40, 31, 10};
//   FDResult* res = nullptr;
//   if (FaceDetect(&src, &opt, &res) == 0) { ... res->faces[k] ... }
//   FreeDetectResult(&res);
#ifndef VYZEL_FACE_DETECTION_FD_DETECT_HPP_
#define VYZEL_FACE_DETECTION_FD_DETECT_HPP_

#include <cstdint>

#include "fd_memory.hpp"

struct FDModelTable;

// The source image record. Fields the detector does not read are kept so
// that the record's layout stays what callers fill.
struct SRCIMG {
  int32_t width;   // columns, 32 to 50000
  int32_t height;  // rows, 32 to 50000
  int32_t step;    // bytes per row, at least 3 x width
  int32_t reserved0;
  uint8_t reserved1;
  uint8_t flip;  // non-zero: stored bottom-up
  uint8_t reserved2;
  uint8_t channels;  // must be 3
  uint8_t* pixels;   // first byte of the top stored row
  uint8_t reserved3;
  uint8_t reserved4;
  uint8_t rgb;  // non-zero: R, G, B; zero: B, G, R
};

struct FDOption {
  int32_t searchMode;   // 0, 1, 2: 5, 4, 3 pyramid levels per octave (else 1)
  int32_t scanMode;     // 0, 1: scan step 1 or 2 plane columns (else 0)
  int32_t minFaceSize;  // pixels; up to 20 means 20
  int32_t viewMask;     // 1, 2, 4, 8, 16 or 31 (else 31)
  int32_t level;        // 1 to 10: tenths of the second layer used (else 10)
};

// Corners top-left, bottom-left, bottom-right, top-right as (x, y) pairs,
// then the view bit, the angle in degrees and the cascade score.
struct FDFace {
  int32_t points[8];
  int32_t view;
  int32_t angle;
  int32_t score;
};
static_assert(sizeof(FDFace) == 11 * sizeof(int32_t), "a face is eleven int32");

struct FDResult {
  int32_t count;
  FDFace* faces;  // null when count is 0
};

constexpr int32_t FD_MIN_SIDE = 32;
constexpr int32_t FD_MAX_SIDE = 50000;
constexpr int32_t FD_HIT_CAPACITY = 500;

// Writes the checked option: every out-of-range field takes its
// replacement. FD_ERR_ARG for a null input (the output is not written).
int FdInitOption(const FDOption* i_option, FDOption* o_option);

// Detects faces with the stock models. 0 and a new result in *o_result;
// FD_ERR_ARG for a null argument, FD_ERR_IMAGE for a refused image,
// FD_ERR_NOMEM when memory runs out. On failure *o_result is not changed.
int FaceDetect(const SRCIMG* i_image, const FDOption* i_option, FDResult** o_result);
// The same with a host's model table (the stock models when null); the
// table must outlive the call.
int FaceDetectWithModels(const SRCIMG* i_image, const FDOption* i_option,
                         const FDModelTable* i_models, FDResult** o_result);
// Frees the faces and the result and nulls *io_result.
void FreeDetectResult(FDResult** io_result);

#endif  // VYZEL_FACE_DETECTION_FD_DETECT_HPP_
