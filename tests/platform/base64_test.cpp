/*
 * Checks Base64 encoding and decoding against published vectors, line-broken output and malformed
 * text. The line tests cut the unbroken encoding by hand and compare, so they depend on the plain
 * form being right, which the vectors establish.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vyzel {
namespace platform {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// RFC 4648, section 10.
TEST(Base64, RfcVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(Base64Encode(Bytes(v.first)), v.second);
    const auto back = Base64Decode(v.second);
    ASSERT_TRUE(back.has_value()) << v.second;
    EXPECT_EQ(*back, Bytes(v.first));
  }
}

TEST(Base64, SixtyFourCharacterLinesEndWithCrLf) {
  // 100 bytes give 136 characters: lines of 64, 64 and 8, no ending after
  // the last.
  std::vector<uint8_t> data(100);
  // 37 is odd, so the 100 values are all different and a misplaced or repeated group would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::string flat = Base64Encode(data);
  ASSERT_EQ(flat.size(), 136u);
  const std::string lined = Base64Encode(data, Base64Options::Lines64());
  EXPECT_EQ(lined, flat.substr(0, 64) + "\r\n" + flat.substr(64, 64) + "\r\n" + flat.substr(128));
  EXPECT_EQ(*Base64Decode(lined), data);

  // Exactly one full line: no break at all.
  std::vector<uint8_t> line(48, 0xAB);
  EXPECT_EQ(Base64Encode(line, Base64Options::Lines64()).find('\r'), std::string::npos);
  EXPECT_EQ(Base64Encode(line, Base64Options::Lines64()).size(), 64u);

  Base64Options lf{Base64Options::LineLength::k76, Base64Options::LineEnding::kLf};
  const std::string seventy_six = Base64Encode(data, lf);
  // The 136 characters split into 76 and 60, so there is one break.
  EXPECT_EQ(seventy_six, flat.substr(0, 76) + "\n" + flat.substr(76));
  Base64Options cr{Base64Options::LineLength::k64, Base64Options::LineEnding::kCr};
  EXPECT_EQ(Base64Encode(data, cr), flat.substr(0, 64) + "\r" + flat.substr(64, 64) + "\r" +
                                        flat.substr(128));
}

// Line breaks are the one kind of foreign character accepted here; a blank in the same place is
// refused. "Z===" fails because one character carries 6 bits, less than a byte.
TEST(Base64, DecodeRefusesWhatIsNotBase64) {
  EXPECT_FALSE(Base64Decode("Zm9").has_value());       // cut short
  EXPECT_FALSE(Base64Decode("Zm9v YmFy").has_value());  // a blank
  EXPECT_FALSE(Base64Decode("Zm9*").has_value());
  EXPECT_FALSE(Base64Decode("Z===").has_value());
  EXPECT_FALSE(Base64Decode("Zg==Zg==").has_value());  // padding inside
  EXPECT_EQ(*Base64Decode("Zm9v\nYmFy"), Bytes("foobar"));
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
