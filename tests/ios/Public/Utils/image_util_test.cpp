// ZQImageUtil::cropSquareImage against rectangles worked out by hand from
// the landmark box, and the pixels of the crop against the source pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Public/Utils/ZQImageUtil.hpp"
#include "platform/image.hpp"
#include "support/test_images.hpp"

namespace {

using vyzel::ios::ZQImageUtil;
using vyzel::platform::Image;
using vyzel::platform::Point;

constexpr int kWidth = 120;
constexpr int kHeight = 90;

Image Pattern() { return Image::WithBitmap(vyzel::test::PatternBitmap(kWidth, kHeight)); }

// Two corners of the landmark box plus a point inside it.
std::vector<Point> Box(double minX, double minY, double maxX, double maxY) {
  return {{minX, maxY}, {(minX + maxX) / 2, (minY + maxY) / 2}, {maxX, minY}};
}

struct Expected {
  int x, y, width, height;  // the cut, in pixels of the source
};

void ExpectCut(const Image& crop, const Expected& e, const char* what) {
  ASSERT_FALSE(crop.empty()) << what;
  const auto& b = *crop.bitmap();
  ASSERT_EQ(b.width(), e.width) << what;
  ASSERT_EQ(b.height(), e.height) << what;
  EXPECT_EQ(crop.scale(), 1.0) << what;
  const std::vector<uint8_t> source = vyzel::test::PatternPixels(kWidth, kHeight);
  for (int y = 0; y < e.height; ++y) {
    const uint8_t* want = &source[(static_cast<size_t>(e.y + y) * kWidth + e.x) * 4];
    ASSERT_EQ(std::memcmp(b.row(y), want, static_cast<size_t>(e.width) * 4), 0)
        << what << ": row " << y;
  }
}

TEST(ZQImageUtilTest, CutsTheSquareAroundTheLandmarkBoxWithItsMargin) {
  struct Case {
    const char* what;
    std::vector<Point> points;
    Expected cut;
  };
  const Case cases[] = {
      // d = 20, room min(40, 30, 60, 40) = 30 >= d: margin 20 all round.
      {"room everywhere", Box(40, 30, 60, 50), {20, 10, 60, 60}},
      // The box height (here 40) plays no part in the side.
      {"tall box", Box(40, 30, 60, 70), {20, 10, 60, 60}},
      // minX = 0: no room on the left, so the margin is 0 and the side d.
      {"touching the left edge", Box(0, 30, 25, 50), {0, 30, 25, 25}},
      // Right edge: room W - maxX = 8 < d = 20, margin 8.
      {"near the right edge", Box(92, 30, 112, 50), {84, 22, 36, 36}},
      // Bottom edge: room H - maxY = 5, margin 5.
      {"near the bottom", Box(40, 55, 60, 85), {35, 50, 30, 30}},
      // Fractions: the cut (10.5, 10.5, 60, 60) made integral grows to
      // (10, 10) .. (71, 71).
      {"fractional box", Box(30.5, 30.5, 50.5, 50), {10, 10, 61, 61}},
      // Partly outside: room minX = -5 gives margin -5, the square
      // (0, 35, 15, 15) of the box's inner part.
      {"box sticking out on the left", Box(-5, 30, 20, 50), {0, 35, 15, 15}},
  };
  const Image image = Pattern();
  for (const Case& c : cases) {
    ExpectCut(ZQImageUtil::cropSquareImage(image, c.points), c.cut, c.what);
  }
}

TEST(ZQImageUtilTest, SinglePrecisionDecidesTheCut) {
  // 40.4999999 is 40.5 in single precision: d = 19.5 and the cut
  // (21, 10.5, 58.5, 58.5) becomes (21, 10) .. (80, 69). In double
  // precision it would start just below 21 and end just past 69, one pixel
  // more each way.
  const Image image = Pattern();
  ExpectCut(ZQImageUtil::cropSquareImage(image, Box(40.4999999, 30, 60, 50)), {21, 10, 59, 59},
            "single precision");
}

TEST(ZQImageUtilTest, NothingToCutGivesNoImage) {
  const Image image = Pattern();
  struct Case {
    const char* what;
    Image image;
    std::vector<Point> points;
  };
  const Case cases[] = {
      {"no image", Image(), Box(40, 30, 60, 50)},
      {"no points", image, {}},
      {"a single point", image, {{50, 40}}},
      {"a box without width", image, {{50, 20}, {50, 60}}},
      // Far outside: margin -200 makes the side negative.
      {"box left of the frame", image, Box(-200, 30, -180, 50)},
      // Below the frame: room H - maxY = -130, the side negative again.
      {"box below the frame", image, Box(40, 200, 60, 220)},
      {"an infinite point", image, {{40, 30}, {HUGE_VAL, 40}, {60, 50}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ZQImageUtil::cropSquareImage(c.image, c.points).empty()) << c.what;
  }
}

}  // namespace
