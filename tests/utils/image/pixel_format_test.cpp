// RGBA to BGR, the NV21 decoders and the U-first ARGB converters: hand
// computations of the integer formulas, the image library's own YUV
// conversions as an oracle within two levels, and the refusals of every
// raw-buffer form.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "utils/pixel_format.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// A random NV21 / NV12 frame: width x height luma bytes, then the chroma.
Bytes RandomFrame(int width, int height, unsigned seed) {
  // A fixed seed gives the same frame on each run, so a failing comparison can be repeated.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  // One V, U pair serves a 2 x 2 block, which adds half a byte per pixel: 62 x 34 takes 2108 +
  // 1054 = 3162 bytes.
  Bytes frame(static_cast<size_t>(width) * height * 3 / 2);
  for (unsigned char& b : frame) b = static_cast<unsigned char>(byte(rng));
  return frame;
}

// The largest channel difference between two images of the same size/type.
double MaxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// ARGB ints as a 4-channel B, G, R, A image (the byte order of the packed
// int on a little-endian machine).
cv::Mat ArgbAsBgra(const std::vector<int>& argb, int rows, int cols) {
  cv::Mat m(rows, cols, CV_8UC4);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      // Shifting the signed int would drag the sign along: an opaque pixel has its top bit set,
      // and p >> 24 must give 255, not -1.
      const uint32_t p = static_cast<uint32_t>(argb[static_cast<size_t>(i) * cols + j]);
      m.at<cv::Vec4b>(i, j) = cv::Vec4b(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24);
    }
  }
  return m;
}

TEST(GetBGRImg, SwapsRedAndBlueAndDropsAlpha) {
  // Four different values, so that any swapped channel, or alpha taken for a colour, shows in the
  // result.
  unsigned char one[4] = {10, 20, 30, 40};
  const cv::Mat bgr = getBGRImg(one, 1, 1, kImageTypeRGBA);
  ASSERT_EQ(bgr.type(), CV_8UC3);
  ASSERT_EQ(bgr.size(), cv::Size(1, 1));
  EXPECT_EQ(bgr.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));

  // A larger frame against the image library's conversion; the result owns
  // its pixels and outlives the caller's buffer.
  cv::Mat rgba(7, 5, CV_8UC4);
  cv::randu(rgba, 0, 256);
  cv::Mat expected;
  cv::cvtColor(rgba, expected, cv::COLOR_RGBA2BGR);
  cv::Mat got;
  {
    // A freshly allocated Mat has no gaps between its rows, so total() * 4 = 140 bytes from data
    // cover the whole image.
    Bytes copy(rgba.data, rgba.data + rgba.total() * 4);
    got = getBGRImg(copy.data(), copy.size(), 7, 5, CV_8UC4);
    // Overwritten before it is freed: a result that still pointed into the buffer would then
    // differ from the expected image, instead of matching by luck on stale memory.
    std::fill(copy.begin(), copy.end(), 0);
  }
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(MaxDiff(got, expected), 0);
}

