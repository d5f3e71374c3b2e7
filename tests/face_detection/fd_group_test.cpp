#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

TEST(CascadeGroup, AGroupMeetsTheOthersInGroupOrder) {
  // A (frontal, 2 hits) may remove B2 (3 hits) but not B1 (5 hits), both
  // at its place; having taken B2's hits it could remove B1 too. B1 is the
  // first group, so A meets it first and it stays; in pass 2 it then
  // outscores A, whose hits it takes.
  std::vector<FDHit> hits(5, H(100, 100, 70, 2, 0, 9));                         // B1
  for (int k = 0; k < 2; ++k) hits.push_back(H(100, 100, 60, 1, 0, 1));        // A
  for (int k = 0; k < 3; ++k) hits.push_back(H(100, 100, 60, 16, 0, 9));       // B2
  const std::vector<FDHit> got = Group(hits);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(Same(got[0], H(100, 100, 70, 2, 0, 9)));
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
  // Every allocation in turn fails, until grouping needs no more.
  const std::vector<FDHit> hits = {H(0, 0, 20), H(0, 0, 20), H(0, 0, 30, 2), H(1, 0, 30, 2)};
  for (long k = 0;; ++k) {
    ArrayPtr arr = HitsOf(hits);
    int rc = FD_OK;
    {
      FailingAllocations fail(k);
      rc = fdGroupDetection(arr.get());
    }
    if (rc == FD_OK) {
      EXPECT_GE(k, 2);
      break;
    }
    ASSERT_EQ(rc, FD_ERR_NOMEM) << k;
    ASSERT_EQ(FDArray_GetCount(arr.get()), 4) << k;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Same(*static_cast<FDHit*>(FDArray_GetAt(arr.get(), i)), hits[i]));
  }
}

// The grouping rule over every pair, as it reads: the partition by
// FDArray_Partition, then each pass weighing every group against every
// other. The detector's own grouping finds the pairs through an index.
std::vector<FDHit> ExhaustiveGroup(const std::vector<FDHit>& hits) {
  struct G {
    int64_t x = 0, y = 0, w = 0, h = 0, angle = 0;
    int32_t view = 0, score = 0, count = 0;
    bool suppressed = false;
    int votes[10] = {};
  };
  ArrayPtr arr = HitsOf(hits);
  std::vector<int32_t> labels(hits.size());
  int32_t classes = 0;
  EXPECT_EQ(FDArray_Partition(arr.get(), labels.data(), &classes, &ifdIsEqualFace), FD_OK);
  std::vector<G> g(static_cast<size_t>(classes));
  for (size_t k = 0; k < hits.size(); ++k) {
    const FDHit& h = hits[k];
    G& q = g[static_cast<size_t>(labels[k])];
    if (q.count == 0) q.view = h.view, q.score = h.score;
    q.x += h.x, q.y += h.y, q.w += h.width, q.h += h.height, q.angle += h.angle;
    q.score = std::max(q.score, h.score);
    for (int b = 0; b < 10; ++b)
      if (h.view & (1 << b)) {
        ++q.votes[b];
        break;
      }
    ++q.count;
  }
  for (G& q : g) {
    q.x /= q.count, q.y /= q.count, q.w /= q.count, q.h /= q.count, q.angle /= q.count;
    q.view = 1 << static_cast<int>(std::max_element(q.votes, q.votes + 10) - q.votes);
  }
  auto inter = [](const G& a, const G& b) {
    const int64_t w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int64_t h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
  };
  auto covers = [](int64_t i, int64_t area) {
    if (area > 524288) i >>= 10, area >>= 10;
    return i >= area * 1843 / 4096;
  };
  for (int pass = 1; pass <= 2; ++pass) {
    for (G& a : g) {
      if (a.suppressed || (pass == 1 && a.view != 1)) continue;
      for (G& b : g) {
        if (&b == &a || b.suppressed || (pass == 1 && b.view == 1)) continue;
        const int64_t i = inter(a, b);
        const int64_t small = std::min(a.w * a.h, b.w * b.h), large = std::max(a.w * a.h, b.w * b.h);
        if (pass == 1 && covers(i, small) && covers(i, large) &&
            (2 * int64_t{a.count} > b.count || a.score > b.score)) {
          b.suppressed = true;
          a.count += b.count;
        }
        if (pass == 2 && covers(i, small) && (a.count > b.count || (a.count == b.count && a.score > b.score))) {
          b.suppressed = true;
          if (covers(i, large)) a.count += b.count;
        }
      }
    }
  }
  std::vector<FDHit> out;
  for (const G& q : g)
    if (!q.suppressed && q.count > 1)
      out.push_back(FDHit{static_cast<int32_t>(q.x), static_cast<int32_t>(q.y), static_cast<int32_t>(q.w),
                          static_cast<int32_t>(q.h), q.view, static_cast<int32_t>(q.angle), q.score});
  return out;
}

