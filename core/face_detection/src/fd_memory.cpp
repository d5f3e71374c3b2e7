/*
 * Supplies memory handling, a growable array, two sorts and integer sines. Allocation goes through
 * two replaceable function pointers and hands out zeroed blocks. FDArray builds on that: an append
 * first reserves room, which may move the buffer, and then copies the elements in by size.
 * Failures travel up as error codes, and partly built objects are freed on the way. fdBubbleSort
 * works in place, while fdStableSort suits longer input but needs scratch memory and so can fail.
 */
#include "fd_memory.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Adapts calloc to the one-argument form of FDAllocFn.
void* ifdCalloc(size_t size) { return std::calloc(1, size); }

// Atomic, so one thread may allocate while another installs functions; the two pointers are still
// stored separately, not as a pair. Installed functions must return memory that std::free accepts,
// because fdFree calls it directly.
std::atomic<FDAllocFn> g_alloc{&ifdCalloc};
std::atomic<FDReallocFn> g_realloc{&std::realloc};

// The quarter wave round(4096 sin k degrees), k = 0 to 90.
constexpr int16_t kQuarterSine[91] = {
    0,    71,   143,  214,  286,  357,  428,  499,  570,  641,  711,  782,  852,  921,
    991,  1060, 1129, 1198, 1266, 1334, 1401, 1468, 1534, 1600, 1666, 1731, 1796, 1860,
    1923, 1986, 2048, 2110, 2171, 2231, 2290, 2349, 2408, 2465, 2522, 2578, 2633, 2687,
    2741, 2793, 2845, 2896, 2946, 2996, 3044, 3091, 3138, 3183, 3228, 3271, 3314, 3355,
    3396, 3435, 3474, 3511, 3547, 3582, 3617, 3650, 3681, 3712, 3742, 3770, 3798, 3824,
    3849, 3873, 3896, 3917, 3937, 3956, 3974, 3991, 4006, 4021, 4034, 4046, 4056, 4065,
    4074, 4080, 4086, 4090, 4094, 4095, 4096};

// Folds the turn onto the quarter wave: 120 reads entry 60, which is 3547, and 210 reads entry 30
// negated, which is -2048.
int32_t ifdSineOfTurn(int32_t d) {  // d in 0 .. 359
  if (d <= 90) return kQuarterSine[d];
  if (d <= 180) return kQuarterSine[180 - d];
  if (d <= 270) return -kQuarterSine[d - 180];
  return -kQuarterSine[360 - d];
}

}  // namespace

// Prints the broken condition and returns the error code, so a check can report and return in one
// expression.
int ifdPreconditionFailed(const char* text) {
  std::fprintf(stderr, "face detection precondition failed: %s\n", text);
  return FD_ERR_PRECONDITION;
}

// A null argument puts the standard function back. Blocks from the earlier allocator may later
// reach the new realloc, so the two must be compatible.
void fdSetAllocator(FDAllocFn alloc, FDReallocFn realloc) {
  g_alloc.store(alloc ? alloc : &ifdCalloc);
  g_realloc.store(realloc ? realloc : &std::realloc);
}

// A zero size is an argument error and leaves *o_ptr alone; running out of memory sets it to null.
int fdMalloc(void** o_ptr, size_t i_size) {
  if (o_ptr == nullptr || i_size == 0) return FD_ERR_ARG;
  void* block = g_alloc.load()(i_size);
  if (block == nullptr) {
    *o_ptr = nullptr;
    return FD_ERR_NOMEM;
  }
  // An installed allocator need not zero; the detector relies on zeroed
  // borders and records.
  std::memset(block, 0, i_size);
  *o_ptr = block;
  return FD_OK;
}

// Clears the caller's pointer, so a second call through it does nothing. Other copies of the
// pointer are left dangling.
void fdFree(void** io_ptr) {
  if (io_ptr == nullptr || *io_ptr == nullptr) return;
  std::free(*io_ptr);
  *io_ptr = nullptr;
}

// Leaves capacity for the caller to update, since the old value is needed here to find where the
// new bytes begin.
int fdRealloc(FDArray* io_arr, size_t i_size) {
  if (io_arr == nullptr || i_size == 0) return FD_ERR_ARG;
  const size_t old = static_cast<size_t>(io_arr->capacity) * static_cast<size_t>(io_arr->elemSize);
  void* block = g_realloc.load()(io_arr->buffer, i_size);
  // A failed realloc keeps the old block, so the array still holds its buffer and contents.
  if (block == nullptr) return FD_ERR_NOMEM;
  // Growing from 4 to 12 elements of 8 bytes clears bytes 32 to 95.
  if (i_size > old) std::memset(static_cast<uint8_t*>(block) + old, 0, i_size - old);
  io_arr->buffer = static_cast<uint8_t*>(block);
  return FD_OK;
}