TEST(GetBGRImg, RefusesWhatItCannotRead) {
  // Exactly the 2 x 3 x 4 = 24 bytes that the valid call at the end needs, so a stated length of
  // 23 is one byte short. The 32768 x 16384 case comes to 2^31 bytes, one more than an int can
  // hold.
  Bytes buffer(4 * 6, 1);
  struct Case {
    const char* what;
    const unsigned char* data;
    size_t length;
    int rows, cols, type;
  } cases[] = {
      {"null buffer", nullptr, buffer.size(), 2, 3, kImageTypeRGBA},
      {"no rows", buffer.data(), buffer.size(), 0, 3, kImageTypeRGBA},
      {"negative cols", buffer.data(), buffer.size(), 2, -3, kImageTypeRGBA},
      {"unknown type", buffer.data(), buffer.size(), 2, 3, 0},
      {"3-channel type", buffer.data(), buffer.size(), 2, 3, CV_8UC3},
      {"short buffer", buffer.data(), buffer.size() - 1, 2, 3, kImageTypeRGBA},
      {"overflowing size", buffer.data(), buffer.size(), INT_MAX, INT_MAX, kImageTypeRGBA},
      {"above the byte limit", buffer.data(), buffer.size(), 32768, 16384, kImageTypeRGBA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(getBGRImg(c.data, c.length, c.rows, c.cols, c.type).empty());
    // The short-buffer case is left out here, since the form without a length has no means to
    // notice it and would return an image.
    if (c.length == buffer.size()) {
      // The short form makes every check but the length.
      EXPECT_TRUE(
          getBGRImg(const_cast<unsigned char*>(c.data), c.rows, c.cols, c.type).empty());
    }
  }
  // The length check is the only thing that refuses the short buffer.
  EXPECT_FALSE(getBGRImg(buffer.data(), buffer.size(), 2, 3, kImageTypeRGBA).empty());
}

// 3 x 5 pixels of 4 bytes make 60. The value 7 set before the refused calls shows that a refusal
// leaves the output argument as it was.
TEST(RawImageBytes, CountsChannelsOfKnownTypes) {
  size_t bytes = 0;
  EXPECT_TRUE(vyzel::pixels::RawImageBytes(3, 5, kImageTypeRGBA, &bytes));
  EXPECT_EQ(bytes, 60u);
  EXPECT_TRUE(vyzel::pixels::RawImageBytes(3, 5, CV_8UC4, &bytes));
  EXPECT_EQ(bytes, 60u);
  bytes = 7;
  EXPECT_FALSE(vyzel::pixels::RawImageBytes(3, 5, 2, &bytes));
  EXPECT_FALSE(vyzel::pixels::RawImageBytes(INT_MAX, INT_MAX, kImageTypeRGBA, &bytes));
  EXPECT_EQ(bytes, 7u);
}

// The 2 x 2 block Y = 16, 100, 200, 235 with V = 200, U = 50 (V' = 72,
// U' = -78) by hand: the chroma terms are R 409 x 72 + 128 = 29576,
// G 7800 - 14976 + 128 = -7048, B -40248 + 128 = -40120. Y = 100 gives
// y' = 29800 - 4768 = 25032, so R = 54608 >> 8 = 213, G = 17984 >> 8 = 70 and
// B is negative, 0. Y = 200 and 235 push R past 65534: 255.
const unsigned char kBlockNV21[6] = {16, 100, 200, 235, /* V, U */ 200, 50};
// R, G, B for each of the four pixels in reading order. Y = 16 gives y' = 0, so the chroma term
// stands alone: R = 29576 >> 8 = 115. Y = 200 gives y' = 54832, so G = 47784 >> 8 = 186 and B =
// 14712 >> 8 = 57.
const unsigned char kBlockRGB[4][3] = {{115, 0, 0}, {213, 70, 0}, {255, 186, 57}, {255, 227, 98}};

TEST(DecodeNV21, MatchesTheHandComputationInEveryLayout) {
  unsigned char rgb[12], bgr[12], rgba[16], bgra[16];
  ASSERT_TRUE(nv21_to_rgb(rgb, kBlockNV21, 2, 2));
  ASSERT_TRUE(nv21_to_bgr(bgr, kBlockNV21, 2, 2));
  // The two alpha arguments differ from each other and from 255, so a fixed or mixed-up alpha
  // fails the checks below.
  ASSERT_TRUE(nv21_to_rgba(rgba, 77, kBlockNV21, 2, 2));
  ASSERT_TRUE(nv21_to_bgra(bgra, 200, kBlockNV21, 2, 2));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const unsigned char* e = kBlockRGB[k];
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(rgb[3 * k + c], e[c]);
      // The table is in R, G, B order; index 2 - c reads it backwards for the blue-first layouts.
      EXPECT_EQ(bgr[3 * k + c], e[2 - c]);
      EXPECT_EQ(rgba[4 * k + c], e[c]);
      EXPECT_EQ(bgra[4 * k + c], e[2 - c]);
    }
    EXPECT_EQ(rgba[4 * k + 3], 77);
    EXPECT_EQ(bgra[4 * k + 3], 200);
  }
}

