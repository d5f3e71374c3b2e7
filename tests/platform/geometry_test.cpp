/*
 * Checks the rectangle arithmetic: null and empty forms, negative sizes, containment, overlap,
 * rounding outward, insets and text. The null rectangle, marked by an origin of (inf, inf), stands
 * for nothing at all and leaves a union unchanged, while an empty rectangle still has a position.
 * Rectangle results are compared exactly, which works because the numbers chosen have exact binary
 * forms.
 */
#include "platform/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vyzel {
namespace platform {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Compares the stored fields, not the standardised edges, so a result that covers the right area
// with a negative size still fails.
void ExpectRect(const Rect& got, double x, double y, double w, double h) {
  EXPECT_EQ(got.origin.x, x);
  EXPECT_EQ(got.origin.y, y);
  EXPECT_EQ(got.size.width, w);
  EXPECT_EQ(got.size.height, h);
}

TEST(Geometry, NullAndEmptyRectangles) {
  EXPECT_TRUE(IsNull(NullRect()));
  EXPECT_TRUE(IsEmpty(NullRect()));
  EXPECT_FALSE(IsNull(ZeroRect()));
  EXPECT_TRUE(IsEmpty(ZeroRect()));
  EXPECT_TRUE(IsEmpty(MakeRect(5, 5, 0, 10)));
  EXPECT_TRUE(IsEmpty(MakeRect(5, 5, 10, 0)));
  // A size of -1 by -1 at (5, 5) covers the square from (4, 4) to (5, 5), so it is not empty.
  EXPECT_FALSE(IsEmpty(MakeRect(5, 5, -1, -1)));
  // Null whatever size it was given; equal to every other null rectangle.
  EXPECT_TRUE(IsNull(MakeRect(kInf, kInf, 3, 4)));
  EXPECT_TRUE(Equal(MakeRect(kInf, kInf, 3, 4), NullRect()));
  // One infinite coordinate is not enough; both must be infinite.
  EXPECT_FALSE(IsNull(MakeRect(kInf, 0, 0, 0)));
  EXPECT_FALSE(Equal(ZeroRect(), NullRect()));
}

TEST(Geometry, StandardizeMovesTheOriginToTheSmallerCorner) {
  // A negative side moves the origin by that amount and flips the sign: x 10 with width -30
  // becomes x -20 with width 30. The two axes are handled separately.
  struct Case {
    Rect in;
    Rect out;
  } cases[] = {
      {MakeRect(10, 20, 30, 40), MakeRect(10, 20, 30, 40)},
      {MakeRect(10, 20, -30, 40), MakeRect(-20, 20, 30, 40)},
      {MakeRect(10, 20, 30, -40), MakeRect(10, -20, 30, 40)},
      {MakeRect(10, 20, -30, -40), MakeRect(-20, -20, 30, 40)},
      {MakeRect(0, 0, -0.5, 0), MakeRect(-0.5, 0, 0.5, 0)},
  };
  for (const Case& c : cases) {
    const Rect s = Standardize(c.in);
    ExpectRect(s, c.out.origin.x, c.out.origin.y, c.out.size.width, c.out.size.height);
  }
  EXPECT_TRUE(IsNull(Standardize(NullRect())));
  // The accessors take the rectangle as it is and answer for its standardised form: x runs from
  // -20 to 10, so its middle is -5.
  const Rect r = MakeRect(10, 20, -30, -40);
  EXPECT_EQ(MinX(r), -20);
  EXPECT_EQ(MaxX(r), 10);
  EXPECT_EQ(MidX(r), -5);
  EXPECT_EQ(MinY(r), -20);
  EXPECT_EQ(MaxY(r), 20);
  EXPECT_EQ(MidY(r), 0);
  EXPECT_EQ(Width(r), 30);
  EXPECT_EQ(Height(r), 40);
}

TEST(Geometry, ContainsPointIsHalfOpen) {
  // The smaller edges belong to the rectangle and the larger ones do not, so neighbours never both
  // claim a point on their shared edge.
  const Rect r = MakeRect(0, 0, 10, 20);
  struct Case {
    Point p;
    bool in;
  } cases[] = {
      {{0, 0}, true},     {{9.999, 19.999}, true}, {{10, 5}, false}, {{5, 20}, false},
      {{-0.001, 5}, false}, {{5, 5}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Contains(r, c.p), c.in) << ToString(c.p);
  }
  // This covers 0 to 10 by 0 to 20 once standardised, so (0, 0) is its included corner.
  EXPECT_TRUE(Contains(MakeRect(10, 20, -10, -20), MakePoint(0, 0)));
  EXPECT_FALSE(Contains(NullRect(), MakePoint(0, 0)));
}

TEST(Geometry, ContainsRectIncludesTheEdges) {
  // Unlike the point test, the far edges count as inside: 300 + 75 = 375 still fits, while 300 +
  // 75.5 = 375.5 does not.
  const Rect preview = MakeRect(0, 0, 375, 667);
  struct Case {
    Rect inner;
    bool in;
  } cases[] = {
      {MakeRect(0, 0, 375, 667), true},       // the whole preview
      {MakeRect(100, 100, 145, 200), true},
      {MakeRect(-0.5, 100, 145, 200), false},  // sticks out on the left
      {MakeRect(300, 600, 75, 67), true},     // touches the far corner
      {MakeRect(300, 600, 75.5, 67), false},
      {MakeRect(375, 667, -75, -67), true},   // negative size, standardised
      {ZeroRect(), true},
      {NullRect(), true},  // the union with nothing is the preview itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Contains(preview, c.inner), c.in) << ToString(c.inner);
  }
  EXPECT_FALSE(Contains(NullRect(), MakeRect(0, 0, 1, 1)));
}

TEST(Geometry, IntersectionAndUnion) {
  struct Case {
    Rect a, b;
    bool null;
    Rect out;
    bool intersects;
  } cases[] = {
      {MakeRect(0, 0, 10, 10), MakeRect(5, 5, 10, 10), false, MakeRect(5, 5, 5, 5), true},
      {MakeRect(0, 0, 10, 10), MakeRect(2, 3, 4, 5), false, MakeRect(2, 3, 4, 5), true},
      {MakeRect(0, 0, 10, 10), MakeRect(20, 0, 5, 5), true, Rect{}, false},
      // Touching edges meet in a line: not null, but no intersection.
      {MakeRect(0, 0, 10, 10), MakeRect(10, 0, 5, 5), false, MakeRect(10, 0, 0, 5), false},
      {MakeRect(10, 10, -10, -10), MakeRect(5, 5, 10, 10), false, MakeRect(5, 5, 5, 5), true},
      {MakeRect(0, 0, 10, 10), NullRect(), true, Rect{}, false},
  };
  for (const Case& c : cases) {
    // The overlap runs from the larger of the near edges to the smaller of the far ones. For 0..10
    // and 5..15 that is 5..10; for 0..10 and 20..25 it would run backwards from 20 to 10, so the
    // result is null.
    const Rect i = Intersection(c.a, c.b);
    EXPECT_EQ(IsNull(i), c.null) << ToString(c.a) << " " << ToString(c.b);
    if (!c.null) ExpectRect(i, c.out.origin.x, c.out.origin.y, c.out.size.width, c.out.size.height);
    EXPECT_EQ(Intersects(c.a, c.b), c.intersects);
  }
  // x spans 0 to 25 and y spans -5 to 10, hence 25 by 15.
  ExpectRect(Union(MakeRect(0, 0, 10, 10), MakeRect(20, -5, 5, 5)), 0, -5, 25, 15);
  // Union with null returns the other rectangle, but standardised: 1 - 3 = -2.
  ExpectRect(Union(NullRect(), MakeRect(1, 2, -3, 4)), -2, 2, 3, 4);
  EXPECT_TRUE(IsNull(Union(NullRect(), NullRect())));
}

TEST(Geometry, IntegralHoldsTheWholeSource) {
  // The near edge is rounded down and the far edge up. The span 0.5 to 10.5 becomes 0 to 11, and
  // -1.5 to 0.5 becomes -2 to 1. A negative width is standardised first, so 7.5 to 10 becomes 7 to
  // 10.
  struct Case {
    Rect in, out;
  } cases[] = {
      {MakeRect(0.5, 0.5, 10, 10), MakeRect(0, 0, 11, 11)},
      {MakeRect(1, 2, 3, 4), MakeRect(1, 2, 3, 4)},
      {MakeRect(-1.5, -0.25, 2, 0.5), MakeRect(-2, -1, 3, 2)},
      {MakeRect(74.5, 54.5, 51, 51), MakeRect(74, 54, 52, 52)},
      {MakeRect(10, 10, -2.5, 1), MakeRect(7, 10, 3, 1)},
  };
  for (const Case& c : cases) {
    const Rect r = Integral(c.in);
    ExpectRect(r, c.out.origin.x, c.out.origin.y, c.out.size.width, c.out.size.height);
  }
  EXPECT_TRUE(IsNull(Integral(NullRect())));
}

TEST(Geometry, InsetAndOffset) {
  // Both sides move in, so the width is 375 - 2 * 115 = 145 and the height 667 - 230 = 437.
  ExpectRect(Inset(MakeRect(0, 0, 375, 667), 115, 115), 115, 115, 145, 437);
  ExpectRect(Inset(MakeRect(0, 0, 10, 10), -2, 0), -2, 0, 14, 10);
  // Taking 6 from each side of a width of 10 would leave -2; the result is null, not a flipped
  // rectangle.
  EXPECT_TRUE(IsNull(Inset(MakeRect(0, 0, 10, 10), 6, 0)));
  ExpectRect(Offset(MakeRect(1, 2, 3, 4), 10, -2), 11, 0, 3, 4);
}

TEST(Geometry, TextForms) {
  EXPECT_EQ(ToString(MakeRect(100, 100, 100, 160)), "{{100, 100}, {100, 160}}");
  EXPECT_EQ(ToString(MakeRect(1.5, -2, 0.25, 3e20)), "{{1.5, -2}, {0.25, 3e+20}}");
  EXPECT_EQ(ToString(MakePoint(187.5, 333.5)), "{187.5, 333.5}");
  // Numbers carry up to 17 significant digits, enough to restore a double exactly, and drop
  // trailing zeros.
  EXPECT_EQ(ToString(MakeSize(0.1, 0)), "{0.10000000000000001, 0}");
  EXPECT_EQ(ToString(NullRect()), "{{inf, inf}, {0, 0}}");
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
