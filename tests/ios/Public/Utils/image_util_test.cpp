// ZQImageUtil::cropSquareImage against rectangles worked out by hand from
// the landmark box, and the pixels of the crop against the source pattern;
// ZQImageUtil::base64Jpeg read back with a decoder of the test's own and
// checked against the JPEG layout and the standard quality scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Public/Utils/ZQImageUtil.hpp"
#include "platform/image.hpp"
#include "platform/jpeg.hpp"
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

// Base64 without line breaks, decoded by hand.
std::vector<uint8_t> DecodeBase64(const std::string& text) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) {
      ADD_FAILURE() << "not a Base64 character: " << static_cast<int>(c);
      return {};
    }
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

TEST(ZQImageUtilBase64Jpeg, IsJpegAtQualityNinetyInLinesOf64) {
  const std::optional<std::string> text = ZQImageUtil::base64Jpeg(Pattern());
  ASSERT_TRUE(text.has_value());

  // Lines of exactly 64 characters joined by CR LF, the last one shorter or
  // equal.
  std::string joined;
  size_t start = 0;
  while (true) {
    const size_t end = text->find("\r\n", start);
    const std::string line = text->substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) {
      EXPECT_GE(line.size(), 1u);
      EXPECT_LE(line.size(), 64u);
      joined += line;
      break;
    }
    EXPECT_EQ(line.size(), 64u);
    joined += line;
    start = end + 2;
  }
  EXPECT_EQ(text->find('\n', 0) == std::string::npos, joined.size() <= 64);

  const std::vector<uint8_t> jpeg = DecodeBase64(joined);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

  // The first quantisation table's DC entry: the standard luminance value
  // 16 scaled for quality 90 (factor 200 - 2 * 90 = 20 percent) is
  // (16 * 20 + 50) / 100 = 3.
  bool found = false;
  for (size_t i = 0; i + 5 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) {
      EXPECT_EQ(jpeg[i + 4] >> 4, 0) << "8-bit table";
      EXPECT_EQ(jpeg[i + 5], 3);
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found) << "no quantisation table";

  const auto bitmap = vyzel::platform::DecodeJpeg(jpeg.data(), jpeg.size());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width(), kWidth);
  EXPECT_EQ(bitmap->height(), kHeight);
}

TEST(ZQImageUtilBase64Jpeg, ImagesThatCannotBeWrittenAreLeftOut) {
  EXPECT_FALSE(ZQImageUtil::base64Jpeg(Image()).has_value());
  const std::vector<std::string> texts =
      ZQImageUtil::base64Jpegs({Image(), Pattern(), Image(), Pattern()});
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], *ZQImageUtil::base64Jpeg(Pattern()));
  EXPECT_TRUE(ZQImageUtil::base64Jpegs({}).empty());
}

}  // namespace