TEST(DecodeNV21, VideoRangeEndsAreBlackAndWhite) {
  struct Case {
    unsigned char y;
    unsigned char value;
  } cases[] = {{16, 0}, {0, 0}, {235, 255}, {255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.y));
    // Chroma 128 makes U' and V' zero, which leaves luma alone. Y = 235 gives 298 x 235 - 4768 +
    // 128 = 65390, and >> 8 that is 255; Y = 0 goes negative and Y = 255 goes past 255, so these
    // two rely on the clamp.
    Bytes frame(4 * 6 * 3 / 2, 128);
    std::fill(frame.begin(), frame.begin() + 24, c.y);
    // Prefilled with 1, which is neither expected value, so a byte the decoder skips fails the
    // check.
    Bytes out(4 * 6 * 3, 1);
    ASSERT_TRUE(nv21_to_rgb(out.data(), frame.data(), 4, 6));
    for (unsigned char b : out) ASSERT_EQ(b, c.value);
  }
}

TEST(DecodeNV21, AgreesWithTheImageLibraryWithinTwoLevels) {
  struct Case {
    int width, height;
  } sizes[] = {{2, 2}, {16, 8}, {62, 34}, {320, 240}};
  // 62 is not a multiple of 4, 8 or 16, so a loop that works in such groups has a tail to finish
  // on each row.
  for (const Case& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    Bytes frame = RandomFrame(s.width, s.height, static_cast<unsigned>(s.width * 31 + s.height));
    // The image library takes the frame as one channel of height * 3 / 2 rows. This Mat only wraps
    // the vector's bytes, so frame must stay alive and unresized while yuv is in use.
    const cv::Mat yuv(s.height * 3 / 2, s.width, CV_8UC1, frame.data());
    cv::Mat refBgr, refRgb, refBgra;
    cv::cvtColor(yuv, refBgr, cv::COLOR_YUV2BGR_NV21);
    cv::cvtColor(yuv, refRgb, cv::COLOR_YUV2RGB_NV21);
    cv::cvtColor(yuv, refBgra, cv::COLOR_YUV2BGRA_NV21);

    // The outputs are allocated up front because the decoders get a bare pointer and no row
    // stride; new Mats have their rows packed without gaps.
    cv::Mat bgr(s.height, s.width, CV_8UC3), rgb(s.height, s.width, CV_8UC3);
    cv::Mat bgra(s.height, s.width, CV_8UC4);
    ASSERT_TRUE(nv21_to_bgr(bgr.data, frame.data(), s.width, s.height));
    ASSERT_TRUE(nv21_to_rgb(rgb.data, frame.data(), s.width, s.height));
    ASSERT_TRUE(nv21_to_bgra(bgra.data, 255, frame.data(), s.width, s.height));
    EXPECT_LE(MaxDiff(bgr, refBgr), 2);
    EXPECT_LE(MaxDiff(rgb, refRgb), 2);
    EXPECT_LE(MaxDiff(bgra, refBgra), 2);
  }
}

