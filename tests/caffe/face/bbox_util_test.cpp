#include "caffe/util/bbox_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.hpp"

namespace caffe {
namespace {

// An axis-aligned square of side `side` centred at (cx, cy), corners in
// order around it starting at the top left.
template <typename T = float>
RotateBBox<T> Square(T score, T cx, T cy, T side) {
  const T h = side / 2;
  RotateBBox<T> b;
  b.score = score;
  b.x0 = cx - h, b.y0 = cy - h;
  b.x1 = cx + h, b.y1 = cy - h;
  b.x2 = cx + h, b.y2 = cy + h;
  b.x3 = cx - h, b.y3 = cy + h;
  return b;
}

// Closed form of the lens of two equal circles of radius r, centres d apart.
double EqualLens(double r, double d) {
  return 2 * r * r * std::acos(d / (2 * r)) - d / 2 * std::sqrt(4 * r * r - d * d);
}

std::vector<float> Scores(const std::vector<RotateBBox<float>>& boxes) {
  std::vector<float> s;
  for (const auto& b : boxes) s.push_back(b.score);
  return s;
}

TEST(RotatedBoxes, AreaIsThreeQuartersOfTheCircumscribedCircle) {
  const RotateBBox<float> b = Square(1.f, 0.f, 0.f, 10.f);
  // diagonal^2 = 200, circle area = pi * 50.
  EXPECT_NEAR(RotateBBoxArea(b), 0.75 * M_PI * 50, 1e-3);
  EXPECT_NEAR(RotateBBoxArea(Square(1.0, 0.0, 0.0, 10.0)), 200 * 3.14159265 * 3 * 0.0625, 1e-12);
}

TEST(RotatedBoxes, LensOfTwoSquaresAgainstTheClosedForm) {
  const double r = 5 * std::sqrt(2.0);
  for (float d : {0.5f, 4.f, 6.f, 10.f, 14.f}) {
    const float got =
        getApproximateInterSectionArea(Square(1.f, 0.f, 0.f, 10.f), Square(1.f, d, 0.f, 10.f));
    EXPECT_NEAR(got, 0.75 * EqualLens(r, d), 2e-3) << "d " << d;
  }
  // Rotating one square about its centre leaves its circle, hence the
  // overlap, unchanged.
  RotateBBox<float> turned = Square(1.f, 4.f, 0.f, 10.f);
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  auto turn = [&](float& x, float& y) {
    const float dx = x - 4.f, dy = y;
    x = 4.f + c * dx - s * dy;
    y = s * dx + c * dy;
  };
  turn(turned.x0, turned.y0);
  turn(turned.x2, turned.y2);
  EXPECT_NEAR(getApproximateInterSectionArea(Square(1.f, 0.f, 0.f, 10.f), turned),
              0.75 * EqualLens(r, 4), 1e-3);
}

TEST(RotatedBoxes, TouchingAndNestedCircles) {
  // Only corners 0 and 2 matter: diagonals along the x axis give radii 5
  // and 3 exactly, centres 8 apart, so the circles only touch.
  RotateBBox<float> a, b;
  a.x0 = -5, a.x2 = 5;
  b.x0 = 5, b.x2 = 11;
  EXPECT_EQ(getApproximateInterSectionArea(a, b), 0.f);
  EXPECT_EQ(getInterSectinArea_Circle(0.f, 0.f, 5.f, 8.f, 0.f, 3.f), 0.f);
  b.x0 = 4.5f;
  EXPECT_GT(getApproximateInterSectionArea(a, b), 0.f);
  // One circle inside the other: the inner box's area, either way round.
  const RotateBBox<float> big = Square(1.f, 0.f, 0.f, 20.f), small = Square(1.f, 1.f, 1.f, 4.f);
  EXPECT_FLOAT_EQ(getApproximateInterSectionArea(big, small), RotateBBoxArea(small));
  EXPECT_FLOAT_EQ(getApproximateInterSectionArea(small, big), RotateBBoxArea(small));
}

TEST(RotatedBoxes, NearlyNestedCirclesDoNotLoseTheirOverlapToRounding) {
  // r1 is one float step below d + r2: the cosines round to just outside
  // [-1, 1] (1.00000012 and -0.99999988). The lens is then the whole smaller
  // circle, not NaN.
  const float r1 = 2.71935534f, d = 1.71718228f, r2 = 1.00217319f;
  const float lens = getInterSectinArea_Circle(0.f, 0.f, r1, d, 0.f, r2);
  EXPECT_FALSE(std::isnan(lens));
  EXPECT_NEAR(lens, M_PI * r2 * r2, 1e-3);
}

TEST(RotatedBoxNms, SquaresFourPixelsApartAreSuppressedSixApartKept) {
  // Lens over the smaller area: 0.645 at 4 px, 0.476 at 6 px.
  struct Case {
    float dx;
    size_t kept;
  };
  for (const Case& c : {Case{4.f, 1}, Case{6.f, 2}}) {
    std::vector<RotateBBox<float>> out;
    EXPECT_TRUE(nms({Square(0.9f, 50.f, 50.f, 10.f), Square(0.8f, 50.f + c.dx, 50.f, 10.f)}, out,
                    0.5f, 100, false));
    EXPECT_EQ(out.size(), c.kept) << "dx " << c.dx;
    EXPECT_FLOAT_EQ(out[0].score, 0.9f);
  }
}

TEST(RotatedBoxNms, IdenticalBoxesAndAccumulation) {
  const RotateBBox<float> a = Square(0.75f, 3.f, 4.f, 12.f);
  RotateBBox<float> b = a;
  b.score = 0.5f;
  std::vector<RotateBBox<float>> out;
  nms({b, a}, out, 0.99f, 10, false);
  EXPECT_EQ(Scores(out), std::vector<float>({0.75f}));
  nms({b, a}, out, 0.99f, 10, true);
  EXPECT_EQ(Scores(out), std::vector<float>({1.25f}));
}

TEST(RotatedBoxNms, NestedBoxesKeepTheHigherScoreWhicheverIsLarger) {
  const RotateBBox<float> big = Square(0.f, 0.f, 0.f, 20.f), small = Square(0.f, 1.f, 1.f, 4.f);
  for (bool big_first : {true, false}) {
    RotateBBox<float> hi = big_first ? big : small, lo = big_first ? small : big;
    hi.score = 0.9f, lo.score = 0.6f;
    std::vector<RotateBBox<float>> out;
    nms({lo, hi}, out, 0.5f, 10, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].x0, hi.x0);
  }
}

TEST(RotatedBoxNms, EqualScoresKeepTheirInputOrder) {
  // Overlapping pair: the earlier one survives.
  std::vector<RotateBBox<float>> out;
  nms({Square(0.5f, 0.f, 0.f, 10.f), Square(0.5f, 1.f, 0.f, 10.f)}, out, 0.5f, 10, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].x0, -5.f);
  // Disjoint boxes of equal score come out in input order, between others.
  std::vector<RotateBBox<float>> boxes;
  for (int i = 0; i < 8; ++i) {
    boxes.push_back(Square(i % 3 == 0 ? 0.9f : 0.4f, 100.f * static_cast<float>(i), 0.f, 10.f));
  }
  nms(boxes, out, 0.5f, 100, false);
  std::vector<float> xs;
  for (const auto& b : out) xs.push_back(b.x0 + 5.f);
  EXPECT_EQ(xs, std::vector<float>({0, 300, 600, 100, 200, 400, 500, 700}));
}