// Header and buffer are separate blocks, so the buffer can move while callers keep the same
// FDArray pointer.
int FDArray_Create(FDArray** o_arr, int32_t i_capacity, int32_t i_elemSize) {
  if (o_arr == nullptr) return FD_ERR_ARG;
  FD_REQUIRE(i_capacity > 0 && i_elemSize > 0, "i_capacity > 0 && i_elemSize > 0");
  FDArray* arr = nullptr;
  int rc = fdMallocT(&arr, sizeof(FDArray));
  if (rc != FD_OK) return rc;
  rc = fdMallocT(&arr->buffer, static_cast<size_t>(i_capacity) * static_cast<size_t>(i_elemSize));
  if (rc != FD_OK) {
    fdFreeT(&arr);
    return rc;
  }
  arr->capacity = i_capacity;
  arr->count = 0;
  arr->elemSize = i_elemSize;
  *o_arr = arr;
  return FD_OK;
}

void FDArray_Release(FDArray** io_arr) {
  if (io_arr == nullptr || *io_arr == nullptr) return;
  // The buffer goes first, because its address is stored in the header freed next.
  fdFreeT(&(*io_arr)->buffer);
  fdFreeT(io_arr);
}

// Makes room for i_bufferSize elements, not bytes. Growth may move the buffer, so pointers from
// FDArray_GetAt must be fetched again afterwards.
int FDArray_EnsureBuffer(FDArray* io_arr, int32_t i_bufferSize) {
  FD_REQUIRE(io_arr != nullptr && io_arr->buffer != nullptr, "io_arr != NULL && io_arr->buffer != NULL");
  FD_REQUIRE(i_bufferSize > 0, "i_bufferSize > 0");
  if (io_arr->capacity >= i_bufferSize) return FD_OK;
  // Growing past the request keeps single appends from reallocating each time: asking for 5 slots
  // when 4 exist gives 12.
  const int64_t capacity = 2 * static_cast<int64_t>(i_bufferSize) + 2;
  if (capacity > INT32_MAX) return FD_ERR_NOMEM;
  const int rc = fdRealloc(io_arr, static_cast<size_t>(capacity) * static_cast<size_t>(io_arr->elemSize));
  if (rc != FD_OK) return rc;
  // Set after fdRealloc has succeeded, so capacity matches the buffer on failure too.
  io_arr->capacity = static_cast<int32_t>(capacity);
  return FD_OK;
}

int FDArray_Append(FDArray* io_arr, const void* i_elem) {
  FD_REQUIRE(io_arr != nullptr && io_arr->buffer != nullptr && i_elem != nullptr,
             "io_arr != NULL && io_arr->buffer != NULL && i_elem != NULL");
  return FDArray_AppendRange(io_arr, i_elem, 1);
}

// i_elems must not point into this array's own buffer, which may move before the copy.
int FDArray_AppendRange(FDArray* io_arr, const void* i_elems, int32_t i_num) {
  FD_REQUIRE(io_arr != nullptr && io_arr->buffer != nullptr, "io_arr != NULL && io_arr->buffer != NULL");
  FD_REQUIRE(i_elems != nullptr && i_num > 0, "i_elems != NULL && i_num > 0");
  // Tested in 64 bits so that the int32 sum on the next line cannot overflow.
  if (static_cast<int64_t>(io_arr->count) + i_num > INT32_MAX / 2) return FD_ERR_NOMEM;
  const int rc = FDArray_EnsureBuffer(io_arr, io_arr->count + i_num);
  if (rc != FD_OK) return rc;
  std::memcpy(io_arr->buffer + static_cast<size_t>(io_arr->count) * static_cast<size_t>(io_arr->elemSize),
              i_elems, static_cast<size_t>(i_num) * static_cast<size_t>(io_arr->elemSize));
  io_arr->count += i_num;
  return FD_OK;
}

// Keeps the buffer and capacity, so later appends reuse the room.
void FDArray_Clear(FDArray* io_arr) {
  if (io_arr != nullptr) io_arr->count = 0;
}