TEST(DecodeNV21, RefusesWithoutWriting) {
  // A 6 x 4 frame takes 36 bytes and its RGB output 72. The stated length 1000 is ample for both,
  // so that it is not the reason for a refusal; the short cases state 71 and 35.
  const Bytes frame(6 * 4 * 3 / 2, 90);
  struct Case {
    const char* what;
    bool dstNull, srcNull;
    int width, height;
    size_t dstLength, srcLength;
  } cases[] = {
      {"width 3", false, false, 3, 4, 1000, 1000},
      {"height 1", false, false, 6, 1, 1000, 1000},
      {"width 0", false, false, 0, 4, 1000, 1000},
      {"negative height", false, false, 6, -4, 1000, 1000},
      {"null dst", true, false, 6, 4, 1000, 1000},
      {"null frame", false, true, 6, 4, 1000, 1000},
      {"short dst", false, false, 6, 4, 6 * 4 * 3 - 1, 1000},
      {"short frame", false, false, 6, 4, 1000, 6 * 4 * 3 / 2 - 1},
      {"above the byte limit", false, false, 65536, 16384, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dst(1000, 7);
    unsigned char* d = c.dstNull ? nullptr : dst.data();
    const unsigned char* src = c.srcNull ? nullptr : frame.data();
    EXPECT_FALSE(decode_yuv<NV21toRGB>(d, c.dstLength, src, c.srcLength, c.width, c.height, 0));
    // The forms without lengths can refuse on pointers and dimensions only, so the two short cases
    // are kept from them. For the 65536 x 16384 case these calls are the telling ones, as a stated
    // length of 1000 is too small for that size anyway.
    if (c.dstLength == 1000 && c.srcLength == 1000) {
      EXPECT_FALSE(nv21_to_rgb(d, src, c.width, c.height));
      EXPECT_FALSE(nv21_to_bgra(d, 9, src, c.width, c.height));
    }
    for (unsigned char b : dst) ASSERT_EQ(b, 7);
  }
}

TEST(ConvertARGB, MatchesTheHandComputation) {
  // The same block as the NV21 case, chroma U first: U' = -78, V' = 72. For
  // Y = 100: y' = 1192 x 84 = 100128; R = 100128 + 117648 = 217776 >> 10 =
  // 212; G = 100128 - 59976 + 31200 = 71352 >> 10 = 69; B < 0: 0.
  const unsigned char luma[4] = {16, 100, 200, 235};
  const unsigned char chroma[2] = {50, 200};
  int argb[4] = {};
  ASSERT_TRUE(ConvertYUV420SPToARGB8888(luma, chroma, argb, 2, 2));
  // Packed as alpha, R, G, B from the top byte: 212, 69, 0 becomes 0xFFD44500. Y = 16 gives y' = 0
  // and R = 117648 >> 10 = 114 = 0x72, one less than the NV21 table's 115, so the two decoders
  // cannot share expected values.
  const uint32_t expected[4] = {0xFF720000u, 0xFFD44500u, 0xFFFFBA38u, 0xFFFFE261u};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(static_cast<uint32_t>(argb[k]), expected[k]) << k;
}

TEST(ConvertARGB, FullRangeEndsAreBlackAndWhite) {
  // Luma 0 and 255 lie outside the video range 16 to 235, so both ends need the clamp: 1192 x (255
  // - 16) = 284888, and >> 10 that is 278, cut to 255.
  Bytes luma(8 * 4, 0);
  const Bytes chroma(8 * 2, 128);
  std::vector<int> argb(8 * 4, 5);
  ASSERT_TRUE(ConvertYUV420SPToARGB8888(luma.data(), chroma.data(), argb.data(), 8, 4));
  for (int p : argb) ASSERT_EQ(static_cast<uint32_t>(p), 0xFF000000u);
  std::fill(luma.begin(), luma.end(), 255);
  ASSERT_TRUE(ConvertYUV420SPToARGB8888(luma.data(), chroma.data(), argb.data(), 8, 4));
  for (int p : argb) ASSERT_EQ(static_cast<uint32_t>(p), 0xFFFFFFFFu);
}

TEST(ConvertARGB, AgreesWithTheImageLibraryOnNV12WithinTwoLevels) {
  const int width = 96, height = 64;
  Bytes frame = RandomFrame(width, height, 5);
  const cv::Mat yuv(height * 3 / 2, width, CV_8UC1, frame.data());
  cv::Mat ref;
  // The NV12 code is the matching oracle, because this converter reads U before V.
  cv::cvtColor(yuv, ref, cv::COLOR_YUV2BGRA_NV12);
  std::vector<int> argb(static_cast<size_t>(width) * height);
  // Luma and chroma go in as separate pointers with their own lengths: 6144 bytes, then 3072 bytes
  // starting at offset 6144.
  ASSERT_TRUE(ConvertYUV420SPToARGB8888(frame.data(), static_cast<size_t>(width) * height,
                                        frame.data() + width * height, width * height / 2,
                                        argb.data(), argb.size(), width, height));
  EXPECT_LE(MaxDiff(ArgbAsBgra(argb, height, width), ref), 2);
}

TEST(ConvertARGBHalfSize, IsTheFullConverterOnTheFlooredBlockMeans) {
  // Every output pixel is the full converter's pixel of a frame whose four
  // luma values per block are replaced by their floored mean: y' = 1192 x
  // (S / 4) - 19072 = 1192 (S / 4 - 16), and S < 64 exactly when S / 4 < 16.
  const int width = 40, height = 30;
  Bytes frame = RandomFrame(width, height, 11);
  std::vector<int> half(static_cast<size_t>(width / 2) * (height / 2));
  ASSERT_TRUE(ConvertYUV420SPToARGB8888HalfSize(frame.data(), half.data(), width, height));

  Bytes meanLuma(static_cast<size_t>(width) * height);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      // Clearing the lowest bit gives the top left corner of the pixel's 2 x 2 block: row 5,
      // column 8 belongs to the block at row 4, column 8.
      const int r = i & ~1, c = j & ~1;
      const int s = frame[r * width + c] + frame[r * width + c + 1] +
                    frame[(r + 1) * width + c] + frame[(r + 1) * width + c + 1];
      // Integer division floors the mean: a sum of 7 gives 1, not 2.
      meanLuma[static_cast<size_t>(i) * width + j] = static_cast<unsigned char>(s / 4);
    }
  }
  std::vector<int> full(static_cast<size_t>(width) * height);
  // The chroma is the original frame's own, so the two conversions differ in their luma input
  // alone.
  ASSERT_TRUE(ConvertYUV420SPToARGB8888(meanLuma.data(), frame.data() + width * height,
                                        full.data(), width, height));
  for (int r = 0; r < height / 2; ++r) {
    for (int c = 0; c < width / 2; ++c) {
      // One pixel per block is enough, since the four pixels of a block in the averaged frame
      // share both luma and chroma.
      ASSERT_EQ(half[r * (width / 2) + c], full[(2 * r) * width + 2 * c]) << r << "," << c;
    }
  }

  // A 4 x 2 frame yields two pixels and writes nothing past them.
  Bytes small(4 * 2 * 3 / 2, 128);
  // The output needs two ints; the third is a guard that must keep its 42. Converted pixels cannot
  // be 42, because their alpha byte is 0xFF.
  std::vector<int> two(3, 42);
  ASSERT_TRUE(ConvertYUV420SPToARGB8888HalfSize(small.data(), small.size(), two.data(), 2, 4, 2));
  EXPECT_NE(two[0], 42);
  EXPECT_NE(two[1], 42);
  EXPECT_EQ(two[2], 42);
}

