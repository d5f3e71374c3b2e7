// The MD5 wrappers against RFC 1321's test suite, and the two-step image
// digest against independent computations: goldens from another MD5
// implementation (Python's hashlib) and the sampled bytes listed by hand.
#include <gtest/gtest.h>

#include <mbedtls/md5.h>

#include <cstdio>
#include <string>

#include "utils/img_digest.hpp"

namespace {

std::string Hex(const unsigned char* d, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof(b), "%02x", d[i]);
    s += b;
  }
  return s;
}

std::string Md5Hex(const std::string& text, size_t chunk) {
  vyzel::MD5_CTX ctx;
  vyzel::MD5_Init(&ctx);
  for (size_t at = 0; at < text.size(); at += chunk) {
    vyzel::MD5_Update(&ctx, text.data() + at, std::min(chunk, text.size() - at));
  }
  unsigned char d[16];
  vyzel::MD5_Final(d, &ctx);
  return Hex(d, 16);
}

TEST(Md5, RfcTestSuite) {
  struct Case {
    const char* text;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Whole, and in pieces that straddle the 64-byte blocks.
    EXPECT_EQ(Md5Hex(c.text, 1 << 20), c.md5);
    EXPECT_EQ(Md5Hex(c.text, 7), c.md5);
  }
}

// Pixel bytes (7 r + 13 c + 29 k) mod 256, the pattern the goldens below
// were computed on.
cv::Mat Pattern(int rows, int cols, int channels) {
  cv::Mat m(rows, cols, CV_8UC(channels));
  for (int r = 0; r < rows; ++r) {
    unsigned char* p = m.ptr<unsigned char>(r);
    for (int c = 0; c < cols; ++c) {
      for (int k = 0; k < channels; ++k) p[c * channels + k] = (7 * r + 13 * c + 29 * k) & 255;
    }
  }
  return m;
}

// MD5(MD5(all bytes) || the listed samples), through mbed TLS's one-shot
// call rather than the wrappers.
std::string TwoStep(const cv::Mat& m, const std::vector<std::pair<int, int>>& at) {
  unsigned char work[32] = {};
  mbedtls_md5_ret(m.data, m.total() * m.elemSize(), work);
  EXPECT_EQ(at.size(), 16u);
  for (size_t i = 0; i < at.size() && i < 16; ++i) work[16 + i] = m.ptr(at[i].first)[at[i].second * m.elemSize()];
  unsigned char d[16];
  mbedtls_md5_ret(work, 32, d);
  std::string s = Hex(d, 16);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

TEST(ImgDigest, CropGoldenAndItsSamples) {
  // 256 x 256 BGRA: rows 32, 96, 160, 224 by columns 32, 96, 160, 224.
  const cv::Mat crop = Pattern(256, 256, 4);
  std::string digest = "stale";
  imgDigest(crop, digest);
  EXPECT_EQ(digest, "CFCCB1196F78B0ACC75B3520577E0DF3");
  std::vector<std::pair<int, int>> at;
  for (int r : {32, 96, 160, 224}) {
    for (int c : {32, 96, 160, 224}) at.emplace_back(r, c);
  }
  EXPECT_EQ(digest, TwoStep(crop, at));
  EXPECT_TRUE(checkDigest(crop, digest));
}

TEST(ImgDigest, TenByTenSamplesRowsOneThreeFiveThenSeven) {
  const cv::Mat image = Pattern(10, 10, 3);
  std::string digest;
  imgDigest(image, digest);
  EXPECT_EQ(digest, "38B660A787C9E56196E5AE1A2A1D0439");
  std::vector<std::pair<int, int>> at;
  for (int r : {1, 3, 5}) {
    for (int c : {1, 3, 5, 7, 9}) at.emplace_back(r, c);
  }
  at.emplace_back(7, 1);
  EXPECT_EQ(digest, TwoStep(image, at));
}

TEST(ImgDigest, NarrowImagesSampleColumnZeroOfTheFirstSampledRow) {
  for (int cols : {1, 2, 3}) {
    SCOPED_TRACE(cols);
    const cv::Mat image = Pattern(16, cols, 1);
    std::string digest;
    imgDigest(image, digest);
    // Rows start at 16 / 8 = 2.
    EXPECT_EQ(digest, TwoStep(image, std::vector<std::pair<int, int>>(16, {2, 0})));
  }
}

TEST(ImgDigest, AnyChangedByteChangesTheDigest) {
  cv::Mat crop = Pattern(64, 48, 4);
  std::string before, again, after;
  imgDigest(crop, before);
  imgDigest(crop, again);
  EXPECT_EQ(before, again);
  // A byte the sampling never reads (row 0, alpha).
  crop.at<cv::Vec4b>(0, 0)[3] ^= 1;
  imgDigest(crop, after);
  EXPECT_NE(after, before);
  EXPECT_FALSE(checkDigest(crop, before));
  EXPECT_FALSE(checkDigest(crop, after.substr(0, 31)));
  EXPECT_FALSE(checkDigest(crop, after + "0"));
  EXPECT_TRUE(checkDigest(crop, after));
}

TEST(ImgDigest, UnsupportedImagesHaveNoDigest) {
  const cv::Mat big = Pattern(20, 20, 4);
  struct Case {
    const char* what;
    cv::Mat image;
  } cases[] = {
      {"empty", cv::Mat()},
      {"three rows", Pattern(3, 40, 4)},
      {"one row", Pattern(1, 1, 1)},
      {"not continuous", big(cv::Rect(2, 2, 10, 10))},
      {"16-bit", cv::Mat(8, 8, CV_16UC1, cv::Scalar(3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string digest = "stale";
    imgDigest(c.image, digest);
    EXPECT_TRUE(digest.empty());
    // An image without a digest matches nothing, not even the empty text.
    EXPECT_FALSE(checkDigest(c.image, ""));
  }
}

}  // namespace
