// Memory helpers, the growable element array, small value records, the
// stable bubble sort (and a merge sort of the same order for long arrays)
// and the fixed-point sine table of the cascade detector.
//
// Every helper reports through an integer code (FD_OK, FD_ERR_NOMEM,
// FD_ERR_ARG); a failed allocation leaves the caller's pointer null, so no
// caller ever writes through it. Preconditions of the detector's own calls
// are checked too: a broken one is named on standard error and reported as
// FD_ERR_PRECONDITION rather than aborting the host.
#ifndef VYZEL_FACE_DETECTION_FD_MEMORY_HPP_
#define VYZEL_FACE_DETECTION_FD_MEMORY_HPP_

#include <cstddef>
#include <cstdint>

enum FDResultCode {
  FD_OK = 0,
  FD_ERR_PRECONDITION = -1,  // an internal precondition failed (named on stderr)
  FD_ERR_NOMEM = -2,         // an allocation failed
  FD_ERR_ARG = -3,           // a null argument or a zero size
  FD_ERR_IMAGE = -4,         // the source image record was refused
  FD_ERR_MODEL = -5,         // a model table was refused
};

// One fixed-point unit: scales and weights are integers in 1/4096.
#define IFLOAT_WRAP(v) ((v) * 4096)

// Names a broken precondition and returns FD_ERR_PRECONDITION.
int ifdPreconditionFailed(const char* text);

#define FD_REQUIRE(cond, text)                          \
  do {                                                  \
    if (!(cond)) return ifdPreconditionFailed(text);    \
  } while (0)

// The block source behind fdMalloc and fdRealloc. Tests install one that
// fails on demand; nullptr restores the C library's. Set it before any
// detector call, not while one runs.
typedef void* (*FDAllocFn)(size_t size);
typedef void* (*FDReallocFn)(void* block, size_t size);
void fdSetAllocator(FDAllocFn alloc, FDReallocFn realloc);

// Allocates a zero-filled block of i_size bytes into *o_ptr.
// FD_ERR_ARG for a null o_ptr or a zero size (nothing written),
// FD_ERR_NOMEM when the allocation fails (*o_ptr set to null).
int fdMalloc(void** o_ptr, size_t i_size);
// Frees *io_ptr if it is not null and nulls it.
void fdFree(void** io_ptr);

template <typename T>
int fdMallocT(T** o_ptr, size_t i_size) {
  if (o_ptr == nullptr) return FD_ERR_ARG;
  void* block = nullptr;
  const int rc = fdMalloc(&block, i_size);
  if (rc == FD_ERR_ARG) return rc;
  *o_ptr = static_cast<T*>(block);
  return rc;
}
template <typename T>
void fdFreeT(T** io_ptr) {
  if (io_ptr == nullptr) return;
  void* block = *io_ptr;
  fdFree(&block);
  *io_ptr = nullptr;
}

struct FDArray {
  uint8_t* buffer;
  int32_t capacity;
  int32_t count;
  int32_t elemSize;
};

// Resizes the array's buffer to i_size bytes; bytes past the old size are
// zeroed. FD_ERR_ARG for a null array or zero size, FD_ERR_NOMEM on failure
// (the old buffer stays).
int fdRealloc(FDArray* io_arr, size_t i_size);

int FDArray_Create(FDArray** o_arr, int32_t i_capacity, int32_t i_elemSize);
void FDArray_Release(FDArray** io_arr);
// Makes room for i_bufferSize elements: the capacity becomes 2n + 2 when it
// is below n.
int FDArray_EnsureBuffer(FDArray* io_arr, int32_t i_bufferSize);
int FDArray_Append(FDArray* io_arr, const void* i_elem);
int FDArray_AppendRange(FDArray* io_arr, const void* i_elems, int32_t i_num);
void FDArray_Clear(FDArray* io_arr);
int32_t FDArray_GetCount(const FDArray* i_arr);
void* FDArray_GetAt(const FDArray* i_arr, int32_t i_index);
void* FDArray_GetHead(const FDArray* i_arr);

struct FDSize {
  int32_t width;
  int32_t height;
};
struct FDPoint {
  int32_t x;
  int32_t y;
};
struct FDRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
FDSize fdSize(int32_t width, int32_t height);
FDPoint fdPoint(int32_t x, int32_t y);
FDRect fdRect(int32_t x, int32_t y, int32_t width, int32_t height);

// The element of the detector's hit arrays: a box in pixels of the image it
// was found in, the view bit, the angle in degrees and the cascade score.
struct FDHit {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t view;
  int32_t angle;
  int32_t score;
};
static_assert(sizeof(FDHit) == 28, "a hit is seven packed int32");

typedef int (*FDCompareFn)(const void* a, const void* b);
// Stable: swaps adjacent elements only when the comparison is positive.
void fdBubbleSort(void* io_elems, int32_t i_count, int32_t i_elemSize, FDCompareFn i_compare);
// The order fdBubbleSort gives for any comparison that orders consistently,
// in n log n steps, for arrays as long as an image's faces: a merge sort
// through a scratch copy. FD_ERR_NOMEM (elements untouched) when the copy
// cannot be had, FD_ERR_ARG for a null buffer or comparison, a negative
// count or an element size of zero or less.
int fdStableSort(void* io_elems, int32_t i_count, int32_t i_elemSize, FDCompareFn i_compare);

// Sine and cosine of a whole-degree angle in 1/4096; any angle is taken
// modulo a full turn.
void fdSinCos(int32_t i_degrees, int32_t* o_sin, int32_t* o_cos);

// Fixed-point helpers written without shifting negative values: a / 4096
// truncated towards zero, and a right shift that rounds towards minus
// infinity as an arithmetic shift does.
inline int64_t ifdDivWrap(int64_t v) { return v / 4096; }
inline int32_t ifdShiftRightFloor(int32_t v, int n) {
  // For v < 0, ~v = -v - 1 >= 0 and floor(v / 2^n) = ~(~v >> n).
  return v >= 0 ? v >> n : ~(~v >> n);
}
inline int32_t ifdShiftLeft(int32_t v, int n) { return v * (int32_t{1} << n); }

#endif  // VYZEL_FACE_DETECTION_FD_MEMORY_HPP_