TEST(ConvertARGB, RefusesWithoutWriting) {
  // An 8 x 4 frame is 32 luma bytes followed by 16 chroma bytes, which is why chroma starts at
  // offset 32. The short cases below state one unit less than needed: 31, 15, and 31 output ints
  // for 32 pixels.
  const Bytes frame(8 * 4 * 3 / 2, 100);
  const unsigned char* luma = frame.data();
  const unsigned char* chroma = frame.data() + 32;
  struct Case {
    const char* what;
    int width, height;
    size_t lumaLength, chromaLength, argbCount;
    bool nullLuma, nullOut;
  } cases[] = {
      {"odd width", 7, 4, 32, 16, 64, false, false},
      {"odd height", 8, 3, 32, 16, 64, false, false},
      {"zero width", 0, 4, 32, 16, 64, false, false},
      {"null luma", 8, 4, 32, 16, 64, true, false},
      {"null output", 8, 4, 32, 16, 64, false, true},
      {"short luma", 8, 4, 31, 16, 64, false, false},
      {"short chroma", 8, 4, 32, 15, 64, false, false},
      {"short output", 8, 4, 32, 16, 31, false, false},
      {"above the byte limit", 65536, 32768, 32, 16, 64, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> out(64, -7);
    int* o = c.nullOut ? nullptr : out.data();
    const unsigned char* l = c.nullLuma ? nullptr : luma;
    EXPECT_FALSE(ConvertYUV420SPToARGB8888(l, c.lumaLength, chroma, c.chromaLength, o,
                                           c.argbCount, c.width, c.height));
    // The half-size form reads one buffer of luma + chroma.
    const size_t yuvLength = c.lumaLength + c.chromaLength;
    // The short-output case has to be short here too: its count of 31 would be ample for 8 pixels,
    // so it is mapped to 7. The short luma and chroma cases both come to 47 of the 48 bytes
    // needed.
    const size_t halfCount = c.argbCount >= 64 ? 8 : 7;  // 8 is what 8 x 4 needs
    EXPECT_FALSE(
        ConvertYUV420SPToARGB8888HalfSize(l, yuvLength, o, halfCount, c.width, c.height));
    // Cases that differ in a length are skipped, as these forms take none and would accept the 8 x
    // 4 size.
    if (c.lumaLength == 32 && c.chromaLength == 16 && c.argbCount == 64) {
      EXPECT_FALSE(ConvertYUV420SPToARGB8888(l, chroma, o, c.width, c.height));
      EXPECT_FALSE(ConvertYUV420SPToARGB8888HalfSize(l, o, c.width, c.height));
    }
    for (int p : out) ASSERT_EQ(p, -7);
  }
}

}  // namespace