TEST(RotatedBoxNms, ThresholdIsStrict) {
  // Nested boxes overlap by ratio 1 exactly.
  std::vector<RotateBBox<float>> out;
  const std::vector<RotateBBox<float>> in = {Square(0.9f, 0.f, 0.f, 20.f),
                                             Square(0.8f, 0.f, 0.f, 4.f)};
  nms(in, out, 1.0f, 10, false);
  EXPECT_EQ(out.size(), 2u);
  nms(in, out, 0.999f, 10, false);
  EXPECT_EQ(out.size(), 1u);
}

TEST(RotatedBoxNms, TopNLimitsTheKeptBoxes) {
  const std::vector<RotateBBox<float>> in = {Square(0.2f, 0.f, 0.f, 10.f),
                                             Square(0.9f, 50.f, 0.f, 10.f),
                                             Square(0.5f, 100.f, 0.f, 10.f)};
  std::vector<RotateBBox<float>> out = in;
  nms(in, out, 0.5f, 2, false);
  EXPECT_EQ(Scores(out), std::vector<float>({0.9f, 0.5f}));
  nms(in, out, 0.5f, 0, false);
  EXPECT_TRUE(out.empty());
  std::vector<RotateBBox<float>> sorted = in;
  const std::vector<bool> flags = nms(sorted, 0.5f, -1, false);
  EXPECT_EQ(flags, std::vector<bool>(3, false));
  EXPECT_EQ(Scores(sorted), std::vector<float>({0.9f, 0.5f, 0.2f})) << "sorted in place";
  nms(std::vector<RotateBBox<float>>{}, out, 0.5f, 5, false);
  EXPECT_TRUE(out.empty());
}

TEST(RotatedBoxNms, DoubleFormAgreesWithFloat) {
  std::vector<RotateBBox<double>> out;
  nms({Square(0.9, 50.0, 50.0, 10.0), Square(0.8, 54.0, 50.0, 10.0),
       Square(0.7, 56.0 + 50, 50.0, 10.0)},
      out, 0.5, 100, false);
  EXPECT_EQ(out.size(), 2u);
}