// Hits as a scan leaves them: per face, each pyramid level's hits on its
// lattice around the face, mostly one view and angle, sometimes another;
// clutter hits anywhere; and, in some sets, boxes of side 0, 1 or 2, sides
// of differing signs and far corners, which the cover rule treats apart.
std::vector<FDHit> ScanLikeHits(std::mt19937& rng, bool odd) {
  static const int widths[] = {20, 23, 26, 30, 35, 40, 47, 54};
  static const int views[] = {1, 2, 4, 8, 16};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<FDHit> hits;
  const int faces = 1 + pick(6);
  for (int f = 0; f < faces; ++f) {
    const int cx = pick(600), cy = pick(400), view = views[pick(5)], angle = 30 * (pick(3) - 1);
    for (int level = pick(3); level < 8; level += 1 + pick(2)) {
      const int w = widths[level], step = std::max(1, w / 20);
      for (int dy = -w / 4; dy <= w / 4; dy += 2 * step)
        for (int dx = -w / 3; dx <= w / 3; dx += step) {
          if (pick(2) == 0) continue;
          const bool other = pick(8) == 0;
          hits.push_back(FDHit{cx + dx, cy + dy, w, w, other ? views[pick(5)] : view,
                               other ? 30 * (pick(3) - 1) : angle, pick(100)});
        }
    }
  }
  for (int k = pick(40); k > 0; --k) {
    const int w = widths[pick(8)];
    hits.push_back(FDHit{pick(700) - 50, pick(500) - 50, w, w, views[pick(5)], 30 * (pick(3) - 1), pick(100)});
  }
  if (odd) {
    for (int k = 1 + pick(6); k > 0; --k) {
      static const int sides[][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 1}, {0, 30}, {-20, -20}, {-3, 5}, {40000, 40000}};
      const int* s = sides[pick(8)];
      const FDHit h = {pick(700) - 50, pick(500) - 50, s[0], s[1], views[pick(5)], 0, pick(100)};
      hits.push_back(h);
      hits.push_back(h);  // a pair, so the odd box makes a group of its own
    }
  }
  std::shuffle(hits.begin(), hits.end(), rng);
  return hits;
}

TEST(CascadeGroup, IndexedGroupingMatchesTheExhaustiveRule) {
  std::mt19937 rng(2027);
  for (int trial = 0; trial < 120; ++trial) {
    const std::vector<FDHit> hits = ScanLikeHits(rng, trial % 3 == 2);
    const std::vector<FDHit> want = ExhaustiveGroup(hits);
    const std::vector<FDHit> got = Group(hits);
    ASSERT_EQ(got.size(), want.size()) << "trial " << trial << ", " << hits.size() << " hits";
    for (size_t k = 0; k < got.size(); ++k) ASSERT_TRUE(Same(got[k], want[k])) << "trial " << trial << ", face " << k;
  }
}

}  // namespace
