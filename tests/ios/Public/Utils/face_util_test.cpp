#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Public/Utils/ZQFaceQualityUtil.hpp"
#include "Public/Utils/ZQFaceUtil.hpp"
#include "platform/device.hpp"

namespace vyzel {
namespace ios {
namespace {

using platform::MakePoint;
using platform::MakeRect;
using platform::Point;
using platform::Rect;

void ExpectNear(const Rect& actual, const Rect& expected, const std::string& what) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9) << what;
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9) << what;
  EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9) << what;
  EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9) << what;
}

// An image of width x height pixels shown at the given scale and
// orientation; its size in points is what the mapping reads.
platform::Image MakeImage(int width, int height, double scale = 1,
                          platform::Orientation orientation = platform::Orientation::kUp) {
  auto bitmap = platform::Bitmap::Adopt(
      std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0), width, height,
      platform::AlphaInfo::kNoneSkipLast);
  return platform::Image::WithBitmap(bitmap, scale, orientation);
}

TEST(ZQFaceQualityUtil, FaceRectIsTheLandmarkBoxRaisedBy50) {
  struct Case {
    std::vector<Point> points;
    Rect rect;
  };
  const Case cases[] = {
      // Landmarks spanning x 100..200 and y 150..260.
      {{{150, 150}, {100, 200}, {200, 260}, {120, 180}}, MakeRect(100, 100, 100, 160)},
      {{{10, 20}}, MakeRect(10, -30, 0, 50)},
      {{{-5, 40}, {-25, 10}}, MakeRect(-25, -40, 20, 80)},
      {{}, platform::ZeroRect()},
  };
  for (const Case& c : cases) {
    ZQFacePerson p;
    p.setLandMarks(c.points);
    ExpectNear(ZQFaceQualityUtil::getFaceRect(&p), c.rect, std::to_string(c.points.size()));
  }
  EXPECT_TRUE(platform::Equal(ZQFaceQualityUtil::getFaceRect(nullptr), platform::ZeroRect()));
}

TEST(ZQFaceUtil, PointsMapIntoTheAspectFilledPreview) {
  struct Case {
    platform::Image image;
    Rect detect;
    Point in, out;
  };
  const platform::Image portrait = MakeImage(720, 1280);
  const platform::Image landscape = MakeImage(1280, 720);
  const Rect phone = MakeRect(0, 0, 375, 667);
  const Case cases[] = {
      // s = 667/1280 (above 375/720): the height fills, 0.1875 of the width
      // is cut off, half on each side.
      {portrait, phone, {360, 640}, {187.5, 333.5}},
      {portrait, phone, {0, 0}, {-0.09375, 0}},
      {portrait, phone, {720, 1280}, {375.09375, 667}},
      // The detect rectangle's origin plays no part.
      {portrait, MakeRect(40, 64, 375, 667), {360, 640}, {187.5, 333.5}},
      // Size in points: twice the pixels at scale 2, sides swapped when the
      // pixels are shown turned.
      {MakeImage(1440, 2560, 2), phone, {360, 640}, {187.5, 333.5}},
      {MakeImage(1280, 720, 1, platform::Orientation::kRight), phone, {0, 0}, {-0.09375, 0}},
      // s = 667/720: the width overflows by 1185.777... - 375.
      {landscape, phone, {640, 360}, {187.5, 333.5}},
      {landscape, phone, {0, 0}, {-405.3888888888889, 0}},
      // Equal ratios: no cut at all.
      {MakeImage(750, 1206), MakeRect(0, 64, 375, 603), {100, 200}, {50, 100}},
      // A small image is scaled up: s = 667/320.
      {MakeImage(180, 320), phone, {0, 320}, {-0.09375, 667}},
      // No scale for an empty image.
      {platform::Image(), phone, {12, 34}, {12, 34}},
  };
  for (const Case& c : cases) {
    const Point p = ZQFaceUtil::convertPointFrom(c.in, c.image, c.detect);
    EXPECT_NEAR(p.x, c.out.x, 1e-9) << platform::ToString(c.in);
    EXPECT_NEAR(p.y, c.out.y, 1e-9) << platform::ToString(c.in);
  }
}

TEST(ZQFaceUtil, RectsMapByOriginAndFarCorner) {
  const platform::Image image = MakeImage(720, 1280);
  const Rect phone = MakeRect(0, 0, 375, 667);
  // s = 0.52109375: (100, 100) -> (52.015625, 52.109375) and (200, 260) ->
  // (104.125, 135.484375).
  ExpectNear(ZQFaceUtil::convertRectFrom(MakeRect(100, 100, 100, 160), image, phone),
             MakeRect(52.015625, 52.109375, 52.109375, 83.375), "face");
  // A negative size is read as its standardised rectangle.
  ExpectNear(ZQFaceUtil::convertRectFrom(MakeRect(200, 260, -100, -160), image, phone),
             MakeRect(52.015625, 52.109375, 52.109375, 83.375), "negative");
  ExpectNear(ZQFaceUtil::convertRectFrom(MakeRect(0, 0, 720, 1280), image, phone),
             MakeRect(-0.09375, 0, 375.1875, 667), "whole image");
  EXPECT_TRUE(platform::IsNull(ZQFaceUtil::convertRectFrom(platform::NullRect(), image, phone)));
}

TEST(ZQFaceUtil, DeviceNameIsTheMachinesModelName) {
  const std::string machine = platform::MachineName();
  if (machine == "x86_64" || machine == "i386") {
    EXPECT_EQ(ZQFaceUtil::iphoneType(), "iPhone Simulator");
  } else {
    // Any machine the table does not know is named by its identifier.
    EXPECT_EQ(ZQFaceUtil::iphoneType(), platform::ModelName(machine));
  }
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
