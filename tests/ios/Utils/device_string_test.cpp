#include <gtest/gtest.h>

#include "Utils/DeviceUtil.hpp"
#include "Utils/StringUtil.hpp"
#include "platform/settings.hpp"

namespace vyzel {
namespace ios {
namespace {

TEST(DeviceUtil, AddressOfTheInterfaceSettingOrError) {
  platform::settings::SetNetworkInterface("lo");
  EXPECT_EQ(DeviceUtil::ipAddress(), "127.0.0.1");
  platform::settings::SetNetworkInterface("no-such-interface");
  EXPECT_EQ(DeviceUtil::ipAddress(), "error");
  platform::settings::SetNetworkInterface(std::nullopt);
}

TEST(StringUtil, Trim) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {std::string(), std::nullopt},
      {std::string("  word  "), std::string("word")},
      {std::string("\t\r\n two words \n"), std::string("two words")},
      {std::string("   "), std::string()},
      {std::string("\xE3\x80\x80全角\xE3\x80\x80"), std::string("全角")},  // U+3000
      {std::string("\xC2\xA0x\xE2\x80\x83"), std::string("x")},          // U+00A0, U+2003
      {std::string("中文"), std::string("中文")},
      {std::string("a\xE3"), std::string("a\xE3")},  // a cut-off sequence is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringUtil::trimWhitespaceOfString(c.first), c.second) << c.first.value_or("nil");
  }
}

TEST(StringUtil, UrlEncoding) {
  EXPECT_EQ(StringUtil::URLEncodedString(std::nullopt), std::nullopt);
  EXPECT_EQ(*StringUtil::URLEncodedString(std::string("")), "");
  EXPECT_EQ(*StringUtil::URLEncodedString(std::string("Az09-._~")), "Az09-._~");
  EXPECT_EQ(*StringUtil::URLEncodedString(std::string("!*'();:@&=+$,/?%#[] ")),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
  EXPECT_EQ(*StringUtil::URLEncodedString(std::string("\"<>\\^`{|}")),
            "%22%3C%3E%5C%5E%60%7B%7C%7D");
  EXPECT_EQ(*StringUtil::URLEncodedString(std::string("中 a")), "%E4%B8%AD%20a");
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
