#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "cascade_fixtures.hpp"
#include "fd_group.hpp"

namespace {

using cascade_test::FailingAllocations;

struct ArrayDeleter {
  void operator()(FDArray* a) const { FDArray_Release(&a); }
};
using ArrayPtr = std::unique_ptr<FDArray, ArrayDeleter>;

ArrayPtr HitsOf(const std::vector<FDHit>& hits) {
  FDArray* arr = nullptr;
  EXPECT_EQ(FDArray_Create(&arr, 4, sizeof(FDHit)), FD_OK);
  for (const FDHit& h : hits) EXPECT_EQ(FDArray_Append(arr, &h), FD_OK);
  return ArrayPtr(arr);
}

std::vector<FDHit> Group(const std::vector<FDHit>& hits) {
  ArrayPtr arr = HitsOf(hits);
  EXPECT_EQ(fdGroupDetection(arr.get()), FD_OK);
  std::vector<FDHit> out;
  for (int k = 0; k < FDArray_GetCount(arr.get()); ++k) out.push_back(*static_cast<FDHit*>(FDArray_GetAt(arr.get(), k)));
  return out;
}

FDHit H(int x, int y, int w, int view = 1, int angle = 0, int score = 1) {
  return FDHit{x, y, w, w, view, angle, score};
}

bool Same(const FDHit& a, const FDHit& b) {
  return std::make_tuple(a.x, a.y, a.width, a.height, a.view, a.angle, a.score) ==
         std::make_tuple(b.x, b.y, b.width, b.height, b.view, b.angle, b.score);
}

TEST(CascadeEqualFace, TheFourConditions) {
  struct Case {
    FDHit a, b;
    int equal;
  };
  const Case cases[] = {
      {H(0, 0, 20, 1), H(0, 0, 20, 1), 1},
      {H(0, 0, 20, 1), H(0, 0, 20, 2), 0},    // frontal never joins a profile
      {H(0, 0, 20, 2), H(0, 0, 20, 8), 1},    // half profile and profile, one side
      {H(0, 0, 20, 16), H(0, 0, 20, 4), 1},
      {H(0, 0, 20, 2), H(0, 0, 20, 16), 0},   // opposite sides
      {H(0, 0, 20, 4), H(0, 0, 20, 8), 0},
      {H(0, 0, 20, 1, -30), H(0, 0, 20, 1, 30), 0},
      {H(0, 0, 20, 1, 0), H(0, 0, 20, 1, 30), 1},
      {H(0, 0, 20), H(5, 0, 20), 1},           // 5 <= 20 / 4
      {H(0, 0, 20), H(6, 0, 20), 0},
      {H(0, 0, 20), H(0, -5, 20), 1},
      {H(0, 0, 20), H(0, 0, 26), 1},           // 6 <= 26 x 1228 / 4096 = 7
      {H(0, 0, 20), H(0, 0, 29), 0},           // 9 > 29 x 1228 / 4096 = 8
      {H(0, 0, 26), H(6, 0, 20), 1},           // the larger width sets the reach
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ifdIsEqualFace(&c.a, &c.b), c.equal) << c.a.x << "," << c.b.x << "," << c.b.width;
    EXPECT_EQ(ifdIsEqualFace(&c.b, &c.a), c.equal);
  }
}