int32_t FDArray_GetCount(const FDArray* i_arr) {
  return (i_arr == nullptr || i_arr->buffer == nullptr) ? 0 : i_arr->count;
}

// Tests against count, not capacity, so reserved but unfilled slots give null.
void* FDArray_GetAt(const FDArray* i_arr, int32_t i_index) {
  if (i_arr == nullptr || i_arr->buffer == nullptr || i_index < 0 || i_index >= i_arr->count)
    return nullptr;
  return i_arr->buffer + static_cast<size_t>(i_index) * static_cast<size_t>(i_arr->elemSize);
}

void* FDArray_GetHead(const FDArray* i_arr) { return FDArray_GetAt(i_arr, 0); }

// Width comes first here, whereas fdImageCreate takes height first.
FDSize fdSize(int32_t width, int32_t height) { return FDSize{width, height}; }
FDPoint fdPoint(int32_t x, int32_t y) { return FDPoint{x, y}; }
FDRect fdRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  return FDRect{x, y, width, height};
}

// Swaps byte by byte, so it needs no memory for a temporary element whatever the size. Swapping on
// a positive result alone keeps equal elements in order. The time grows with the square of the
// count.
void fdBubbleSort(void* io_elems, int32_t i_count, int32_t i_elemSize, FDCompareFn i_compare) {
  if (io_elems == nullptr || i_compare == nullptr || i_count < 2 || i_elemSize <= 0) return;
  uint8_t* base = static_cast<uint8_t*>(io_elems);
  const size_t size = static_cast<size_t>(i_elemSize);
  for (int32_t pass = 0; pass < i_count - 1; ++pass) {
    bool swapped = false;
    // Each pass carries the largest remaining element to the end, so the next one can stop one
    // place earlier.
    for (int32_t k = 0; k + 1 < i_count - pass; ++k) {
      uint8_t* a = base + static_cast<size_t>(k) * size;
      uint8_t* b = a + size;
      if (i_compare(a, b) > 0) {
        for (size_t i = 0; i < size; ++i) {
          const uint8_t t = a[i];
          a[i] = b[i];
          b[i] = t;
        }
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// Merges runs of doubling width. If the scratch block cannot be had, the input is left untouched.
int fdStableSort(void* io_elems, int32_t i_count, int32_t i_elemSize, FDCompareFn i_compare) {
  if (io_elems == nullptr || i_compare == nullptr || i_elemSize <= 0 || i_count < 0) return FD_ERR_ARG;
  if (i_count < 2) return FD_OK;
  const size_t size = static_cast<size_t>(i_elemSize);
  const size_t n = static_cast<size_t>(i_count);
  uint8_t* scratch = nullptr;
  const int rc = fdMallocT(&scratch, n * size);
  if (rc != FD_OK) return rc;
  // Bottom-up merges between the two buffers; a right element goes first
  // only when the comparison is positive, so equal runs keep their order.
  uint8_t* from = static_cast<uint8_t*>(io_elems);
  uint8_t* to = scratch;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Runs are clipped at n: for n = 5 and width = 2, the pair starting at 4 has an empty right
      // side, and its one element is just copied across.
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        const bool right = i_compare(from + i * size, from + j * size) > 0;
        std::memcpy(to + k++ * size, from + (right ? j++ : i++) * size, size);
      }
      if (i < mid) {
        std::memcpy(to + k * size, from + i * size, (mid - i) * size);
        k += mid - i;
      }
      if (j < hi) std::memcpy(to + k * size, from + j * size, (hi - j) * size);
    }
    uint8_t* t = from;
    from = to;
    to = t;
  }
  // After an odd number of passes the result sits in scratch. Five elements take widths 1, 2 and
  // 4, three passes, and must be copied back.
  if (from != io_elems) std::memcpy(io_elems, from, n * size);
  fdFreeT(&scratch);
  return FD_OK;
}

// Results are in 4096ths, and either output may be null.
void fdSinCos(int32_t i_degrees, int32_t* o_sin, int32_t* o_cos) {
  // Taken modulo a full turn for every angle, however far below zero.
  int32_t d = i_degrees % 360;
  // The remainder keeps the sign of the angle: -90 becomes 270, giving a sine of -4096 and a
  // cosine of 0.
  if (d < 0) d += 360;
  if (o_sin != nullptr) *o_sin = ifdSineOfTurn(d);
  if (o_cos != nullptr) *o_cos = ifdSineOfTurn((d + 90) % 360);
}
