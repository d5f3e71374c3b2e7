/*
 * Checks JSON writing and reading: keys keep their order, the compact, pretty and ASCII forms
 * match byte for byte, and values that JSON cannot express give no text at all.
 */
#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vyzel {
namespace platform {
namespace {

TEST(Json, KeysKeepTheOrderTheyWerePutIn) {
  Json j;
  j["stm"] = 1;
  j["ftm"] = 2;
  j["appid"] = "a";
  j["device"] = "b";
  // The keys are not in alphabetical order, so a sorting container would fail here.
  EXPECT_EQ(*WriteJson(j), R"({"stm":1,"ftm":2,"appid":"a","device":"b"})");
}

TEST(Json, PrettyFormOfThePlatform) {
  Json j;
  j["jsonrpc"] = "2.0";
  j["params"] = Json::array({Json{{"type", "st_groupverify"}, {"cmdid", "1010"}}});
  // An empty object or array is still opened over several lines in the pretty form, with a blank
  // line between its brackets.
  j["msg"] = Json::object();
  j["lv"] = Json::array({0, 3});
  j["none"] = Json::array();
  // Needs 14 significant digits, so a writer that rounds to fewer loses the half.
  j["etm"] = 1609459200000.5;
  j["ok"] = true;
  const std::string expected =
      "{\n"
      "  \"jsonrpc\" : \"2.0\",\n"
      "  \"params\" : [\n"
      "    {\n"
      "      \"type\" : \"st_groupverify\",\n"
      "      \"cmdid\" : \"1010\"\n"
      "    }\n"
      "  ],\n"
      "  \"msg\" : {\n"
      "\n"
      "  },\n"
      "  \"lv\" : [\n"
      "    0,\n"
      "    3\n"
      "  ],\n"
      "  \"none\" : [\n"
      "\n"
      "  ],\n"
      "  \"etm\" : 1609459200000.5,\n"
      "  \"ok\" : true\n"
      "}";
  const auto text = WriteJson(j, JsonWriteOptions::Pretty());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected);
  // And it reads back to the same value, keys in order.
  const auto back = ParseJson(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, j);
  // Sorted keys would put "etm" first.
  EXPECT_EQ(back->begin().key(), "jsonrpc");
}

TEST(Json, StringsAsThePlatformWritesThem) {
  // The slash and control characters are escaped, while other UTF-8 text passes through unchanged.
  Json j = Json::array({"a/b", "q\"\\", "\n\t\x01", "请设置识别模型类型", "\xF0\x9F\x98\x80"});
  EXPECT_EQ(*WriteJson(j),
            "[\"a\\/b\",\"q\\\"\\\\\",\"\\n\\t\\u0001\",\"请设置识别模型类型\",\"\xF0\x9F\x98\x80\"]");
  JsonWriteOptions ascii;
  // Characters above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which splits
  // into D800 + 3D and DC00 + 200.
  ascii.ascii = true;
  EXPECT_EQ(*WriteJson(Json::array({"请", "\xF0\x9F\x98\x80", "é"}), ascii),
            "[\"\\u8bf7\",\"\\ud83d\\ude00\",\"\\u00e9\"]");
}

TEST(Json, RefusesWhatJsonCannotState) {
  EXPECT_FALSE(WriteJson(Json(std::numeric_limits<double>::quiet_NaN())).has_value());
  // One bad value inside a container is enough to refuse the whole document.
  EXPECT_FALSE(WriteJson(Json::array({std::numeric_limits<double>::infinity()})).has_value());
  EXPECT_FALSE(WriteJson(Json(std::string("\xC3"))).has_value());      // cut short
  EXPECT_FALSE(WriteJson(Json(std::string("\xC0\xAF"))).has_value());  // overlong "/"
  EXPECT_FALSE(WriteJson(Json(std::string("\xED\xA0\x80"))).has_value());  // a surrogate
  EXPECT_FALSE(ParseJson("{\"a\": }").has_value());
  EXPECT_FALSE(ParseJson("").has_value());
  EXPECT_TRUE(ParseJson("[1, 2]").has_value());
}

}  // namespace
}  // namespace platform
}  // namespace vyzel
