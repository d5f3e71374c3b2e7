/*
 * Checks the allocation wrappers, the growing FDArray, the two sorts and the integer math helpers.
 * The allocator is shared state: fdSetAllocator and the FailingAllocations guard change what later
 * allocations do, so a test either keeps the change in a scope or resets it at its end. Failure
 * tests look at the error code and at what is left behind: a null pointer after a failed creation,
 * the old contents after a failed growth. The sorts are compared with each other and with
 * std::stable_sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "cascade_fixtures.hpp"
#include "fd_memory.hpp"

namespace {

using cascade_test::FailingAllocations;

TEST(CascadeMemory, MallocRefusesNullAndZeroSizeWithoutWriting) {
  EXPECT_EQ(fdMalloc(nullptr, 16), FD_ERR_ARG);
  // An address that is never dereferenced, used only to see whether the call wrote to p. A refused
  // argument leaves it alone, while running out of memory sets it to null.
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(fdMalloc(&p, 0), FD_ERR_ARG);
  EXPECT_EQ(p, reinterpret_cast<void*>(0x1));
}

TEST(CascadeMemory, MallocZeroFillsAndFreeNulls) {
  uint8_t* p = nullptr;
  ASSERT_EQ(fdMallocT(&p, 64), FD_OK);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(p[k], 0);
  fdFreeT(&p);
  EXPECT_EQ(p, nullptr);
  fdFreeT(&p);  // already null: nothing
  fdFree(nullptr);
}

TEST(CascadeMemory, FailedAllocationNullsThePointer) {
  FailingAllocations fail(0);
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(fdMalloc(&p, 8), FD_ERR_NOMEM);
  EXPECT_EQ(p, nullptr);
}

TEST(CascadeMemory, ZeroFillEvenWithAnAllocatorThatDoesNot) {
  // malloc does not promise cleared memory, so the zeroes must come from fdMallocT itself. Each
  // round fills the block with 0xAB before freeing it, because the next round may get the same
  // block back.
  fdSetAllocator([](size_t size) { return std::malloc(size); }, nullptr);
  for (int round = 0; round < 4; ++round) {
    uint8_t* p = nullptr;
    ASSERT_EQ(fdMallocT(&p, 4096), FD_OK);
    for (int k = 0; k < 4096; ++k) ASSERT_EQ(p[k], 0);
    for (int k = 0; k < 4096; ++k) p[k] = 0xAB;
    fdFreeT(&p);
  }
  fdSetAllocator(nullptr, nullptr);
}

TEST(CascadeArray, GrowsToTwiceTheNeedPlusTwo) {
  FDArray* arr = nullptr;
  ASSERT_EQ(FDArray_Create(&arr, 500, sizeof(FDHit)), FD_OK);
  for (int k = 0; k < 500; ++k) {
    const FDHit h = {k, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(FDArray_Append(arr, &h), FD_OK);
  }
  EXPECT_EQ(arr->capacity, 500);
  // The 501st element is one more than fits: the need is 501, so the capacity becomes 2 x 501 + 2
  // = 1004.
  const FDHit h = {500, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(FDArray_Append(arr, &h), FD_OK);
  EXPECT_EQ(arr->capacity, 1004);
  EXPECT_EQ(FDArray_GetCount(arr), 501);
  for (int k = 0; k <= 500; ++k) EXPECT_EQ(static_cast<FDHit*>(FDArray_GetAt(arr, k))->x, k);
  FDArray_Release(&arr);
  EXPECT_EQ(arr, nullptr);
}

TEST(CascadeArray, IndexOutsideTheCountGivesNull) {
  FDArray* arr = nullptr;
  ASSERT_EQ(FDArray_Create(&arr, 2, 4), FD_OK);
  EXPECT_EQ(FDArray_GetHead(arr), nullptr);
  const int32_t v[3] = {7, 8, 9};
  ASSERT_EQ(FDArray_AppendRange(arr, v, 3), FD_OK);
  EXPECT_EQ(arr->capacity, 8);
  EXPECT_EQ(*static_cast<int32_t*>(FDArray_GetHead(arr)), 7);
  // The limit is the count of 3 and not the capacity of 2 x 3 + 2 = 8, so index 3 gives null
  // although the buffer has room for it.
  EXPECT_EQ(FDArray_GetAt(arr, 3), nullptr);
  EXPECT_EQ(FDArray_GetAt(arr, -1), nullptr);
  EXPECT_EQ(FDArray_GetCount(nullptr), 0);
  FDArray_Clear(arr);
  EXPECT_EQ(FDArray_GetCount(arr), 0);
  FDArray_Release(&arr);
  FDArray_Release(&arr);  // null: nothing
}

TEST(CascadeArray, BrokenPreconditionsAreReportedNotFollowed) {
  FDArray* arr = nullptr;
  EXPECT_EQ(FDArray_Create(&arr, 0, 4), FD_ERR_PRECONDITION);
  EXPECT_EQ(FDArray_Create(&arr, 4, 0), FD_ERR_PRECONDITION);
  EXPECT_EQ(arr, nullptr);
  ASSERT_EQ(FDArray_Create(&arr, 4, 4), FD_OK);
  EXPECT_EQ(FDArray_Append(arr, nullptr), FD_ERR_PRECONDITION);
  const int32_t v = 1;
  EXPECT_EQ(FDArray_AppendRange(arr, &v, 0), FD_ERR_PRECONDITION);
  EXPECT_EQ(FDArray_Append(nullptr, &v), FD_ERR_PRECONDITION);
  EXPECT_EQ(FDArray_EnsureBuffer(arr, 0), FD_ERR_PRECONDITION);
  EXPECT_EQ(fdRealloc(nullptr, 8), FD_ERR_ARG);
  EXPECT_EQ(fdRealloc(arr, 0), FD_ERR_ARG);
  FDArray_Release(&arr);
}

TEST(CascadeArray, FailedGrowthKeepsTheElements) {
  FDArray* arr = nullptr;
  ASSERT_EQ(FDArray_Create(&arr, 1, 4), FD_OK);
  const int32_t a = 11, b = 12;
  ASSERT_EQ(FDArray_Append(arr, &a), FD_OK);
  {
    // The array is full at capacity 1, so this append must allocate. On success it would grow to 2
    // x 2 + 2 = 6; on failure the old buffer, capacity and count stay.
    FailingAllocations fail(0);
    EXPECT_EQ(FDArray_Append(arr, &b), FD_ERR_NOMEM);
  }
  EXPECT_EQ(FDArray_GetCount(arr), 1);
  EXPECT_EQ(arr->capacity, 1);
  EXPECT_EQ(*static_cast<int32_t*>(FDArray_GetAt(arr, 0)), 11);
  FDArray_Release(&arr);
}

TEST(CascadeArray, FailedCreationLeavesNothing) {
  // Creation makes at least two allocations; when the second fails, the caller must still be left
  // with a null pointer.
  for (long failAt = 0; failAt < 2; ++failAt) {
    FailingAllocations fail(failAt);
    FDArray* arr = nullptr;
    EXPECT_EQ(FDArray_Create(&arr, 4, 4), FD_ERR_NOMEM);
    EXPECT_EQ(arr, nullptr);
  }
}

TEST(CascadeValues, RecordsTakeTheirArgumentsInOrder) {
  const FDSize s = fdSize(3, 4);
  const FDPoint p = fdPoint(5, 6);
  const FDRect r = fdRect(1, 2, 3, 4);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 4);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 2);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 4);
}

// Only key is compared. tag holds the starting position, so it tells equal keys apart and shows
// whether a sort is stable.
struct Keyed {
  int32_t key;
  int32_t tag;
};

int CompareKeys(const void* a, const void* b) {
  return static_cast<const Keyed*>(a)->key - static_cast<const Keyed*>(b)->key;
}

TEST(CascadeSort, AscendsAndKeepsEqualElementsInOrder) {
  std::vector<Keyed> v = {{3, 0}, {1, 1}, {2, 2}, {1, 3}, {3, 4}, {2, 5}};
  fdBubbleSort(v.data(), static_cast<int32_t>(v.size()), sizeof(Keyed), &CompareKeys);
  const std::vector<std::pair<int, int>> want = {{1, 1}, {1, 3}, {2, 2}, {2, 5}, {3, 0}, {3, 4}};
  for (size_t k = 0; k < v.size(); ++k) {
    EXPECT_EQ(v[k].key, want[k].first);
    EXPECT_EQ(v[k].tag, want[k].second);
  }
  fdBubbleSort(v.data(), 0, sizeof(Keyed), &CompareKeys);
  fdBubbleSort(nullptr, 3, sizeof(Keyed), &CompareKeys);
}

TEST(CascadeSort, MergeSortGivesTheBubbleSortsOrder) {
  // Lengths around the merge widths, few keys (long equal runs) and many.
  std::mt19937 rng(7);
  for (int n : {2, 3, 7, 8, 9, 64, 65, 1000}) {
    for (int keys : {2, 5, 1000}) {
      std::vector<Keyed> v(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) v[static_cast<size_t>(k)] = {static_cast<int32_t>(rng() % keys), k};
      std::vector<Keyed> bubble = v, merge = v, oracle = v;
      fdBubbleSort(bubble.data(), n, sizeof(Keyed), &CompareKeys);
      ASSERT_EQ(fdStableSort(merge.data(), n, sizeof(Keyed), &CompareKeys), FD_OK);
      std::stable_sort(oracle.begin(), oracle.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
      for (int k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(k);
        EXPECT_EQ(std::make_pair(merge[i].key, merge[i].tag), std::make_pair(bubble[i].key, bubble[i].tag));
        EXPECT_EQ(std::make_pair(merge[i].key, merge[i].tag), std::make_pair(oracle[i].key, oracle[i].tag));
      }
    }
  }
}

TEST(CascadeSort, MergeSortRefusalsTouchNothing) {
  // Starts in the wrong order, so a call that sorted anything before refusing would show at the
  // end. Two elements need scratch memory, which is why the failing allocation below is reached.
  std::vector<Keyed> v = {{2, 0}, {1, 1}};
  EXPECT_EQ(fdStableSort(nullptr, 2, sizeof(Keyed), &CompareKeys), FD_ERR_ARG);
  EXPECT_EQ(fdStableSort(v.data(), 2, sizeof(Keyed), nullptr), FD_ERR_ARG);
  EXPECT_EQ(fdStableSort(v.data(), -1, sizeof(Keyed), &CompareKeys), FD_ERR_ARG);
  EXPECT_EQ(fdStableSort(v.data(), 2, 0, &CompareKeys), FD_ERR_ARG);
  EXPECT_EQ(fdStableSort(v.data(), 1, sizeof(Keyed), &CompareKeys), FD_OK);
  {
    FailingAllocations fail(0);
    EXPECT_EQ(fdStableSort(v.data(), 2, sizeof(Keyed), &CompareKeys), FD_ERR_NOMEM);
  }
  EXPECT_EQ(v[0].key, 2);
  EXPECT_EQ(v[1].key, 1);
}

TEST(CascadeSinCos, QuarterWaveAgainstTheClosedForm) {
  // Two turns each way cover every quadrant and negative angles; 4096 stands for 1, so 30 degrees
  // gives a sine of 2048.
  for (int d = -720; d <= 720; ++d) {
    int32_t s = 0, c = 0;
    fdSinCos(d, &s, &c);
    const double rad = d * M_PI / 180.0;
    EXPECT_EQ(s, static_cast<int32_t>(std::lround(4096 * std::sin(rad)))) << d;
    EXPECT_EQ(c, static_cast<int32_t>(std::lround(4096 * std::cos(rad)))) << d;
  }
}

TEST(CascadeSinCos, ReducesAnyAngleModuloATurn) {
  struct Case {
    int32_t degrees;
    int32_t sin, cos;
  };
  // -3601 is ten turns back and one degree more, so its values are those of -1 degree: -71 and
  // 4095. The zeroes in the two INT32 rows are not compared.
  const Case cases[] = {{450, 4096, 0},           {-90, -4096, 0},   {270, -4096, 0},
                        {-3601, -71, 4095},       {-7200, 0, 4096},  {INT32_MIN, 0, 0},
                        {INT32_MAX, 0, 0}};
  for (const Case& k : cases) {
    int32_t s = 0, c = 0;
    fdSinCos(k.degrees, &s, &c);
    if (k.degrees == INT32_MIN || k.degrees == INT32_MAX) {
      int32_t rs = 0, rc = 0;
      // INT32_MIN leaves -128, which becomes 232, and INT32_MAX leaves 127. Reducing comes before
      // any negation because -INT32_MIN does not fit in 32 bits.
      const int32_t reduced = ((k.degrees % 360) + 360) % 360;
      fdSinCos(reduced, &rs, &rc);
      EXPECT_EQ(s, rs);
      EXPECT_EQ(c, rc);
      continue;
    }
    EXPECT_EQ(s, k.sin) << k.degrees;
    EXPECT_EQ(c, k.cos) << k.degrees;
  }
}

TEST(CascadeFixedPoint, DivisionTruncatesTowardsZeroAndShiftsRoundDown) {
  // The two helpers differ for negative values: -4095 / 4096 gives 0, while shifting -1 right by
  // 14 gives -1. Using one in place of the other could move negative results by one.
  EXPECT_EQ(ifdDivWrap(-4095), 0);
  EXPECT_EQ(ifdDivWrap(-4097), -1);
  EXPECT_EQ(ifdDivWrap(8192), 2);
  EXPECT_EQ(ifdShiftRightFloor(-1, 14), -1);
  EXPECT_EQ(ifdShiftRightFloor(-16384, 14), -1);
  EXPECT_EQ(ifdShiftRightFloor(-16385, 14), -2);
  EXPECT_EQ(ifdShiftRightFloor(16383, 14), 0);
  EXPECT_EQ(ifdShiftLeft(-3, 4), -48);
}

}  // namespace