TEST(CascadePartition, ClassesNumberedByFirstElement) {
  ArrayPtr arr = HitsOf({H(100, 0, 20), H(0, 0, 20), H(101, 0, 20), H(300, 0, 20), H(2, 1, 20), H(103, 2, 20)});
  int32_t labels[6] = {};
  int32_t classes = 0;
  ASSERT_EQ(FDArray_Partition(arr.get(), labels, &classes, &ifdIsEqualFace), FD_OK);
  EXPECT_EQ(classes, 3);
  const int32_t want[6] = {0, 1, 0, 2, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(labels[k], want[k]) << k;
}

TEST(CascadePartition, ChainsJoinTransitively) {
  // Each hit is within reach of the next only.
  std::vector<FDHit> chain;
  for (int k = 0; k < 12; ++k) chain.push_back(H(5 * k, 0, 20));
  ArrayPtr arr = HitsOf(chain);
  std::vector<int32_t> labels(chain.size());
  int32_t classes = 0;
  ASSERT_EQ(FDArray_Partition(arr.get(), labels.data(), &classes, &ifdIsEqualFace), FD_OK);
  EXPECT_EQ(classes, 1);
  for (int32_t l : labels) EXPECT_EQ(l, 0);
}

TEST(CascadeGroup, SingleHitsAreDropped) {
  EXPECT_TRUE(Group({}).empty());
  EXPECT_TRUE(Group({H(10, 10, 20)}).empty());
  EXPECT_TRUE(Group({H(10, 10, 20), H(200, 10, 20)}).empty());
}

TEST(CascadeGroup, IdenticalHitsMakeOneFace) {
  const std::vector<FDHit> got = Group({H(10, 12, 20, 2, 30, 5), H(10, 12, 20, 2, 30, 7)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(Same(got[0], H(10, 12, 20, 2, 30, 7)));
}

TEST(CascadeGroup, MeansTruncateAndTheScoreIsTheLargest) {
  const std::vector<FDHit> got = Group({H(10, 10, 20, 1, -30, 3), H(11, 13, 21, 1, 0, 9), H(11, 12, 22, 1, 0, 4)});
  ASSERT_EQ(got.size(), 1u);
  // x 32 / 3, y 35 / 3, width 63 / 3, angle -30 / 3.
  EXPECT_TRUE(Same(got[0], FDHit{10, 11, 21, 21, 1, -10, 9}));
  const std::vector<FDHit> neg = Group({H(0, 0, 20, 1, -30), H(0, 0, 20, 1, -15)});
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_EQ(neg[0].angle, -22);  // -45 / 2 truncates towards zero
}

TEST(CascadeGroup, ViewIsTheMostVotedBitLowestOnTies) {
  const std::vector<FDHit> most = Group({H(0, 0, 20, 2), H(0, 0, 20, 8), H(0, 0, 20, 8)});
  ASSERT_EQ(most.size(), 1u);
  EXPECT_EQ(most[0].view, 8);
  const std::vector<FDHit> tie = Group({H(0, 0, 20, 8), H(0, 0, 20, 2)});
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].view, 2);
}

TEST(CascadeGroup, FrontalGroupSuppressesTheProfileAtItsPlace) {
  // Views 1 and 2 never share a group, but pass 1 lets the frontal group
  // (2 x 2 > 3) remove the half-profile group and take its hits.
  const std::vector<FDHit> got =
      Group({H(50, 50, 20, 2, 0, 9), H(50, 50, 20, 2), H(50, 50, 20, 2), H(50, 50, 20, 1), H(51, 50, 20, 1)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view, 1);
  EXPECT_EQ(got[0].x, 50);
}

TEST(CascadeGroup, ProfileGroupSurvivesAFrontalGroupWithFewHitsAndLowScore) {
  // 2 x 2 > 5 fails and the frontal score is lower: pass 1 keeps both; in
  // pass 2 the profile group has more hits and wins.
  std::vector<FDHit> hits(5, H(50, 50, 20, 2, 0, 9));
  hits.push_back(H(50, 50, 20, 1, 0, 3));
  hits.push_back(H(50, 50, 20, 1, 0, 3));
  const std::vector<FDHit> got = Group(hits);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view, 2);
}

TEST(CascadeGroup, ContainedBoxIsSuppressedWithoutGivingItsCount) {
  // L (view 2, 3 hits) holds the small S (2 hits) entirely, but S covers
  // less than 0.45 of L: L suppresses S in pass 2 and keeps its count 3,
  // so M (view 16, 4 hits, on L's place) then suppresses L. Had L taken
  // S's hits it would have won.
  std::vector<FDHit> hits = {H(100, 100, 60, 2), H(100, 100, 60, 2), H(100, 100, 60, 2),
                             H(110, 110, 20, 2), H(110, 110, 20, 2)};
  for (int k = 0; k < 4; ++k) hits.push_back(H(100, 100, 60, 16));
  const std::vector<FDHit> got = Group(hits);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view, 16);
}

TEST(CascadeGroup, EqualCountsAreDecidedByScore) {
  std::vector<FDHit> hits = {H(0, 0, 40, 2, 0, 5), H(0, 0, 40, 2, 0, 5), H(0, 0, 40, 16, 0, 6), H(0, 0, 40, 16, 0, 6)};
  const std::vector<FDHit> got = Group(hits);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view, 16);
}

TEST(CascadeGroup, AreasBeyondThirtyTwoBits) {
  // 40000 x 40000 boxes half over each other: I = 8e8 of 1.6e9, above 0.45.
  const std::vector<FDHit> got = Group({H(0, 0, 40000, 2), H(0, 0, 40000, 2), H(0, 0, 40000, 2),
                                        H(20000, 0, 40000, 16), H(20000, 0, 40000, 16)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view, 2);
  // A third over each other: below 0.45, both stay.
  const std::vector<FDHit> both = Group({H(0, 0, 30000, 2), H(0, 0, 30000, 2), H(20000, 0, 30000, 16),
                                         H(20000, 0, 30000, 16)});
  EXPECT_EQ(both.size(), 2u);
}

TEST(CascadeGroup, FailedAllocationsLeaveTheHits) {
  for (long k = 0; k < 2; ++k) {
    ArrayPtr arr = HitsOf({H(0, 0, 20), H(0, 0, 20)});
    FailingAllocations fail(k);
    EXPECT_EQ(fdGroupDetection(arr.get()), FD_ERR_NOMEM);
    EXPECT_EQ(FDArray_GetCount(arr.get()), 2);
  }
}

}  // namespace