TEST(AxisAlignedBoxes, AreasAndOverlaps) {
  EXPECT_FLOAT_EQ(GetArea<float>({0, 0, 9, 9}), 100.f);
  EXPECT_FLOAT_EQ(GetArea<float>(5, 5, 4, 9), 0.f);
  EXPECT_FLOAT_EQ(GetArea<float>({1, 2}), 0.f);
  EXPECT_FLOAT_EQ(GetOverlap<float>({0, 0, 9, 9}, {5, 0, 14, 9}), 1.f / 3);
  EXPECT_FLOAT_EQ(GetOverlap<float>({0, 0, 9, 9}, {10, 0, 14, 9}), 0.f);
  // A 10 x 10 box and a 5 x 10 box inside it: 50 over the first (100), the
  // second (50) and the union (100).
  struct Case {
    OverlapType type;
    float want;
  };
  for (const Case& c : {Case{OVERLAP_UNION, 0.5f}, Case{OVERLAP_FIRST, 0.5f},
                        Case{OVERLAP_SECOND, 1.f}}) {
    EXPECT_FLOAT_EQ(GetOverlap<float>(0, 0, 9, 9, 5, 0, 9, 9, c.type), c.want) << c.type;
  }
  EXPECT_DOUBLE_EQ(GetNMSOverlap<double>({0, 0, 9, 9}, {5, 0, 14, 9}), 0.5);
}

TEST(AxisAlignedBoxes, SuppressionsMeasureOverlapAsStated) {
  // Box a (10 x 10) and b (20 x 10) overlapping by 50: 50 / 200 over b's
  // area (BBox: kept), 50 / 100 over the smaller (candidates and vectors:
  // suppressed at 0.4).
  {
    std::vector<BBox<float>> boxes = {{0.5f, 0, 0, 19, 9}, {0.9f, 15, 0, 24, 9}};
    EXPECT_EQ(nms(boxes, 0.4f, 10, false), std::vector<bool>({true, true}));
    EXPECT_FLOAT_EQ(boxes[0].score, 0.9f);
  }
  {
    std::vector<std::pair<float, std::vector<float>>> c = {{0.5f, {0, 0, 19, 9}},
                                                           {0.9f, {15, 0, 24, 9}}};
    EXPECT_EQ(nms(c, 0.4f, 10, true), std::vector<bool>({true, false}));
    EXPECT_FLOAT_EQ(c[0].first, 1.4f);
  }
  {
    std::vector<std::vector<double>> v = {{0.5, 0, 0, 19, 9}, {0.9, 15, 0, 24, 9}};
    EXPECT_EQ(nms(v, 0.4, 10, false), std::vector<bool>({true, false}));
    EXPECT_EQ(nms(v, 0.5, 10, false), std::vector<bool>({true, true})) << "strict";
    EXPECT_EQ(nms(v, 0.4, 0, false), std::vector<bool>({false, false}));
  }
}

TEST(AxisAlignedBoxes, ShortBoxVectorsKeepNothing) {
  vyzel::test::LogCapture log;
  std::vector<std::vector<float>> v = {{0.5f, 0, 0, 9, 9}, {0.9f, 1, 2}};
  EXPECT_EQ(nms(v, 0.5f, 10, false), std::vector<bool>({false, false}));
  EXPECT_EQ(bbox_voting(v, 0.5f), std::vector<bool>({false, false}));
  std::vector<std::pair<float, std::vector<float>>> c = {{0.5f, {0, 0}}};
  EXPECT_EQ(nms(c, 0.5f, 10, false), std::vector<bool>({false}));
  EXPECT_EQ(log.lines_of("ERROR").size(), 3u);
}

TEST(AxisAlignedBoxes, VotingAveragesTheAbsorbedBoxes) {
  // Boxes shifted by 0, 2 and 4 px are absorbed by the best one (IoU 0.67,
  // then 0.54 against its moved position); a far box stays.
  std::vector<std::vector<float>> v = {
      {0.5f, 2, 0, 11, 9}, {0.9f, 0, 0, 9, 9}, {0.4f, 4, 0, 13, 9}, {0.8f, 100, 0, 109, 9}};
  const std::vector<bool> keep = bbox_voting(v, 0.5f);
  // Sorted: 0.9 (0..9), 0.8 (100..109), 0.5 (2..11), 0.4 (4..13).
  EXPECT_EQ(keep, std::vector<bool>({true, true, false, false}));
  EXPECT_FLOAT_EQ(v[0][0], 0.9f + 0.5f + 0.4f);
  // After the first vote x1 = (2 + 0 * 1) / 2 = 1; after the second
  // (4 + 1 * 2) / 3 = 2; x2 goes 9 -> 10 -> 11.
  EXPECT_FLOAT_EQ(v[0][1], 2.f);
  EXPECT_FLOAT_EQ(v[0][3], 11.f);
  EXPECT_FLOAT_EQ(v[1][1], 100.f);
}

TEST(LandmarkBoxes, BoxesAndScales) {
  // Two sets of 3 points: one with a missing point, one all missing.
  const std::vector<float> pts = {0, 0, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<std::vector<float>> boxes;
  GetBBoxes(pts, 3, boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], std::vector<float>({0, 0, 3, 4}));
  EXPECT_EQ(boxes[1], std::vector<float>({-1, -1, -1, -1}));
  std::vector<float> scales = {7};
  GetBBoxStandardScale(pts, 3, 100, scales);
  EXPECT_EQ(scales, std::vector<float>({20.f, 1.f}));
  std::vector<std::vector<float>> all;
  GetAllBBoxStandardScale({{"a", pts}, {"b", {}}}, 3, 100, all);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], scales);
  EXPECT_TRUE(all[1].empty());
  GetBBoxes(pts, 0, boxes);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace caffe
