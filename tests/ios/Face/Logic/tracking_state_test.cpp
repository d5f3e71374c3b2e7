/*
 * Checks how one frame's face becomes a target and then a person. The processor takes at most one
 * face per call and refreshes its target table and list of missed ids; the person table is filled
 * from those targets only when updateState runs, so tests call process first and updateState
 * second. Both tables are shared instances, which is why the fixture empties them and puts a
 * manual clock behind the start dates. The last two tests need neither table and check the
 * rectangle arithmetic of a lone person.
 */
#include <gtest/gtest.h>

#include "Face/Logic/ZQFaceProcessor.hpp"
#include "Face/Logic/ZQFaceTrackingPerson.hpp"
#include "Public/Utils/ZQFaceQualityUtil.hpp"
#include "platform/clock.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::MakeRect;
using platform::Rect;

::testing::AssertionResult SameRect(const Rect& a, const Rect& b) {
  if (platform::Equal(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << platform::ToString(a) << " != " << platform::ToString(b);
}

// The landmarks are just two opposite corners of the rectangle, hence the counts of 2 expected
// below.
ZQFaceProcessor::Face MakeFace(int64_t id, double score, const Rect& rect) {
  ZQFaceProcessor::Face f;
  f.faceId = id;
  f.score = score;
  f.faceRect = rect;
  f.landMarks = {{rect.origin.x, rect.origin.y}, {platform::MaxX(rect), platform::MaxY(rect)}};
  f.headPose = {1.5, -2.5, 3.5};
  return f;
}

// Both tables are process-wide; every test starts them empty.
class TrackingState : public ::testing::Test {
 protected:
  void SetUp() override {
    processor().reset();
    persons().persons().clear();
  }
  static ZQFaceProcessor& processor() { return ZQFaceProcessor::sharedInstance(); }
  static ZQFaceTrackingPerson& persons() { return ZQFaceTrackingPerson::sharedInstance(); }

  // Declared before the scope that refers to it, so the clock is built first and destroyed last.
  // The half and quarter seconds used here are exact in a double, which lets the start dates be
  // compared with EXPECT_EQ.
  platform::ManualClock clock_{1767225600.5};
  platform::ScopedClock scoped_{clock_};
};

TEST_F(TrackingState, OnlyTheFramesFaceStaysATarget) {
  const auto five = MakeFace(5, 0.9, MakeRect(10, 20, 30, 40));
  const auto six = MakeFace(6, 0.95, MakeRect(50, 60, 70, 80));
  processor().process(&five);
  EXPECT_TRUE(processor().missedTarget().empty());
  processor().process(&six);
  ASSERT_EQ(processor().trackingTargets().size(), 1u);
  const Target& t = *processor().trackingTargets().at(6);
  EXPECT_TRUE(SameRect(t.rect(), MakeRect(50, 60, 70, 80)));
  EXPECT_EQ(t.score(), 0.95);
  EXPECT_EQ(t.landMarks().size(), 2u);
  EXPECT_EQ(t.headPose(), (std::vector<double>{1.5, -2.5, 3.5}));
  EXPECT_TRUE(t.image().empty());
  EXPECT_EQ(processor().missedTarget(), std::vector<int64_t>{5});
  // missedTarget covers one call only.
  processor().process(&six);
  EXPECT_TRUE(processor().missedTarget().empty());
}

TEST_F(TrackingState, AWeakFaceIsMissedAndGetsAFreshTarget) {
  auto face = MakeFace(3, 0.9, MakeRect(0, 0, 10, 10));
  processor().process(&face);
  const Target* first = processor().trackingTargets().at(3).get();
  face.score = 0.7;  // at the bound: the same target, updated
  face.faceRect = MakeRect(1, 2, 3, 4);
  processor().process(&face);
  EXPECT_TRUE(processor().missedTarget().empty());
  EXPECT_EQ(processor().trackingTargets().at(3).get(), first);
  EXPECT_TRUE(SameRect(first->rect(), MakeRect(1, 2, 3, 4)));

  // Without this reference the old target could be freed and its address reused for the new one,
  // and the pointer comparison below would mean nothing.
  const auto kept = processor().trackingTargets().at(3);  // keeps the old object alive
  face.score = 0.69;
  processor().process(&face);
  EXPECT_EQ(processor().missedTarget(), std::vector<int64_t>{3});
  ASSERT_EQ(processor().trackingTargets().count(3), 1u);
  EXPECT_NE(processor().trackingTargets().at(3).get(), kept.get());
  EXPECT_EQ(processor().trackingTargets().at(3)->score(), 0.69);
}

TEST_F(TrackingState, AFrameWithoutAFaceLeavesAZeroTargetUnderIdZero) {
  const auto face = MakeFace(9, 0.9, MakeRect(10, 10, 50, 50));
  processor().process(&face);
  // A null face is handled like one with id 0, score 0, an empty rectangle and no landmarks, so it
  // still leaves a target.
  processor().process(nullptr);
  // Score 0 is weak too, so id 0 is listed before the dropped face 9.
  EXPECT_EQ(processor().missedTarget(), (std::vector<int64_t>{0, 9}));
  ASSERT_EQ(processor().trackingTargets().size(), 1u);
  const Target& t = *processor().trackingTargets().at(0);
  EXPECT_TRUE(SameRect(t.rect(), platform::ZeroRect()));
  EXPECT_TRUE(t.landMarks().empty());

  persons().updateState();
  ASSERT_EQ(persons().persons().size(), 1u);
  const ZQFacePerson& p = *persons().persons().at(0);
  EXPECT_TRUE(SameRect(p.boundRect(), platform::ZeroRect()));
  EXPECT_TRUE(SameRect(ZQFaceQualityUtil::getFaceRect(&p), platform::ZeroRect()));
}

TEST_F(TrackingState, PersonsAreRebuiltFromTheTargetsOnEveryFrame) {
  auto face = MakeFace(4, 0.9, MakeRect(10, 20, 100, 80));
  processor().process(&face);
  persons().updateState();
  ASSERT_EQ(persons().persons().size(), 1u);
  const auto first = persons().persons().at(4);
  EXPECT_EQ(first->pid(), 4);
  EXPECT_EQ(first->startDate(), 1767225600.5);
  EXPECT_TRUE(SameRect(first->rect(), MakeRect(10, 20, 100, 80)));
  EXPECT_EQ(first->pointsCount(), 2);
  EXPECT_EQ(first->landMarks().size(), 2u);
  EXPECT_EQ(first->headPose(), face.headPose);
  EXPECT_FALSE(first->endDate().has_value());
  EXPECT_FALSE(first->openDoorDate().has_value());
  EXPECT_EQ(first->uid(), 0);
  EXPECT_FALSE(first->name().has_value());

  // The start date is that of the latest rebuild, not of the first sighting: 600.5 + 0.25 gives
  // 600.75 in the last digits.
  clock_.Advance(0.25);
  persons().updateState();
  const auto second = persons().persons().at(4);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(second->startDate(), 1767225600.75);

  // Id -1 names no face: its target gets no person.
  const auto none = MakeFace(-1, 0.9, MakeRect(1, 1, 5, 5));
  // This frame also drops face 4, so its person goes too and the table ends up empty.
  processor().process(&none);
  persons().updateState();
  EXPECT_TRUE(persons().persons().empty());
}

TEST_F(TrackingState, ResetForgetsTargetsAndMissedIds) {
  const auto a = MakeFace(1, 0.9, MakeRect(0, 0, 4, 4));
  const auto b = MakeFace(2, 0.9, MakeRect(0, 0, 4, 4));
  processor().process(&a);
  // Leaves target 2 in the table and id 1 in the missed list, so reset has something to clear in
  // both.
  processor().process(&b);
  processor().reset();
  EXPECT_TRUE(processor().trackingTargets().empty());
  EXPECT_TRUE(processor().missedTarget().empty());
}

TEST(ZQFacePerson, BoundRectDoublesTheFaceAroundItsCentre) {
  struct Case {
    Rect rect, bound;
  };
  // Size doubles about the centre, then a negative origin is raised to 0 without shrinking the
  // size. First row: centre (60, 60), doubled size 200 x 160, origin (-40, -20), clamped to (0,
  // 0). Zero and null rectangles come back unchanged.
  const Case cases[] = {
      {MakeRect(10, 20, 100, 80), MakeRect(0, 0, 200, 160)},     // both clamped, size kept
      {MakeRect(100, 100, 100, 80), MakeRect(50, 60, 200, 160)},
      {MakeRect(60, 10, 40, 40), MakeRect(40, 0, 80, 80)},       // y clamped only
      {MakeRect(50, 40, 0, 10), MakeRect(50, 35, 0, 20)},        // no width, not zero
      {platform::ZeroRect(), platform::ZeroRect()},
      {platform::NullRect(), platform::NullRect()},
  };
  for (const Case& c : cases) {
    ZQFacePerson p;
    p.setRect(c.rect);
    EXPECT_TRUE(SameRect(p.boundRect(), c.bound)) << platform::ToString(c.rect);
  }
}

TEST(ZQFacePerson, BoundRectIsAlwaysComputed) {
  ZQFacePerson p;
  p.setRect(MakeRect(100, 100, 100, 80));
  // The setter's value is readable only through storedBoundRect; boundRect still works from rect:
  // centre (150, 140) less half of 200 x 160 gives (50, 60).
  p.setBoundRect(MakeRect(1, 2, 3, 4));
  EXPECT_TRUE(SameRect(p.boundRect(), MakeRect(50, 60, 200, 160)));
  EXPECT_TRUE(SameRect(p.storedBoundRect(), MakeRect(1, 2, 3, 4)));
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
