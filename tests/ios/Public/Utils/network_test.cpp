#include <gtest/gtest.h>

#include <cstdlib>

#include "Public/Utils/ZQFaceNetwork.hpp"
#include "platform/log.hpp"

namespace vyzel {
namespace ios {
namespace {

class StatisticsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VYZEL_STATISTICS_HOST");
    ZQFaceNetwork::setStatisticsHost(std::nullopt);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(StatisticsHost, EmptyByDefaultAndThenNoRequest) {
  EXPECT_EQ(ZQFaceNetwork::statisticsHost(), "");
  platform::ScopedLogCapture log;
  EXPECT_FALSE(ZQFaceNetwork::getLogUploadingRequest(platform::Json::object()).has_value());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(StatisticsHost, TheSetterWinsOverTheVariable) {
  setenv("VYZEL_STATISTICS_HOST", "from-env.example", 1);
  EXPECT_EQ(ZQFaceNetwork::statisticsHost(), "from-env.example");
  ZQFaceNetwork::setStatisticsHost(std::string("stat.example.com"));
  EXPECT_EQ(ZQFaceNetwork::statisticsHost(), "stat.example.com");
  // An empty value set in code switches uploads off whatever the variable says.
  ZQFaceNetwork::setStatisticsHost(std::string());
  EXPECT_EQ(ZQFaceNetwork::statisticsHost(), "");
  ZQFaceNetwork::setStatisticsHost(std::nullopt);
  EXPECT_EQ(ZQFaceNetwork::statisticsHost(), "from-env.example");
}

TEST_F(StatisticsHost, OnlyAHostAndAPortAreAccepted) {
  const char* good[] = {"stat.example.com", "127.0.0.1:8080", "localhost", "a-b.c9",
                        "[::1]", "[::1]:80", "h:65535", "h:1"};
  const char* bad[] = {"",
                       "http://stat.example.com",
                       "stat.example.com/other/path",
                       "user:password@stat.example.com",
                       "stat.example.com?x=1",
                       "stat.example.com#frag",
                       "stat example.com",
                       "stat.example.com\r\nX: y",
                       "h:0",
                       "h:65536",
                       "h:",
                       "h:80:81",
                       "h:8a",
                       "-h.com",
                       "h-.com",
                       "a..b",
                       ".a",
                       "[::1",
                       "[::1]x",
                       "[zz::1]",
                       "\xE4\xB8\xAD.com"};
  for (const char* host : good) EXPECT_TRUE(ZQFaceNetwork::isValidHost(host)) << host;
  for (const char* host : bad) EXPECT_FALSE(ZQFaceNetwork::isValidHost(host)) << host;
}

TEST_F(StatisticsHost, ARefusedHostIsLoggedWithoutItsValue) {
  ZQFaceNetwork::setStatisticsHost(std::string("user:secret@stat.example.com"));
  platform::ScopedLogCapture log;
  EXPECT_FALSE(ZQFaceNetwork::getLogUploadingRequest(platform::Json::object()).has_value());
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].find("secret"), std::string::npos) << log.messages()[0];
}

TEST_F(StatisticsHost, TheRequestIsThePrettyAsciiJsonToTheFixedPath) {
  ZQFaceNetwork::setStatisticsHost(std::string("127.0.0.1:9"));
  platform::Json record = platform::Json::object();
  record["appid"] = "com.例え.app";
  record["msg"] = platform::Json::object();
  record["finish"] = 1;
  const auto request = ZQFaceNetwork::getLogUploadingRequest(record);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->url, "http://127.0.0.1:9/openapi/v2/stat/sdkdata");
  EXPECT_TRUE(request->headers.empty());
  for (unsigned char c : request->body) ASSERT_LT(c, 0x80) << request->body;
  EXPECT_NE(request->body.find("\n  \"finish\" : 1"), std::string::npos) << request->body;
  const auto parsed = platform::ParseJson(request->body);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, record);
}

TEST_F(StatisticsHost, ARecordThatIsNotJsonIsNotSent) {
  ZQFaceNetwork::setStatisticsHost(std::string("127.0.0.1:9"));
  platform::Json record = platform::Json::object();
  record["system"] = std::string("\xFF\xFE");  // not UTF-8
  platform::ScopedLogCapture log;
  EXPECT_FALSE(ZQFaceNetwork::getLogUploadingRequest(record).has_value());
  EXPECT_EQ(log.messages().size(), 1u);
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
